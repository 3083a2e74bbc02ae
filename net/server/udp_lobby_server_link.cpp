/*
 * Keeps a game server listed at a UDP lobby by repeating its registration from a thread.
 * SendUpdate stores the latest state and makes a send due at once; LinkThread sends it, repeats it
 * every kRefreshInterval, and asks for removal after shutdown.
 */
#include "net/server/udp_lobby_server_link.h"

#include <chrono>

#include "net/wire/messages.h"

namespace VlmNET {

UdpLobbyServerLink::UdpLobbyServerLink(IPEndPoint remoteAddress)
    : LobbyServerLink(nullptr), remoteAddress_(std::move(remoteAddress)) {}

UdpLobbyServerLink::~UdpLobbyServerLink() {
    // The thread must end here, while udp_ and remoteAddress_, which it uses for its last packet,
    // still exist.
    Stop();
    JoinThread();
}

void UdpLobbyServerLink::Start() {
    LobbyServerLink::Start();
    if (udp_.isActive()) return;
    // Port 0: sends only, from the lobby's address family.
    udp_.Start(0, remoteAddress_.address.is_v6() ? IPAddress(asio::ip::address_v6::any())
                                                 : IPAddress(asio::ip::address_v4::any()));
}

void UdpLobbyServerLink::SendUpdate(const GameServer& server) {
    if (shutDown()) return;
    nextSend = 0;
    Remember(server);
    StartThread([this] { LinkThread(); });
}

void UdpLobbyServerLink::Send(const BufferRef& packet) {
    if (udp_.isActive()) udp_.Send(packet, remoteAddress_);
}

void UdpLobbyServerLink::LinkThread() {
    ResolveEndpoints();
    while (!shutDown()) {
        if (Now() >= nextSend) {
            // nextSend moves on only when there is something to send; until then every 10 ms pass
            // tries again.
            if (auto request = Registration()) {
                nextSend = Now() + kRefreshInterval;
                Send(Msg::MakePacket(*request));
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto internal = internalAddress();
    const auto external = externalAddress();
    if (internal && external)
        Send(Msg::MakePacket(Msg::RequestRemoveServer{Msg::kGameID, *internal, *external}));
}

}  // namespace VlmNET
