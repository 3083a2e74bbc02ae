// TcpPlayer: the server's side of one connection — the transport (TcpProtocol) plus what the
// server keeps about the player behind it: channel memberships, the UDP path, administrator
// rights, the save file and the broadcast counter of the spam rule.
//
// Owned by GameServer and touched only on the server thread under the server lock; the
// transport underneath fills the receive queue from socket completions that the server's loop
// runs itself.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/server/player_log.h"
#include "net/wire/data_node.h"
#include "net/wire/tcp_protocol.h"

namespace VlmNET {

class Channel;
class TcpPlayer;

// The loop's handle on a player for wake-ups from other threads; `player` is cleared (under
// the server's wake lock) when the player is removed, so a late signal finds nothing.
struct ReadySlot {
    TcpPlayer* player = nullptr;
    uint64_t order = 0;   // accept order, in which a pass handles ready players
    bool listed = false;  // already waiting in the ready list
};

class TcpPlayer : public TcpProtocol {
  public:
    // Channels the player is in, in join order, kept in step with each channel's players by
    // ChannelRegistry, the only one that changes them. The channels outlive the membership.
    const std::vector<Channel*>& channels = channels_;
    // Where datagrams for this player go; usable once one has been seen from it.
    std::optional<IPEndPoint> udpEndPoint;
    bool udpIsUsable = false;
    bool isAdmin = false;
    std::string savePath;
    bool saveNeeded = false;
    DataNode::SaveType saveType = DataNode::SaveType::Binary;
    // End of the current broadcast counting window (ms) and broadcasts inside it.
    int64_t broadcastWindowEnd = 0;
    int32_t broadcastCount = 0;
    std::shared_ptr<ReadySlot> readySlot = std::make_shared<ReadySlot>();
    // When the connection was accepted, and since when a frame has been seen half arrived
    // (0: none); both server time in ms.
    int64_t acceptedTime = 0;
    int64_t partialSince = 0;
    // Its lines in the log, rate-limited; set once they flood, and the player is then dropped.
    mutable PlayerLog log;
    mutable bool logFlooded = false;
    // The address counted among unidentified connections; empty once identified or gone.
    std::string unidentifiedAddress;

    TcpPlayer() = default;
    // Socket completions run on `context`, which the server's loop runs.
    explicit TcpPlayer(asio::io_context& context) : TcpProtocol(context) {}

    Channel* GetChannel(int32_t channelID) const;
    bool IsInChannel(int32_t channelID) const { return GetChannel(channelID) != nullptr; }
    // True when both are members of one channel; `except` is not counted.
    bool SharesChannelWith(const TcpPlayer& other, const Channel* except = nullptr) const;

    // The identity that prefixes every log line of this player:
    // "[id] name (address, alias, ...): ".
    std::string LogPrefix() const;

  private:
    friend class ChannelRegistry;
    std::vector<Channel*> channels_;
};

}  // namespace VlmNET
