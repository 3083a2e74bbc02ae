// LocalServer: what the client needs of a game server running in the same process. Attaching
// gives the server the client's connection; the server makes a player for it whose send queue
// is the connection's receive queue and points the connection's `sendQueue` at that player's
// receive queue, so both sides exchange buffers directly. The server never learns more about
// the client than this connection.
#pragma once

#include "net/wire/tcp_protocol.h"

namespace VlmNET {

class LocalServer {
  public:
    virtual ~LocalServer() = default;
    // Links `connection` to a new player of the server (replacing any earlier local client).
    virtual void AttachLocalClient(TcpProtocol& connection) = 0;
    // Removes the local client's player; the server's local client becomes none.
    virtual void DetachLocalClient() = 0;
};

}  // namespace VlmNET
