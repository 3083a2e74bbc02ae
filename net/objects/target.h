// Who runs a remote function call, and how an object id and a function id share one number.
#pragma once

#include <cstdint>
#include <utility>

namespace VlmNET {

enum class Target : uint8_t {
    All = 0,          // every player in the channel, the sender included
    AllSaved = 1,     // as All, and kept by the server for later joiners
    Others = 2,       // everyone but the sender
    OthersSaved = 3,  // as Others, and kept for later joiners
    Host = 4,         // only the host of the object's channel
    Broadcast = 5,    // every player on the server, in any channel
    Admin = 6,        // every player with admin rights
};

// Object ids travel in the upper 24 bits, so 16777215 is the largest.
constexpr uint32_t kMaxObjectID = 0xFFFFFF;
constexpr uint32_t kLastStaticID = 32767;

constexpr uint32_t GetUID(uint32_t objectID, uint32_t functionID) { return objectID << 8 | (functionID & 0xFF); }
// (object id, function id) of a combined id.
constexpr std::pair<uint32_t, uint8_t> DecodeUID(uint32_t combined) {
    return {combined >> 8, static_cast<uint8_t>(combined & 0xFF)};
}

}  // namespace VlmNET
