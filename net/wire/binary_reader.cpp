/*
 * Decodes primitives from a ByteStream, which holds the position. Reads that lack data or meet a
 * bad count set failed_, so a caller can make several reads and test once at the end.
 */
#include "net/wire/binary_reader.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace VlmNET {

bool BinaryReader::ReadInto(uint8_t* out, int32_t count) {
    if (count < 0 || stream_->remaining() < count) {
        // Going to the end keeps later reads from decoding the middle of a value.
        stream_->Seek(stream_->length());
        if (count > 0) std::memset(out, 0, count);
        failed_ = true;
        return false;
    }
    stream_->Read(out, count);
    return true;
}

uint8_t BinaryReader::ReadByte() {
    uint8_t b = 0;
    ReadInto(&b, 1);
    return b;
}

float BinaryReader::ReadFloat() {
    return std::bit_cast<float>(ReadLE<uint32_t>());
}

double BinaryReader::ReadDouble() {
    return std::bit_cast<double>(ReadLE<uint64_t>());
}

uint32_t BinaryReader::Read7BitEncodedInt() {
    uint32_t v = 0;
    // Seven bits per byte, lowest first: AC 02 gives 0x2C + (2 << 7) = 300. A fifth byte with its
    // top bit set fails the read.
    for (int shift = 0; shift < 35; shift += 7) {
        const uint8_t b = ReadByte();
        if (failed_) return 0;
        v |= static_cast<uint32_t>(b & 0x7F) << shift;
        if ((b & 0x80) == 0) return v;
    }
    failed_ = true;
    return 0;
}

std::string BinaryReader::ReadString() {
    const uint32_t count = Read7BitEncodedInt();
    if (failed_ || count == 0) return {};
    // Checked before the string is allocated, so a huge count in a short packet costs no memory.
    if (count > static_cast<uint32_t>(stream_->remaining())) {
        stream_->Seek(stream_->length());
        failed_ = true;
        return {};
    }
    std::string s(count, '\0');
    stream_->Read(reinterpret_cast<uint8_t*>(s.data()), static_cast<int32_t>(count));
    return s;
}

std::vector<uint8_t> BinaryReader::ReadBytes(int32_t count) {
    if (count <= 0) return {};
    const int32_t n = std::min(count, stream_->remaining());
    std::vector<uint8_t> out(n);
    stream_->Read(out.data(), n);
    if (n < count) failed_ = true;
    return out;
}

}  // namespace VlmNET
