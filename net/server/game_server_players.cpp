// GameServer: the packets of one player — identification, the status page for web browsers,
// and the messages the server handles itself; channel-level ones are passed on.
#include <fmt/format.h>

#include "net/server/frame_batch.h"
#include "net/server/game_server.h"
#include "net/server/server_log.h"
#include "net/server/server_messages.h"

namespace VlmNET {
namespace {

bool IsForward(Packet id) { return id >= Packet::ForwardToAll && id <= Packet::ForwardToHost; }

// A frame whose length field does not match its bytes cannot be relayed (UDP datagrams are
// not checked by the transport).
bool IsWholeFrame(const Buffer& buffer) {
    return buffer.dataSize() >= 5 && buffer.PeekInt(0) == buffer.dataSize() - 4;
}

}  // namespace

bool GameServer::Malformed(TcpPlayer* player, const BinaryReader& reader, Packet id) {
    if (!reader.failed()) return false;
    Refuse(player, fmt::format("Malformed {} packet", PacketName(id)));
    return true;
}

void GameServer::ProcessPlayerPacket(Buffer* buffer, TcpPlayer* player, bool reliable) {
    // Relaying resends the frame from its length field, so it has to start the buffer; only the
    // last frame of a burst shares its buffer with the frames before it.
    BufferRef copy;
    if (buffer->position() != 4) {
        copy = BufferRef::Create();
        BinaryWriter& w = copy->BeginWriting(false);
        w.WriteInt32(buffer->size());
        w.WriteBytes({buffer->buffer() + buffer->position(), static_cast<size_t>(buffer->size())});
        copy->EndWriting();
        buffer = copy.get();
    }
    if (!IsWholeFrame(*buffer)) return;
    BinaryReader& reader = buffer->BeginReading(4);
    reader.ClearFailure();

    switch (player->stage.load()) {
        case TcpProtocol::Stage::Verifying:
            Identify(buffer, player);
            return;
        case TcpProtocol::Stage::WebBrowser:
            if (static_cast<Packet>(buffer->buffer()[4]) == Packet::RequestHTTPGet &&
                TcpProtocol::httpGetSupport) {
                ServeStatusPage(player);
            } else {
                RemovePlayer(player);
            }
            return;
        case TcpProtocol::Stage::Connected:
            break;
        default:
            return;
    }

    const uint8_t raw = reader.ReadByte();
    const auto id = static_cast<Packet>(raw);
    if (raw >= static_cast<uint8_t>(Packet::UserPacket)) {
        if (onCustomPacket) onCustomPacket(*player, *buffer, reader, raw, reliable);
        return;
    }
    ProcessServerPacket(id, buffer, reader, player, reliable);
}

void GameServer::Identify(Buffer* buffer, TcpPlayer* player) {
    if (nextSave == 0) nextSave = time + kAutoSaveDelay;
    if (!player->VerifyRequestID(buffer->reader(), buffer)) {
        BufferRef refusal = BufferRef::Create();
        refusal->BeginPacket(Packet::ResponseID).WriteInt32(0);
        refusal->EndPacket();
        player->SendTcpPacket(refusal.get(), true);
        ServerLog::Print(player->address() + " has failed the verification step");
        RemovePlayer(player);
        return;
    }

    const std::string address = player->address();
    if (player->custom) {
        player->isAdmin = false;
    } else if (address.empty() || address == "0.0.0.0:0") {
        player->isAdmin = true;
    } else {
        player->isAdmin = loopbackAdmin && address.starts_with("127.0.0.1:");
    }
    if (!player->isAdmin && IsBannedName(player->name)) {
        Print(*player, "User is banned");
        RemovePlayer(player);
        return;
    }

    player->AssignID();
    playersByID_[player->id] = player;

    BufferRef reply = BufferRef::Create();
    FrameBatch batch(*reply);
    ServerMessages::ResponseID(batch.Begin(Packet::ResponseID), player->id, time, startTime);
    batch.End();
    if (serverData) {
        ServerMessages::ResponseSetServerData(batch.Begin(Packet::ResponseSetServerData), "",
                                              serverData);
        batch.End();
    }
    if (player->isAdmin) {
        ServerMessages::PlayerID(batch.Begin(Packet::ResponseVerifyAdmin), player->id);
        batch.End();
    }
    batch.Begin(Packet::ResponseConnected);
    batch.End();
    player->SendTcpPacket(reply.get());

    if (onPlayerConnect) onPlayerConnect(*player);
}

void GameServer::ServeStatusPage(TcpPlayer* player) {
    std::string body = fmt::format("Name: {}\nClients: {}\n", name, playerCount());
    int32_t number = 0;
    for (const auto& p : players_)
        if (p->stage == TcpProtocol::Stage::Connected)
            body += fmt::format("{} {}\n", ++number, p->name);
    const std::string page = fmt::format(
        "HTTP/1.1 200 OK\nServer: VlmNET 3\nContent-Length: {}\n"
        "Content-Type: text/plain; charset=utf-8\nConnection: Closed\n\n{}",
        body.size(), body);
    BufferRef raw = BufferRef::Create();
    raw->BeginWriting(false).WriteBytes(
        {reinterpret_cast<const uint8_t*>(page.data()), page.size()});
    raw->EndWriting();
    raw->BeginReading(0);
    player->SendTcpPacket(raw.get(), true);
    RemovePlayer(player);
}

void GameServer::ProcessServerPacket(Packet id, Buffer* buffer, BinaryReader& reader,
                                     TcpPlayer* player, bool reliable) {
    switch (id) {
        case Packet::Empty:
            return;
        case Packet::Error: {
            const std::string text = reader.ReadString();
            if (!Malformed(player, reader, id)) player->LogError(text);
            return;
        }
        case Packet::Disconnect:
            RemovePlayer(player);
            return;
        case Packet::ServerLog: {
            const std::string text = reader.ReadString();
            if (!Malformed(player, reader, id)) Print(*player, text);
            return;
        }
        case Packet::RequestPing:
            ServerMessages::ResponsePing(BeginSend(Packet::ResponsePing), time, playerCount());
            EndSend(reliable, player);
            return;
        case Packet::RequestSetUDP: {
            const uint16_t port = reader.ReadUInt16();
            if (Malformed(player, reader, id)) return;
            const auto tcp = player->tcpEndPoint();
            if (port == 0 || udp_.port() <= 0 || !tcp) {
                SetUdpEndPoint(player, std::nullopt);
            } else {
                SetUdpEndPoint(player, IPEndPoint{tcp->address, port});
            }
            BeginSend(Packet::ResponseSetUDP).WriteUInt16(static_cast<uint16_t>(udpPort()));
            EndSend(true, player);
            if (player->udpEndPoint) udp_.SendEmptyPacket(*player->udpEndPoint);
            return;
        }
        case Packet::RequestActivateUDP:
            player->udpIsUsable = true;
            if (player->udpEndPoint) udp_.SendEmptyPacket(*player->udpEndPoint);
            return;
        case Packet::RequestSetName: {
            std::string newName = reader.ReadString();
            if (Malformed(player, reader, id)) return;
            player->name = std::move(newName);
            if (IsBannedName(player->name)) {
                Print(*player, "FAILED a ban check: " + player->name);
                RemovePlayer(player);
                return;
            }
            ServerMessages::ResponseRenamePlayer(BeginSend(Packet::ResponseRenamePlayer),
                                                 player->id, player->name);
            if (player->channels.empty()) {
                EndSend(true, player);
            } else {
                EndSendToOthers(*player, nullptr, true);
            }
            return;
        }
        case Packet::RequestNoDelay: {
            const bool enabled = reader.ReadBool();
            if (!Malformed(player, reader, id)) player->noDelay(enabled);
            return;
        }
        case Packet::RequestSetTimeout: {
            const int32_t seconds = reader.ReadInt32();
            if (!Malformed(player, reader, id)) player->timeoutTime = int64_t{seconds} * 1000;
            return;
        }
        case Packet::RequestJoinChannel: {
            const int32_t minAlias = serverData ? serverData->GetChild<int32_t>("minAlias", 0) : 0;
            const int32_t aliases = player->aliases ? static_cast<int32_t>(player->aliases->size()) : 0;
            if (aliases < minAlias) {
                Print(*player, fmt::format("Player has {} aliases, expected at least {}", aliases,
                                           minAlias));
                RemovePlayer(player);
                return;
            }
            ProcessJoinChannel(reader, player);
            return;
        }
        case Packet::RequestChannelList:
            SendChannelList(player);
            return;
        case Packet::RequestSetOwner:
            ProcessSetOwner(reader, player);
            return;
        case Packet::RequestExport:
            ProcessExport(reader, player);
            return;
        case Packet::RequestImport:
            ProcessImport(reader, player);
            return;
        case Packet::ForwardToPlayer:
        case Packet::ForwardByName:
            ProcessDirectForward(id, buffer, reader, player, reliable);
            return;
        case Packet::Broadcast:
        case Packet::BroadcastAdmin:
            ProcessBroadcast(id, buffer, reader, player, reliable);
            return;
        case Packet::RequestSendChat: {
            const int32_t targetID = reader.ReadInt32();
            const std::string text = reader.ReadString();
            if (Malformed(player, reader, id)) return;
            ServerMessages::ResponseSendChat(BeginSend(Packet::ResponseSendChat), player->id, text,
                                             targetID != 0);
            if (targetID != 0) {
                EndSend(true, GetPlayer(targetID));
            } else if (player->channels.empty()) {
                EndSend(true, player);
            } else {
                EndSendToOthers(*player, nullptr, true);
            }
            return;
        }
        case Packet::RequestHTTPGet:
            return;
        default:
            break;
    }
    if (player->channels.empty()) {
        if (onCustomPacket) onCustomPacket(*player, *buffer, reader, static_cast<uint8_t>(id), reliable);
    } else if (IsForward(id)) {
        ProcessForwardPacket(id, buffer, reader, player, reliable);
    } else {
        ProcessChannelPacket(id, buffer, reader, player, reliable);
    }
}

void GameServer::ProcessBroadcast(Packet id, Buffer* buffer, BinaryReader& reader,
                                  TcpPlayer* player, bool reliable) {
    if (!player->isAdmin) {
        if (time > player->broadcastWindowEnd) {
            player->broadcastWindowEnd = time + 500;
            player->broadcastCount = 0;
        } else if (++player->broadcastCount >= 6) {
            Print(*player, "SPAM filter trigger!");
            RemovePlayer(player);
            return;
        } else if (player->broadcastCount >= 3) {
            Print(*player, "Possible spam!");
        }
    }
    const int32_t senderID = reader.ReadInt32();
    if (Malformed(player, reader, id)) return;
    if (senderID != player->id) {
        Refuse(player, fmt::format("Tried to echo a broadcast packet ({} vs {})", senderID,
                                   player->id.load()));
        return;
    }
    reliable = reliable || !allowUdp_ || buffer->dataSize() > kMaxUdpFrame;
    const bool adminsOnly = id == Packet::BroadcastAdmin;
    for (const auto& p : players_) {
        if (p->stage != TcpProtocol::Stage::Connected || (adminsOnly && !p->isAdmin)) continue;
        SendFrame(buffer, reliable, p.get());
    }
}

void GameServer::ProcessDirectForward(Packet id, Buffer* buffer, BinaryReader& reader,
                                      TcpPlayer* player, bool reliable) {
    const int32_t senderID = reader.ReadInt32();
    TcpPlayer* target = nullptr;
    std::string targetName;
    if (id == Packet::ForwardToPlayer) {
        target = GetPlayer(reader.ReadInt32());
    } else {
        targetName = reader.ReadString();
        if (!reader.failed()) target = GetPlayer(targetName);
    }
    if (Malformed(player, reader, id) || senderID != player->id) return;
    if (target && target->id != 0 && target->stage == TcpProtocol::Stage::Connected) {
        SendFrame(buffer, true, target);
    } else if (id == Packet::ForwardByName && reliable) {
        ServerMessages::ForwardTargetNotFound(BeginSend(Packet::ForwardTargetNotFound), targetName);
        EndSend(true, player);
    }
}

}  // namespace VlmNET
