// UdpLobbyServer: a lobby without connections. Game servers repeat their registration by
// datagram (every 3000 ms); an entry not refreshed for 7000 ms is dropped. A client asks for
// the list with one datagram and gets it in one datagram: as many of the most recently
// refreshed servers as one datagram holds. Nothing is ever answered with an error: datagrams
// it does not accept are dropped.
//
// Threads: the lobby runs one thread of its own (or, with `runThread` false, the owner drives
// it with Update()). Start and Stop belong to the owner's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "base/clock.h"
#include "net/server/lobby_server.h"
#include "net/wire/buffer.h"
#include "net/wire/messages.h"
#include "net/wire/service_thread.h"
#include "net/wire/udp_protocol.h"

namespace VlmNET {

class UdpLobbyServer : public LobbyServer {
  public:
    // Run the loop on a thread of its own; false leaves it to Update(). Set before Start.
    bool runThread = true;
    // Servers one address may list, and servers listed in all; further registrations are
    // dropped (refreshes of listed servers always count).
    size_t maxServersPerAddress = 16;
    size_t maxServers = 4096;
    // Settings of the lobby's UDP endpoint; change them before Start().
    UdpProtocol::Options udpOptions;
    // Where the lobby's time comes from (entry ages); must outlive the lobby.
    const vlm::Clock* clock = &vlm::SystemClock::Instance();

    UdpLobbyServer() = default;
    ~UdpLobbyServer() override;
    UdpLobbyServer(const UdpLobbyServer&) = delete;
    UdpLobbyServer& operator=(const UdpLobbyServer&) = delete;

    int32_t port() const override { return udp_.listeningPort(); }
    bool isActive() const override { return udp_.isActive(); }
    // False for port 0, which could only send.
    bool Start(int32_t port) override;
    void Stop() override;
    void AddServer(const std::string& name, int32_t playerCount, const IPEndPoint& internalAddress,
                   const IPEndPoint& externalAddress) override;
    void RemoveServer(const IPEndPoint& internalAddress,
                      const IPEndPoint& externalAddress) override;
    bool expiresEntries() const override { return true; }

    // ---- Lobby thread (or the owner, without a thread) ----
    // One pass: drop expired entries, then handle every waiting datagram.
    void Update();
    // Handles one datagram from `source` (reader at the identifier).
    void ProcessDatagram(const BufferRef& buffer, const IPEndPoint& source);

  private:
    // Routing: udp_lobby_routes.cpp holds the one table of which handler takes which datagram;
    // it decodes the message and drops a malformed one or one for another game.
    friend struct UdpLobbyRoutes;
    struct Inbound {
        const IPEndPoint& source;
        int64_t now;  // when the datagram is handled
    };
    void Route(const Inbound& in, BinaryReader& reader);
    void OnAddServer(const Inbound& in, Msg::RequestAddServer& m);
    void OnRemoveServer(const Inbound& in, Msg::RequestRemoveServer& m);
    void OnServerList(const Inbound& in, Msg::RequestServerList& m);
    void OnPing(const Inbound& in, Msg::RequestPing& m);

    void Reply(const BufferRef& packet, const IPEndPoint& target);
    static bool MaySpeakFor(const IPEndPoint& source, const IPEndPoint& internal,
                            const IPEndPoint& external);

    UdpProtocol udp_{"Lobby Server"};
    ServiceThread thread_;
};

}  // namespace VlmNET
