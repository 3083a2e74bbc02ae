#pragma once
// The first screen: it waits for the platform's handshake (timed), shows the client version
// and the server's state, stops at a required update, applies the stored settings, logs in
// (typed, or remembered with "remember me"), registers new accounts, makes guest accounts and
// reveals the main menu.
// On desktop there are no game services: their sign-in fails with a message and the manual
// login stays.

#include <string>

#include "engine/component.h"
#include "engine/ui/ui_controls.h"
#include "engine/ui/ui_text.h"

namespace VlmTorvan {

class AccountSession;

inline constexpr const char* kClientVersion = "0.4.753";

class VelmoraScene : public engine::Component {
  public:
    engine::UIText* status = nullptr;
    engine::UIInputField* loginName = nullptr;
    engine::UIInputField* loginPassword = nullptr;
    engine::UIToggle* rememberMe = nullptr;
    engine::Entity* loggedInArea = nullptr;
    engine::Entity* updatePanel = nullptr;
    engine::Entity* loginPanel = nullptr;
    engine::Entity* failurePanel = nullptr;
    engine::UIText* failureLabel = nullptr;
    engine::UIText* servicesError = nullptr;
    engine::Entity* connection = nullptr;  // the bar with the two texts below
    engine::UIText* clientVersion = nullptr;
    engine::UIText* serverInformation = nullptr;
    // Seconds to wait for the handshake before showing "ConnectionError".
    double handshakeTimeout = 20;

    virtual void OnStart();
    virtual void UserLogin();
    // A new guest account, logged in at once; "Remember me" keeps it for the next start.
    virtual void GuestLogin();
    virtual void UserLogout();
    virtual void OnUserLogin(bool success, const std::string& message);

    bool started() const { return phase_ == Phase::Started; }

  protected:
    void Start() override;
    void Update() override;
    AccountSession& session() const;

  private:
    void ApplyStoredSettings();
    enum class Phase { Waiting, Started, GaveUp };
    Phase phase_ = Phase::Waiting;
    double waitStart_ = 0;
};

class VelmoraLogin : public VelmoraScene {
  public:
    engine::UIText* registerStatus = nullptr;
    engine::UIInputField* registerName = nullptr;
    engine::UIInputField* registerPassword = nullptr;
    engine::UIInputField* registerEmail = nullptr;

    void UserRegister();
};

// Builds the login scene's panels under `root`, with `loggedInArea` (the main menu) hidden.
VelmoraLogin& BuildLoginScreen(engine::World& world, engine::Entity& root, engine::Entity& loggedInArea);

}  // namespace VlmTorvan
