// Little-endian writer of the wire primitives over a ByteStream: fixed-width numbers, IEEE
// floats, and strings as a 7-bit variable-length UTF-8 byte count followed by the bytes.
// The writer does not own the stream; the stream must outlive it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "net/wire/byte_stream.h"

namespace VlmNET {

struct SerializationExtensions;

class BinaryWriter {
  public:
    explicit BinaryWriter(ByteStream& stream) : stream_(&stream) {}

    ByteStream& stream() { return *stream_; }
    int32_t position() const { return stream_->position(); }

    void WriteBool(bool v) { stream_->WriteByte(v ? 1 : 0); }
    void WriteByte(uint8_t v) { stream_->WriteByte(v); }
    void WriteSByte(int8_t v) { stream_->WriteByte(static_cast<uint8_t>(v)); }
    void WriteInt16(int16_t v) { WriteLE(static_cast<uint16_t>(v)); }
    void WriteUInt16(uint16_t v) { WriteLE(v); }
    void WriteInt32(int32_t v) { WriteLE(static_cast<uint32_t>(v)); }
    void WriteUInt32(uint32_t v) { WriteLE(v); }
    void WriteInt64(int64_t v) { WriteLE(static_cast<uint64_t>(v)); }
    void WriteUInt64(uint64_t v) { WriteLE(v); }
    void WriteFloat(float v);
    void WriteDouble(double v);
    // Byte count as a 7-bit variable-length integer, then the UTF-8 bytes.
    void WriteString(std::string_view utf8);
    void Write7BitEncodedInt(uint32_t v);
    // The bytes as they are, without a count.
    void WriteBytes(std::span<const uint8_t> bytes) { stream_->Write(bytes); }

    // The application's own value kinds, for Serialization on this stream; none by default.
    // They must outlive the stream's use.
    const SerializationExtensions* extensions = nullptr;

  private:
    template <typename U>
    void WriteLE(U v) {
        uint8_t b[sizeof(U)];
        for (size_t i = 0; i < sizeof(U); ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
        stream_->Write(b);
    }

    ByteStream* stream_;
};

}  // namespace VlmNET
