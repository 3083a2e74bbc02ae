#include "net/wire/server_list.h"

#include <algorithm>

#include "net/wire/binary_reader.h"
#include "net/wire/binary_writer.h"
#include "net/wire/msg_lobby.h"

namespace VlmNET {

ServerList::Entry ServerList::Add(std::string name, int32_t playerCount, const IPEndPoint& internal,
                                  const IPEndPoint& external, int64_t time) {
    return Add(Entry{std::move(name), playerCount, internal, external, 0}, time);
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
    return std::erase_if(list_, [&](const Entry& e) { return e.recordTime < time - kExpiryMs; }) > 0;
}

void ServerList::Clear() {
    std::lock_guard guard(lock_);
    list_.clear();
}

void ServerList::WriteTo(BinaryWriter& writer) const {
    std::lock_guard guard(lock_);
    writer.WriteUInt16(Msg::kGameID);
    writer.WriteUInt16(static_cast<uint16_t>(std::min<size_t>(list_.size(), 0xFFFF)));
    size_t written = 0;
    for (const Entry& e : list_) {
        if (written++ == 0xFFFF) break;
        writer.WriteString(e.name);
        writer.WriteUInt16(static_cast<uint16_t>(std::clamp(e.playerCount, 0, 0xFFFF)));
        Tools::Serialize(writer, e.internalAddress);
        Tools::Serialize(writer, e.externalAddress);
    }
}

bool ServerList::ReadFrom(BinaryReader& reader, int64_t time) {
    if (reader.ReadUInt16() != Msg::kGameID || reader.failed()) return !reader.failed();
    const uint16_t count = reader.ReadUInt16();
    for (uint16_t i = 0; i < count && !reader.failed(); ++i) {
        Entry e;
        e.name = reader.ReadString();
        e.playerCount = reader.ReadUInt16();
        std::optional<IPEndPoint> internal = Tools::ReadEndPoint(reader);
        std::optional<IPEndPoint> external = Tools::ReadEndPoint(reader);
        if (reader.failed() || !internal || !external) return false;
        e.internalAddress = *internal;
        e.externalAddress = *external;
        Add(std::move(e), time);
    }
    return !reader.failed();
}

void ServerList::SortByPlayers() {
    std::lock_guard guard(lock_);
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
