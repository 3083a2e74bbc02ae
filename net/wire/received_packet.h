// Opening a received frame: its message identifier, with the reader left at the message's fields.
#pragma once

#include <optional>

#include "net/wire/buffer.h"
#include "net/wire/packet.h"

namespace VlmNET {

// The identifier of the message in `buffer` (a frame as a transport hands it over, length
// first), with `buffer.reader()` at the fields after it and its failure flag cleared; none for
// an empty frame.
inline std::optional<Packet> OpenReceived(Buffer& buffer) {
    if (buffer.size() == 0) return std::nullopt;
    if (buffer.isWriting()) buffer.BeginReading(4);
    BinaryReader& reader = buffer.reader();
    reader.ClearFailure();
    return static_cast<Packet>(reader.ReadByte());
}

}  // namespace VlmNET
