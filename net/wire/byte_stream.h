// A growable in-memory byte stream with a position, a length and a capacity. Writing past the
// length extends it (a gap left by seeking forward is zero-filled); reading never goes past the
// length. Owned by its user; not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace VlmNET {

class ByteStream {
  public:
    ByteStream() = default;
    explicit ByteStream(std::span<const uint8_t> bytes) {
        Write(bytes);
        position_ = 0;
    }

    int32_t length() const { return length_; }
    int32_t position() const { return position_; }
    int32_t capacity() const { return static_cast<int32_t>(storage_.size()); }
    // Moves the position; a negative value is clamped to 0. Seeking past the end is allowed.
    void Seek(int32_t position) { position_ = position < 0 ? 0 : position; }
    void SetLength(int32_t length);

    // The storage; bytes 0..length() are valid.
    uint8_t* data() { return storage_.data(); }
    const uint8_t* data() const { return storage_.data(); }
    std::span<const uint8_t> bytes() const {
        return {storage_.data(), static_cast<size_t>(length_)};
    }
    std::vector<uint8_t> ToVector() const { return {storage_.begin(), storage_.begin() + length_}; }

    void Write(std::span<const uint8_t> bytes);
    void WriteByte(uint8_t b);
    // Copies up to `count` bytes at the position into `out` and advances; returns how many.
    int32_t Read(uint8_t* out, int32_t count);
    int32_t remaining() const { return position_ < length_ ? length_ - position_ : 0; }

    void Reserve(int32_t capacity);
    // Grows the storage to exactly `capacity` (never shrinks), for callers that know the final
    // size and must not overshoot it.
    void ReserveExact(int32_t capacity);

  private:
    // Makes room for writing `count` bytes at the position and zero-fills a gap behind the length.
    uint8_t* Prepare(int32_t count);

    std::vector<uint8_t> storage_;
    int32_t length_ = 0;
    int32_t position_ = 0;
};

}  // namespace VlmNET
