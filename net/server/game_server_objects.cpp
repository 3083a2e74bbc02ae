// GameServer: forwarded calls and networked objects — relaying and remembering calls, object
// creation, destruction, owners, moves between channels, export and import.
#include <fmt/format.h>

#include "net/server/frame_batch.h"
#include "net/server/game_server.h"
#include "net/server/server_messages.h"

namespace VlmNET {
namespace {

std::span<const uint8_t> Remaining(const Buffer& buffer, const BinaryReader& reader) {
    const int32_t at = reader.position();
    return {buffer.buffer() + at, static_cast<size_t>(buffer.dataSize() - at)};
}

std::span<const uint8_t> BytesOf(const BufferRef& b) {
    return b ? b->data() : std::span<const uint8_t>{};
}

}  // namespace

void GameServer::ProcessForwardPacket(Packet id, Buffer* buffer, BinaryReader& reader,
                                      TcpPlayer* player, bool reliable) {
    const int32_t senderID = reader.ReadInt32();
    const int32_t channelID = reader.ReadInt32();
    if (Malformed(player, reader, id)) return;
    if (senderID != player->id) {
        Refuse(player, fmt::format("Tried to echo a {} packet ({} vs {})", PacketName(id),
                                   senderID, player->id.load()));
        return;
    }
    // Calls travel only inside a channel the sender is in.
    std::shared_ptr<Channel> ch = MemberChannel(player, channelID);
    if (!ch) return;
    reliable = reliable || !allowUdp_ || buffer->dataSize() > kMaxUdpFrame;

    if (id == Packet::ForwardToHost) {
        TcpPlayer* host = ch->host;
        if (host && host->id != 0 && host->stage == TcpProtocol::Stage::Connected)
            SendFrame(buffer, reliable, host);
        return;
    }
    if ((id == Packet::ForwardToAllSaved || id == Packet::ForwardToOthersSaved) &&
        (!ch->locked || player->isAdmin)) {
        const uint32_t uid = reader.ReadUInt32();
        std::optional<std::string> fname;
        if ((uid & 0xFF) == 0) fname = reader.ReadString();
        if (Malformed(player, reader, id)) return;
        ch->AddRFC(uid, fname, Remaining(*buffer, reader), time);
    }
    const bool others = id == Packet::ForwardToOthers || id == Packet::ForwardToOthersSaved;
    EndSend(buffer, *ch, others ? player : nullptr, reliable);
}

void GameServer::ProcessCreateObject(BinaryReader& reader, TcpPlayer* player) {
    const int32_t playerID = reader.ReadInt32();
    const int32_t channelID = reader.ReadInt32();
    const uint8_t type = reader.ReadByte();
    if (Malformed(player, reader, Packet::RequestCreateObject)) return;
    if (playerID != player->id) {
        Refuse(player, fmt::format("Tried to echo a create packet ({} vs {})", playerID,
                                   player->id.load()));
        return;
    }
    std::shared_ptr<Channel> ch = MemberChannel(player, channelID);
    if (!ch || (ch->locked && !player->isAdmin)) return;

    uint32_t objectID = 0;
    BufferRef body;
    const std::vector<uint8_t> bytes = reader.ReadBytes(reader.remaining());
    if (type != Channel::kNotRemembered) {
        objectID = ch->GetUniqueID();
        if (!bytes.empty()) {
            body = BufferRef::Create();
            body->BeginWriting(false).WriteBytes(bytes);
            body->EndWriting();
        }
        ch->AddCreatedObject({player->id, objectID, type, body});
    }
    ServerMessages::ResponseCreateObject(BeginSend(Packet::ResponseCreateObject), player->id,
                                         ch->id, objectID, bytes);
    EndSend(*ch, nullptr, true);
}

void GameServer::ProcessDestroyObject(BinaryReader& reader, TcpPlayer* player) {
    const int32_t channelID = reader.ReadInt32();
    const uint32_t objectID = reader.ReadUInt32();
    if (Malformed(player, reader, Packet::RequestDestroyObject)) return;
    std::shared_ptr<Channel> ch = MemberChannel(player, channelID);
    if (!ch || (ch->locked && !player->isAdmin) || !ch->DestroyObject(objectID)) return;
    const uint32_t ids[] = {objectID};
    ServerMessages::ResponseDestroyObject(BeginSend(Packet::ResponseDestroyObject), player->id,
                                          ch->id, ids);
    EndSend(*ch, nullptr, true);
}

void GameServer::ProcessSetOwner(BinaryReader& reader, TcpPlayer* player) {
    const int32_t channelID = reader.ReadInt32();
    const uint32_t objectID = reader.ReadUInt32();
    const int32_t ownerID = reader.ReadInt32();
    if (Malformed(player, reader, Packet::RequestSetOwner)) return;
    // Only members (or administrators) hand objects of a channel to someone else.
    std::shared_ptr<Channel> ch = GetChannel(channelID);
    if (!ch || (!player->isAdmin && !player->IsInChannel(channelID))) return;
    if (!ch->ChangeObjectOwner(objectID, ownerID)) return;
    ServerMessages::ResponseSetOwner(BeginSend(Packet::ResponseSetOwner), ch->id, objectID,
                                     ownerID);
    EndSend(*ch, nullptr, true);
}

void GameServer::ProcessTransferObject(BinaryReader& reader, TcpPlayer* player) {
    const int32_t fromID = reader.ReadInt32();
    const int32_t toID = reader.ReadInt32();
    const uint32_t objectID = reader.ReadUInt32();
    if (Malformed(player, reader, Packet::RequestTransferObject)) return;
    std::shared_ptr<Channel> from = MemberChannel(player, fromID);
    if (!from || fromID == toID) return;

    bool isNew = false;
    std::shared_ptr<Channel> to = CreateChannel(toID, isNew);
    Channel::CreatedObject* moved = from->TransferObject(objectID, to, time);
    if (!moved) {
        if (isNew) ForgetChannel(*to);
        return;
    }

    for (TcpPlayer* p : from->players) {
        if (p->stage != TcpProtocol::Stage::Connected) continue;
        if (to->GetPlayer(p->id)) {
            ServerMessages::ResponseTransferObject(BeginSend(Packet::ResponseTransferObject),
                                                   player->id, fromID, toID, objectID,
                                                   moved->objectID);
        } else {
            const uint32_t ids[] = {objectID};
            ServerMessages::ResponseDestroyObject(BeginSend(Packet::ResponseDestroyObject),
                                                  player->id, fromID, ids);
        }
        EndSend(true, p);
    }

    BufferRef burst;
    for (TcpPlayer* p : to->players) {
        if (p->stage != TcpProtocol::Stage::Connected || from->GetPlayer(p->id)) continue;
        if (!burst) {
            burst = BufferRef::Create();
            FrameBatch batch(*burst);
            ServerMessages::ResponseCreateObject(batch.Begin(Packet::ResponseCreateObject),
                                                 moved->playerID, toID, moved->objectID,
                                                 BytesOf(moved->buffer));
            batch.End();
            for (const Channel::RFC& rfc : to->rfcs) {
                if (rfc.objectID() != moved->objectID) continue;
                const std::string* fname = rfc.functionName ? &*rfc.functionName : nullptr;
                ServerMessages::ForwardedCall(batch.Begin(Packet::ForwardToOthers), toID, rfc.uid,
                                              fname, BytesOf(rfc.data));
                batch.End();
            }
        }
        p->SendTcpPacket(burst.get());
    }
}

void GameServer::ProcessExport(BinaryReader& reader, TcpPlayer* player) {
    const int32_t requestID = reader.ReadInt32();
    const int32_t count = reader.ReadInt32();
    if (!reader.failed() && (count < 0 || count > reader.remaining() / 8)) reader.MarkFailed();
    if (Malformed(player, reader, Packet::RequestExport)) return;

    BufferRef data = BufferRef::Create();
    BinaryWriter& w = data->BeginWriting(false);
    w.WriteInt32(0);
    int32_t exported = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t channelID = reader.ReadInt32();
        const uint32_t objectID = reader.ReadUInt32();
        // Objects leave only channels the requester is in.
        std::shared_ptr<Channel> ch = GetChannel(channelID);
        if (!ch || (!player->isAdmin && !player->IsInChannel(channelID))) continue;
        exported += ch->ExportObject(objectID, w, time);
    }
    data->EndWriting();
    data->stream().Seek(0);
    data->writer().WriteInt32(exported);

