// UdpLobbyServer: the route table. Every datagram the lobby answers is listed here once with its
// one handler; anyone may send them. The table decodes the message and drops a malformed one,
// one for another game, or an identifier it does not list.
#include "net/server/udp_lobby_server.h"
#include "net/wire/route_index.h"

namespace VlmNET {

struct UdpLobbyRoutes {
    using Inbound = UdpLobbyServer::Inbound;
    using Dispatch = void (*)(UdpLobbyServer&, const Inbound&, BinaryReader&);
    struct Entry {
        Packet id = Packet::Empty;
        Dispatch dispatch = nullptr;
    };

    template <typename M, void (UdpLobbyServer::*Handler)(const Inbound&, M&)>
    static void Handle(UdpLobbyServer& lobby, const Inbound& in, BinaryReader& reader) {
        std::optional<M> message = Msg::ReadMessage<M>(reader);
        if (message && Msg::ForThisGame(*message)) (lobby.*Handler)(in, *message);
    }
    template <typename M, void (UdpLobbyServer::*Handler)(const Inbound&, M&)>
    static constexpr Entry Route() {
        return {M::id, &Handle<M, Handler>};
    }

    using L = UdpLobbyServer;
    // clang-format off
    static constexpr auto Table() {
        return std::to_array<Entry>({
        Route<Msg::RequestAddServer, &L::OnAddServer>(),
        Route<Msg::RequestRemoveServer, &L::OnRemoveServer>(),
        Route<Msg::RequestServerList, &L::OnServerList>(),
        Route<Msg::RequestPing, &L::OnPing>(),
        });
    }
    // clang-format on
};

namespace {
constexpr auto kRoutesByID = IndexRoutes(UdpLobbyRoutes::Table());
}  // namespace

void UdpLobbyServer::Route(const Inbound& in, BinaryReader& reader) {
    const auto& route = kRoutesByID[reader.ReadByte()];
    if (route.dispatch) route.dispatch(*this, in, reader);
}

}  // namespace VlmNET
