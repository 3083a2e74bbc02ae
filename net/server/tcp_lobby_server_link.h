// TcpLobbyServerLink: registers a game server with a TcpLobbyServer at a remote endpoint. The
// registration lives as long as the connection: the link sends it after every handshake, pings
// every 5000 ms, and after losing the lobby connects again 5000 ms later and then every
// 15000 ms until it succeeds.
//
// Threads: as LobbyServerLink; the connection belongs to the link thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "net/server/lobby_server_link.h"
#include "net/wire/tcp_protocol.h"

namespace VlmNET {

class TcpLobbyServerLink : public LobbyServerLink {
  public:
    static constexpr int64_t kRetryAfterLoss = 5000;
    static constexpr int64_t kRetryInterval = 15000;
    static constexpr int64_t kPingInterval = 5000;

    explicit TcpLobbyServerLink(IPEndPoint remoteAddress);
    ~TcpLobbyServerLink() override;

    // Connected to the lobby and identified.
    bool isActive() const override { return link_.isConnected(); }
    void Start() override;
    void SendUpdate(const GameServer& server) override;

    const IPEndPoint& remoteAddress() const { return remoteAddress_; }
    // Time of the next connect attempt while the lobby is not connected.
    int64_t nextConnect() const { return nextConnect_; }
    // The lobby's clock: now plus the offset measured at the handshake.
    int64_t serverTime() const { return Now() + timeOffset_; }

  private:
    void LinkThread();
    void ReceivePackets();
    void SendRegistration();

    TcpProtocol link_;
    const IPEndPoint remoteAddress_;
    std::atomic<int64_t> nextConnect_{0};
    int64_t nextPing_ = 0;
    bool wasConnected_ = false;
    bool verifyFailed_ = false;
    std::atomic<int64_t> timeOffset_{0};
    std::atomic<bool> updateNeeded_{false};
};

}  // namespace VlmNET
