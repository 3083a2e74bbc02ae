/*
 * Keeps a room's replayable state consistent while objects and members come and go. Created
 * objects live in a list with a matching id set, and remembered calls are tied to them through the
 * upper bits of their uid, so removing or moving an object also removes or moves its calls. A move
 * leaves a forward record, which later calls, deletions and exports follow into the new channel.
 * Import re-addresses an exported object to a fresh id and announces it, while SaveTo and LoadFrom
 * carry the lasting part of the state and must agree on field order.
 */
#include "net/server/channel.h"

#include <algorithm>

#include "net/server/tcp_player.h"
#include "net/wire/data_node.h"
#include "net/wire/log.h"
#include "net/wire/serialization.h"

namespace VlmNET {
namespace {

bool IsStatic(uint32_t objectID) {
    return objectID < Channel::kFirstDynamicID;
}

// Swaps the object id and keeps the function id in the low byte: object 40000, function 5 is uid
// 10240005, and moved to object 50000 it becomes 12800005.
uint32_t Readdress(uint32_t uid, uint32_t newObjectID) {
    return (newObjectID << 8) | (uid & 0xFF);
}

// Gives the channel its own buffer, so a remembered call or body does not depend on how long the
// caller's bytes live.
BufferRef CopyBytes(std::span<const uint8_t> bytes) {
    BufferRef b = BufferRef::Create();
    b->BeginWriting(false).WriteBytes(bytes);
    b->EndWriting();
    return b;
}

// A null buffer reads as no bytes, which lets objects without a creation body be exported and
// saved like the others.
std::span<const uint8_t> BytesOf(const BufferRef& b) {
    return b ? b->data() : std::span<const uint8_t>{};
}

void WriteSized(BinaryWriter& w, std::span<const uint8_t> bytes) {
    w.WriteInt32(static_cast<int32_t>(bytes.size()));
    w.WriteBytes(bytes);
}

// A record count: each record takes at least one byte.
int32_t ReadCount(BinaryReader& r) {
    const int32_t n = r.ReadInt32();
    // The limit also bounds the reserve and the loops in LoadFrom: with 10 bytes left after the
    // count, 10 passes and 11 marks the reader failed.
    if (r.failed() || n < 0 || n > r.remaining()) {
        r.MarkFailed();
        return -1;
    }
    return n;
}

// A remembered call in the exported and saved forms: rfcID [+ name], int32 size, data.
Msg::ExportedCall ToExported(const Channel::RFC& rfc) {
    Msg::ExportedCall call;
    call.rfc = {rfc.uid, rfc.functionName.value_or("")};
    const auto bytes = BytesOf(rfc.data);
    call.data.bytes.assign(bytes.begin(), bytes.end());
    return call;
}

// The uid is passed separately so that an import can re-address the call while a load keeps the
// stored one. NameOf drops the name when the function id is not 0, so later lookups by uid and
// name match.
Channel::RFC FromExported(const Msg::ExportedCall& call, uint32_t uid) {
    return {uid, Channel::NameOf(Msg::RfcId{uid, call.rfc.name}), CopyBytes(call.data.bytes)};
}

}  // namespace

void Channel::RFC::WritePayload(BinaryWriter& w, int32_t channelID) const {
    w.WriteInt32(0);
    w.WriteInt32(channelID);
    Msg::Put(w, Msg::RfcId{uid, functionName.value_or("")});
    w.WriteBytes(BytesOf(data));
}

int32_t Channel::RFC::WritePacket(int32_t channelID, Buffer& buffer, int32_t offset) const {
    WritePayload(buffer.BeginPacket(Packet::ForwardToOthers, offset), channelID);
    return buffer.EndTcpPacketStartingAt(offset);
}

bool Channel::hasData() const {
    return !rfcs.empty() || !created_.empty() || !destroyed.empty() || data != nullptr;
}

uint32_t Channel::GetUniqueID() {
    // Bounded so that a full id space cannot hang the server; 16 million live objects in one
    // channel is far beyond anything a game creates.
    for (uint32_t tries = 0; tries <= kLastDynamicID; ++tries) {
        // Stepping before testing means a fresh counter of 16777215 first yields 16777214. From
        // 32768 the step gives 32767, a static id, so the counter wraps to 16777215.
        --objectCounter;
        if (objectCounter < kFirstDynamicID) objectCounter = kLastDynamicID;
        if (!createdIDs_.contains(objectCounter)) break;
    }
    return objectCounter;
}

// The id set and the list must change together: FindCreated and AddRFC trust the set to tell
// whether an object exists.
void Channel::AddCreatedObject(CreatedObject object) {
    createdIDs_.insert(object.objectID);
    created_.push_back(std::move(object));
}

TcpPlayer* Channel::GetPlayer(int32_t playerID) const {
    for (TcpPlayer* p : players_)
        if (p->id == playerID) return p;
    return nullptr;
}

// Also reaches objects restored by LoadFrom, whose owner is 0, as long as no member has that id.
void Channel::GiveOrphansTo(int32_t playerID) {
    for (CreatedObject& obj : created_)
        if (!GetPlayer(obj.playerID)) obj.playerID = playerID;
}

void Channel::RemovePlayer(TcpPlayer* player, std::vector<uint32_t>& destroyedOut) {
    auto it = std::find(players_.begin(), players_.end(), player);
    if (it == players_.end()) return;
    // The player leaves the list before his objects are settled, so that front() below is a member
    // who stays.
    players_.erase(it);
    if (host == player) host = nullptr;

    const int32_t owner = player->id;
    for (size_t i = 0; i < created_.size();) {
        CreatedObject& obj = created_[i];
        if (obj.playerID != owner) {
            ++i;
        } else if (obj.type == kRemovedWithOwner) {
            // Copied first, because the erase below ends the life of what obj refers to. The index
            // then stays put, since the next object has moved into this slot.
            const uint32_t objectID = obj.objectID;
            createdIDs_.erase(objectID);
            created_.erase(created_.begin() + static_cast<std::ptrdiff_t>(i));
            destroyedOut.push_back(objectID);
            RemoveRFCsOf(objectID);
        } else {
            // With nobody left the object keeps the departed owner's id, until GiveOrphansTo hands
            // it on.
            if (!players_.empty()) obj.playerID = players_.front()->id;
            ++i;
        }
    }

    // A persistent channel outlives its last member unless its player limit is 0. Once closed, it
    // takes no new remembered calls.
    if (players_.empty() && (!persistent || playerLimit == 0)) {
        closed = true;
        rfcs.clear();
    }
}

// Members, host, settings and forward records stay, so calls to objects that moved away earlier
// can still be passed on.
void Channel::Reset() {
    rfcs.clear();
    created_.clear();
    createdIDs_.clear();
    destroyed.clear();
    objectCounter = kLastDynamicID;
}

void Channel::SendToAll(const BufferRef& buffer) const {
    for (TcpPlayer* p : players_)
        if (p->link.stage == TcpProtocol::Stage::Connected) p->link.SendTcpPacket(buffer);
}

Channel::CreatedObject* Channel::FindCreated(uint32_t objectID) {
    // The set answers for unknown ids without a walk through the list.
    if (!createdIDs_.contains(objectID)) return nullptr;
    for (CreatedObject& obj : created_)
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
        // The id is kept so that AddRFC refuses later calls to this object; a dynamic object needs
        // no such mark, as its id simply leaves the set.
        destroyed.push_back(objectID);
    } else {
        if (!createdIDs_.erase(objectID)) return false;
        std::erase_if(created_, [&](const CreatedObject& o) { return o.objectID == objectID; });
    }
    DestroyObjectRFCs(objectID);
    return true;
}

