// VlmTcpLobbyClient: keeps the app's server list from a TCP lobby. It connects on its first
// frame (retrying every 5 s while not connected), identifies itself, asks for the list of this
// game, and then takes each list the lobby pushes. Losing the lobby empties the list.
// Owned by its entity; main thread only.
#pragma once

#include <optional>

#include "net/objects/lobby_client.h"
#include "net/wire/tcp_protocol.h"

namespace VlmNET {

class VlmTcpLobbyClient : public LobbyClient {
  public:
    static constexpr int64_t kRetryMs = 5000;

    TcpProtocol protocol;
    int64_t nextConnect = 0;
    std::optional<IPEndPoint> remoteEndPoint;

  protected:
    void Update() override;
    void OnDisable() override;

  private:
    // Handles one packet; true when the list changed.
    bool Process(Buffer& buffer);
    bool resolved_ = false;
};

}  // namespace VlmNET
