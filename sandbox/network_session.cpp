/*
 * Goes online by way of callbacks: the start subscribes to the manager's events and then connects,
 * the connect event asks for the channel, and the join event asks for this player's figure. That
 * request hands nothing back here, so the per-frame update searches the World until the figure
 * turns up and then passes it on. Failures are recorded in one place that also asks the app to
 * quit, and a shared quitting flag keeps the disconnect that follows from being logged as a
 * failure of its own.
 */
#include "sandbox/network_session.h"

#include <fmt/format.h>

#include "engine/entity.h"
#include "engine/world.h"
#include "net/objects/engine_values.h"
#include "net/objects/vlm_manager.h"
#include "net/objects/vlm_server_instance.h"
#include "sandbox/networked_figure.h"

namespace sandbox {

using VlmNET::VlmManager;
using VlmNET::VlmServerInstance;

// Subscribing comes first, so that the outcome of a connection attempt cannot arrive before there
// is a handler for it.
void NetworkSession::Start() {
    VlmManager::playerName(options.playerName);
    Subscribe();
    if (options.mode == SessionOptions::Mode::Host) {
        if (!Host()) return;
        VlmManager::Connect();  // attaches to the server inside this app
    } else {
        Report(fmt::format("connecting to {}:{}", options.address, options.port));
        VlmManager::Connect(options.address, options.port);
    }
}

bool NetworkSession::Host() {
    VlmServerInstance* instance = VlmServerInstance::instance();
    if (!instance) return false;
    // The sandbox keeps no world between runs.
    instance->server().worldFile.clear();
    VlmServerInstance::serverName(options.serverName);
    // A lobby picks the overload that takes the server type and the lobby's end point; without one
    // the port is enough.
    const bool started =
        options.lobby ? VlmServerInstance::Start(options.port, 0, "", VlmServerInstance::Type::Tcp,
                                                 options.lobby, false)
                      : VlmServerInstance::Start(options.port, 0, false);
    if (!started) {
        Fail(fmt::format("cannot host on port {}", options.port));
        return false;
    }
    // The port is asked of the server rather than taken from the options, so the line names the
    // one it listens on.
    Report(fmt::format("hosting \"{}\" on port {}", options.serverName,
                       VlmServerInstance::listeningPort()));
    if (options.lobby)
        Report(fmt::format("announced to the lobby at {}", options.lobby->ToString()));
    return true;
}

// The handlers capture this, so each token is kept for Unsubscribe to take the handler out again.
void NetworkSession::Subscribe() {
    if (auto* slot = VlmManager::onConnect()) {
        connectToken_ =
            slot->Add([this](bool ok, const std::string& text) { OnConnect(ok, text); });
    }
    if (auto* slot = VlmManager::onDisconnect()) {
        disconnectToken_ = slot->Add([this] {
            if (!quitting_) Fail("disconnected from the server");
        });
    }
    if (auto* slot = VlmManager::onJoinChannel()) {
        // The event names the channel it is about; OnJoinChannel drops those that are not the
        // session's.
        joinToken_ = slot->Add([this](int32_t channel, bool ok, const std::string& text) {
            OnJoinChannel(channel, ok, text);
        });
    }
    if (auto* slot = VlmManager::onPlayerJoin()) {
        playerJoinToken_ = slot->Add(
            [this](int32_t, VlmNET::Player& p) { Report(fmt::format("{} joins", p.name)); });
    }
    if (auto* slot = VlmManager::onPlayerLeave()) {
        playerLeaveToken_ = slot->Add([this](int32_t, VlmNET::Player* p) {
            if (p) Report(fmt::format("{} leaves", p->name));
        });
    }
}

void NetworkSession::Unsubscribe() {
    if (auto* slot = VlmManager::onConnect()) slot->Remove(connectToken_);
    if (auto* slot = VlmManager::onDisconnect()) slot->Remove(disconnectToken_);
    if (auto* slot = VlmManager::onJoinChannel()) slot->Remove(joinToken_);
    if (auto* slot = VlmManager::onPlayerJoin()) slot->Remove(playerJoinToken_);
    if (auto* slot = VlmManager::onPlayerLeave()) slot->Remove(playerLeaveToken_);
}

// The channel can only be joined once the connection stands, so the join is requested here and not
// in Start.
void NetworkSession::OnConnect(bool success, const std::string& message) {
    if (!success) {
        Fail(message.empty() ? "cannot connect" : message);
        return;
    }
    VlmManager::JoinChannel(options.channelID, "", false, 65535, "", true);
}

void NetworkSession::OnJoinChannel(int32_t channelID, bool success, const std::string& message) {
    if (channelID != options.channelID) return;
    if (!success) {
        Fail(fmt::format("cannot join channel {}: {}", channelID, message));
        return;
    }
    const int32_t id = VlmManager::playerID();
    Report(fmt::format("joined channel {} as {} (player {})", channelID, VlmManager::playerName(),
                       id));
    // Each player starts at a place of its own along the ground, facing the middle.
    const float x = -8.5f + static_cast<float>((id - 1) % 8) * 2.5f;
    // The values follow the parameters of CreateFigure after the template: position, then facing.
    // Player 1 gets x = -8.5 and faces right, player 5 gets 1.5 and faces left, player 8 gets 9,
    // and player 9 shares the place of player 1.
    VlmManager::Instantiate(
        channelID, "CreateFigure", NetworkedFigure::kTemplatePath, false,
        {VlmNET::Value(VlmNET::Vector3{x, 0.9f, 0}), VlmNET::Value(x < 0 ? 1.0f : -1.0f)});
}

// Searches in each frame until a figure is found; after that the first line ends the method.
void NetworkSession::Update() {
    if (localFigure_.Get()) return;
    for (NetworkedFigure* figure : world().FindObjectsOfType<NetworkedFigure>()) {
        // Skips copies that have no network id yet and the figures of other players.
        if (figure->uid() == 0 || !figure->isMine()) continue;
        localFigure_ = figure;
        if (scene) engine::FollowPlayer(*scene, figure->entity());
        if (onLocalFigure) onLocalFigure(*figure);
        break;
    }
}

void NetworkSession::OnApplicationQuit() {
    quitting_ = true;  // the connection closing now is no failure
}

void NetworkSession::OnDestroy() {
    quitting_ = true;
    Unsubscribe();
}

// The quitting flag is set before Quit, so a disconnect caused by quitting does not come back
// here. The failed flag stays set for the caller to read once the frames have ended.
void NetworkSession::Fail(const std::string& text) {
    world().log().Error("vlm-sandbox: {}", text);
    failed_ = true;
    quitting_ = true;
    world().application().Quit();
}

void NetworkSession::Report(const std::string& text) const {
    world().log().Info("vlm-sandbox: {}", text);
}

}  // namespace sandbox
