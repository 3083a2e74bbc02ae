// ClientChannel: the client's record of one channel it is in (or joining): the channel's
// settings as the server last announced them, its players in join order, its host and its data
// tree. Players are shared with the client's player dictionary, since one player may be in
// several of the client's channels. Owned by the GameClient; the owner's thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/wire/player.h"

namespace VlmNET {

class ClientChannel : public DataNodeContainer {
  public:
    // One entry of the server's channel list.
    struct Info {
        int32_t id = 0;
        uint16_t players = 0;
        uint16_t limit = 0;
        bool hasPassword = false;
        bool isPersistent = false;
        std::string level;
        std::shared_ptr<DataNode> data;
    };

    int32_t id = 0;
    bool persistent = false;
    bool closed = false;
    bool locked = false;
    // A leave request was sent, or the channel was left.
    bool isLeaving = false;
    uint16_t playerLimit = 65535;
    std::vector<std::shared_ptr<Player>> players;
    std::shared_ptr<Player> host;

    ClientChannel() = default;
    explicit ClientChannel(int32_t id) : id(id) {}

    // The member with that id, or null.
    std::shared_ptr<Player> GetPlayer(int32_t playerID) const {
        for (const auto& p : players) {
            if (p && p->id == playerID) return p;
        }
        return nullptr;
    }
    // Removes the first member with that id; false when there is none.
    bool RemovePlayer(int32_t playerID) {
        for (auto it = players.begin(); it != players.end(); ++it) {
            if (*it && (*it)->id == playerID) {
                players.erase(it);
                return true;
            }
        }
        return false;
    }
};

}  // namespace VlmNET
