// GameServer: the route table. Every message an identified player may send is listed here once:
// what its sender must be and the one handler that takes it, decoded. A malformed payload is
// dropped here (the sender is removed with a log line) before any handler sees it.
#include <fmt/format.h>

#include "net/server/game_server.h"
#include "net/wire/route_index.h"

namespace VlmNET {

struct ServerRoutes {
    using Inbound = GameServer::Inbound;

    // What the sender must be. A channel-level message (Member) from a player who is in no
    // channel goes to onCustomPacket instead, like any identifier the table does not list.
    // Handlers apply the finer rules (host of that channel, member of that channel, …).
    enum class Sender : uint8_t {
        Identified,
        Member,
        Admin,        // others are refused with the message's own refusal line
        MemberAdmin,  // both
    };

    using Dispatch = void (*)(GameServer&, const Inbound&);
    struct Entry {
        Packet id = Packet::Empty;
        Sender sender = Sender::Identified;
        Dispatch dispatch = nullptr;
    };

    static constexpr bool NeedsMember(Sender s) {
        return s == Sender::Member || s == Sender::MemberAdmin;
    }
    static constexpr bool NeedsAdmin(Sender s) {
        return s == Sender::Admin || s == Sender::MemberAdmin;
    }

    template <typename M>
    static std::optional<M> Decode(Packet id, BinaryReader& reader) {
        if constexpr (std::is_same_v<M, Msg::ForwardCall>) {
            // Relayed byte for byte: the header is all the server reads.
            return Msg::ReadForward(id, reader, false);
        } else {
            (void)id;
            return Msg::ReadMessage<M>(reader);
        }
    }

    // What the log says when someone who is not an administrator sends an administrator's
    // message; the player is then removed.
    static std::string Refusal(const Msg::RequestCreateAdmin&) {
        return "Tried to add an admin and failed";
    }
    static std::string Refusal(const Msg::RequestRemoveAdmin&) {
        return "Tried to remove an admin without authorization";
    }
    static std::string Refusal(const Msg::RequestUnban& m) {
        return "Tried to unban (" + m.keyword + ") without authorization";
    }
    static std::string Refusal(const Msg::RequestSetBanList&) {
        return "Tried to set the ban list without authorization";
    }
    static std::string Refusal(const Msg::RequestSetServerData&) {
        return "Tried to set the server data without authorization";
    }
    static std::string Refusal(const Msg::RequestReloadServerConfig&) {
        return "Tried to request reloaded server data without authorization";
    }
    static std::string Refusal(const Msg::RequestRenameServer&) {
        return "Tried to rename the server without authorization";
    }
    static std::string Refusal(const Msg::RequestDeleteChannel& m) {
        return fmt::format("Tried to call a delete a channel #{} while not authorized",
                           m.channelID);
    }

    template <Sender need, typename M, void (GameServer::*Handler)(const Inbound&, M&)>
    static void Handle(GameServer& server, const Inbound& in) {
        std::optional<M> message = Decode<M>(in.id, in.reader);
        if (!message) return server.DropMalformed(in.player, in.id);
        if constexpr (NeedsAdmin(need)) {
            if (!in.player->isAdmin) return server.Refuse(in.player, Refusal(*message));
        }
        (server.*Handler)(in, *message);
    }

    template <Sender need, typename M, void (GameServer::*Handler)(const Inbound&, M&)>
    static constexpr Entry Route(Packet id = M::id) {
        return {id, need, &Handle<need, M, Handler>};
    }
    // Taken and dropped without reading.
    static constexpr Entry Ignored(Packet id) {
        return {id, Sender::Identified, [](GameServer&, const Inbound&) {}};
    }

    static constexpr auto kIdentified = Sender::Identified;
    static constexpr auto kMember = Sender::Member;
    static constexpr auto kAdmin = Sender::Admin;
    static constexpr auto kMemberAdmin = Sender::MemberAdmin;
    using S = GameServer;

