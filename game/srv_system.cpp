// SRVSystem, the connection half: connecting, the periodic check, Retry, and the event
// subscriptions both halves share.
#include "game/srv_system.h"

#include "engine/entity.h"
#include "engine/random.h"
#include "engine/ui/ui_text.h"
#include "engine/world.h"
#include "game/game_context.h"
#include "net/objects/vlm_manager.h"

namespace VlmTorvan {

using VlmNET::VlmManager;

// A key that ordinary members write must not be listed: joining members set "chIlk", so it is
// absent here.
const std::vector<std::string> kHostOnlyChannelKeys = {
    "chType",        "chPlayer",  "chReadyPlayer", "chBot",         "chMap",           "chStarted",
    "botNames",      "botScores", "botCharacters", "gameStartsIn",  "started",         "gameStartTime",
    "rankings",      "draw",      "sonPlayer",     "stats_*",       "NextWeaponSpawn*", "NextPowerUpSpawn*",
};

namespace {

constexpr double kConnectCheckSeconds = 3;
// The upper bound is excluded, so ports run from 10000 to 49999.
constexpr int kUdpPortLow = 10000, kUdpPortHigh = 50000;
constexpr int kUdpAttempts = 5;
// Presses of Retry before the fifth logs out.
constexpr int kRetriesBeforeLogout = 3;

}  // namespace

// Takes the limits and bot delays from the content; without content the defaults of the members
// stay. Delays become whole seconds by dropping the fraction, so 2.5 counts as 2.
void SRVSystem::Awake() {
    GameContext& context = world().Service<GameContext>();
    botNameList = context.botNames;
    if (context.hasContent()) {
        characterCount = static_cast<int>(context.content().characters.size());
        botCheckMinDelay = static_cast<int>(context.content().bots.checkMinDelay);
        botCheckMaxDelay = static_cast<int>(context.content().bots.checkMaxDelay);
        casualLimit = context.content().match.casualPlayerLimit;
        rankedLimit = context.content().match.rankedPlayerLimit;
    }
}

// Brings the component to a known state each time it is enabled: no search running and the Retry
// count back at zero.
void SRVSystem::OnEnable() {
    serverConnected = casualSearching = rankedSearching = false;
    retryCount = 0;
    // Before connecting, so that the answer to the attempt finds its handler.
    Subscribe();
    if (VlmManager::isConnected()) {
        // An existing connection sends no new connect event to this component, so the flag is set
        // by hand.
        serverConnected = true;
    } else if (!VlmManager::isTryingToConnect()) {
        ConnectToServer();
    }
    // The first check waits three seconds, which leaves a fresh attempt some time before an error
    // is shown.
    InvokeRepeating("RTServerConnectCheck", kConnectCheckSeconds, kConnectCheckSeconds,
                    [this] { RTServerConnectCheck(); });
}

void SRVSystem::Start() {
    world().application().SetTargetFrameRate(60);
    world().log().Info("adverts and keeping the screen awake are not available on this platform");
}

// The handlers and invokes capture this, so both are removed before the component can go away.
// CancelInvoke without a name drops everything scheduled, including the lobby and bot checks.
void SRVSystem::OnDisable() {
    Unsubscribe();
    CancelInvoke();
}

// Does nothing for apps linked to a server in the same process. A user name that is empty leaves
// the present player name alone.
void SRVSystem::ConnectToServer() {
    if (!connectBySocket) return;
    if (userName) {
        if (std::string name = userName(); !name.empty()) VlmManager::playerName(name);
    }
    VlmManager::Connect(serverAddress, serverPort);
    SetStatus("ConnectingTrans");
}

void SRVSystem::SetStatus(const char* key) {
    if (statusText) statusText->text = world().localization().Get(key);
}

void SRVSystem::ShowRetryPanel(bool show) {
    if (retryPanel) retryPanel->SetActive(show);
}

// Only brings the status text and the Retry panel into line with the connection; it does not
// reconnect, which is left to Retry.
void SRVSystem::RTServerConnectCheck() {
    if (VlmManager::isConnected()) {
        ShowRetryPanel(false);
        SetStatus("ConnectedTrans");
    } else {
        SetStatus("ConnectionError");
        ShowRetryPanel(true);
    }
}

// Tries up to five random ports and stops at the first that opens. Failing is not an error for the
// caller, since the game goes on over TCP.
void SRVSystem::StartUDPPort() {
    if (!useUDP) return;
    // A port another app on this machine holds is tried again elsewhere.
    for (int i = 0; i < kUdpAttempts; ++i)
        if (VlmManager::StartUDP(world().random().Range(kUdpPortLow, kUdpPortHigh))) return;
    world().log().Warning("no UDP port could be opened; playing over TCP only");
}

// Success completes the setup that needs a connection; failure leaves the player with the Retry
// panel.
void SRVSystem::OnConnect(bool success, const std::string& message) {
    if (!success) {
        world().log().Info("connection failed: {}", message);
        SetStatus("ConnectionError");
        ShowRetryPanel(true);
        serverConnected = false;
        return;
    }
    // Asked again, because the user may have signed in since ConnectToServer ran.
    if (userName) {
        if (std::string name = userName(); !name.empty()) VlmManager::playerName(name);
    }
    StartUDPPort();
    SetStatus("ConnectedTrans");
    ShowRetryPanel(false);
    serverConnected = true;
    VlmManager::noDelay(true);
}

void SRVSystem::OnError(const std::string& message) {
    world().log().Info("network error: {}", message);
    SetStatus("ConnectionError");
    ShowRetryPanel(true);
    serverConnected = false;
}

// The screen is not touched here; the next periodic check shows the error and the Retry panel.
void SRVSystem::OnDisconnect() {
    world().log().Info("Disconnected");
    serverConnected = false;
}

// Presses one to four raise the count from 0 to 4 and try to connect. The fifth finds 4, which is
// above 3, and leaves for the login instead. The count is not reset by a successful connection,
// only by OnEnable.
void SRVSystem::Retry() {
    if (retryCount > kRetriesBeforeLogout) {
        VlmManager::LeaveAllChannels();
        VlmManager::Disconnect();
        if (logout) logout();
        if (loginPanel) loginPanel->SetActive(true);
        world().scenes().LoadScene(DataCarrier::kScene);
        return;
    }
    ++retryCount;
    if (VlmManager::isConnected()) return;
    // An attempt already under way is left to finish; only the status text is renewed.
    if (!VlmManager::isTryingToConnect()) ConnectToServer();
    SetStatus("ConnectingTrans");
}

// Each event may be missing, in which case its token stays empty. The tokens are kept because
// Unsubscribe needs them to remove exactly these handlers.
void SRVSystem::Subscribe() {
    if (auto* e = VlmManager::onConnect())
        connectToken_ = e->Add([this](bool ok, const std::string& m) { OnConnect(ok, m); });
    if (auto* e = VlmManager::onError()) errorToken_ = e->Add([this](const std::string& m) { OnError(m); });
    if (auto* e = VlmManager::onDisconnect()) disconnectToken_ = e->Add([this] { OnDisconnect(); });
    if (auto* e = VlmManager::onJoinChannel())
        joinToken_ = e->Add([this](int32_t id, bool ok, const std::string& m) { OnJoinChannel(id, ok, m); });
    if (auto* e = VlmManager::onLeaveChannel()) leaveToken_ = e->Add([this](int32_t id) { OnLeaveChannel(id); });
    if (auto* e = VlmManager::onPlayerJoin())
        playerJoinToken_ = e->Add([this](int32_t id, VlmNET::Player& p) { OnPlayerJoin(id, p); });
    if (auto* e = VlmManager::onPlayerLeave())
        playerLeaveToken_ = e->Add([this](int32_t id, VlmNET::Player* p) { OnPlayerLeave(id, p); });
    if (auto* e = VlmManager::onHostChanged())
        hostToken_ = e->Add([this](VlmNET::ClientChannel& c) { OnHostChanged(c); });
    if (auto* e = VlmManager::onLoadLevel())
        loadToken_ = e->Add([this](int32_t id, const std::string& level) { OnLoadLevel(id, level); });
}

void SRVSystem::Unsubscribe() {
    // Clears the token even when the event is gone, so a second Unsubscribe removes nothing twice.
    auto drop = [](auto* event, VlmNET::EventToken& token) {
        if (event && token) event->Remove(token);
        token = {};
    };
    drop(VlmManager::onConnect(), connectToken_);
    drop(VlmManager::onError(), errorToken_);
    drop(VlmManager::onDisconnect(), disconnectToken_);
    drop(VlmManager::onJoinChannel(), joinToken_);
    drop(VlmManager::onLeaveChannel(), leaveToken_);
    drop(VlmManager::onPlayerJoin(), playerJoinToken_);
    drop(VlmManager::onPlayerLeave(), playerLeaveToken_);
    drop(VlmManager::onHostChanged(), hostToken_);
    drop(VlmManager::onLoadLevel(), loadToken_);
}

}  // namespace VlmTorvan
