// VlmAutoJoin: a drop-in component that connects to a server when its scene starts and joins
// a channel once connected (opening a UDP port first when allowed). The first one made in an
// app becomes `instance` and survives scene loads; later ones are plain components. Owned by
// its entity; main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "engine/component.h"
#include "net/client/vlm_event.h"

namespace VlmNET {

class VlmAutoJoin : public engine::Component {
  public:
    std::string serverAddress = "127.0.0.1";
    int32_t serverPort = 5127;
    std::string firstLevel = "Example 1";
    int32_t channelID = 1;
    bool persistent = false;
    // Scene loaded after a disconnect; empty stays.
    std::string disconnectLevel;
    bool allowUDP = true;
    bool connectOnStart = true;

    // The first VlmAutoJoin of the current app, or null.
    static VlmAutoJoin* instance();

    void Connect();

  protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void Start() override;

  private:
    void OnConnect(bool success, const std::string& message);
    void OnDisconnect();

    EventToken mConnectToken;
    EventToken mDisconnectToken;
};

}  // namespace VlmNET
