// LobbyServerLink: how a game server gets listed by a lobby. The game server owns one link
// (`lobbyLink`), starts it with itself and sends it an update whenever its name, listening
// state or player count changes. This base class talks to a lobby in the same process by
// calling its operations directly; TcpLobbyServerLink and UdpLobbyServerLink reach a remote
// lobby.
//
// The listed endpoints are this machine's local and external addresses (found as `addresses`
// says), both with the server's TCP port; finding them may take a network request, so a link
// thread of its own does it, once per link.
//
// Threads: Start, Stop and SendUpdate are called by the game server (under its lock); the
// link runs at most one thread, which never takes the game server's lock: SendUpdate hands it
// a copy of what is to be listed.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/clock.h"
#include "net/wire/msg_lobby.h"
#include "net/wire/tools.h"

namespace VlmNET {

class GameServer;
class LobbyServer;

class LobbyServerLink {
  public:
    // A registration is repeated this often where the lobby drops stale entries.
    static constexpr int64_t kRefreshInterval = 3000;

    // A link to `lobby`, which must outlive it; the remote links pass none.
    explicit LobbyServerLink(LobbyServer* lobby);
    virtual ~LobbyServerLink();
    LobbyServerLink(const LobbyServerLink&) = delete;
    LobbyServerLink& operator=(const LobbyServerLink&) = delete;

    // Registered, or able to register at once.
    virtual bool isActive() const;
    virtual void Start();
    // Takes the server off the lobby's list; ignored when already stopped.
    virtual void Stop();
    // Lists the server, or updates its entry; ignored after Stop.
    virtual void SendUpdate(const GameServer& server);

    // How this machine's addresses are found; set before Start.
    AddressOptions addresses;
    // Where the link's time comes from; must outlive the link. Set before Start.
    const vlm::Clock* clock = &vlm::SystemClock::Instance();

    // The endpoints listed, once the addresses are known.
    std::optional<IPEndPoint> internalAddress() const;
    std::optional<IPEndPoint> externalAddress() const;

  protected:
    // What SendUpdate copies from the game server.
    struct Listing {
        std::string name;
        int32_t playerCount = 0;
        uint16_t tcpPort = 0;
    };

    // The last listing handed over, none before the first update.
    std::optional<Listing> listing() const;
    void Remember(const GameServer& server);
    // The registration message for the current listing, once the endpoints are known.
    std::optional<Msg::RequestAddServer> Registration() const;
    // Looks up this machine's addresses unless known (link thread); endpoints carry the
    // listed port.
    void ResolveEndpoints();
    // Runs `body` on the link thread unless one is running already.
    void StartThread(std::function<void()> body);
    void JoinThread();
    bool shutDown() const { return shutDown_; }
    int64_t Now() const;

    // Time of the next registration.
    std::atomic<int64_t> nextSend{0};

  private:
    void InProcessThread();
    void AddToLobby();

    LobbyServer* lobby_;
    std::atomic<bool> shutDown_{false};
    mutable std::mutex lock_;  // guards the listing and the endpoints
    std::optional<Listing> listing_;
    std::optional<IPAddress> localIP_;
    std::optional<IPAddress> externalIP_;
    // Guards the thread object and orders updates against Stop: none lands after the removal,
    // and no thread starts once stopped.
    std::mutex threadLock_;
    std::thread thread_;
    std::atomic<bool> threadRunning_{false};
};

}  // namespace VlmNET
