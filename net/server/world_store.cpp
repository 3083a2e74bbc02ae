#include "net/server/world_store.h"

#include <fmt/format.h>

#include "net/server/server_log.h"
#include "net/wire/log.h"
#include "net/wire/tools.h"

namespace VlmNET {
namespace {

// True when `record` (one channel record) reads back as a whole.
bool ReadsBack(std::span<const uint8_t> record) {
    ByteStream stream(record);
    stream.Seek(0);
    BinaryReader r(stream);
    Channel scratch;
    return scratch.LoadFrom(r) && r.remaining() == 0;
}

// The offset of the first channel id at or after `from` that is followed by a record that
// reads, or -1. A record starts with the protocol version, which narrows the search.
int32_t FindNextRecord(std::span<const uint8_t> bytes, int32_t from) {
    const uint32_t version = static_cast<uint32_t>(kProtocolVersion);
    for (size_t at = static_cast<size_t>(from); at + 8 <= bytes.size(); ++at) {
        const uint32_t v = uint32_t(bytes[at + 4]) | uint32_t(bytes[at + 5]) << 8 |
                           uint32_t(bytes[at + 6]) << 16 | uint32_t(bytes[at + 7]) << 24;
        if (v != version) continue;
        ByteStream stream(bytes.subspan(at + 4));
        stream.Seek(0);
        BinaryReader r(stream);
        Channel scratch;
        if (scratch.LoadFrom(r)) return static_cast<int32_t>(at);
    }
    return -1;
}

}  // namespace

bool WorldStore::Write(const DataPaths& paths, const std::string& path,
                       const ChannelRegistry& channels) {
    BufferRef world = BufferRef::Create();
    BinaryWriter& w = world->BeginWriting(false);
    w.WriteInt32(0);
    int32_t count = 0;
    ByteStream record;
    for (const auto& ch : channels.list()) {
        if (ch->closed || !ch->persistent || !ch->hasData()) continue;
        record.SetLength(0);
        record.Seek(0);
        BinaryWriter rw(record);
        ch->SaveTo(rw);
        // A record the loader would refuse is kept out of the file: it would cost the
        // channel anyway, and every channel stored after it with an older loader.
        if (!ReadsBack(record.bytes())) {
            Log::Error(
                fmt::format("Channel {} was not saved: its record does not read back", ch->id));
            continue;
        }
        w.WriteInt32(ch->id);
        w.WriteBytes(record.bytes());
        ++count;
    }
    world->EndWriting();
    world->stream().Seek(0);
    world->writer().WriteInt32(count);
    if (Tools::WriteFile(paths, path, world->data())) return true;
    Log::Error("Unable to save " + path);
    return false;
}

bool WorldStore::Read(const DataPaths& paths, const std::string& path, ChannelRegistry& channels) {
    auto bytes = Tools::ReadFile(paths, path);
    if (!bytes) return false;

    ByteStream stream(*bytes);
    stream.Seek(0);
    BinaryReader r(stream);
    const int32_t count = r.ReadInt32();
    for (int32_t i = 0; i < count && !r.failed(); ++i) {
        const int32_t start = r.position();
        const int32_t id = r.ReadInt32();
        if (r.failed()) break;
        bool isNew = false;
        std::shared_ptr<Channel> ch = channels.Create(id, isNew);
        Channel scratch;
        if ((isNew ? ch.get() : &scratch)->LoadFrom(r)) continue;
        if (isNew) channels.Forget(*ch);
        Log::Error(fmt::format("Unable to read channel {} from {}", id, path));
        // Records carry no length: go on at the next place where a whole record reads.
        const int32_t next = FindNextRecord(stream.bytes(), start + 1);
        if (next < 0) break;
        r.ClearFailure();
        stream.Seek(next);
    }
    Buffer::ReleaseUnusedMemory();
    return true;
}

void WorldStore::RemoveStaleTemporaryFiles(std::initializer_list<std::string> own) {
    int32_t removed = 0;
    for (const std::string& path : own) removed += Tools::RemoveStaleTemporaryFiles(path);
    if (removed > 0) ServerLog::Print(fmt::format("Removed {} stale temporary files", removed));
}

}  // namespace VlmNET
