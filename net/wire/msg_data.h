// Catalogue: messages that carry data trees or tagged values — player, channel and server
// data, the player details of the join sequence, the channel list, saves and validation.
#pragma once

#include <string>

#include "net/wire/message_fields.h"

namespace VlmNET::Msg {

// A player as the join sequence describes it; name and data only with sendDetails (left out
// for players the receiver already knows).
struct PlayerDetails {
    int32_t playerID = 0;
    bool sendDetails = false;
    std::string name;
    Tree data;
};
void Put(BinaryWriter& w, const PlayerDetails& v);
void Get(BinaryReader& r, PlayerDetails& v);

struct ResponseJoiningChannel {
    static constexpr Packet id = Packet::ResponseJoiningChannel;
    int32_t channelID = 0;
    Counted<int16_t, PlayerDetails> players;
    VLM_FIELDS(channelID, players)
};

struct ResponsePlayerJoined {
    static constexpr Packet id = Packet::ResponsePlayerJoined;
    int32_t channelID = 0;
    PlayerDetails player;
    VLM_FIELDS(channelID, player)
};

struct RequestSetChannelData {
    static constexpr Packet id = Packet::RequestSetChannelData;
    int32_t channelID = 0;
    std::string path;
    Value value;
    VLM_FIELDS(channelID, path, value)
};

// In the join sequence the path is "" and the value is the whole channel tree.
struct ResponseSetChannelData {
    static constexpr Packet id = Packet::ResponseSetChannelData;
    int32_t channelID = 0;
    std::string path;
    Value value;
    VLM_FIELDS(channelID, path, value)
};

struct ChannelListEntry {
    int32_t channelID = 0;
    uint16_t playerCount = 0;
    uint16_t playerLimit = 0;
    bool hasPassword = false;
    bool persistent = false;
    std::string levelName;
    Tree data;
    VLM_FIELDS(channelID, playerCount, playerLimit, hasPassword, persistent, levelName, data)
};

struct ResponseChannelList {
    static constexpr Packet id = Packet::ResponseChannelList;
    Counted<int32_t, ChannelListEntry> channels;
    VLM_FIELDS(channels)
};

struct RequestSetPlayerData {
    static constexpr Packet id = Packet::RequestSetPlayerData;
    int32_t playerID = 0;
    std::string path;
    Value value;
    VLM_FIELDS(playerID, path, value)
};

// Path "" with a data tree replaces the whole player tree.
struct ResponseSetPlayerData {
    static constexpr Packet id = Packet::ResponseSetPlayerData;
    int32_t playerID = 0;
    std::string path;
    Value value;
    VLM_FIELDS(playerID, path, value)
};

struct RequestSetServerData {
    static constexpr Packet id = Packet::RequestSetServerData;
    std::string path;
    Value value;
    VLM_FIELDS(path, value)
};

// A value of none removes the path; path "" carries the whole server tree.
struct ResponseSetServerData {
    static constexpr Packet id = Packet::ResponseSetServerData;
    std::string path;
    Value value;
    VLM_FIELDS(path, value)
};

struct RequestSetPlayerSave {
    static constexpr Packet id = Packet::RequestSetPlayerSave;
    std::string fileName;
    uint8_t saveType = 0;  // a DataNode::SaveType
    Compact hash;
    VLM_FIELDS(fileName, saveType, hash)
};

struct RequestValidate {
    static constexpr Packet id = Packet::RequestValidate;
    std::string name;
    Value value;
    VLM_FIELDS(name, value)
};

}  // namespace VlmNET::Msg