    BinaryWriter& out = BeginSend(Packet::ResponseExport);
    out.WriteInt32(requestID);
    out.WriteInt32(data->dataSize());
    out.WriteBytes(data->data());
    EndSend(true, player);
}

void GameServer::ProcessImport(BinaryReader& reader, TcpPlayer* player) {
    const int32_t requestID = reader.ReadInt32();
    const int32_t channelID = reader.ReadInt32();
    const int32_t count = reader.ReadInt32();
    if (!reader.failed() && (count < 0 || count > reader.remaining() / 8)) reader.MarkFailed();
    if (Malformed(player, reader, Packet::RequestImport)) return;
    // Objects enter only channels the importer is in.
    if (!player->isAdmin && !player->IsInChannel(channelID)) return;

    bool isNew = false;
    std::shared_ptr<Channel> ch = CreateChannel(channelID, isNew);
    std::vector<uint32_t> ids;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t newID = ch->ImportObject(player->id, reader);
        if (newID == 0) {
            reader.MarkFailed();
            break;
        }
        ids.push_back(newID);
    }
    BinaryWriter& out = BeginSend(Packet::ResponseImport);
    out.WriteInt32(requestID);
    out.WriteInt32(channelID);
    out.WriteInt32(static_cast<int32_t>(ids.size()));
    for (uint32_t id : ids) out.WriteUInt32(id);
    EndSend(true, player);
    Malformed(player, reader, Packet::RequestImport);
}

}  // namespace VlmNET
