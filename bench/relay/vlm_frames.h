// Game-protocol frames for the benchmark's own clients: building one as bytes, and cutting the
// whole frames off the front of what a stream or datagram brought.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "net/wire/buffer.h"
#include "net/wire/messages.h"

namespace VlmBench {

inline std::vector<uint8_t> FrameOf(VlmNET::Buffer& b) {
    return {b.data().begin(), b.data().end()};
}

template <typename M>
std::vector<uint8_t> Frame(const M& m) {
    VlmNET::BufferRef b = VlmNET::Msg::MakePacket(m);
    return FrameOf(*b);
}

// Hands every whole frame at the front of `bytes` to `onFrame`, starting at its identifier, and
// returns how many bytes they took; an incomplete or malformed rest is left.
template <typename F>
size_t CutFrames(std::span<const uint8_t> bytes, F&& onFrame) {
    size_t at = 0;
    while (bytes.size() - at >= 5) {
        int32_t length;
        std::memcpy(&length, bytes.data() + at, 4);
        if (length < 1 || bytes.size() - at - 4 < static_cast<size_t>(length)) break;
        onFrame(bytes.subspan(at + 4, static_cast<size_t>(length)));
        at += 4 + static_cast<size_t>(length);
    }
    return at;
}

}  // namespace VlmBench
