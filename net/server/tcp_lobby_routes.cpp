// TcpLobbyServer: the route table. Every message a verified connection may send is listed
// here once with its one handler. The table decodes the message and drops the connection for
// a malformed payload, one for another game, or an identifier it does not list.
#include "net/server/tcp_lobby_server.h"
#include "net/wire/route_index.h"

namespace VlmNET {

struct TcpLobbyRoutes {
    using Connection = TcpLobbyServer::Connection;
    using Dispatch = bool (*)(TcpLobbyServer&, Connection&, BinaryReader&);
    struct Entry {
        Packet id = Packet::Empty;
        Dispatch dispatch = nullptr;
    };

    template <typename M, bool (TcpLobbyServer::*Handler)(Connection&, M&)>
    static bool Handle(TcpLobbyServer& lobby, Connection& c, BinaryReader& reader) {
        std::optional<M> message = Msg::ReadMessage<M>(reader);
        if (!message || !Msg::ForThisGame(*message)) return false;
        return (lobby.*Handler)(c, *message);
    }
    template <typename M, bool (TcpLobbyServer::*Handler)(Connection&, M&)>
    static constexpr Entry Route() {
        return {M::id, &Handle<M, Handler>};
    }

    using L = TcpLobbyServer;
    // clang-format off
    static constexpr auto Table() {
        return std::to_array<Entry>({
        // The server list: game servers register, clients listen.
        Route<Msg::RequestAddServer, &L::OnAddServer>(),
        Route<Msg::RequestRemoveServer, &L::OnRemoveServer>(),
        Route<Msg::RequestServerList, &L::OnServerList>(),
        // The connection.
        Route<Msg::RequestPing, &L::OnPing>(),
        Route<Msg::RequestSetName, &L::OnSetName>(),
        Route<Msg::RequestSetAlias, &L::OnSetAlias>(),
        Route<Msg::RequestSendChat, &L::OnSendChat>(),
        // The lobby's file store.
        Route<Msg::RequestSaveFile, &L::OnSaveFile>(),
        Route<Msg::RequestLoadFile, &L::OnLoadFile>(),
        Route<Msg::RequestDeleteFile, &L::OnDeleteFile>(),
        });
    }
    // clang-format on
};

namespace {
constexpr auto kRoutesByID = IndexRoutes(TcpLobbyRoutes::Table());
}  // namespace

bool TcpLobbyServer::Route(Connection& c, BinaryReader& reader) {
    const auto& route = kRoutesByID[reader.ReadByte()];
    return route.dispatch && route.dispatch(*this, c, reader);
}

}  // namespace VlmNET
