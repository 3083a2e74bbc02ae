// TcpPlayer: the server's side of one connection — the transport (`link`, a TcpProtocol) plus
// what the server keeps about the player behind it: channel memberships, the UDP path,
// administrator rights, the save file and the broadcast counter of the spam rule.
//
// Who the player is (id, name, aliases, data tree) lives in the link, as on the client, where
// the connection is the local player: the handshake fills it in and a closing connection
// clears the id. The player reaches it under those names.
//
// Owned by the server's PlayerTable and touched only on the loop thread under the server lock;
// the link fills the receive queue from socket completions that the loop runs itself.
#pragma once

#include <atomic>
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
// the lock of the loop serving him) when the player is removed, so a late signal finds nothing.
struct ReadySlot {
    TcpPlayer* player = nullptr;
    uint64_t order = 0;   // accept order, in which a pass handles ready players
    bool listed = false;  // already waiting in the ready list
};

class TcpPlayer {
  public:
    TcpProtocol link;
    // The link's identity, under the names the server uses for it. (The link's state, such as
    // its stage, is read from the link itself: fan-out reads it for every recipient, and a
    // reference here would cost each of them a load from another cache line.)
    std::atomic<int32_t>& id = link.id;
    std::string& name = link.name;
    std::shared_ptr<DataNode>& data = link.data;
    std::unique_ptr<std::vector<std::string>>& aliases = link.aliases;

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
    explicit TcpPlayer(asio::io_context& context) : link(context) {}
    TcpPlayer(const TcpPlayer&) = delete;
    TcpPlayer& operator=(const TcpPlayer&) = delete;

    // Who the player is, as callbacks and the client side see players.
    Player& identity() { return link; }
    const Player& identity() const { return link; }

    Channel* GetChannel(int32_t channelID) const;
    bool IsInChannel(int32_t channelID) const { return GetChannel(channelID) != nullptr; }
    // True when both are members of one channel; `except` is not counted.
    bool SharesChannelWith(const TcpPlayer& other, const Channel* except = nullptr) const;

    // The identity that prefixes every log line of this player:
    // "[id] name (address, alias, ...): ".
    std::string LogPrefix() const;
    std::string address() const { return link.address(); }

  private:
    friend class ChannelRegistry;
    std::vector<Channel*> channels_;
};

// Equality as for players: by id, a missing player counting as id 0.
inline bool SamePlayer(const TcpPlayer* a, const TcpPlayer* b) {
    return SamePlayer(a ? &a->identity() : nullptr, b ? &b->identity() : nullptr);
}

}  // namespace VlmNET
