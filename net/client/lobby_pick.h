// Finding a game server through a TCP lobby: ask the lobby once for the servers it lists, and
// pick the one a new player should join (room left, fewest players). Blocking, for tools and
// for a game's connect step before its GameClient connects; any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "net/wire/server_list.h"
#include "net/wire/tools.h"

namespace VlmNET {

struct LobbyListResult {
    bool answered = false;  // the lobby accepted us and sent its list (which may be empty)
    std::vector<ServerList::Entry> servers;
    std::string error;  // why not, when not answered
};

// Blocks the calling thread for at most `timeout`.
LobbyListResult FetchServerList(const IPEndPoint& lobby, std::chrono::milliseconds timeout);

// The server with fewer than `capacity` players and the fewest of all; equal counts go by name,
// then by address, so that every client given the same list picks the same server. None when
// every server is full or the list is empty.
std::optional<ServerList::Entry> PickServer(std::span<const ServerList::Entry> servers,
                                            int32_t capacity);

struct LobbyPick {
    std::optional<ServerList::Entry> server;  // connect with Connect(externalAddress, internalAddress)
    std::string error;  // when none: the lobby's silence, or that no listed server has room
};

// FetchServerList, then PickServer.
LobbyPick PickServerFromLobby(const IPEndPoint& lobby, int32_t capacity,
                              std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace VlmNET
