// Catalogue: channel messages (joining, leaving, hosts, levels, limits, locks, the channel
// descriptor). Messages that carry data trees or tagged values are in msg_data.h.
#pragma once

#include <string>

#include "net/wire/message_fields.h"

namespace VlmNET::Msg {

// Channel ids with a meaning of their own in RequestJoinChannel.
inline constexpr int32_t kNewChannel = -1;
inline constexpr int32_t kAnyOpenChannel = -2;

struct RequestJoinChannel {
    static constexpr Packet id = Packet::RequestJoinChannel;
    int32_t channelID = 0;
    std::string password;
    std::string levelName;
    bool persistent = false;
    uint16_t playerLimit = 0;
    // The order in this list is the order on the wire, so moving a field changes the protocol even
    // if the declarations stay put.
    VLM_FIELDS(channelID, password, levelName, persistent, playerLimit)
};

// The end of a join, or its refusal with a reason.
struct ResponseJoinChannel {
    static constexpr Packet id = Packet::ResponseJoinChannel;
    int32_t channelID = 0;
    bool success = false;
    std::string message;  // only when success is false
    // Written by hand because the message depends on success: a reason set on a successful join is
    // not sent. Both functions must test the flag alike, or the reader would look for a string
    // that is not there.
    void WriteTo(BinaryWriter& w) const;
    void ReadFrom(BinaryReader& r);
};

// Name is both the struct and the Packet enumerator, so a message added this way needs an
// enumerator spelled the same.
#define VLM_CHANNEL_MESSAGE(Name)                  \
    struct Name {                                  \
        static constexpr Packet id = Packet::Name; \
        int32_t channelID = 0;                     \
        VLM_FIELDS(channelID)                      \
    };
VLM_CHANNEL_MESSAGE(RequestLeaveChannel)
VLM_CHANNEL_MESSAGE(ResponseLeaveChannel)
VLM_CHANNEL_MESSAGE(RequestCloseChannel)
#undef VLM_CHANNEL_MESSAGE

struct ResponsePlayerLeft {
    static constexpr Packet id = Packet::ResponsePlayerLeft;
    int32_t channelID = 0;
    int32_t playerID = 0;
    // Two int32 make eight bytes; a payload of five is refused.
    VLM_FIELDS(channelID, playerID)
};

struct RequestSetPlayerLimit {
    static constexpr Packet id = Packet::RequestSetPlayerLimit;
    int32_t channelID = 0;
    // Takes two bytes on the wire, so the limit cannot exceed 65535.
    uint16_t playerLimit = 0;
    VLM_FIELDS(channelID, playerLimit)
};

struct RequestLoadLevel {
    static constexpr Packet id = Packet::RequestLoadLevel;
    int32_t channelID = 0;
    std::string levelName;
    VLM_FIELDS(channelID, levelName)
};

struct ResponseLoadLevel {
    static constexpr Packet id = Packet::ResponseLoadLevel;
    int32_t channelID = 0;
    std::string levelName;
    VLM_FIELDS(channelID, levelName)
};

struct RequestSetHost {
    static constexpr Packet id = Packet::RequestSetHost;
    int32_t channelID = 0;
    int32_t playerID = 0;
    VLM_FIELDS(channelID, playerID)
};

struct ResponseSetHost {
    static constexpr Packet id = Packet::ResponseSetHost;
    int32_t channelID = 0;
    int32_t hostID = 0;
    VLM_FIELDS(channelID, hostID)
};

struct RequestDeleteChannel {
    static constexpr Packet id = Packet::RequestDeleteChannel;
    int32_t channelID = 0;
    bool disconnectPlayers = false;
    VLM_FIELDS(channelID, disconnectPlayers)
};

struct RequestLockChannel {
    static constexpr Packet id = Packet::RequestLockChannel;
    int32_t channelID = 0;
    bool locked = false;
    VLM_FIELDS(channelID, locked)
};

// A channel's properties as the players of the channel see them.
struct ChannelDescriptor {
    // Each property has a bit of its own. The bits travel as they are in flags, so both ends must
    // agree on their positions.
    static constexpr uint16_t kPersistent = 1 << 0;
    static constexpr uint16_t kClosed = 1 << 1;
    static constexpr uint16_t kLocked = 1 << 2;
    static constexpr uint16_t kHasPassword = 1 << 3;

    int32_t channelID = 0;
    uint16_t playerLimit = 0;
    uint16_t flags = 0;

    // Persistent and locked without the others give 1 | 4 = 5; all four give 0x0F. The operands
    // are promoted to int, hence the cast back to 16 bits.
    static uint16_t MakeFlags(bool persistent, bool closed, bool locked, bool hasPassword) {
        return static_cast<uint16_t>((persistent ? kPersistent : 0) | (closed ? kClosed : 0) |
                                     (locked ? kLocked : 0) | (hasPassword ? kHasPassword : 0));
    }
    // The masked bit converts to bool: with flags 5, locked() sees 5 & 4 = 4 and returns true.
    bool persistent() const { return flags & kPersistent; }
    bool closed() const { return flags & kClosed; }
    bool locked() const { return flags & kLocked; }
    bool hasPassword() const { return flags & kHasPassword; }
    // The flags go out as one number, so bits without an accessor here are carried along too.
    // Channel 1 with limit 8 and all flags set is 1, 0, 0, 0, 8, 0, 0x0F, 0.
    VLM_FIELDS(channelID, playerLimit, flags)
};

struct RequestChannelList {
    static constexpr Packet id = Packet::RequestChannelList;
    // No fields: the identifier is the whole message.
    VLM_FIELDS()
};

struct ResponseUpdateChannel {
    static constexpr Packet id = Packet::ResponseUpdateChannel;
    // Sent as one field, so a change to the layout of ChannelDescriptor changes this message as
    // well.
    ChannelDescriptor channel;
    VLM_FIELDS(channel)
};

}  // namespace VlmNET::Msg
