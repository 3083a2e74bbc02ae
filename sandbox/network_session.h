// NetworkSession: takes the sandbox online. On its start it hosts a game server inside the app
// (announced to a TCP lobby when one is given) and attaches to it, or connects to a server
// elsewhere; it then joins the sandbox channel and creates this player's figure there
// (NetworkedFigure). Once that figure exists, the camera and the HUD follow it and
// onLocalFigure runs. A failed start, a refused connection or a lost server quits the app;
// failed() then tells. What happens is written to the World's log as "vlm-sandbox: ..." lines.
// Owned by its entity; main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/component.h"
#include "engine/ref.h"
#include "engine/sandbox/sandbox_level.h"
#include "net/client/vlm_event.h"
#include "net/wire/tools.h"

namespace sandbox {

class NetworkedFigure;

struct SessionOptions {
    enum class Mode { Host, Connect };
    Mode mode = Mode::Host;
    // Connect: the server's host name or address; Host: unused.
    std::string address;
    int32_t port = 5127;
    // Host: a TCP lobby to announce the server to.
    std::optional<VlmNET::IPEndPoint> lobby;
    std::string playerName = "Guest";
    std::string serverName = "vlm-sandbox";
    int32_t channelID = 1;
};

class NetworkSession : public engine::Component {
  public:
    SessionOptions options;
    // The level whose camera and HUD follow this player's figure; not owned.
    engine::SandboxScene* scene = nullptr;
    std::function<void(NetworkedFigure&)> onLocalFigure;

    bool failed() const { return failed_; }
    NetworkedFigure* localFigure() const { return localFigure_.Get(); }

  protected:
    void Start() override;
    void Update() override;
    void OnApplicationQuit() override;
    void OnDestroy() override;

  private:
    bool Host();
    void Subscribe();
    void Unsubscribe();
    void OnConnect(bool success, const std::string& message);
    void OnJoinChannel(int32_t channelID, bool success, const std::string& message);
    void Fail(const std::string& text);
    void Report(const std::string& text) const;

    bool failed_ = false;
    bool quitting_ = false;
    engine::Ref<NetworkedFigure> localFigure_;
    VlmNET::EventToken connectToken_, disconnectToken_, joinToken_, playerJoinToken_,
        playerLeaveToken_;
};

}  // namespace sandbox
