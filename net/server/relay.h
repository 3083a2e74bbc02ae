// Relay: how the game server's frames reach players — to one player, to a channel's members, to
// everyone sharing a channel with a player (each once), to every channel or every identified
// player. A frame goes by UDP only when it may be lost, is small, and the recipient has a working
// UDP path; everything else goes by TCP. A frame sent to many players is one buffer shared by
// every send queue, and fan-out allocates nothing.
//
// Owned by GameServer; loop thread, under the server lock. It reads the channels and players it
// is given and changes neither.
#pragma once

#include <cstdint>
#include <vector>

#include "net/server/channel_registry.h"
#include "net/server/player_table.h"
#include "net/wire/buffer.h"
#include "net/wire/messages.h"
#include "net/wire/udp_protocol.h"

namespace VlmNET {

class Relay {
  public:
    // Frames up to this size may travel by UDP.
    static constexpr int32_t kMaxUdpFrame = 1024;

    Relay(UdpProtocol& udp, const ChannelRegistry& channels, const PlayerTable& players)
        : udp_(udp), channels_(channels), players_(players) {}
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    // Whether frames may take UDP at all (the server receives datagrams).
    void allowUdp(bool value) { allowUdp_ = value; }
    bool allowUdp() const { return allowUdp_; }

    // Starts a packet in the relay's own buffer; one of the EndSend calls sends it.
    BinaryWriter& BeginSend(Packet id);
    void EndSend(const IPEndPoint& target);
    void EndSend(bool reliable, TcpPlayer* player);
    void EndSend(const BufferRef& buffer, bool reliable, TcpPlayer* player);
    // To every connected member of the channel except `exclude`.
    void EndSend(const Channel& channel, const TcpPlayer* exclude, bool reliable);
    void EndSend(const BufferRef& buffer, const Channel& channel, const TcpPlayer* exclude,
                 bool reliable);
    // To every connected player in any of the source's channels, each once.
    void EndSendToOthers(const TcpPlayer& source, const TcpPlayer* exclude, bool reliable);
    void SendToOthers(const BufferRef& buffer, const TcpPlayer& source, const TcpPlayer* exclude,
                      bool reliable);
    // To the players of every channel in turn.
    void EndSend(bool reliable);
    // The frame (identifier rewritten to `as`) to every identified player.
    void SendToAll(const BufferRef& buffer, Packet as);
    // The packet begun last, for a caller that ends it and sends it several ways.
    BufferRef TakeSendBuffer() { return std::move(sendBuffer_); }

    // A catalogue message as one frame by TCP, to one player or to a channel's players.
    template <typename M>
    void Send(TcpPlayer* player, const M& message) {
        Msg::WriteMessage(BeginSend(Msg::PacketOf(message)), message);
        EndSend(true, player);
    }
    template <typename M>
    void Send(const Channel& channel, const M& message) {
        Msg::WriteMessage(BeginSend(Msg::PacketOf(message)), message);
        EndSend(channel, nullptr, true);
    }

    // Sends `buffer` (a frame at offset 0) to one player under the UDP rule.
    void SendFrame(const BufferRef& buffer, bool reliable, TcpPlayer* player);
    bool UsesUdp(const Buffer& buffer, bool reliable, const TcpPlayer& player) const;

  private:
    UdpProtocol& udp_;
    const ChannelRegistry& channels_;
    const PlayerTable& players_;
    bool allowUdp_ = false;
    BufferRef sendBuffer_;
    // Scratch of the fan-out paths; keeps its capacity so relaying allocates nothing.
    std::vector<const TcpPlayer*> sentTo_;
};

}  // namespace VlmNET
