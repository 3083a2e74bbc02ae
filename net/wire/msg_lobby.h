// Catalogue: the lobby's messages and its server list.
#pragma once

#include <string>

#include "net/wire/message_fields.h"

namespace VlmNET::Msg {

// The game identifier shared by client, server and lobby.
inline constexpr uint16_t kGameID = 1;

// A lobby message that names a game must name this one; others are dropped like malformed ones.
template <typename M>
constexpr bool ForThisGame(const M& m) {
    if constexpr (requires { m.gameID; }) {
        return m.gameID == kGameID;
    } else {
        return true;
    }
}

struct ServerListEntry {
    std::string name;
    uint16_t playerCount = 0;
    IPEndPoint internalAddress;
    IPEndPoint externalAddress;
    bool operator==(const ServerListEntry&) const = default;
    VLM_FIELDS(name, playerCount, internalAddress, externalAddress)
};

// Also the lobby's stored form of its list.
struct ServerList {
    uint16_t gameID = kGameID;
    Counted<uint16_t, ServerListEntry> entries;
    VLM_FIELDS(gameID, entries)
};

struct RequestAddServer {
    static constexpr Packet id = Packet::RequestAddServer;
    uint16_t gameID = kGameID;
    ServerListEntry server;
    VLM_FIELDS(gameID, server)
};

struct RequestRemoveServer {
    static constexpr Packet id = Packet::RequestRemoveServer;
    uint16_t gameID = kGameID;
    IPEndPoint internalAddress;
    IPEndPoint externalAddress;
    VLM_FIELDS(gameID, internalAddress, externalAddress)
};

struct RequestServerList {
    static constexpr Packet id = Packet::RequestServerList;
    uint16_t gameID = kGameID;
    VLM_FIELDS(gameID)
};

struct ResponseServerList {
    static constexpr Packet id = Packet::ResponseServerList;
    ServerList list;
    VLM_FIELDS(list)
};

}  // namespace VlmNET::Msg