    // clang-format off
    static constexpr auto Table() {
        return std::to_array<Entry>({
        // The connection.
        Ignored(Packet::Empty),
        Route<kIdentified, Msg::Error, &S::OnError>(),
        Route<kIdentified, Msg::Disconnect, &S::OnDisconnect>(),
        Route<kIdentified, Msg::ServerLog, &S::OnServerLog>(),
        Route<kIdentified, Msg::RequestPing, &S::OnPing>(),
        Route<kIdentified, Msg::RequestSetUDP, &S::OnSetUDP>(),
        Route<kIdentified, Msg::RequestActivateUDP, &S::OnActivateUDP>(),
        Route<kIdentified, Msg::RequestSetName, &S::OnSetName>(),
        Route<kIdentified, Msg::RequestNoDelay, &S::OnNoDelay>(),
        Route<kIdentified, Msg::RequestSetTimeout, &S::OnSetTimeout>(),
        Ignored(Packet::RequestHTTPGet),
        // Player data, chat and calls outside channels.
        Route<kIdentified, Msg::RequestSetPlayerData, &S::OnSetPlayerData>(),
        Route<kIdentified, Msg::RequestSendChat, &S::OnSendChat>(),
        Route<kIdentified, Msg::ForwardCall, &S::OnDirectForward>(Packet::ForwardToPlayer),
        Route<kIdentified, Msg::ForwardCall, &S::OnDirectForward>(Packet::ForwardByName),
        Route<kIdentified, Msg::ForwardCall, &S::OnBroadcast>(Packet::Broadcast),
        Route<kIdentified, Msg::ForwardCall, &S::OnBroadcast>(Packet::BroadcastAdmin),
        // Channels.
        Route<kIdentified, Msg::RequestJoinChannel, &S::OnJoinChannel>(),
        Route<kIdentified, Msg::RequestChannelList, &S::OnChannelList>(),
        Route<kMember, Msg::RequestLeaveChannel, &S::OnLeaveChannel>(),
        Route<kMember, Msg::RequestCloseChannel, &S::OnCloseChannel>(),
        Route<kMember, Msg::RequestSetPlayerLimit, &S::OnSetPlayerLimit>(),
        Route<kMember, Msg::RequestLoadLevel, &S::OnLoadLevel>(),
        Route<kMember, Msg::RequestSetHost, &S::OnSetHost>(),
        Route<kMember, Msg::RequestSetChannelData, &S::OnSetChannelData>(),
        Route<kMember, Msg::RequestLockChannel, &S::OnLockChannel>(),
        Route<kMemberAdmin, Msg::RequestDeleteChannel, &S::OnDeleteChannel>(),
        // Calls and objects inside channels.
        Route<kMember, Msg::ForwardCall, &S::OnForward>(Packet::ForwardToAll),
        Route<kMember, Msg::ForwardCall, &S::OnForward>(Packet::ForwardToAllSaved),
        Route<kMember, Msg::ForwardCall, &S::OnForward>(Packet::ForwardToOthers),
        Route<kMember, Msg::ForwardCall, &S::OnForward>(Packet::ForwardToOthersSaved),
        Route<kMember, Msg::ForwardCall, &S::OnForward>(Packet::ForwardToHost),
        Route<kMember, Msg::RequestRemoveRFC, &S::OnRemoveRFC>(),
        Route<kMember, Msg::RequestCreateObject, &S::OnCreateObject>(),
        Route<kMember, Msg::RequestDestroyObject, &S::OnDestroyObject>(),
        Route<kMember, Msg::RequestTransferObject, &S::OnTransferObject>(),
        Route<kIdentified, Msg::RequestSetOwner, &S::OnSetOwner>(),
        Route<kIdentified, Msg::RequestExport, &S::OnExport>(),
        Route<kIdentified, Msg::RequestImport, &S::OnImport>(),
        // Administration.
        Route<kIdentified, Msg::RequestVerifyAdmin, &S::OnVerifyAdmin>(),
        Route<kAdmin, Msg::RequestCreateAdmin, &S::OnCreateAdmin>(),
        Route<kAdmin, Msg::RequestRemoveAdmin, &S::OnRemoveAdmin>(),
        Route<kIdentified, Msg::RequestSetAlias, &S::OnSetAlias>(),
        Route<kIdentified, Msg::RequestKick, &S::OnKick>(),
        Route<kIdentified, Msg::RequestBan, &S::OnBan>(),
        Route<kAdmin, Msg::RequestUnban, &S::OnUnban>(),
        Route<kAdmin, Msg::RequestSetBanList, &S::OnSetBanList>(),
        // Server data.
        Route<kAdmin, Msg::RequestSetServerData, &S::OnSetServerData>(),
        Route<kAdmin, Msg::RequestReloadServerConfig, &S::OnReloadServerConfig>(),
        Route<kIdentified, Msg::RequestValidate, &S::OnValidate>(),
        Route<kAdmin, Msg::RequestRenameServer, &S::OnRenameServer>(),
        // Files and player saves.
        Route<kIdentified, Msg::RequestGetFileList, &S::OnGetFileList>(),
        Route<kIdentified, Msg::RequestSaveFile, &S::OnSaveFile>(),
        Route<kIdentified, Msg::RequestLoadFile, &S::OnLoadFile>(),
        Route<kIdentified, Msg::RequestDeleteFile, &S::OnDeleteFile>(),
        Route<kIdentified, Msg::RequestSetPlayerSave, &S::OnSetPlayerSave>(),
        });
    }
    // clang-format on
};

namespace {
constexpr auto kRoutesByID = IndexRoutes(ServerRoutes::Table());
}  // namespace

void GameServer::Route(const Inbound& in) {
    const auto& route = kRoutesByID[static_cast<size_t>(in.id)];
    const bool member = !in.player->channels.empty();
    if (!route.dispatch || (ServerRoutes::NeedsMember(route.sender) && !member)) {
        // Outside every channel the application may use the identifier for itself.
        if (!member && onCustomPacket)
            onCustomPacket(*in.player, *in.frame, in.reader, static_cast<uint8_t>(in.id),
                           in.reliable);
        return;
    }
    route.dispatch(*this, in);
}

}  // namespace VlmNET
