// UdpLobbyServerLink: registers a game server with a UdpLobbyServer at a remote endpoint by
// repeating its registration datagram every 3000 ms, and sends one removal datagram when
// stopped. The lobby drops a server whose datagrams stop coming for 7000 ms.
//
// Threads: as LobbyServerLink; the socket only sends and belongs to the link thread.
#pragma once

#include "net/server/lobby_server_link.h"
#include "net/wire/udp_protocol.h"

namespace VlmNET {

class UdpLobbyServerLink : public LobbyServerLink {
  public:
    explicit UdpLobbyServerLink(IPEndPoint remoteAddress);
    ~UdpLobbyServerLink() override;

    bool isActive() const override { return udp_.isActive(); }
    void Start() override;
    void SendUpdate(const GameServer& server) override;

    const IPEndPoint& remoteAddress() const { return remoteAddress_; }

  private:
    void LinkThread();
    void Send(const BufferRef& packet);

    UdpProtocol udp_{"Lobby Link"};
    const IPEndPoint remoteAddress_;
};

}  // namespace VlmNET
