// VlmEvents: the client's callback slots, each able to hold several listeners (Event). The
// GameClient raises them on the owner's thread from inside ProcessPackets, or from inside the
// request call that causes them. Players, channels, nodes and readers passed to a listener are
// valid only during the call; a reader stands at the part of the packet named by its slot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "net/client/client_channel.h"
#include "net/client/vlm_event.h"
#include "net/wire/binary_reader.h"
#include "net/wire/player.h"
#include "net/wire/tools.h"

namespace VlmNET {

class DataNode;

class VlmEvents {
  public:
    // Source endpoint of the answer, round-trip time in ms.
    using OnPing = Event<const std::optional<IPEndPoint>&, int32_t>;
    using OnError = Event<const std::string&>;
    // Success; the failure's message (empty on success).
    using OnConnect = Event<bool, const std::string&>;
    using OnDisconnect = Event<>;
    // Channel id, success, the refusal's message (empty on success).
    using OnJoinChannel = Event<int32_t, bool, const std::string&>;
    using OnLeaveChannel = Event<int32_t>;
    // Channel id, level name.
    using OnLoadLevel = Event<int32_t, const std::string&>;
    using OnPlayerJoin = Event<int32_t, Player&>;
    // Channel id, the player (null when the channel did not list him).
    using OnPlayerLeave = Event<int32_t, Player*>;
    // The player, the previous name.
    using OnRenamePlayer = Event<Player&, const std::string&>;
    using OnHostChanged = Event<ClientChannel&>;
    // Path, the node that now holds the value (null when the path was removed).
    using OnSetServerData = Event<const std::string&, DataNode*>;
    using OnSetChannelData = Event<ClientChannel&, const std::string&, DataNode*>;
    using OnSetPlayerData = Event<Player&, const std::string&, DataNode*>;
    // Channel id, creator's player id, object id, reader at the creation body.
    using OnCreate = Event<int32_t, int32_t, uint32_t, BinaryReader&>;
    // Channel id, object id.
    using OnDestroy = Event<int32_t, uint32_t>;
    // Old channel id, new channel id, old object id, new object id.
    using OnTransfer = Event<int32_t, int32_t, uint32_t, uint32_t>;
    // Channel id, object id, the new owner (null when the object has none).
    using OnChangeOwner = Event<int32_t, uint32_t, Player*>;
    using OnUpdateChannel = Event<ClientChannel&>;
    // The player who became administrator (null when unknown to this client).
    using OnSetAdmin = Event<Player*>;
    // Channel id, reader at the call's rfcID.
    using OnForwardedPacket = Event<int32_t, BinaryReader&>;
    // Sender (null when unknown), text, private.
    using OnChatPacket = Event<Player*, const std::string&, bool>;

    OnPing onPing;
    OnError onError;
    OnConnect onConnect;
    OnDisconnect onDisconnect;
    OnJoinChannel onJoinChannel;
    OnLeaveChannel onLeaveChannel;
    OnLoadLevel onLoadLevel;
    OnPlayerJoin onPlayerJoin;
    OnPlayerLeave onPlayerLeave;
    OnRenamePlayer onRenamePlayer;
    OnHostChanged onHostChanged;
    OnSetServerData onSetServerData;
    OnSetChannelData onSetChannelData;
    OnSetPlayerData onSetPlayerData;
    OnCreate onCreate;
    OnDestroy onDestroy;
    OnTransfer onTransfer;
    OnChangeOwner onChangeOwner;
    OnUpdateChannel onUpdateChannel;
    OnSetAdmin onSetAdmin;
    OnForwardedPacket onForwardedPacket;
    OnChatPacket onChat;

    virtual ~VlmEvents() = default;
};

}  // namespace VlmNET
