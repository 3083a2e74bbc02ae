/*
 * Encodes floats by their bit patterns and strings behind a variable-length count, then hands the
 * bytes to the stream.
 */
#include "net/wire/binary_writer.h"

#include <bit>

namespace VlmNET {

void BinaryWriter::WriteFloat(float v) {
    WriteLE(std::bit_cast<uint32_t>(v));
}

void BinaryWriter::WriteDouble(double v) {
    WriteLE(std::bit_cast<uint64_t>(v));
}

void BinaryWriter::Write7BitEncodedInt(uint32_t v) {
    uint8_t b[5];
    size_t n = 0;
    // 300 becomes AC 02: low seven bits first, the top bit set while more follow. 32 bits need at
    // most five bytes.
    while (v >= 0x80) {
        b[n++] = static_cast<uint8_t>(v | 0x80);
        v >>= 7;
    }
    b[n++] = static_cast<uint8_t>(v);
    stream_->Write({b, n});
}

void BinaryWriter::WriteString(std::string_view utf8) {
    Write7BitEncodedInt(static_cast<uint32_t>(utf8.size()));
    stream_->Write({reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size()});
}

}  // namespace VlmNET
