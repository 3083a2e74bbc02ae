// Payloads the game server writes, one function per message, each writing the fields that
// follow the identifier byte. Frames are begun and ended by the caller (BeginSend/EndSend or a
// FrameBatch), so several messages can share one buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "net/wire/binary_writer.h"

namespace VlmNET {

class Channel;
class DataNode;
class TcpPlayer;

namespace ServerMessages {

void ResponseID(BinaryWriter& w, int32_t playerID, int64_t time, int64_t startTime);
void ResponsePing(BinaryWriter& w, int64_t time, int32_t playerCount);
// The tree travels as a tagged value; none removes the path.
void ResponseSetServerData(BinaryWriter& w, std::string_view path,
                           const std::shared_ptr<DataNode>& tree);
void PlayerID(BinaryWriter& w, int32_t playerID);  // ResponseVerifyAdmin
void ResponseRenamePlayer(BinaryWriter& w, int32_t playerID, std::string_view name);
void ResponseSendChat(BinaryWriter& w, int32_t senderID, std::string_view text, bool isPrivate);
void ChannelOnly(BinaryWriter& w, int32_t channelID);  // ResponseLeaveChannel
void ResponseJoinChannel(BinaryWriter& w, int32_t channelID, bool success,
                         std::string_view message = {});
// A player's id and, when `details`, his name ("Guest" when empty) and data tree.
void PlayerDetails(BinaryWriter& w, const TcpPlayer& player, bool details);
void ResponseSetHost(BinaryWriter& w, int32_t channelID, int32_t hostID);
void ResponseSetChannelData(BinaryWriter& w, int32_t channelID, std::string_view path,
                            const std::shared_ptr<DataNode>& tree);
void ResponseLoadLevel(BinaryWriter& w, int32_t channelID, std::string_view level);
void ResponseCreateObject(BinaryWriter& w, int32_t ownerID, int32_t channelID, uint32_t objectID,
                          std::span<const uint8_t> body);
void ResponseDestroyObject(BinaryWriter& w, int32_t playerID, int32_t channelID,
                           std::span<const uint32_t> objectIDs);
void ResponsePlayerLeft(BinaryWriter& w, int32_t channelID, int32_t playerID);
void ChannelDescriptor(BinaryWriter& w, const Channel& channel);  // ResponseUpdateChannel
void ResponseSetOwner(BinaryWriter& w, int32_t channelID, uint32_t objectID, int32_t ownerID);
void ResponseTransferObject(BinaryWriter& w, int32_t playerID, int32_t fromChannelID,
                            int32_t toChannelID, uint32_t oldObjectID, uint32_t newObjectID);
// A remembered call replayed as ForwardToOthers from sender 0.
void ForwardedCall(BinaryWriter& w, int32_t channelID, uint32_t uid, const std::string* name,
                   std::span<const uint8_t> arguments);
void ForwardTargetNotFound(BinaryWriter& w, std::string_view name);

}  // namespace ServerMessages
}  // namespace VlmNET
