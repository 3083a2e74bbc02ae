// LobbyClient: the base of the components that fetch the list of game servers from a lobby.
// Every lobby client of an app shares one list, one last error, one "a lobby answered" flag and
// one change callback, which menus that show servers read. Owned by its entity; main thread
// only (the list itself locks, so other threads may read it).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/component.h"
#include "net/wire/server_list.h"
#include "net/wire/tools.h"

namespace VlmNET {

class LobbyClient : public engine::Component {
  public:
    static constexpr int32_t kDefaultPort = 5129;

    // Host name or address of the lobby; empty asks the local network's broadcast address.
    std::string remoteAddress;
    int32_t remotePort = kDefaultPort;

    // ---- Shared by the app's lobby clients; empty answers without a current app ----
    static std::string errorString();
    static ServerList* knownServers();
    static bool isActive();
    static void onChange(std::function<void()> callback);
    static const std::function<void()>& onChange();

    // What the app's lobby clients share.
    struct Shared;

  protected:
    // The state of this component's app.
    Shared& shared() const;
    // The lobby's endpoint from remoteAddress and remotePort; none (with `error` set to
    // "Invalid address: host:port") when it does not resolve.
    std::optional<IPEndPoint> ResolveRemote(std::string& error) const;
    void SetError(const std::string& text);
    void SetActive(bool active);
    void Clear();
    void RaiseChange();
    // UTC milliseconds.
    int64_t Now() const;
};

struct LobbyClient::Shared {
    std::string errorString;
    ServerList knownServers;
    std::function<void()> onChange;
    bool isActive = false;
};

}  // namespace VlmNET