void Channel::DestroyObjectRFCs(uint32_t objectID) {
    RemoveRFCsOf(objectID);
}

void Channel::RemoveRFCsOf(uint32_t objectID) {
    std::erase_if(rfcs, [&](const RFC& r) { return r.objectID() == objectID; });
}

Channel::CreatedObject* Channel::TransferObject(uint32_t objectID,
                                                const std::shared_ptr<Channel>& to, int64_t time) {
    if (IsStatic(objectID)) {
        Log::Error(
            "Transferring objects only works with objects that were instantiated at "
            "run-time.");
        return nullptr;
    }
    if (!to || to.get() == this) return nullptr;
    auto it = std::find_if(created_.begin(), created_.end(),
                           [&](const CreatedObject& o) { return o.objectID == objectID; });
    if (it == created_.end()) return nullptr;

    CreatedObject obj = std::move(*it);
    created_.erase(it);
    createdIDs_.erase(objectID);

    const uint32_t newID = to->GetUniqueID();
    // The record stays usable up to and including its expiry time: a move at time 5000 is followed
    // through 15000 and dropped after that.
    forwardRecords.push_back({objectID, to, newID, time + kForwardRecordLifetime});
    obj.objectID = newID;
    // The owner is kept if he is also a member of the target channel; otherwise the target's host
    // takes over, or 0 stands for no owner when there is no host.
    if (!to->GetPlayer(obj.playerID)) obj.playerID = to->host ? to->host->id.load() : 0;
    to->AddCreatedObject(std::move(obj));

    // Moves the calls in their existing order, advancing only when nothing was erased, so replay
    // in the new channel follows the same sequence.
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
    // AddCreatedObject appended the object, so it is the last one. The pointer holds only until
    // the target's list next changes.
    return &to->created_.back();
}

