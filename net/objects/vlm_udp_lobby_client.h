// VlmUdpLobbyClient: keeps the app's server list from a UDP lobby by asking it every 3 s and
// merging each answer; entries the lobby stops repeating age out. Answers count only when they
// come from the lobby asked (any sender when asking the broadcast address) — anyone can send a
// datagram to the client's port. Pausing the app stops it; resuming starts it again.
// Owned by its entity; main thread only.
#pragma once

#include <optional>

#include "net/objects/lobby_client.h"
#include "net/wire/buffer.h"
#include "net/wire/udp_protocol.h"

namespace VlmNET {

class VlmUdpLobbyClient : public LobbyClient {
  public:
    static constexpr int64_t kAskIntervalMs = 3000;

    UdpProtocol protocol{"Lobby Client"};
    BufferRef request;
    int64_t nextSend = 0;
    std::optional<IPEndPoint> remoteEndPoint;
    bool reEnable = false;

  protected:
    void OnEnable() override;
    void Update() override;
    void OnDisable() override;
    void OnApplicationPause(bool paused) override;

  private:
    void Begin();
    // Handles one datagram; true when the list changed.
    bool Process(Buffer& buffer, const std::optional<IPEndPoint>& source);
    bool FromLobby(const std::optional<IPEndPoint>& source) const;
    bool begun_ = false;
};

}  // namespace VlmNET
