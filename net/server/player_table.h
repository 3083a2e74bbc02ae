// PlayerTable: the game server's connections, identified or not, in accept order, and the ways
// to find one (by id, name or UDP address); it owns the players. A removed player is retired
// rather than freed, so that a handler still holding him stays safe until the pass is over.
// It also counts the connections of each address that have not identified themselves yet.
//
// Owned by GameServer; loop thread, or any thread holding the server lock. It knows nothing of
// the loop that serves a player's socket, so that players may come to be served by several.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "net/server/tcp_player.h"
#include "net/wire/tools.h"

namespace VlmNET {

struct IPEndPointHash {
    size_t operator()(const IPEndPoint& ep) const noexcept;
};

class PlayerTable {
  public:
    // Every connection, identified or not, in accept order.
    const std::vector<std::unique_ptr<TcpPlayer>>& all() const { return list_; }
    size_t size() const { return list_.size(); }
    TcpPlayer* at(size_t i) const { return list_[i].get(); }
    // Players that identified themselves and are not removed.
    size_t identifiedCount() const { return byID_.size(); }
    // The in-process player, if one is attached.
    TcpPlayer* local() const { return local_; }

    bool Contains(const TcpPlayer* player) const;
    TcpPlayer* Find(int32_t id) const;
    // Exact name first, then the first name containing the text ignoring case, then the first
    // player with the text as an alias.
    TcpPlayer* Find(std::string_view name) const;
    TcpPlayer* Find(const IPEndPoint& udp) const;

    // Takes a new connection as a guest without id; returns it. The accept order is the
    // player's place in the ready list of a pass.
    TcpPlayer* Add(std::unique_ptr<TcpPlayer> player, int64_t now, bool local);
    uint64_t acceptCount() const { return acceptCount_; }

    // Unidentified connections of one address: whether another one is taken, and counting it
    // (under its address) until it identifies itself or goes.
    bool TakesUnidentified(const std::string& address, int32_t limit) const;
    void CountUnidentified(TcpPlayer& player, std::string address);
    void Identified(TcpPlayer& player);
    // Gives the player his id and lists him under it.
    void Identify(TcpPlayer& player);
    // The id the player is listed under (his own once the transport forgot it), or `fallback`.
    int32_t ListedID(const TcpPlayer& player, int32_t fallback) const;
    // False when nobody was listed under the id.
    bool Unlist(int32_t id) { return byID_.erase(id) != 0; }

    // Where datagrams for the player go (none: nowhere); the path is usable once one arrives.
    void SetUdpEndPoint(TcpPlayer& player, std::optional<IPEndPoint> endpoint);

    // Takes the player out of the table; he stays allocated until FreeRetired.
    void Retire(TcpPlayer& player);
    // Retires everyone and forgets every index and count; ids start again at 1.
    void RetireAll();
    void FreeRetired() { retired_.clear(); }

  private:
    std::vector<std::unique_ptr<TcpPlayer>> list_;
    PlayerIdCounter ids_;
    std::unordered_map<int32_t, TcpPlayer*> byID_;
    std::unordered_map<IPEndPoint, TcpPlayer*, IPEndPointHash> byUdp_;
    // Removed players, freed at the end of the pass so that no handler is left holding one.
    std::vector<std::unique_ptr<TcpPlayer>> retired_;
    TcpPlayer* local_ = nullptr;
    uint64_t acceptCount_ = 0;
    // Unidentified connections by address text.
    std::unordered_map<std::string, int32_t> unidentifiedByAddress_;
};

}  // namespace VlmNET