// The result points into forwardRecords and is valid only until that list changes, so callers use
// it at once.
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
    } else if (!createdIDs_.contains(objectID)) {
        // An object that moved twice is reached by recursion, each channel applying its own
        // record. If the target channel is gone or there is no record, the call is dropped.
        if (const ForwardRecord* r = FollowForward(objectID, time)) {
            const uint32_t moved = Readdress(uid, r->newID);
            if (auto target = r->newChannel.lock()) target->AddRFC(moved, name, bytes, time);
        }
        return;
    }
    // Erasing and appending, rather than overwriting in place, keeps the list in the order of the
    // latest calls, which is the order of replay.
    std::erase_if(rfcs, [&](const RFC& r) { return r.uid == uid && r.functionName == name; });
    rfcs.push_back({uid, name, CopyBytes(bytes)});
}

void Channel::DeleteRFC(uint32_t uid, const std::optional<std::string>& name, int64_t time) {
    auto it = std::find_if(rfcs.begin(), rfcs.end(),
                           [&](const RFC& r) { return r.uid == uid && r.functionName == name; });
    // A match here wins; the forward record is consulted only when this channel does not hold the
    // call.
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
    Msg::ExportedObject exported;
    const auto body = BytesOf(obj->buffer);
    exported.body.bytes.assign(body.begin(), body.end());
    // The calls go out with their old uids; ImportObject replaces the object id in them.
    for (const RFC& rfc : rfcs)
        if (rfc.objectID() == objectID) exported.calls.push_back(ToExported(rfc));
    Msg::Put(writer, exported);
    return true;
}

uint32_t Channel::ImportObject(int32_t playerID, BinaryReader& reader) {
    Msg::ExportedObject object;
    Msg::Get(reader, object);
    // The whole object is parsed before anything is created, so malformed data leaves the channel
    // untouched. 0 cannot be mistaken for a new id, as those start at 32768.
    return reader.failed() ? 0 : ImportObject(playerID, object);
}

