// GameServer: forwarded calls and networked objects — relaying and remembering calls, object
// creation, destruction, owners, moves between channels, export and import.
#include <fmt/format.h>

#include "net/server/frame_batch.h"
#include "net/server/game_server.h"

namespace VlmNET {
namespace {

// Relays calls between a channel's members and keeps its networked objects. A call travels on as
// the frame it came in; the saved kinds are also stored in the channel, from where later joiners
// receive them. Object requests change the channel's records first and are announced only if that
// worked. Remaining views what the reader has not consumed, so at position 30 of 50 bytes it
// covers 20; like BytesOf it copies nothing, and the buffer must outlive the span.
std::span<const uint8_t> Remaining(const Buffer& buffer, const BinaryReader& reader) {
    const int32_t at = reader.position();
    return {buffer.buffer() + at, static_cast<size_t>(buffer.dataSize() - at)};
}

std::span<const uint8_t> BytesOf(const BufferRef& b) {
    return b ? b->data() : std::span<const uint8_t>{};
}

}  // namespace

// The frame is passed on unchanged, so receivers see the sender id written in it; that is why it
// must match the player's own id before anything else happens.
void GameServer::OnForward(const Inbound& in, Msg::ForwardCall& call) {
    TcpPlayer* player = in.player;
    const BufferRef& buffer = in.frame;
    const Packet id = in.id;
    if (call.senderID != player->id) {
        Refuse(player, fmt::format("Tried to echo a {} packet ({} vs {})", PacketName(id),
                                   call.senderID, player->id.load()));
        return;
    }
    // Calls travel only inside a channel the sender is in.
    std::shared_ptr<Channel> ch = MemberChannel(player, call.channelID);
    if (!ch) return;
    // UDP is used only if the call came by it, the relay allows it and the frame is no larger than
    // kMaxUdpFrame.
    const bool reliable =
        in.reliable || !relay_.allowUdp() || buffer->dataSize() > Relay::kMaxUdpFrame;

    // A call to the host is dropped if there is no connected host, and it is not remembered.
    if (id == Packet::ForwardToHost) {
        TcpPlayer* host = ch->host;
        if (host && host->id != 0 && host->link.stage == TcpProtocol::Stage::Connected)
            relay_.SendFrame(buffer, reliable, host);
        return;
    }
    // In a locked channel an ordinary player's call still reaches the members but is not stored
    // for later joiners.
    if ((id == Packet::ForwardToAllSaved || id == Packet::ForwardToOthersSaved) &&
        (!ch->locked || player->isAdmin)) {
        // The reader already stands behind the call's header, so just the arguments are stored.
        ch->AddRFC(call.rfc.rfcID, Channel::NameOf(call.rfc), Remaining(*buffer, in.reader), time);
    }
    const bool others = id == Packet::ForwardToOthers || id == Packet::ForwardToOthersSaved;
    // Passing null excludes nobody, so the "all" kinds come back to the sender as well.
    relay_.EndSend(buffer, *ch, others ? player : nullptr, reliable);
}

void GameServer::OnCreateObject(const Inbound& in, Msg::RequestCreateObject& m) {
    TcpPlayer* player = in.player;
    if (m.playerID != player->id) {
        Refuse(player, fmt::format("Tried to echo a create packet ({} vs {})", m.playerID,
                                   player->id.load()));
        return;
    }
    std::shared_ptr<Channel> ch = MemberChannel(player, m.channelID);
    if (!ch || (ch->locked && !player->isAdmin)) return;

    uint32_t objectID = 0;
    // An object that is not remembered is announced with id 0 and leaves no record, so later
    // joiners do not hear of it.
    if (m.type != Channel::kNotRemembered) {
        objectID = ch->GetUniqueID();
        BufferRef body;
        // The stored copy is made here because the announcement below moves m.body away. An empty
        // body is stored as a null buffer.
        if (!m.body.bytes.empty()) {
            body = BufferRef::Create();
            body->BeginWriting(false).WriteBytes(m.body.bytes);
            body->EndWriting();
        }
        ch->AddCreatedObject({player->id, objectID, m.type, body});
    }
    Send(*ch, Msg::ResponseCreateObject{player->id, ch->id, objectID, std::move(m.body)});
}

void GameServer::OnDestroyObject(const Inbound& in, Msg::RequestDestroyObject& m) {
    TcpPlayer* player = in.player;
    std::shared_ptr<Channel> ch = MemberChannel(player, m.channelID);
    // DestroyObject comes last in the condition, so it runs only once the rights are settled; if
    // it fails, nothing is announced.
    if (!ch || (ch->locked && !player->isAdmin) || !ch->DestroyObject(m.objectID)) return;
    Send(*ch, Msg::ResponseDestroyObject{player->id, ch->id, {m.objectID}});
}

void GameServer::OnSetOwner(const Inbound& in, Msg::RequestSetOwner& m) {
    TcpPlayer* player = in.player;
    // Only members (or administrators) hand objects of a channel to someone else.
    std::shared_ptr<Channel> ch = GetChannel(m.channelID);
    if (!ch || (!player->isAdmin && !player->IsInChannel(ch->id))) return;
    if (!ch->ChangeObjectOwner(m.objectID, m.newOwnerID)) return;
    Send(*ch, Msg::ResponseSetOwner{ch->id, m.objectID, m.newOwnerID});
}

// Moves an object and tells each connected member what changed for him: those in both channels get
// the transfer, those only in the old one a destruction, those only in the new one a creation.
void GameServer::OnTransferObject(const Inbound& in, Msg::RequestTransferObject& m) {
    TcpPlayer* player = in.player;
    const int32_t fromID = m.fromChannelID, toID = m.toChannelID;
    const uint32_t objectID = m.objectID;
    std::shared_ptr<Channel> from = MemberChannel(player, fromID);
    if (!from || fromID == toID) return;

    bool isNew = false;
    std::shared_ptr<Channel> to = CreateChannel(toID, isNew);
    Channel::CreatedObject* moved = from->TransferObject(objectID, to, time);
    if (!moved) {
        // A channel created just for this move is dropped again if there was nothing to move.
        if (isNew) ForgetChannel(*to);
        return;
    }

    for (TcpPlayer* p : from->players) {
        if (p->link.stage != TcpProtocol::Stage::Connected) continue;
        if (to->GetPlayer(p->id)) {
            // The object may have another id in its new channel, so the message carries both the
            // old and the new one.
            Send(p,
                 Msg::ResponseTransferObject{player->id, fromID, toID, objectID, moved->objectID});
        } else {
            Send(p, Msg::ResponseDestroyObject{player->id, fromID, {objectID}});
        }
    }

    BufferRef burst;
    for (TcpPlayer* p : to->players) {
        if (p->link.stage != TcpProtocol::Stage::Connected || from->GetPlayer(p->id)) continue;
        // Built for the first player who needs it and reused for the rest; if everyone in the new
        // channel was also in the old one, it is not built.
        if (!burst) {
            burst = BufferRef::Create();
            FrameBatch batch(*burst);
            const auto body = BytesOf(moved->buffer);
            batch.Add(Msg::ResponseCreateObject{
                moved->playerID, toID, moved->objectID, {{body.begin(), body.end()}}});
            // The object's own calls follow its creation, so the client has the object before they
            // arrive.
            for (const Channel::RFC& rfc : to->rfcs) {
                if (rfc.objectID() != moved->objectID) continue;
                rfc.WritePayload(batch.Begin(Packet::ForwardToOthers), toID);
                batch.End();
            }
        }
        p->link.SendTcpPacket(burst);
    }
}

void GameServer::OnExport(const Inbound& in, Msg::RequestExport& m) {
    TcpPlayer* player = in.player;
    BufferRef data = BufferRef::Create();
    BinaryWriter& w = data->BeginWriting(false);
    // Holds the place of the total, which is known only after the loop. Writing at position 0
    // later replaces these four bytes and leaves the objects behind them intact.
    w.WriteInt32(0);
    int32_t exported = 0;
    for (const Msg::ObjectAddress& address : m.objects) {
        // Objects leave only channels the requester is in.
        std::shared_ptr<Channel> ch = GetChannel(address.channelID);
        // Addresses in channels the player may not reach are skipped without failing the export,
        // so the total can be lower than the number requested.
        if (!ch || (!player->isAdmin && !player->IsInChannel(ch->id))) continue;
        exported += ch->ExportObject(address.objectID, w, time);
    }
    data->EndWriting();
    data->stream().Seek(0);
    data->writer().WriteInt32(exported);
    Send(player, Msg::ResponseExport{m.requestID, {{data->data().begin(), data->data().end()}}});
}

void GameServer::OnImport(const Inbound& in, Msg::RequestImport& m) {
    TcpPlayer* player = in.player;
    // Objects enter only channels the importer is in.
    if (!player->isAdmin && !player->IsInChannel(m.channelID)) return;
    bool isNew = false;
    std::shared_ptr<Channel> ch = CreateChannel(m.channelID, isNew);
    Msg::ResponseImport reply{m.requestID, ch->id, {}};
    // The new ids are in the order of the request's objects, so the importer can match them by
    // position.
    for (const Msg::ExportedObject& object : m.objects)
        reply.newObjectIDs.push_back(ch->ImportObject(player->id, object));
    Send(player, reply);
}

}  // namespace VlmNET
