// Catalogue: general and connection messages. Each struct is the payload that follows the
// identifier byte; write it with Msg::WritePacket / MakePacket and read it with
// Msg::ReadMessage<T>(reader) once the identifier has been read.
#pragma once

#include <optional>
#include <string>

#include "net/wire/message_fields.h"
#include "net/wire/player.h"

namespace VlmNET::Msg {

struct Empty {
    static constexpr Packet id = Packet::Empty;
    VLM_FIELDS()
};

struct Error {
    static constexpr Packet id = Packet::Error;
    std::string text;
    VLM_FIELDS(text)
};

struct Disconnect {
    static constexpr Packet id = Packet::Disconnect;
    VLM_FIELDS()
};

struct ServerLog {
    static constexpr Packet id = Packet::ServerLog;
    std::string text;
    VLM_FIELDS(text)
};

// The first packet of the handshake: protocol version, the player's name ("Guest" when empty)
// and data tree.
struct RequestID {
    static constexpr Packet id = Packet::RequestID;
    int32_t version = kProtocolVersion;
    std::string name = "Guest";
    Tree data;
    VLM_FIELDS(version, name, data)
};

// The server's answer to RequestID. A refused handshake carries the version 0 alone; a
// lobby's answer ends after the server time.
struct ResponseID {
    static constexpr Packet id = Packet::ResponseID;
    int32_t version = 0;
    int32_t playerID = 0;
    int64_t serverTime = 0;
    std::optional<int64_t> serverStartTime;

    static ResponseID Refused() { return {}; }
    void WriteTo(BinaryWriter& w) const;
    void ReadFrom(BinaryReader& r);
};

struct RequestPing {
    static constexpr Packet id = Packet::RequestPing;
    VLM_FIELDS()
};

struct ResponsePing {
    static constexpr Packet id = Packet::ResponsePing;
    int64_t serverTime = 0;
    uint16_t playerCount = 0;
    VLM_FIELDS(serverTime, playerCount)
};

struct RequestSetUDP {
    static constexpr Packet id = Packet::RequestSetUDP;
    uint16_t port = 0;  // 0: no UDP
    VLM_FIELDS(port)
};

struct ResponseSetUDP {
    static constexpr Packet id = Packet::ResponseSetUDP;
    uint16_t port = 0;  // 0: the server has no UDP
    VLM_FIELDS(port)
};

// By UDP it carries the player id; by TCP nothing.
struct RequestActivateUDP {
    static constexpr Packet id = Packet::RequestActivateUDP;
    std::optional<int32_t> playerID;
    void WriteTo(BinaryWriter& w) const;
    void ReadFrom(BinaryReader& r);
};

struct RequestSetName {
    static constexpr Packet id = Packet::RequestSetName;
    std::string name;
    VLM_FIELDS(name)
};

struct ResponseRenamePlayer {
    static constexpr Packet id = Packet::ResponseRenamePlayer;
    int32_t playerID = 0;
    std::string name;
    VLM_FIELDS(playerID, name)
};

struct RequestNoDelay {
    static constexpr Packet id = Packet::RequestNoDelay;
    bool enabled = false;
    VLM_FIELDS(enabled)
};

struct RequestSetTimeout {
    static constexpr Packet id = Packet::RequestSetTimeout;
    int32_t seconds = 0;  // 0: never
    VLM_FIELDS(seconds)
};

struct ResponseConnected {
    static constexpr Packet id = Packet::ResponseConnected;
    VLM_FIELDS()
};

// Made by the connection itself from a plain HTTP request on the game port: the request text.
struct RequestHTTPGet {
    static constexpr Packet id = Packet::RequestHTTPGet;
    std::string request;
    VLM_FIELDS(request)
};

}  // namespace VlmNET::Msg
