// GameServer sending rules: a frame goes by UDP only when it may be lost, is small, and the
// recipient has a working UDP path; everything else goes by TCP. A frame sent to many players
// is one buffer shared by every send queue.
#include <fmt/format.h>

#include <algorithm>

#include "net/server/game_server.h"
#include "net/wire/log.h"

namespace VlmNET {

bool GameServer::UsesUdp(const Buffer& buffer, bool reliable, const TcpPlayer& player) const {
    return !reliable && buffer.dataSize() <= kMaxUdpFrame && player.udpIsUsable &&
           player.udpEndPoint && allowUdp_;
}

void GameServer::SendFrame(const BufferRef& buffer, bool reliable, TcpPlayer* player) {
    // Queued sends read the position when they start: it is only ever written while no
    // send holds the buffer, and a frame always starts at 0.
    if (buffer->position() != 0) buffer->position(0);
    // Every peer drops the connection over a frame above the limit: it is never sent.
    if (buffer->dataSize() - 4 > kMaxPacketLength) {
        Log::Error(fmt::format("A frame of {} bytes is above the frame limit and was not sent",
                               buffer->dataSize()));
        return;
    }
    if (UsesUdp(*buffer, reliable, *player)) {
        udp_.Send(buffer, *player->udpEndPoint);
    } else {
        player->SendTcpPacket(buffer);
    }
}

BinaryWriter& GameServer::BeginSend(Packet id) {
    sendBuffer_ = BufferRef::Create();
    return sendBuffer_->BeginPacket(id);
}

void GameServer::EndSend(const IPEndPoint& target) {
    BufferRef b = std::move(sendBuffer_);
    b->EndPacket();
    udp_.Send(b, target);
}

void GameServer::EndSend(bool reliable, TcpPlayer* player) {
    BufferRef b = std::move(sendBuffer_);
    b->EndPacket();
    EndSend(b, reliable, player);
}

void GameServer::EndSend(const BufferRef& buffer, bool reliable, TcpPlayer* player) {
    if (player && player->stage != TcpProtocol::Stage::NotConnected)
        SendFrame(buffer, reliable, player);
}

void GameServer::EndSend(const Channel& channel, const TcpPlayer* exclude, bool reliable) {
    BufferRef b = std::move(sendBuffer_);
    b->EndPacket();
    EndSend(b, channel, exclude, reliable);
}

void GameServer::EndSend(const BufferRef& buffer, const Channel& channel, const TcpPlayer* exclude,
                         bool reliable) {
    for (TcpPlayer* p : channel.players) {
        if (p->stage != TcpProtocol::Stage::Connected || SamePlayer(p, exclude)) continue;
        SendFrame(buffer, reliable, p);
    }
}

void GameServer::EndSendToOthers(const TcpPlayer& source, const TcpPlayer* exclude, bool reliable) {
    BufferRef b = std::move(sendBuffer_);
    b->EndPacket();
    SendToOthers(b, source, exclude, b->dataSize() > kMaxUdpFrame || reliable);
}

void GameServer::SendToOthers(const BufferRef& buffer, const TcpPlayer& source,
                              const TcpPlayer* exclude, bool reliable) {
    sentTo_.clear();
    for (const Channel* channel : source.channels) {
        for (TcpPlayer* p : channel->players) {
            if (p->stage != TcpProtocol::Stage::Connected || SamePlayer(p, exclude)) continue;
            if (std::find(sentTo_.begin(), sentTo_.end(), p) != sentTo_.end()) continue;
            sentTo_.push_back(p);
            SendFrame(buffer, reliable, p);
        }
    }
    sentTo_.clear();
}

void GameServer::EndSend(bool reliable) {
    BufferRef b = std::move(sendBuffer_);
    b->EndPacket();
    for (const auto& channel : channels_.list()) EndSend(b, *channel, nullptr, reliable);
}

}  // namespace VlmNET
