// ChannelRegistry: the game server's channels, by id and in creation order, and both sides of
// membership (a channel's players and a player's channels), which it keeps in step. It draws the
// ids of channels asked for as "new". Membership changes only here, so both sides always agree.
// Owned by GameServer; loop thread only, under its lock.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

#include "net/server/channel.h"
#include "net/server/tcp_player.h"

namespace VlmNET {

class ChannelRegistry {
  public:
    ChannelRegistry();

    // In creation order.
    const std::vector<std::shared_ptr<Channel>>& list() const { return list_; }
    std::shared_ptr<Channel> Get(int32_t id) const;
    bool Exists(int32_t id) const { return byID_.contains(id); }
    // The channel of that id, made (empty, open) when there is none.
    std::shared_ptr<Channel> Create(int32_t id, bool& isNew);
    // Takes the channel off the registry; its members are the caller's to move first.
    void Forget(const Channel& channel);
    void Clear();

    // A free id for a new channel, drawn from the registry's own random source.
    int32_t RandomID();
    // Makes the draws repeat themselves (runs in lockstep); otherwise seeded by the system.
    void Seed(uint64_t seed) { random_.seed(static_cast<std::mt19937::result_type>(seed)); }

    // Adds the player to the channel's players and the channel to the player's channels.
    void Join(TcpPlayer& player, Channel& channel);
    // Takes the player off both sides; the objects that leave with him are added to
    // `destroyedOut`. False when he was not a member.
    bool Leave(TcpPlayer& player, Channel& channel, std::vector<uint32_t>& destroyedOut);

  private:
    std::vector<std::shared_ptr<Channel>> list_;
    std::unordered_map<int32_t, std::shared_ptr<Channel>> byID_;
    std::mt19937 random_;
};

}  // namespace VlmNET
