/*
 * Keeps the owning list of connections and the id, UDP and local-player pointers into it. A
 * connection enters through Add as a guest with id 0, is indexed by Identify, and leaves through
 * Retire, which moves ownership to a second list so that its address stays valid until
 * FreeRetired. Retire does not touch the id and UDP indexes or the unidentified count; a caller
 * undoes those with Unlist, SetUdpEndPoint and Identified before the player is freed.
 */
#include "net/server/player_table.h"

#include <algorithm>
#include <cctype>
#include <functional>

namespace VlmNET {

size_t IPEndPointHash::operator()(const IPEndPoint& ep) const noexcept {
    // From the address bytes: every datagram is looked up, and text would allocate.
    size_t h = ep.port;
    if (ep.address.is_v4()) {
        h ^= std::hash<uint32_t>()(ep.address.to_v4().to_uint()) * 31;
    } else {
        for (uint8_t b : ep.address.to_v6().to_bytes()) h = h * 131 + b;
    }
    return h;
}

bool PlayerTable::Contains(const TcpPlayer* player) const {
    return std::any_of(list_.begin(), list_.end(),
                       [&](const auto& p) { return p.get() == player; });
}

TcpPlayer* PlayerTable::Find(int32_t id) const {
    auto it = byID_.find(id);
    return it == byID_.end() ? nullptr : it->second;
}

TcpPlayer* PlayerTable::Find(const IPEndPoint& udp) const {
    auto it = byUdp_.find(udp);
    return it == byUdp_.end() ? nullptr : it->second;
}

TcpPlayer* PlayerTable::Find(std::string_view name) const {
    if (name.empty()) return nullptr;
    for (const auto& p : list_)
        if (p->name == name) return p.get();
    auto lower = [](std::string_view s) {
        std::string out(s);
        // The inner lambda takes unsigned char because std::tolower is undefined for negative
        // values, which UTF-8 bytes become where char is signed.
        std::transform(out.begin(), out.end(), out.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return out;
    };
    // No name matches exactly by now, so the earliest accepted name containing the text wins:
    // "ann" finds "Joanna" even if another player has the alias "ann".
    const std::string needle = lower(name);
    for (const auto& p : list_)
        if (lower(p->name).find(needle) != std::string::npos) return p.get();
    for (const auto& p : list_)
        if (p->link.HasAlias(name)) return p.get();
    return nullptr;
}

TcpPlayer* PlayerTable::Add(std::unique_ptr<TcpPlayer> player, int64_t now, bool local) {
    player->id = 0;
    player->name = "Guest";
    player->link.lastReceivedTime = now;
    player->acceptedTime = now;
    ++acceptCount_;
    list_.push_back(std::move(player));
    if (local) local_ = list_.back().get();
    return list_.back().get();
}

bool PlayerTable::TakesUnidentified(const std::string& address, int32_t limit) const {
    auto it = unidentifiedByAddress_.find(address);
    return it == unidentifiedByAddress_.end() || it->second < limit;
}

void PlayerTable::CountUnidentified(TcpPlayer& player, std::string address) {
    // Must come before the move below, which may empty `address`.
    ++unidentifiedByAddress_[address];
    player.unidentifiedAddress = std::move(address);
}

void PlayerTable::Identified(TcpPlayer& player) {
    if (player.unidentifiedAddress.empty()) return;
    auto it = unidentifiedByAddress_.find(player.unidentifiedAddress);
    // The entry goes with its last connection, so addresses without unidentified connections take
    // no room in the map.
    if (it != unidentifiedByAddress_.end() && --it->second <= 0) unidentifiedByAddress_.erase(it);
    // An empty address marks the player as no longer counted, which makes a second call do
    // nothing.
    player.unidentifiedAddress.clear();
}

void PlayerTable::Identify(TcpPlayer& player) {
    player.link.AssignID(ids_);
    byID_[player.id] = &player;
    Identified(player);
}

int32_t PlayerTable::ListedID(const TcpPlayer& player, int32_t fallback) const {
    for (const auto& [known, p] : byID_)
        if (p == &player) return known;
    return fallback;
}

void PlayerTable::SetUdpEndPoint(TcpPlayer& player, std::optional<IPEndPoint> endpoint) {
    if (player.udpEndPoint == endpoint) return;
    if (player.udpEndPoint) {
        auto it = byUdp_.find(*player.udpEndPoint);
        // Another player may have taken over this endpoint since. The index then points to him,
        // and his entry must survive when this player's endpoint changes.
        if (it != byUdp_.end() && it->second == &player) byUdp_.erase(it);
    }
    player.udpEndPoint = endpoint;
    player.udpIsUsable = false;
    if (endpoint) byUdp_[*endpoint] = &player;
}

void PlayerTable::Retire(TcpPlayer& player) {
    auto it =
        std::find_if(list_.begin(), list_.end(), [&](const auto& p) { return p.get() == &player; });
    if (it != list_.end()) {
        retired_.push_back(std::move(*it));
        list_.erase(it);
    }
    if (&player == local_) local_ = nullptr;
}

void PlayerTable::RetireAll() {
    for (auto& p : list_) retired_.push_back(std::move(p));
    list_.clear();
    // `acceptCount_` is not reset, so it keeps rising while the ids start over.
    ids_.Reset();
    byID_.clear();
    byUdp_.clear();
    unidentifiedByAddress_.clear();
    local_ = nullptr;
}

}  // namespace VlmNET
