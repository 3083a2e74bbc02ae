/*
 * Packs and unpacks byte arrays with liblzma, building the 13-byte header by hand around a raw
 * encoder and leaving its parsing to liblzma's stand-alone decoder. Both directions hand over the
 * whole input at once, then call the coder in a loop that enlarges the output vector until the
 * stream ends. Decompress consults DeclaredSize first, so an oversized claim is refused before a
 * decoder exists.
 */
#include "net/wire/lzma.h"

#include <lzma.h>

#include <algorithm>

namespace VlmNET {
namespace {

constexpr size_t kHeaderSize = 13;

// Ends a liblzma stream however the coding ended.
struct StreamGuard {
    lzma_stream* stream;
    // The guard only borrows the stream, so it must be declared after it to be destroyed first.
    ~StreamGuard() { lzma_end(stream); }
};

}  // namespace

std::optional<std::vector<uint8_t>> Lzma::Compress(std::span<const uint8_t> data) {
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, 6)) return std::nullopt;
    // A dictionary no larger than the data keeps the coder's memory small for small trees.
    uint32_t dict = LZMA_DICT_SIZE_MIN;
    while (dict < data.size() && dict < options.dict_size) dict <<= 1;
    // For 10000 bytes the loop goes 4096, 8192, 16384 and stops; the preset's own size ends the
    // doubling for large data.
    options.dict_size = dict;
    // The length travels in the header, so no end marker is written.
    options.ext_flags = 0;
    lzma_set_ext_size(options, data.size());
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options},
                                   {LZMA_VLI_UNKNOWN, nullptr}};

    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&stream, filters) != LZMA_OK) return std::nullopt;
    StreamGuard guard{&stream};

    std::vector<uint8_t> out(kHeaderSize + data.size() + data.size() / 2 + 256);
    // Packs three settings into one byte: with the preset's pb 2, lp 0 and lc 3 this is (2 * 5 +
    // 0) * 9 + 3 = 93.
    out[0] = static_cast<uint8_t>((options.pb * 5 + options.lp) * 9 + options.lc);
    for (int i = 0; i < 4; ++i) out[1 + i] = static_cast<uint8_t>(options.dict_size >> (8 * i));
    const uint64_t size = data.size();
    for (int i = 0; i < 8; ++i) out[5 + i] = static_cast<uint8_t>(size >> (8 * i));

    stream.next_in = data.data();
    stream.avail_in = data.size();
    size_t written = kHeaderSize;
    for (;;) {
        if (written == out.size()) out.resize(out.size() * 2);
        // Set again on every pass, because a resize may have moved the vector's storage.
        stream.next_out = out.data() + written;
        stream.avail_out = out.size() - written;
        const lzma_ret ret = lzma_code(&stream, LZMA_FINISH);
        written = out.size() - stream.avail_out;
        if (ret == LZMA_STREAM_END) break;
        if (ret != LZMA_OK) return std::nullopt;
    }
    out.resize(written);
    return out;
}

std::optional<uint64_t> Lzma::DeclaredSize(std::span<const uint8_t> input) {
    if (input.size() < kHeaderSize) return std::nullopt;
    uint64_t declared = 0;
    for (int i = 0; i < 8; ++i) declared |= static_cast<uint64_t>(input[5 + i]) << (8 * i);
    if (declared == UINT64_MAX) return std::nullopt;
    return declared;
}

std::optional<std::vector<uint8_t>> Lzma::Decompress(std::span<const uint8_t> input,
                                                     uint64_t maxSize) {
    if (input.size() < kHeaderSize) return std::nullopt;
    const std::optional<uint64_t> declared = DeclaredSize(input);
    if (declared && *declared > maxSize) return std::nullopt;
    // With an unknown length the caller's maximum is the only bound.
    const uint64_t limit = declared ? *declared : maxSize;

    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_alone_decoder(&stream, kDecoderMemoryLimit) != LZMA_OK) return std::nullopt;
    StreamGuard guard{&stream};

    // The header's length is a claim, not a promise: start small and grow with the output.
    std::vector<uint8_t> out(static_cast<size_t>(std::min<uint64_t>(limit, 64 * 1024)));
    stream.next_in = input.data();
    stream.avail_in = input.size();
    size_t produced = 0;
    for (;;) {
        if (produced == out.size()) {
            if (out.size() >= limit) {
                // Full: only the end of the stream may follow.
                uint8_t probe;
                stream.next_out = &probe;
                stream.avail_out = 1;
                const lzma_ret ret = lzma_code(&stream, LZMA_FINISH);
                // The untouched probe byte proves that the data ended exactly at the limit; one
                // more byte of output means it is too long.
                if (ret == LZMA_STREAM_END && stream.avail_out == 1) break;
                return std::nullopt;
            }
            // With a limit of 100000 the sizes are 65536, then 100000.
            out.resize(static_cast<size_t>(std::min<uint64_t>(limit, out.size() * 2 + 1)));
        }
        stream.next_out = out.data() + produced;
        stream.avail_out = out.size() - produced;
        const lzma_ret ret = lzma_code(&stream, LZMA_FINISH);
        produced = out.size() - stream.avail_out;
        if (ret == LZMA_STREAM_END) break;
        // Truncated input ends here too: once no progress is possible, liblzma soon returns
        // LZMA_BUF_ERROR instead of LZMA_OK. So does a dictionary over the memory limit, found
        // only when the header is decoded.
        if (ret != LZMA_OK) return std::nullopt;
    }
    out.resize(produced);
    return out;
}

}  // namespace VlmNET
