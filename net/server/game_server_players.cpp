// GameServer: the packets of one player — identification, the status page for web browsers,
// and the messages the server handles itself; channel-level ones are passed on.
#include <fmt/format.h>

#include "net/server/frame_batch.h"
#include "net/server/game_server.h"
#include "net/server/status_page.h"
#include "net/server/server_log.h"

namespace VlmNET {

// Takes a player's frames from first contact onward. ProcessPlayerPacket acts on the connection's
// stage: an unverified player goes to Identify or gets the status page, a connected one has his
// packet routed to a handler. Identify settles rights and bans before the player is registered and
// greeted. Handlers reply through Send, by relaying the received frame, or by writing between
// relay_.BeginSend and one of its EndSend calls, which must stay paired.
void GameServer::DropMalformed(TcpPlayer* player, Packet id) {
    Refuse(player, fmt::format("Malformed {} packet", PacketName(id)));
}

void GameServer::ProcessPlayerPacket(const BufferRef& received, TcpPlayer* player, bool reliable) {
    // Relaying resends the frame from its length field, so it has to start the buffer; only the
    // last frame of a burst shares its buffer with the frames before it.
    BufferRef copy;
    // Position 4 means that only the length field lies before the packet. A 20-byte packet at
    // position 104 is instead copied to a new 24-byte buffer whose length field says 20.
    if (received->position() != 4) {
        copy = BufferRef::Create();
        BinaryWriter& w = copy->BeginWriting(false);
        w.WriteInt32(received->size());
        w.WriteBytes(
            {received->buffer() + received->position(), static_cast<size_t>(received->size())});
        copy->EndWriting();
    }
    const BufferRef& buffer = copy ? copy : received;
    if (!IsWholeFrame(*buffer)) return;
    BinaryReader& reader = buffer->BeginReading(4);
    reader.ClearFailure();

    // The transport may queue a browser's request a moment before it marks the stage.
    const bool httpGet = static_cast<Packet>(buffer->buffer()[4]) == Packet::RequestHTTPGet &&
                         player->link.options.httpGetSupport;
    switch (player->link.stage.load()) {
        case TcpProtocol::Stage::Verifying:
            if (httpGet) {
                ServeStatusPage(player);
            } else {
                // Whatever an unverified connection sends first, other than a browser's request,
                // is taken as its identification.
                Identify(buffer, player);
            }
            return;
        case TcpProtocol::Stage::WebBrowser:
            if (httpGet) {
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

    // Whatever a player does may change what the world file keeps.
    if (nextSave == 0) nextSave = time + saveInterval;
    const uint8_t raw = reader.ReadByte();
    const auto id = static_cast<Packet>(raw);
    // Ids from UserPacket upward belong to the application: its callback gets the reader just
    // behind the id byte, and without a callback the packet is dropped.
    if (raw >= static_cast<uint8_t>(Packet::UserPacket)) {
        if (onCustomPacket) onCustomPacket(*player, *buffer, reader, raw, reliable);
        return;
    }
    Route({player, buffer, reader, id, reliable});
}

// Turns an unverified connection into a player, or removes it. The order matters: verification,
// administrator rights, the ban check that depends on them, registration, and then the greeting.
void GameServer::Identify(const BufferRef& buffer, TcpPlayer* player) {
    if (nextSave == 0) nextSave = time + saveInterval;
    if (!player->link.VerifyRequestID(buffer->reader()) ||
        (player->data && player->data->Nesting() > DataNode::kMaxDepth)) {
        BufferRef refusal = Msg::MakePacket(Msg::ResponseID::Refused());
        player->link.SendTcpPacket(refusal, true);
        ServerLog::Print(player->address() + " has failed the verification step");
        RemovePlayer(player);
        return;
    }

    const std::string address = player->address();
    // Custom links must be tested first; one without an address would otherwise fall into the next
    // branch and become an administrator.
    if (player->link.custom) {
        player->isAdmin = false;
    } else if (address.empty() || address == "0.0.0.0:0") {
        player->isAdmin = true;
    } else {
        player->isAdmin = loopbackAdmin && address.starts_with("127.0.0.1:");
    }
    // Administrators are exempt from the name ban here, which is why their rights are worked out
    // first.
    if (!player->isAdmin && IsBannedName(player->name)) {
        Print(*player, "User is banned");
        RemovePlayer(player);
        return;
    }

    players_.Identify(*player);
    // The limit for connected players is set only now, after verification and the ban check have
    // passed.
    player->link.incomingFrameLimit(kMaxPacketLength);

    BufferRef reply = BufferRef::Create();
    FrameBatch batch(*reply);
    // The id and protocol version open the greeting and ResponseConnected closes it, so a client
    // has the server data and its rights before it is told that it is connected.
    batch.Add(Msg::ResponseID{kProtocolVersion, player->id, time, startTime});
    if (serverData) batch.Add(Msg::ResponseSetServerData{"", Value(serverData)});
    if (player->isAdmin) batch.Add(Msg::ResponseVerifyAdmin{player->id});
    batch.Add(Msg::ResponseConnected{});
    player->link.SendTcpPacket(reply);

    if (lobbyLink) lobbyLink->SendUpdate(*this);
    if (onPlayerConnect) onPlayerConnect(player->identity());
}

// Numbers only the connected players, counting from 1, and ends the connection once the page has
// been handed to the link.
void GameServer::ServeStatusPage(TcpPlayer* player) {
    std::string body = fmt::format("Name: {}\nClients: {}\n", name, playerCount());
    int32_t number = 0;
    for (const auto& p : players_.all())
        if (p->link.stage == TcpProtocol::Stage::Connected)
            body += fmt::format("{} {}\n", ++number, p->name);
    BufferRef page = MakeStatusPage(body);
    player->link.SendTcpPacket(page, true);
    RemovePlayer(player);
}

void GameServer::OnError(const Inbound& in, Msg::Error& m) { LogError(*in.player, m.text); }

void GameServer::OnDisconnect(const Inbound& in, Msg::Disconnect&) { RemovePlayer(in.player); }

void GameServer::OnServerLog(const Inbound& in, Msg::ServerLog& m) { Print(*in.player, m.text); }

// The answer goes back the way the ping came, so a ping over UDP measures UDP.
void GameServer::OnPing(const Inbound& in, Msg::RequestPing&) {
    Msg::WriteMessage(relay_.BeginSend(Packet::ResponsePing),
                      Msg::ResponsePing{time, static_cast<uint16_t>(playerCount())});
    relay_.EndSend(in.reliable, in.player);
}

void GameServer::OnSetUDP(const Inbound& in, Msg::RequestSetUDP& m) {
    TcpPlayer* player = in.player;
    const auto tcp = player->link.tcpEndPoint();
    // Port 0, a server without UDP or an unknown TCP address all clear the endpoint. Otherwise the
    // address is that of the TCP connection, and only the port comes from the message.
    if (m.port == 0 || udp_.port() <= 0 || !tcp) {
        players_.SetUdpEndPoint(*player, std::nullopt);
    } else {
        players_.SetUdpEndPoint(*player, IPEndPoint{tcp->address, m.port});
    }
    Send(player, Msg::ResponseSetUDP{static_cast<uint16_t>(udpPort())});
    if (player->udpEndPoint) udp_.SendEmptyPacket(*player->udpEndPoint);
}

void GameServer::OnActivateUDP(const Inbound& in, Msg::RequestActivateUDP&) {
    in.player->udpIsUsable = true;
    if (in.player->udpEndPoint) udp_.SendEmptyPacket(*in.player->udpEndPoint);
}

void GameServer::OnSetName(const Inbound& in, Msg::RequestSetName& m) {
    TcpPlayer* player = in.player;
    player->name = std::move(m.name);
    // Checked before the rename is announced, so a banned name does not reach other players. The
    // name is already stored, so the log shows the new one.
    if (IsBannedName(player->name)) {
        Print(*player, "FAILED a ban check: " + player->name);
        RemovePlayer(player);
        return;
    }
    Msg::WriteMessage(relay_.BeginSend(Packet::ResponseRenamePlayer),
                      Msg::ResponseRenamePlayer{player->id, player->name});
    // Outside any channel there is nobody else to tell, so only the player himself gets the
    // confirmation.
    if (player->channels.empty()) {
        relay_.EndSend(true, player);
    } else {
        relay_.EndSendToOthers(*player, nullptr, true);
    }
}

void GameServer::OnNoDelay(const Inbound& in, Msg::RequestNoDelay& m) {
    in.player->link.noDelay(m.enabled);
}

void GameServer::OnSetTimeout(const Inbound& in, Msg::RequestSetTimeout& m) {
    // Seconds become milliseconds. Widening first prevents an overflow: 3000000 seconds make
    // 3000000000, more than 32 signed bits hold.
    in.player->link.timeoutTime = int64_t{m.seconds} * 1000;
}

void GameServer::OnSendChat(const Inbound& in, Msg::RequestSendChat& m) {
    TcpPlayer* player = in.player;
    // The last field marks a private message. With a target id the text goes to that player alone;
    // otherwise it goes to the sender and those who share a channel with him.
    Msg::WriteMessage(relay_.BeginSend(Packet::ResponseSendChat),
                      Msg::ResponseSendChat{player->id, m.text, m.targetID != 0});
    if (m.targetID != 0) {
        relay_.EndSend(true, GetPlayer(m.targetID));
    } else if (player->channels.empty()) {
        relay_.EndSend(true, player);
    } else {
        relay_.EndSendToOthers(*player, nullptr, true);
    }
}

void GameServer::OnSetPlayerData(const Inbound& in, Msg::RequestSetPlayerData& m) {
    TcpPlayer* player = in.player;
    const BufferRef& buffer = in.frame;
    if (m.playerID != player->id) {
        LogError(*player, "Players should only set their own data. Ignoring.");
        return;
    }
    // The "Server" part of a player's tree belongs to the server.
    if (m.path.starts_with("Server")) return;
    if (!DataNode::FitsDepth(m.path, m.value))
        return DropMalformed(player, Packet::RequestSetPlayerData);
    // An empty path replaces the whole tree except its "Server" part. If a player sends "hat" and
    // "Server", the result has his "hat" and the "Server" the server already held, or none if it
    // held none.
    if (m.path.empty()) {
        std::shared_ptr<DataNode> tree = m.value.node();
        if (!tree) return;
        tree = tree->Clone();
        tree->RemoveChild("Server");
        if (player->data)
            if (DataNode* own = player->data->GetChild("Server")) tree->AddChild(own->Clone());
        player->data = tree;
        player->saveNeeded = true;
        // The stored tree can differ from the one received, so it is encoded anew instead of
        // relaying the frame.
        Msg::WriteMessage(relay_.BeginSend(Packet::ResponseSetPlayerData),
                          Msg::ResponseSetPlayerData{player->id, "", Value(tree)});
        relay_.EndSendToOthers(*player, player, true);
        return;
    }
    if (!player->data) {
        // Clearing a value in a tree that does not exist changes nothing, so no tree is made for
        // it and nobody is told.
        if (m.value.isNone()) return;
        player->data = std::make_shared<DataNode>("Version", kProtocolVersion);
    }
    player->data->SetHierarchy(m.path, m.value);
    player->saveNeeded = true;
    // Byte 4 is the packet id; the rest of the request already serves as the response.
    buffer->buffer()[4] = static_cast<uint8_t>(Packet::ResponseSetPlayerData);
    relay_.SendToOthers(buffer, *player, player, true);
}

void GameServer::OnBroadcast(const Inbound& in, Msg::ForwardCall& call) {
    TcpPlayer* player = in.player;
    if (!player->isAdmin) {
        // The first broadcast after a window ends opens a new one and sets the count to 0. Within
        // it the second counts 1, the fourth reaches 3 and is the first to log a warning, and the
        // seventh reaches 6 and removes the player. Packets refused below for a wrong sender id
        // count too.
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
    if (call.senderID != player->id) {
        Refuse(player, fmt::format("Tried to echo a broadcast packet ({} vs {})", call.senderID,
                                   player->id.load()));
        return;
    }
    const bool reliable =
        in.reliable || !relay_.allowUdp() || in.frame->dataSize() > Relay::kMaxUdpFrame;
    const bool adminsOnly = in.id == Packet::BroadcastAdmin;
    // The sender is not left out, so he gets his own broadcast back; the administrators' kind
    // returns to him only if he is one.
    for (const auto& p : players_.all()) {
        if (p->link.stage != TcpProtocol::Stage::Connected || (adminsOnly && !p->isAdmin)) continue;
        relay_.SendFrame(in.frame, reliable, p.get());
    }
}

// Finds the target by id or by name, in any channel or none, and sends reliably however the call
// arrived. A wrong sender id is dropped without a word.
void GameServer::OnDirectForward(const Inbound& in, Msg::ForwardCall& call) {
    if (call.senderID != in.player->id) return;
    TcpPlayer* target = in.id == Packet::ForwardToPlayer
                            ? GetPlayer(call.targetID)
                            : GetPlayer(std::string_view(call.targetName));
    if (target && target->id != 0 && target->link.stage == TcpProtocol::Stage::Connected) {
        relay_.SendFrame(in.frame, true, target);
    } else if (in.id == Packet::ForwardByName && in.reliable) {
        Send(in.player, Msg::ForwardTargetNotFound{call.targetName});
    }
}

}  // namespace VlmNET
