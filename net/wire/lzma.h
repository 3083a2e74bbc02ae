// Lzma: the classic stand-alone LZMA layout (5 property bytes, int64 little-endian uncompressed
// length, compressed data) over liblzma. Any thread may call; nothing is shared.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace VlmNET {

class Lzma {
public:
    // The stand-alone stream of `data`, with its length in the header; nothing on failure.
    static std::optional<std::vector<uint8_t>> Compress(std::span<const uint8_t> data);
    // The data of a stand-alone stream, with a known or unknown (all 0xFF) length. Refuses
    // (nothing) streams that are damaged, truncated, need a dictionary beyond the decoder's
    // memory limit, or unpack to more than `maxSize` bytes, whatever their header claims.
    static std::optional<std::vector<uint8_t>> Decompress(std::span<const uint8_t> stream,
                                                          uint64_t maxSize);

    // The unpacked length a stream's header declares; none when unknown or no header.
    static std::optional<uint64_t> DeclaredSize(std::span<const uint8_t> stream);

    // Memory the decoder may use for its dictionary and state.
    static constexpr uint64_t kDecoderMemoryLimit = 96u << 20;
};

}  // namespace VlmNET
