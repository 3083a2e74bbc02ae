#include "net/wire/server_list.h"

#include <algorithm>

#include "net/wire/binary_reader.h"
#include "net/wire/binary_writer.h"
#include "net/wire/byte_stream.h"
#include "net/wire/msg_lobby.h"

namespace VlmNET {

ServerList::Entry ServerList::Add(std::string name, int32_t playerCount, const IPEndPoint& internal,
                                  const IPEndPoint& external, int64_t time) {
    return Add(Entry{std::move(name), playerCount, internal, external, 0, {}}, time);
}

ServerList::Entry ServerList::Add(Entry entry, int64_t time) {
    std::lock_guard guard(lock_);
    for (Entry& e : list_) {
        if (!e.SameServer(entry.internalAddress, entry.externalAddress)) continue;
        e.name = std::move(entry.name);
        e.playerCount = entry.playerCount;
        e.recordTime = time;
        return e;
    }
    entry.recordTime = time;
    list_.push_back(entry);
    return entry;
}

bool ServerList::AddLimited(Entry entry, int64_t time, size_t maxFromSource, size_t maxEntries) {
    std::lock_guard guard(lock_);
    size_t fromSource = 0;
    for (Entry& e : list_) {
        if (e.SameServer(entry.internalAddress, entry.externalAddress)) {
            e.name = std::move(entry.name);
            e.playerCount = entry.playerCount;
            e.recordTime = time;
            return true;
        }
        if (e.registeredFrom == entry.registeredFrom) ++fromSource;
    }
    if (fromSource >= maxFromSource || list_.size() >= maxEntries) return false;
    entry.recordTime = time;
    list_.push_back(std::move(entry));
    return true;
}

std::optional<ServerList::Entry> ServerList::Remove(const IPEndPoint& internal, const IPEndPoint& external) {
    std::lock_guard guard(lock_);
    const auto it = std::find_if(list_.begin(), list_.end(),
                                 [&](const Entry& e) { return e.SameServer(internal, external); });
    if (it == list_.end()) return std::nullopt;
    Entry removed = std::move(*it);
    list_.erase(it);
    return removed;
}

bool ServerList::Cleanup(int64_t time) {
    std::lock_guard guard(lock_);
    // An entry exactly kExpiryMs old stays. The result tells whether anything was removed.
    return std::erase_if(list_, [&](const Entry& e) { return e.recordTime < time - kExpiryMs; }) > 0;
}

void ServerList::Clear() {
    std::lock_guard guard(lock_);
    list_.clear();
}

namespace {

Msg::ServerListEntry ToWire(const ServerList::Entry& e) {
    return {e.name, static_cast<uint16_t>(std::clamp(e.playerCount, 0, 0xFFFF)), e.internalAddress,
            e.externalAddress};
}

}  // namespace

void ServerList::WriteTo(BinaryWriter& writer) const {
    Msg::ServerList wire;
    {
        std::lock_guard guard(lock_);
        // The count is a uint16: a longer list is cut rather than wrapped.
        const size_t n = std::min<size_t>(list_.size(), 0xFFFF);
        wire.entries.reserve(n);
        for (size_t i = 0; i < n; ++i) wire.entries.push_back(ToWire(list_[i]));
    }
    Msg::Put(writer, wire);
}

void ServerList::WriteTo(BinaryWriter& writer, size_t maxBytes) const {
    std::vector<Entry> recent = entries();
    std::stable_sort(recent.begin(), recent.end(),
                     [](const Entry& a, const Entry& b) { return a.recordTime > b.recordTime; });
    Msg::ServerList wire;
    size_t used = sizeof(uint16_t) * 2;  // game id and count
    ByteStream scratch;
    for (const Entry& e : recent) {
        if (wire.entries.size() == 0xFFFF) break;
        Msg::ServerListEntry item = ToWire(e);
        scratch.SetLength(0);
        scratch.Seek(0);
        BinaryWriter measure(scratch);
        Msg::Put(measure, item);
        if (used + static_cast<size_t>(scratch.length()) > maxBytes) break;
        used += static_cast<size_t>(scratch.length());
        wire.entries.push_back(std::move(item));
    }
    Msg::Put(writer, wire);
}

bool ServerList::ReadFrom(BinaryReader& reader, int64_t time) {
    if (reader.ReadUInt16() != Msg::kGameID || reader.failed()) return !reader.failed();
    Msg::Counted<uint16_t, Msg::ServerListEntry> entries;
    Msg::Get(reader, entries);
    if (reader.failed()) return false;
    for (Msg::ServerListEntry& e : entries)
        Add(Entry{std::move(e.name), e.playerCount, e.internalAddress, e.externalAddress, 0, {}},
            time);
    return true;
}

void ServerList::SortByPlayers() {
    std::lock_guard guard(lock_);
    // More players first; equal counts go by name.
    std::stable_sort(list_.begin(), list_.end(), [](const Entry& a, const Entry& b) {
        return a.playerCount != b.playerCount ? a.playerCount > b.playerCount : a.name < b.name;
    });
}

void ServerList::SortAlphabetic() {
    std::lock_guard guard(lock_);
    std::stable_sort(list_.begin(), list_.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
}

std::vector<ServerList::Entry> ServerList::entries() const {
    std::lock_guard guard(lock_);
    return list_;
}

size_t ServerList::size() const {
    std::lock_guard guard(lock_);
    return list_.size();
}

}  // namespace VlmNET
