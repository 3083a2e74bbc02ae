// GameClient: the route table. Every server message the client handles is listed here once
// with its one handler. The table decodes the message and drops a malformed payload before any
// handler sees it; handlers that take the reader read for themselves (see game_client.h).
// Which datagrams may reach the table at all is decided before, in ProcessPacket.
#include "net/client/game_client.h"
#include "net/wire/route_index.h"

namespace VlmNET {

struct ClientRoutes {
    // What the rest of the frame does once the handler ran.
    enum class Then : uint8_t {
        Continue,
        // The game may load a level or drop the channel's objects: later packets wait for
        // the next frame.
        EndFrame,
    };

    using Dispatch = bool (*)(GameClient&, Packet, BinaryReader&);
    struct Entry {
        Packet id = Packet::Empty;
        Dispatch dispatch = nullptr;
    };

    template <typename M, void (GameClient::*Handler)(M&), Then then>
    static bool Handle(GameClient& client, Packet, BinaryReader& reader) {
        std::optional<M> message = Msg::ReadMessage<M>(reader);
        if (!message) return true;
        (client.*Handler)(*message);
        return then == Then::Continue;
    }
    template <void (GameClient::*Handler)(Packet, BinaryReader&)>
    static bool HandleRaw(GameClient& client, Packet id, BinaryReader& reader) {
        (client.*Handler)(id, reader);
        return true;
    }

    template <typename M, void (GameClient::*Handler)(M&), Then then = Then::Continue>
    static constexpr Entry Route() {
        return {M::id, &Handle<M, Handler, then>};
    }
    template <void (GameClient::*Handler)(Packet, BinaryReader&)>
    static constexpr Entry Raw(Packet id) {
        return {id, &HandleRaw<Handler>};
    }

    using C = GameClient;
    static constexpr auto kEndFrame = Then::EndFrame;

    // clang-format off
    static constexpr auto Table() {
        return std::to_array<Entry>({
        // The connection.
        Route<Msg::Error, &C::HandleError>(),
        Route<Msg::Disconnect, &C::HandleDisconnect>(),
        Route<Msg::ResponsePing, &C::HandlePing>(),
        Route<Msg::ResponseSetUDP, &C::HandleSetUDP>(),
        Route<Msg::ResponseConnected, &C::HandleConnected>(),
        Route<Msg::ResponseVerifyAdmin, &C::HandleVerifyAdmin>(),
        Route<Msg::ResponseRenamePlayer, &C::HandleRenamePlayer>(),
        Route<Msg::ResponseSendChat, &C::HandleChat>(),
        // Channels.
        Route<Msg::ResponseJoiningChannel, &C::HandleJoiningChannel>(),
        Route<Msg::ResponseJoinChannel, &C::HandleJoinChannel>(),
        Route<Msg::ResponsePlayerJoined, &C::HandlePlayerJoined>(),
        Route<Msg::ResponseLeaveChannel, &C::HandleLeaveChannel, kEndFrame>(),
        Route<Msg::ResponsePlayerLeft, &C::HandlePlayerLeft>(),
        Route<Msg::ResponseLoadLevel, &C::HandleLoadLevel, kEndFrame>(),
        Route<Msg::ResponseSetHost, &C::HandleSetHost>(),
        Route<Msg::ResponseUpdateChannel, &C::HandleUpdateChannel>(),
        Raw<&C::HandleChannelList>(Packet::ResponseChannelList),  // a malformed list answers empty
        // Data trees.
        Route<Msg::ResponseSetChannelData, &C::HandleSetChannelData>(),
        Route<Msg::ResponseSetPlayerData, &C::HandleSetPlayerData>(),
        Raw<&C::HandleSetServerData>(Packet::ResponseSetServerData),  // checks the guard first
        // Objects and calls.
        Raw<&C::HandleCreateObject>(Packet::ResponseCreateObject),
        Route<Msg::ResponseTransferObject, &C::HandleTransferObject>(),
        Route<Msg::ResponseDestroyObject, &C::HandleDestroyObject>(),
        Route<Msg::ResponseSetOwner, &C::HandleSetOwner>(),
        Route<Msg::ResponseExport, &C::HandleExport>(),
        Route<Msg::ResponseImport, &C::HandleImport>(),
        Raw<&C::HandleForward>(Packet::ForwardToAll),
        Raw<&C::HandleForward>(Packet::ForwardToAllSaved),
        Raw<&C::HandleForward>(Packet::ForwardToOthers),
        Raw<&C::HandleForward>(Packet::ForwardToOthersSaved),
        Raw<&C::HandleForward>(Packet::ForwardToHost),
        Raw<&C::HandleForward>(Packet::ForwardToPlayer),
        Raw<&C::HandleForward>(Packet::ForwardByName),
        Raw<&C::HandleForward>(Packet::Broadcast),
        Raw<&C::HandleForward>(Packet::BroadcastAdmin),
        // Files.
        Route<Msg::ResponseGetFileList, &C::HandleGetFileList>(),
        Route<Msg::ResponseLoadFile, &C::HandleLoadFile>(),
        });
    }
    // clang-format on
};

namespace {
constexpr auto kRoutesByID = IndexRoutes(ClientRoutes::Table());
}  // namespace

bool GameClient::Route(Packet id, BinaryReader& reader) {
    const auto& route = kRoutesByID[static_cast<size_t>(id)];
    return route.dispatch ? route.dispatch(*this, id, reader) : true;
}

}  // namespace VlmNET
