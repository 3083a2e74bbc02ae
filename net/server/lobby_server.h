// LobbyServer: the common face of the two lobbies that list running game servers — a start on
// a port, a stop, and the two operations through which servers are listed and removed. Both
// lobbies keep a ban list and file store (FileStore) and one ServerList.
//
// Threads: Start and Stop belong to the owner's thread. AddServer, RemoveServer and the list
// may be used from any thread (an in-process link calls them from its game server's thread).
#pragma once

#include <cstdint>
#include <string>

#include "net/server/file_store.h"
#include "net/wire/server_list.h"
#include "net/wire/tools.h"

namespace VlmNET {

class LobbyServer {
  public:
    ServerList serverList;
    FileStore files;

    virtual ~LobbyServer() = default;

    // The port listened on (the bound one when Start was given 0); 0 when inactive.
    virtual int32_t port() const = 0;
    virtual bool isActive() const = 0;
    // Stops first, loads the ban list and opens the port; false when it cannot be opened.
    virtual bool Start(int32_t port) = 0;
    virtual void Stop() = 0;
    // Lists the server, or refreshes its entry (name, count and time).
    virtual void AddServer(const std::string& name, int32_t playerCount,
                           const IPEndPoint& internalAddress,
                           const IPEndPoint& externalAddress) = 0;
    virtual void RemoveServer(const IPEndPoint& internalAddress,
                              const IPEndPoint& externalAddress) = 0;
    // True when entries are dropped unless they are refreshed (an in-process link then repeats
    // its registration).
    virtual bool expiresEntries() const { return false; }

    // 255.255.255.255 or the IPv6 "none" address, sent by a server that does not know its
    // public address.
    static bool IsNoneAddress(const IPAddress& address);
};

}  // namespace VlmNET