uint32_t Channel::ImportObject(int32_t playerID, const Msg::ExportedObject& object) {
    const uint32_t newID = GetUniqueID();
    const std::vector<uint8_t>& body = object.body.bytes;
    AddCreatedObject({playerID, newID, kPersistent, body.empty() ? BufferRef() : CopyBytes(body)});
    // Sent before the calls, so that members have the object by the time calls addressed to its
    // new id arrive.
    SendToAll(Msg::MakePacket(Msg::ResponseCreateObject{playerID, id, newID, {body}}));

    for (const Msg::ExportedCall& call : object.calls) {
        RFC rfc = FromExported(call, Readdress(call.rfc.rfcID, newID));
        // If the exported data repeats a uid and name, the later call replaces the earlier one, as
        // in AddRFC.
        std::erase_if(rfcs, [&](const RFC& r) {
            return r.uid == rfc.uid && r.functionName == rfc.functionName;
        });
        BufferRef frame = BufferRef::Create();
        // The frame must be written before the call is moved into the list, which empties it.
        rfc.WritePacket(id, *frame, 0);
        rfcs.push_back(std::move(rfc));
        SendToAll(frame);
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

    // Objects of the other types are left out, and so are their calls, which would otherwise refer
    // to objects missing after a load. The calls are gathered first because their count precedes
    // them.
    std::unordered_set<uint32_t> kept;
    for (const CreatedObject& obj : created_)
        if (obj.type == kPersistent) kept.insert(obj.objectID);
    std::vector<const RFC*> calls;
    for (const RFC& rfc : rfcs)
        if (IsStatic(rfc.objectID()) || kept.contains(rfc.objectID())) calls.push_back(&rfc);

    w.WriteInt32(static_cast<int32_t>(calls.size()));
    for (const RFC* rfc : calls) Msg::Put(w, ToExported(*rfc));
    // The count comes from a set of ids while the loop writes one record per object, so the two
    // agree only as long as no two persistent objects share an id.
    w.WriteInt32(static_cast<int32_t>(kept.size()));
    for (const CreatedObject& obj : created_) {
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
    // Only lower version numbers are turned away. Everything is then read into locals, so any
    // early return leaves the channel as it was.
    if (r.ReadInt32() < kProtocolVersion || r.failed()) return false;
    std::string newLevel = r.ReadString();
    std::shared_ptr<DataNode> newData = Serialization::ReadDataNode(r);
    const uint32_t newCounter = r.ReadUInt32();
    std::string newPassword = r.ReadString();
    const bool newPersistent = r.ReadBool();
    const uint16_t newLimit = r.ReadUInt16();
    if (r.failed()) return false;

    Msg::Counted<int32_t, Msg::ExportedCall> calls;
    Msg::Get(r, calls);
    if (r.failed()) return false;

    const int32_t objectCount = ReadCount(r);
    if (objectCount < 0) return false;
    std::vector<CreatedObject> objects;
    objects.reserve(static_cast<size_t>(objectCount));
    for (int32_t i = 0; i < objectCount; ++i) {
        CreatedObject obj;
        r.ReadInt32();  // the owner is not restored: nobody is connected after a load
        obj.objectID = r.ReadUInt32();
        Msg::Blob body;
        Msg::Get(r, body);
        if (r.failed()) return false;
        if (!body.bytes.empty()) obj.buffer = CopyBytes(body.bytes);
        objects.push_back(std::move(obj));
    }

    const int32_t destroyedCount = ReadCount(r);
    if (destroyedCount < 0) return false;
    std::vector<uint32_t> newDestroyed;
    for (int32_t i = 0; i < destroyedCount; ++i) {
        const uint32_t id = r.ReadUInt32();
        // Only static ids belong in the destroyed list, so dynamic ones are read and discarded. A
        // read failure in this loop is caught by the check after it.
        if (IsStatic(id)) newDestroyed.push_back(id);
    }
    const bool newLocked = r.ReadBool();
    if (r.failed()) return false;

    // Nothing can be refused from here on. The reset has to come before the assignments, since it
    // would overwrite the restored id counter.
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
    // Uids are taken unchanged, because the objects come back under their saved ids.
    for (const Msg::ExportedCall& call : calls) rfcs.push_back(FromExported(call, call.rfc.rfcID));
    destroyed = std::move(newDestroyed);
    locked = newLocked;
    return true;
}

}  // namespace VlmNET
