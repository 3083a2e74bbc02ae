#include "net/server/channel.h"

#include <algorithm>

#include "net/server/frame_batch.h"
#include "net/server/server_messages.h"
#include "net/server/tcp_player.h"
#include "net/wire/data_node.h"
#include "net/wire/log.h"
#include "net/wire/serialization.h"

namespace VlmNET {
namespace {

bool IsStatic(uint32_t objectID) { return objectID < Channel::kFirstDynamicID; }

uint32_t Readdress(uint32_t uid, uint32_t newObjectID) { return (newObjectID << 8) | (uid & 0xFF); }

BufferRef CopyBytes(std::span<const uint8_t> bytes) {
    BufferRef b = BufferRef::Create();
    b->BeginWriting(false).WriteBytes(bytes);
    b->EndWriting();
    return b;
}

std::span<const uint8_t> BytesOf(const BufferRef& b) {
    return b ? b->data() : std::span<const uint8_t>{};
}

// A byte count followed by that many bytes; false (reader failed) when it does not fit.
bool ReadSized(BinaryReader& r, std::vector<uint8_t>& out) {
    const int32_t size = r.ReadInt32();
    if (r.failed() || size < 0 || size > r.remaining()) {
        r.MarkFailed();
        return false;
    }
    out = r.ReadBytes(size);
    return !r.failed();
}

void WriteSized(BinaryWriter& w, std::span<const uint8_t> bytes) {
    w.WriteInt32(static_cast<int32_t>(bytes.size()));
    w.WriteBytes(bytes);
}

// A record count: each record takes at least one byte.
int32_t ReadCount(BinaryReader& r) {
    const int32_t n = r.ReadInt32();
    if (r.failed() || n < 0 || n > r.remaining()) {
        r.MarkFailed();
        return -1;
    }
    return n;
}

// One remembered call in the exported and saved forms: uid, name for function id 0, data.
struct CallRecord {
    uint32_t uid = 0;
    std::optional<std::string> name;
    std::vector<uint8_t> data;
};

void WriteCall(BinaryWriter& w, const Channel::RFC& rfc) {
    w.WriteUInt32(rfc.uid);
    if (rfc.functionID() == 0) w.WriteString(rfc.functionName.value_or(""));
    WriteSized(w, BytesOf(rfc.data));
}

bool ReadCall(BinaryReader& r, CallRecord& call) {
    call.uid = r.ReadUInt32();
    if ((call.uid & 0xFF) == 0) call.name = r.ReadString();
    return !r.failed() && ReadSized(r, call.data);
}

}  // namespace

int32_t Channel::RFC::WritePacket(int32_t channelID, Buffer& buffer, int32_t offset) const {
    ServerMessages::ForwardedCall(buffer.BeginPacket(Packet::ForwardToOthers, offset), channelID,
                                  uid, functionName ? &*functionName : nullptr, BytesOf(data));
    return buffer.EndTcpPacketStartingAt(offset);
}

bool Channel::hasData() const {
    return !rfcs.empty() || !created.empty() || !destroyed.empty() || data != nullptr;
}

uint32_t Channel::GetUniqueID() {
    // Bounded so that a full id space cannot hang the server; 16 million live objects in one
    // channel is far beyond anything a game creates.
    for (uint32_t tries = 0; tries <= kLastDynamicID; ++tries) {
        --objectCounter;
        if (objectCounter < kFirstDynamicID) objectCounter = kLastDynamicID;
        if (!createdIDs.contains(objectCounter)) break;
    }
    return objectCounter;
}

void Channel::AddCreatedObject(CreatedObject object) {
    createdIDs.insert(object.objectID);
    created.push_back(std::move(object));
}

TcpPlayer* Channel::GetPlayer(int32_t playerID) const {
    for (TcpPlayer* p : players)
        if (p->id == playerID) return p;
    return nullptr;
}

bool Channel::RemovePlayer(int32_t playerID) {
    TcpPlayer* p = GetPlayer(playerID);
    if (!p) return false;
    std::vector<uint32_t> ignored;
    RemovePlayer(p, ignored);
    return true;
}

void Channel::RemovePlayer(TcpPlayer* player, std::vector<uint32_t>& destroyedOut) {
    auto it = std::find(players.begin(), players.end(), player);
    if (it == players.end()) return;
    players.erase(it);
    if (host == player) host = nullptr;

    const int32_t owner = player->id;
    for (size_t i = 0; i < created.size();) {
        CreatedObject& obj = created[i];
        if (obj.playerID != owner) {
            ++i;
        } else if (obj.type == kRemovedWithOwner) {
            const uint32_t objectID = obj.objectID;
            createdIDs.erase(objectID);
            created.erase(created.begin() + static_cast<std::ptrdiff_t>(i));
            destroyedOut.push_back(objectID);
            RemoveRFCsOf(objectID);
        } else {
            if (!players.empty()) obj.playerID = players.front()->id;
            ++i;
        }
    }

    if (players.empty() && (!persistent || playerLimit == 0)) {
        closed = true;
        rfcs.clear();
    }
}

void Channel::Reset() {
    rfcs.clear();
    created.clear();
    createdIDs.clear();
    destroyed.clear();
    objectCounter = kLastDynamicID;
}

void Channel::SendToAll(Buffer* buffer) const {
    for (TcpPlayer* p : players)
        if (p->stage == TcpProtocol::Stage::Connected) p->SendTcpPacket(buffer);
}

Channel::CreatedObject* Channel::FindCreated(uint32_t objectID) {
    if (!createdIDs.contains(objectID)) return nullptr;
    for (CreatedObject& obj : created)
        if (obj.objectID == objectID) return &obj;
    return nullptr;
}

bool Channel::ChangeObjectOwner(uint32_t objectID, int32_t playerID) {
    if (IsStatic(objectID)) return false;
    CreatedObject* obj = FindCreated(objectID);
    if (!obj) return false;
    obj->playerID = playerID;
    return true;
}

bool Channel::DestroyObject(uint32_t objectID) {
    if (IsStatic(objectID)) {
        if (std::find(destroyed.begin(), destroyed.end(), objectID) != destroyed.end())
            return false;
        destroyed.push_back(objectID);
    } else {
        if (!createdIDs.erase(objectID)) return false;
        std::erase_if(created, [&](const CreatedObject& o) { return o.objectID == objectID; });
    }
    DestroyObjectRFCs(objectID);
    return true;
}

void Channel::DestroyObjectRFCs(uint32_t objectID) { RemoveRFCsOf(objectID); }

void Channel::RemoveRFCsOf(uint32_t objectID) {
    std::erase_if(rfcs, [&](const RFC& r) { return r.objectID() == objectID; });
}

Channel::CreatedObject* Channel::TransferObject(uint32_t objectID,
                                                const std::shared_ptr<Channel>& to,
                                                int64_t time) {
    if (IsStatic(objectID)) {
        Log::Error("Transferring objects only works with objects that were instantiated at "
                   "run-time.");
        return nullptr;
    }
    if (!to || to.get() == this) return nullptr;
    auto it = std::find_if(created.begin(), created.end(),
                           [&](const CreatedObject& o) { return o.objectID == objectID; });
    if (it == created.end()) return nullptr;

    CreatedObject obj = std::move(*it);
    created.erase(it);
    createdIDs.erase(objectID);

    const uint32_t newID = to->GetUniqueID();
    forwardRecords.push_back({objectID, to, newID, time + kForwardRecordLifetime});
    obj.objectID = newID;
    if (!to->GetPlayer(obj.playerID)) obj.playerID = to->host ? to->host->id.load() : 0;
    to->AddCreatedObject(std::move(obj));

    for (size_t i = 0; i < rfcs.size();) {
        if (rfcs[i].objectID() == objectID) {
            RFC moved = std::move(rfcs[i]);
            rfcs.erase(rfcs.begin() + static_cast<std::ptrdiff_t>(i));
            moved.uid = Readdress(moved.uid, newID);
            to->rfcs.push_back(std::move(moved));
        } else {
            ++i;
        }
    }
    return &to->created.back();
}

const Channel::ForwardRecord* Channel::FollowForward(uint32_t oldID, int64_t time) {
    std::erase_if(forwardRecords, [&](const ForwardRecord& r) { return r.expiryTime < time; });
    for (const ForwardRecord& r : forwardRecords)
        if (r.oldID == oldID) return &r;
    return nullptr;
}

void Channel::AddRFC(uint32_t uid, const std::optional<std::string>& name,
                     std::span<const uint8_t> bytes, int64_t time) {
    if (closed) return;
    const uint32_t objectID = uid >> 8;
    if (IsStatic(objectID)) {
        if (std::find(destroyed.begin(), destroyed.end(), objectID) != destroyed.end()) return;
    } else if (!createdIDs.contains(objectID)) {
        if (const ForwardRecord* r = FollowForward(objectID, time)) {
            const uint32_t moved = Readdress(uid, r->newID);
            if (auto target = r->newChannel.lock()) target->AddRFC(moved, name, bytes, time);
        }
        return;
    }
    std::erase_if(rfcs, [&](const RFC& r) { return r.uid == uid && r.functionName == name; });
    rfcs.push_back({uid, name, CopyBytes(bytes)});
}

void Channel::DeleteRFC(uint32_t uid, const std::optional<std::string>& name, int64_t time) {
    auto it = std::find_if(rfcs.begin(), rfcs.end(),
                           [&](const RFC& r) { return r.uid == uid && r.functionName == name; });
    if (it != rfcs.end()) {
        rfcs.erase(it);
        return;
    }
    if (const ForwardRecord* r = FollowForward(uid >> 8, time)) {
        const uint32_t moved = Readdress(uid, r->newID);
        if (auto target = r->newChannel.lock()) target->DeleteRFC(moved, name, time);
    }
}

bool Channel::ExportObject(uint32_t objectID, BinaryWriter& writer, int64_t time) {
    if (IsStatic(objectID)) return false;
    CreatedObject* obj = FindCreated(objectID);
    if (!obj) {
        const ForwardRecord* r = FollowForward(objectID, time);
        if (!r) return false;
        auto target = r->newChannel.lock();
        return target && target.get() != this && target->ExportObject(r->newID, writer, time);
    }
    WriteSized(writer, BytesOf(obj->buffer));
    int32_t count = 0;
    for (const RFC& rfc : rfcs) count += rfc.objectID() == objectID;
    writer.WriteInt32(count);
    for (const RFC& rfc : rfcs)
        if (rfc.objectID() == objectID) WriteCall(writer, rfc);
    return true;
}

uint32_t Channel::ImportObject(int32_t playerID, BinaryReader& reader) {
    // Everything is read before anything changes, so a malformed record leaves no trace.
    std::vector<uint8_t> body;
    if (!ReadSized(reader, body)) return 0;
    const int32_t count = ReadCount(reader);
    if (count < 0) return 0;
    std::vector<CallRecord> calls(static_cast<size_t>(count));
    for (CallRecord& call : calls)
        if (!ReadCall(reader, call)) return 0;

    const uint32_t newID = GetUniqueID();
    AddCreatedObject({playerID, newID, kPersistent, body.empty() ? BufferRef() : CopyBytes(body)});
    BufferRef out = BufferRef::Create();
    {
        FrameBatch batch(*out);
        ServerMessages::ResponseCreateObject(batch.Begin(Packet::ResponseCreateObject), playerID,
                                             id, newID, body);
        batch.End();
    }
    SendToAll(out.get());

    for (CallRecord& call : calls) {
        const uint32_t uid = Readdress(call.uid, newID);
        std::erase_if(rfcs, [&](const RFC& r) { return r.uid == uid && r.functionName == call.name; });
        rfcs.push_back({uid, call.name, CopyBytes(call.data)});
        BufferRef frame = BufferRef::Create();
        rfcs.back().WritePacket(id, *frame, 0);
        SendToAll(frame.get());
    }
    return newID;
}

void Channel::SaveTo(BinaryWriter& w) const {
    w.WriteInt32(kProtocolVersion);
    w.WriteString(level);
    Serialization::Write(w, data.get());
    w.WriteUInt32(objectCounter);
    w.WriteString(password);
    w.WriteBool(persistent);
    w.WriteUInt16(playerLimit);

    std::unordered_set<uint32_t> kept;
    for (const CreatedObject& obj : created)
        if (obj.type == kPersistent) kept.insert(obj.objectID);
    std::vector<const RFC*> calls;
    for (const RFC& rfc : rfcs)
        if (IsStatic(rfc.objectID()) || kept.contains(rfc.objectID())) calls.push_back(&rfc);

    w.WriteInt32(static_cast<int32_t>(calls.size()));
    for (const RFC* rfc : calls) WriteCall(w, *rfc);
    w.WriteInt32(static_cast<int32_t>(kept.size()));
    for (const CreatedObject& obj : created) {
        if (obj.type != kPersistent) continue;
        w.WriteInt32(obj.playerID);
        w.WriteUInt32(obj.objectID);
        WriteSized(w, BytesOf(obj.buffer));
    }
    w.WriteInt32(static_cast<int32_t>(destroyed.size()));
    for (uint32_t id : destroyed) w.WriteUInt32(id);
    w.WriteBool(locked);
}

bool Channel::LoadFrom(BinaryReader& r) {
    if (r.ReadInt32() < kProtocolVersion || r.failed()) return false;
    std::string newLevel = r.ReadString();
    std::shared_ptr<DataNode> newData = Serialization::ReadDataNode(r);
    const uint32_t newCounter = r.ReadUInt32();
    std::string newPassword = r.ReadString();
    const bool newPersistent = r.ReadBool();
    const uint16_t newLimit = r.ReadUInt16();
    if (r.failed()) return false;

    const int32_t callCount = ReadCount(r);
    if (callCount < 0) return false;
    std::vector<CallRecord> calls(static_cast<size_t>(callCount));
    for (CallRecord& call : calls)
        if (!ReadCall(r, call)) return false;

    const int32_t objectCount = ReadCount(r);
    if (objectCount < 0) return false;
    std::vector<CreatedObject> objects;
    objects.reserve(static_cast<size_t>(objectCount));
    for (int32_t i = 0; i < objectCount; ++i) {
        CreatedObject obj;
        r.ReadInt32();  // the owner is not restored: nobody is connected after a load
        obj.objectID = r.ReadUInt32();
        std::vector<uint8_t> body;
        if (r.failed() || !ReadSized(r, body)) return false;
        if (!body.empty()) obj.buffer = CopyBytes(body);
        objects.push_back(std::move(obj));
    }

    const int32_t destroyedCount = ReadCount(r);
    if (destroyedCount < 0) return false;
    std::vector<uint32_t> newDestroyed;
    for (int32_t i = 0; i < destroyedCount; ++i) {
        const uint32_t id = r.ReadUInt32();
        if (IsStatic(id)) newDestroyed.push_back(id);
    }
    const bool newLocked = r.ReadBool();
    if (r.failed()) return false;

    Reset();
    level = std::move(newLevel);
    data = std::move(newData);
    objectCounter = newCounter;
    password = std::move(newPassword);
    persistent = newPersistent;
    playerLimit = newLimit;
    for (CreatedObject& obj : objects) {
        obj.type = kPersistent;
        obj.playerID = 0;
        AddCreatedObject(std::move(obj));
    }
    for (CallRecord& call : calls) rfcs.push_back({call.uid, call.name, CopyBytes(call.data)});
    destroyed = std::move(newDestroyed);
    locked = newLocked;
    return true;
}

}  // namespace VlmNET
