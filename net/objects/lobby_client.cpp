/*
 * Keeps what an app's lobby clients share in a service of its engine world, so apps in one process
 * don't mix their lists. The static functions reach it through the current world, the members
 * through their component's own world. Changing the state does not notify anyone; that takes a
 * separate RaiseChange.
 */
#include "net/objects/lobby_client.h"

#include "engine/world.h"
#include "net/objects/vlm_context.h"
#include "net/wire/log.h"

namespace VlmNET {

namespace {

struct LobbyClientsOfApp {
    explicit LobbyClientsOfApp(engine::World&) {}
    LobbyClient::Shared state;
};

// Null without a current world, and also when `create` is false and nothing has made the state
// yet, so plain reads don't create it.
LobbyClient::Shared* Current(bool create) {
    engine::World* world = engine::World::Current();
    if (!world) return nullptr;
    if (create) return &world->Service<LobbyClientsOfApp>().state;
    LobbyClientsOfApp* app = world->FindService<LobbyClientsOfApp>();
    return app ? &app->state : nullptr;
}

}  // namespace

std::string LobbyClient::errorString() {
    const Shared* s = Current(false);
    return s ? s->errorString : std::string();
}

// Creates the state, so a menu can hold the list before any lobby client has filled it.
ServerList* LobbyClient::knownServers() {
    Shared* s = Current(true);
    return s ? &s->knownServers : nullptr;
}

bool LobbyClient::isActive() {
    const Shared* s = Current(false);
    return s && s->isActive;
}

void LobbyClient::onChange(std::function<void()> callback) {
    if (Shared* s = Current(true)) s->onChange = std::move(callback);
}

const std::function<void()>& LobbyClient::onChange() {
    // Gives the returned reference something lasting to name when there is no state.
    static const std::function<void()> none;
    const Shared* s = Current(false);
    return s ? s->onChange : none;
}

LobbyClient::Shared& LobbyClient::shared() const {
    return world().Service<LobbyClientsOfApp>().state;
}

std::optional<IPEndPoint> LobbyClient::ResolveRemote(std::string& error) const {
    if (remoteAddress.empty()) {
        return IPEndPoint{IPAddress(asio::ip::address_v4::broadcast()),
                          static_cast<uint16_t>(remotePort)};
    }
    std::optional<IPEndPoint> target;
    // An out-of-range port skips the lookup and ends in the same error: port 70000 on host "lobby"
    // gives "Invalid address: lobby:70000".
    if (remotePort > 0 && remotePort <= 65535)
        target = Tools::ResolveEndPoint(remoteAddress, remotePort);
    if (!target) error = "Invalid address: " + remoteAddress + ":" + std::to_string(remotePort);
    return target;
}

void LobbyClient::SetError(const std::string& text) {
    shared().errorString = text;
    Log::Warning(text);
}

void LobbyClient::SetActive(bool active) {
    shared().isActive = active;
}

// Leaves onChange in place, so a listening menu stays subscribed.
void LobbyClient::Clear() {
    Shared& s = shared();
    s.knownServers.Clear();
    s.isActive = false;
    s.errorString.clear();
}

void LobbyClient::RaiseChange() {
    // A copy: the callback may replace itself.
    const std::function<void()> callback = shared().onChange;
    if (callback) callback();
}

int64_t LobbyClient::Now() const {
    return world().Service<VlmContext>().clock->UtcMilliseconds();
}

}  // namespace VlmNET
