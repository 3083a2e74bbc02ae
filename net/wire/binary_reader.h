// Little-endian reader of the wire primitives over a ByteStream. It never reads past the
// stream's length: a read that would is cut short, yields zero (or an empty string), and
// marks the reader as failed so the caller can discard the rest of the packet. The reader does
// not own the stream; the stream must outlive it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "net/wire/byte_stream.h"

namespace VlmNET {

struct SerializationExtensions;

class BinaryReader {
  public:
    explicit BinaryReader(ByteStream& stream) : stream_(&stream) {}

    ByteStream& stream() { return *stream_; }
    int32_t position() const { return stream_->position(); }
    int32_t remaining() const { return stream_->remaining(); }
    // True once a read ran out of data (or met malformed data); stays set until ClearFailure.
    bool failed() const { return failed_; }
    void MarkFailed() { failed_ = true; }
    void ClearFailure() { failed_ = false; }

    bool ReadBool() { return ReadByte() != 0; }
    uint8_t ReadByte();
    int8_t ReadSByte() { return static_cast<int8_t>(ReadByte()); }
    int16_t ReadInt16() { return static_cast<int16_t>(ReadLE<uint16_t>()); }
    uint16_t ReadUInt16() { return ReadLE<uint16_t>(); }
    int32_t ReadInt32() { return static_cast<int32_t>(ReadLE<uint32_t>()); }
    uint32_t ReadUInt32() { return ReadLE<uint32_t>(); }
    int64_t ReadInt64() { return static_cast<int64_t>(ReadLE<uint64_t>()); }
    uint64_t ReadUInt64() { return ReadLE<uint64_t>(); }
    float ReadFloat();
    double ReadDouble();
    // A string written by BinaryWriter::WriteString. A count beyond the data fails the reader.
    std::string ReadString();
    // Fails (and returns 0) on a count longer than five bytes.
    uint32_t Read7BitEncodedInt();
    // Exactly `count` bytes, or fewer (and failed) when the data ends first.
    std::vector<uint8_t> ReadBytes(int32_t count);
    // Reads into `out`; false (and failed) when fewer than `count` bytes remain.
    bool ReadInto(uint8_t* out, int32_t count);

    // The application's own value kinds, for Serialization on this stream; none by default.
    // They must outlive the stream's use.
    const SerializationExtensions* extensions = nullptr;

  private:
    template <typename U>
    U ReadLE() {
        uint8_t b[sizeof(U)];
        if (stream_->remaining() >= static_cast<int32_t>(sizeof(U))) {
            // Fast path: straight from the storage, no bounds handling needed.
            const int32_t at = stream_->position();
            std::memcpy(b, stream_->data() + at, sizeof(U));
            stream_->Seek(at + static_cast<int32_t>(sizeof(U)));
        } else if (!ReadInto(b, sizeof(U))) {
            return 0;
        }
        U v = 0;
        for (size_t i = 0; i < sizeof(U); ++i) v |= static_cast<U>(b[i]) << (8 * i);
        return v;
    }

    ByteStream* stream_;
    bool failed_ = false;
};

}  // namespace VlmNET
