/*
 * Keeps a game server listed in a lobby of the same process, and holds the state and thread that
 * remote links build on. SendUpdate stores a copy of the server's data; until the addresses are
 * known a thread looks them up and registers, afterwards the caller registers directly. For a
 * lobby that expires entries the thread stays and registers every 3000 ms. Stop raises a flag,
 * joins the thread and then removes the entry; updates are ignored until Start clears the flag.
 */
#include "net/server/lobby_server_link.h"

#include <algorithm>
#include <chrono>

#include "base/clock.h"
#include "net/server/game_server.h"
#include "net/server/lobby_server.h"

namespace VlmNET {

LobbyServerLink::LobbyServerLink(LobbyServer* lobby) : lobby_(lobby) {}

// Ends the thread before the members it uses go away, but does not remove the entry; only Stop
// does that.
LobbyServerLink::~LobbyServerLink() {
    shutDown_ = true;
    JoinThread();
}

int64_t LobbyServerLink::Now() const {
    return clock->UtcMilliseconds();
}

bool LobbyServerLink::isActive() const {
    return lobby_ && externalAddress();
}

std::optional<IPEndPoint> LobbyServerLink::internalAddress() const {
    std::lock_guard guard(lock_);
    if (!localIP_) return std::nullopt;
    return IPEndPoint{*localIP_, listing_ ? listing_->tcpPort : uint16_t{0}};
}

std::optional<IPEndPoint> LobbyServerLink::externalAddress() const {
    std::lock_guard guard(lock_);
    if (!externalIP_) return std::nullopt;
    return IPEndPoint{*externalIP_, listing_ ? listing_->tcpPort : uint16_t{0}};
}

std::optional<LobbyServerLink::Listing> LobbyServerLink::listing() const {
    std::lock_guard guard(lock_);
    return listing_;
}

void LobbyServerLink::Remember(const GameServer& server) {
    // Reads the server before taking lock_, so no call into it is made with the lock held.
    Listing l{server.name, server.playerCount(), static_cast<uint16_t>(server.tcpPort())};
    std::lock_guard guard(lock_);
    listing_ = std::move(l);
}

std::optional<Msg::RequestAddServer> LobbyServerLink::Registration() const {
    const auto l = listing();
    const auto internal = internalAddress();
    const auto external = externalAddress();
    if (!l || !internal || !external) return std::nullopt;
    Msg::RequestAddServer request;
    // The message holds 16 bits: -1 is sent as 0 and 70000 as 65535.
    request.server = {l->name, static_cast<uint16_t>(std::clamp(l->playerCount, 0, 0xFFFF)),
                      *internal, *external};
    return request;
}

void LobbyServerLink::ResolveEndpoints() {
    {
        std::lock_guard guard(lock_);
        if (externalIP_) return;
    }
    // Looked up without lock_, as it may be slow; meanwhile the getters return nothing instead of
    // blocking.
    const IPAddress local = addresses.LocalAddress();
    const IPAddress external = Tools::externalAddress(addresses);
    std::lock_guard guard(lock_);
    localIP_ = local;
    externalIP_ = external;
}

void LobbyServerLink::StartThread(std::function<void()> body) {
    std::lock_guard guard(threadLock_);
    if (shutDown_ || threadRunning_) return;
    // Assigning to a thread object that is still joinable would terminate the program.
    if (thread_.joinable()) thread_.join();  // a finished one
    threadRunning_ = true;
    thread_ = Tools::CreateThread([this, body = std::move(body)] {
        body();
        threadRunning_ = false;
    });
}

void LobbyServerLink::JoinThread() {
    std::lock_guard guard(threadLock_);
    // Joins while holding threadLock_, so a thread body must never take that lock. The id check
    // keeps the thread from joining itself.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void LobbyServerLink::Start() {
    std::lock_guard guard(threadLock_);
    shutDown_ = false;
}

void LobbyServerLink::Stop() {
    {
        std::lock_guard guard(threadLock_);
        // Only the first of several calls goes on to the removal.
        if (shutDown_.exchange(true)) return;
    }
    JoinThread();
    const auto internal = internalAddress();
    const auto external = externalAddress();
    std::lock_guard guard(threadLock_);  // no update may slip in behind the removal
    if (lobby_ && internal && external) lobby_->RemoveServer(*internal, *external);
}

void LobbyServerLink::SendUpdate(const GameServer& server) {
    if (shutDown_) return;
    Remember(server);
    if (externalAddress()) {
        {
            std::lock_guard guard(threadLock_);
            // Stop may have raised the flag since the check above.
            if (shutDown_) return;
            nextSend = Now() + kRefreshInterval;
            AddToLobby();
        }
        // A lobby that drops stale entries needs the refreshing thread, also after a restart.
        if (!lobby_ || !lobby_->expiresEntries()) return;
    }
    StartThread([this] { InProcessThread(); });
}

void LobbyServerLink::AddToLobby() {
    const auto r = Registration();
    if (lobby_ && r)
        lobby_->AddServer(r->server.name, r->server.playerCount, r->server.internalAddress,
                          r->server.externalAddress);
}

void LobbyServerLink::InProcessThread() {
    ResolveEndpoints();
    if (!lobby_ || !lobby_->expiresEntries()) {
        AddToLobby();
        return;
    }
    while (!shutDown_) {
        if (Now() >= nextSend && listing()) {
            nextSend = Now() + kRefreshInterval;
            AddToLobby();
        }
        // Also bounds how long Stop waits for an idle thread.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace VlmNET
