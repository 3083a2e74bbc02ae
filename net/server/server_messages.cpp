/*
 * Serialises each server message as a flat run of fields in a fixed order, which is the wire
 * format: a reader must consume the same fields in the same order and widths. The functions keep
 * no state and append to the caller's writer. Optional fields are announced by something written
 * earlier, such as a success flag or the low byte of a call identifier, so that the reader knows
 * whether to expect them.
 */
#include "net/server/server_messages.h"

#include "net/server/channel.h"
#include "net/server/tcp_player.h"
#include "net/wire/data_node.h"
#include "net/wire/player.h"
#include "net/wire/serialization.h"

namespace VlmNET::ServerMessages {

void ResponseID(BinaryWriter& w, int32_t playerID, int64_t time, int64_t startTime) {
    w.WriteInt32(kProtocolVersion);
    w.WriteInt32(playerID);
    w.WriteInt64(time);
    w.WriteInt64(startTime);
}

void ResponsePing(BinaryWriter& w, int64_t time, int32_t playerCount) {
    w.WriteInt64(time);
    w.WriteUInt16(static_cast<uint16_t>(playerCount));
}

void ResponseSetServerData(BinaryWriter& w, std::string_view path,
                           const std::shared_ptr<DataNode>& tree) {
    w.WriteString(path);
    // A null tree still writes a value, the empty one, so the reader finds a field after the path
    // in both cases.
    Serialization::WriteObject(w, tree ? Value(tree) : Value());
}

void PlayerID(BinaryWriter& w, int32_t playerID) { w.WriteInt32(playerID); }

void ResponseRenamePlayer(BinaryWriter& w, int32_t playerID, std::string_view name) {
    w.WriteInt32(playerID);
    w.WriteString(name);
}

void ResponseSendChat(BinaryWriter& w, int32_t senderID, std::string_view text, bool isPrivate) {
    w.WriteInt32(senderID);
    w.WriteString(text);
    w.WriteBool(isPrivate);
}

void ChannelOnly(BinaryWriter& w, int32_t channelID) { w.WriteInt32(channelID); }

void ResponseJoinChannel(BinaryWriter& w, int32_t channelID, bool success,
                         std::string_view message) {
    w.WriteInt32(channelID);
    w.WriteBool(success);
    // The message exists on the wire only after a false flag; a successful join ends at the flag,
    // and any message passed in is dropped.
    if (!success) w.WriteString(message);
}

void PlayerDetails(BinaryWriter& w, const TcpPlayer& player, bool details) {
    w.WriteInt32(player.id);
    w.WriteBool(details);
    if (!details) return;
    w.WriteString(player.name.empty() ? "Guest" : player.name);
    Serialization::Write(w, player.data.get());
}

void ResponseSetHost(BinaryWriter& w, int32_t channelID, int32_t hostID) {
    w.WriteInt32(channelID);
    w.WriteInt32(hostID);
}

void ResponseSetChannelData(BinaryWriter& w, int32_t channelID, std::string_view path,
                            const std::shared_ptr<DataNode>& tree) {
    w.WriteInt32(channelID);
    // Channel data is the server data payload behind a channel id, so a change to that layout
    // changes both messages.
    ResponseSetServerData(w, path, tree);
}

void ResponseLoadLevel(BinaryWriter& w, int32_t channelID, std::string_view level) {
    w.WriteInt32(channelID);
    w.WriteString(level);
}

void ResponseCreateObject(BinaryWriter& w, int32_t ownerID, int32_t channelID, uint32_t objectID,
                          std::span<const uint8_t> body) {
    w.WriteInt32(ownerID);
    w.WriteInt32(channelID);
    w.WriteUInt32(objectID);
    // The body carries no length of its own and runs to the end of the frame, so nothing may be
    // written after it.
    w.WriteBytes(body);
}

void ResponseDestroyObject(BinaryWriter& w, int32_t playerID, int32_t channelID,
                           std::span<const uint32_t> objectIDs) {
    w.WriteInt32(playerID);
    w.WriteInt32(channelID);
    // The count takes 16 bits, so callers must pass at most 65535 ids for it to match the ids that
    // follow.
    w.WriteUInt16(static_cast<uint16_t>(objectIDs.size()));
    for (uint32_t id : objectIDs) w.WriteUInt32(id);
}

void ResponsePlayerLeft(BinaryWriter& w, int32_t channelID, int32_t playerID) {
    w.WriteInt32(channelID);
    w.WriteInt32(playerID);
}

void ChannelDescriptor(BinaryWriter& w, const Channel& channel) {
    w.WriteInt32(channel.id);
    w.WriteUInt16(channel.playerLimit);
    // One bit per property: a persistent channel with a password, neither closed nor locked, gives
    // 1 | 8 = 9. The password itself is not sent, only whether there is one.
    const uint16_t flags = static_cast<uint16_t>(
        (channel.persistent ? 1 : 0) | (channel.closed ? 2 : 0) | (channel.locked ? 4 : 0) |
        (channel.password.empty() ? 0 : 8));
    w.WriteUInt16(flags);
}

void ResponseSetOwner(BinaryWriter& w, int32_t channelID, uint32_t objectID, int32_t ownerID) {
    w.WriteInt32(channelID);
    w.WriteUInt32(objectID);
    w.WriteInt32(ownerID);
}

void ResponseTransferObject(BinaryWriter& w, int32_t playerID, int32_t fromChannelID,
                            int32_t toChannelID, uint32_t oldObjectID, uint32_t newObjectID) {
    w.WriteInt32(playerID);
    w.WriteInt32(fromChannelID);
    w.WriteInt32(toChannelID);
    w.WriteUInt32(oldObjectID);
    w.WriteUInt32(newObjectID);
}

void ForwardedCall(BinaryWriter& w, int32_t channelID, uint32_t uid, const std::string* name,
                   std::span<const uint8_t> arguments) {
    w.WriteInt32(0);
    w.WriteInt32(channelID);
    w.WriteUInt32(uid);
    // A zero low byte means the call is identified by name: 0x500 is followed by a string, 0x503
    // is not. A null name still writes an empty string, because the reader expects the field.
    if ((uid & 0xFF) == 0) w.WriteString(name ? *name : std::string());
    w.WriteBytes(arguments);
}

void ForwardTargetNotFound(BinaryWriter& w, std::string_view name) { w.WriteString(name); }

}  // namespace VlmNET::ServerMessages
