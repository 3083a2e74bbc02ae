// GameServerLink: a GameServer of this process seen as the client's LocalServer. The server
// makes the client's player on attach and removes it on detach; buffers then pass straight
// between the client's connection and that player's queues. It lives here, above both the
// client and the server, so that a client never links a server.
#pragma once

#include "net/client/local_server.h"
#include "net/server/game_server.h"

namespace VlmNET {

class GameServerLink : public LocalServer {
  public:
    // `server` must outlive the link.
    explicit GameServerLink(GameServer& server) : server_(server) {}

    void AttachLocalClient(TcpProtocol& connection) override {
        connection.sendQueue = server_.AttachLocalPlayer(connection.sharedReceiveQueue());
    }
    void DetachLocalClient() override { server_.DetachLocalPlayer(); }

    GameServer& server() const { return server_; }

  private:
    GameServer& server_;
};

}  // namespace VlmNET
