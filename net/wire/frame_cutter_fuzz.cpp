// Arbitrary byte streams in arbitrary chunkings through the frame cutter: every queued packet
// must be a whole frame read from its identifier, and nothing may be kept beyond one frame
// plus one chunk.
#include <cstddef>
#include <cstdint>

#include "net/wire/frame_cutter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace VlmNET;
    if (size < 1) return 0;
    // The first byte picks the HTTP policy and seeds the chunk lengths.
    const bool acceptHttp = data[0] & 1;
    uint32_t seed = data[0];
    FrameCutter cutter;
    PacketQueue queue;
    size_t at = 1;
    while (at < size) {
        seed = seed * 1103515245u + 12345u;
        const size_t chunk = std::min<size_t>(size - at, 1 + (seed >> 16) % 64);
        const auto result = cutter.Process({data + at, chunk}, queue, acceptHttp);
        at += chunk;
        while (BufferRef b = queue.TryPop()) {
            const int32_t length = b->PeekInt(b->position() - 4);
            if (b->isWriting() || b->size() < 1) __builtin_trap();
            if (b->PeekByte(b->position()) != static_cast<uint8_t>(Packet::RequestHTTPGet) &&
                length != b->size())
                __builtin_trap();
        }
        if (result == FrameCutter::Result::Malformed || result == FrameCutter::Result::HttpRefused)
            break;
        if (cutter.availablePacketSize() > kMaxPacketLength + 4 + 64) __builtin_trap();
    }
    return 0;
}
