// GameServerLink: attaches an app's client to a GameServer running in the same process. The
// client's connection and the server's local player then exchange buffers through each other's
// queues, without sockets. A server has one such local client at a time; attaching another
// replaces it. The server must outlive the link. Any thread (the server locks itself).
#pragma once

#include "net/client/local_server.h"
#include "net/server/game_server.h"

namespace VlmNET {

class GameServerLink : public LocalServer {
  public:
    explicit GameServerLink(GameServer& server) : server_(server) {}

    void AttachLocalClient(TcpProtocol& connection) override;
    void DetachLocalClient() override;
    GameServer& server() const { return server_; }

  private:
    GameServer& server_;
};

}  // namespace VlmNET
