// The message catalogue: for every packet identifier, a struct with the payload that follows
// the identifier byte. Write one with Msg::WritePacket(buffer, message) or Msg::MakePacket;
// read one with Msg::ReadMessage<T>(reader) after reading the identifier. A payload that is
// short or malformed reads as nothing.
#pragma once

#include "net/wire/msg_admin.h"
#include "net/wire/msg_channels.h"
#include "net/wire/msg_connection.h"
#include "net/wire/msg_data.h"
#include "net/wire/msg_forward.h"
#include "net/wire/msg_lobby.h"
#include "net/wire/msg_objects.h"

namespace VlmNET::Msg {

template <typename... M>
struct MessageList {
    // Calls `f.template operator()<M>()` for each message type, in order.
    template <typename F>
    static void ForEach(F&& f) {
        (f.template operator()<M>(), ...);
    }
};

// Every message of the catalogue with a fixed identifier (the forwarded calls share one
// layout over several identifiers: ReadForward).
using Catalogue = MessageList<
    Empty, Error, Disconnect, ServerLog, RequestID, ResponseID, RequestPing, ResponsePing,
    RequestSetUDP, ResponseSetUDP, RequestActivateUDP, RequestSetName, ResponseRenamePlayer,
    RequestNoDelay, RequestSetTimeout, ResponseConnected, RequestHTTPGet,
    // channels
    RequestJoinChannel, ResponseJoinChannel, RequestLeaveChannel, ResponseLeaveChannel,
    ResponsePlayerLeft, RequestCloseChannel, RequestSetPlayerLimit, RequestLoadLevel,
    ResponseLoadLevel, RequestSetHost, ResponseSetHost, RequestChannelList, RequestDeleteChannel,
    RequestLockChannel, ResponseUpdateChannel, ResponseJoiningChannel, ResponsePlayerJoined,
    RequestSetChannelData, ResponseSetChannelData, ResponseChannelList,
    // player and server data
    RequestSetPlayerData, ResponseSetPlayerData, RequestSetServerData, ResponseSetServerData,
    RequestSetPlayerSave, RequestValidate,
    // objects
    RequestRemoveRFC, RequestCreateObject, ResponseCreateObject, RequestTransferObject,
    ResponseTransferObject, RequestDestroyObject, ResponseDestroyObject, ForwardTargetNotFound,
    RequestSetOwner, ResponseSetOwner, RequestExport, ResponseExport, RequestImport, ResponseImport,
    // administration, chat, files
    RequestVerifyAdmin, RequestCreateAdmin, RequestRemoveAdmin, RequestKick, RequestBan,
    RequestSetAlias, RequestUnban, RequestLogPlayers, RequestSetBanList, RequestReloadServerConfig,
    ResponseVerifyAdmin, RequestRenameServer, RequestSendChat, ResponseSendChat,
    LobbyResponseSendChat, RequestGetFileList, ResponseGetFileList, RequestSaveFile,
    RequestLoadFile, ResponseLoadFile, RequestDeleteFile,
    // lobby
    RequestAddServer, RequestRemoveServer, RequestServerList, ResponseServerList>;

}  // namespace VlmNET::Msg
