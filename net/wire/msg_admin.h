// Catalogue: administration, chat and the server's file store.
#pragma once

#include <string>

#include "net/wire/message_fields.h"

namespace VlmNET::Msg {

#define VLM_TEXT_MESSAGE(Name, field)              \
    struct Name {                                  \
        static constexpr Packet id = Packet::Name; \
        std::string field;                         \
        VLM_FIELDS(field)                          \
    };
VLM_TEXT_MESSAGE(RequestVerifyAdmin, key)
VLM_TEXT_MESSAGE(RequestCreateAdmin, key)
VLM_TEXT_MESSAGE(RequestRemoveAdmin, key)
VLM_TEXT_MESSAGE(RequestSetAlias, alias)
VLM_TEXT_MESSAGE(RequestUnban, keyword)
// Entries separated by line feeds; empty clears the list.
VLM_TEXT_MESSAGE(RequestSetBanList, list)
VLM_TEXT_MESSAGE(RequestRenameServer, name)
VLM_TEXT_MESSAGE(RequestGetFileList, path)
VLM_TEXT_MESSAGE(RequestLoadFile, fileName)
VLM_TEXT_MESSAGE(RequestDeleteFile, fileName)
#undef VLM_TEXT_MESSAGE

// The channel −1 kicks from the whole server; a player id of 0 names the player instead.
struct RequestKick {
    static constexpr Packet id = Packet::RequestKick;
    static constexpr int32_t kServer = -1;
    int32_t channelID = kServer;
    int32_t playerID = 0;
    std::string playerName;  // only when playerID is 0
    void WriteTo(BinaryWriter& w) const;
    void ReadFrom(BinaryReader& r);
};

// A player id of 0 bans by keyword instead.
struct RequestBan {
    static constexpr Packet id = Packet::RequestBan;
    int32_t playerID = 0;
    std::string keyword;  // only when playerID is 0
    void WriteTo(BinaryWriter& w) const;
    void ReadFrom(BinaryReader& r);
};

struct RequestLogPlayers {
    static constexpr Packet id = Packet::RequestLogPlayers;
    VLM_FIELDS()
};

struct RequestReloadServerConfig {
    static constexpr Packet id = Packet::RequestReloadServerConfig;
    VLM_FIELDS()
};

struct ResponseVerifyAdmin {
    static constexpr Packet id = Packet::ResponseVerifyAdmin;
    int32_t playerID = 0;
    VLM_FIELDS(playerID)
};

// ---- Chat ----

struct RequestSendChat {
    static constexpr Packet id = Packet::RequestSendChat;
    int32_t targetID = 0;  // 0: everyone
    std::string text;
    VLM_FIELDS(targetID, text)
};

struct ResponseSendChat {
    static constexpr Packet id = Packet::ResponseSendChat;
    int32_t senderID = 0;
    std::string text;
    bool isPrivate = false;
    VLM_FIELDS(senderID, text, isPrivate)
};

// The lobby's chat relay names the sender too.
struct LobbyResponseSendChat {
    static constexpr Packet id = Packet::ResponseSendChat;
    int32_t senderID = 0;
    std::string senderName;
    std::string text;
    bool isPrivate = false;
    VLM_FIELDS(senderID, senderName, text, isPrivate)
};

// ---- Files ----

struct ResponseGetFileList {
    static constexpr Packet id = Packet::ResponseGetFileList;
    std::string path;
    Counted<int32_t, std::string> names;  // empty when the folder is not found
    VLM_FIELDS(path, names)
};

// Size 0 deletes the file.
struct RequestSaveFile {
    static constexpr Packet id = Packet::RequestSaveFile;
    std::string fileName;
    Blob data;
    VLM_FIELDS(fileName, data)
};

// Size 0 when the file is missing.
struct ResponseLoadFile {
    static constexpr Packet id = Packet::ResponseLoadFile;
    std::string fileName;
    Blob data;
    VLM_FIELDS(fileName, data)
};

}  // namespace VlmNET::Msg
