/*
 * Finishes frames and hands them to the UDP or TCP side for each recipient. BeginSend puts a new
 * buffer in `sendBuffer_`, the caller writes the payload, and an EndSend overload moves the buffer
 * out, closes the frame and sends it, so only one packet can be open at a time. Sends to players
 * converge on SendFrame, which picks the transport per recipient; the overload for a bare endpoint
 * goes straight to UDP.
 */
#include "net/server/relay.h"

#include <fmt/format.h>

#include <algorithm>

#include "net/wire/log.h"

namespace VlmNET {

bool Relay::UsesUdp(const Buffer& buffer, bool reliable, const TcpPlayer& player) const {
    // An unreliable frame of 1024 bytes can still go by UDP, one of 1025 goes by TCP.
    return !reliable && buffer.dataSize() <= kMaxUdpFrame && player.udpIsUsable &&
           player.udpEndPoint && allowUdp_;
}

void Relay::SendFrame(const BufferRef& buffer, bool reliable, TcpPlayer* player) {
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
        player->link.SendTcpPacket(buffer);
    }
}

BinaryWriter& Relay::BeginSend(Packet id) {
    sendBuffer_ = BufferRef::Create();
    return sendBuffer_->BeginPacket(id);
}

void Relay::EndSend(const IPEndPoint& target) {
    BufferRef b = std::move(sendBuffer_);
    b->EndPacket();
    udp_.Send(b, target);
}

void Relay::EndSend(bool reliable, TcpPlayer* player) {
    BufferRef b = std::move(sendBuffer_);
    b->EndPacket();
    EndSend(b, reliable, player);
}

void Relay::EndSend(const BufferRef& buffer, bool reliable, TcpPlayer* player) {
    // Any stage but NotConnected will do here, so a player can be answered before he reaches
    // Connected, which the fan-out paths require.
    if (player && player->link.stage != TcpProtocol::Stage::NotConnected)
        SendFrame(buffer, reliable, player);
}

void Relay::EndSend(const Channel& channel, const TcpPlayer* exclude, bool reliable) {
    BufferRef b = std::move(sendBuffer_);
    b->EndPacket();
    EndSend(b, channel, exclude, reliable);
}

void Relay::EndSend(const BufferRef& buffer, const Channel& channel, const TcpPlayer* exclude,
                    bool reliable) {
    for (TcpPlayer* p : channel.players) {
        if (p->link.stage != TcpProtocol::Stage::Connected || SamePlayer(p, exclude)) continue;
        SendFrame(buffer, reliable, p);
    }
}

void Relay::EndSendToOthers(const TcpPlayer& source, const TcpPlayer* exclude, bool reliable) {
    BufferRef b = std::move(sendBuffer_);
    b->EndPacket();
    SendToOthers(b, source, exclude, b->dataSize() > kMaxUdpFrame || reliable);
}

// Nothing here leaves out `source` himself; a caller that wants to spare him the frame passes him
// as `exclude`.
void Relay::SendToOthers(const BufferRef& buffer, const TcpPlayer& source, const TcpPlayer* exclude,
                         bool reliable) {
    sentTo_.clear();
    for (const Channel* channel : source.channels) {
        for (TcpPlayer* p : channel->players) {
            if (p->link.stage != TcpProtocol::Stage::Connected || SamePlayer(p, exclude)) continue;
            // A player who shares two channels with the source is met twice, and the second time
            // he is already in `sentTo_`.
            if (std::find(sentTo_.begin(), sentTo_.end(), p) != sentTo_.end()) continue;
            sentTo_.push_back(p);
            SendFrame(buffer, reliable, p);
        }
    }
    sentTo_.clear();
}

void Relay::EndSend(bool reliable) {
    BufferRef b = std::move(sendBuffer_);
    b->EndPacket();
    for (const auto& channel : channels_.list()) EndSend(b, *channel, nullptr, reliable);
}

void Relay::SendToAll(const BufferRef& buffer, Packet as) {
    // The rewrite is in place and precedes the first send, because all the recipients share this
    // one buffer.
    buffer->buffer()[4] = static_cast<uint8_t>(as);
    for (const auto& p : players_.all())
        if (p->id != 0 && p->link.stage == TcpProtocol::Stage::Connected)
            SendFrame(buffer, true, p.get());
}

}  // namespace VlmNET
