/*
 * Implements the stream over a vector whose size is the capacity, with the length kept apart from
 * it. Writes reserve their room first, which may move the storage, then fill it; reads copy only
 * what lies before the length.
 */
#include "net/wire/byte_stream.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace VlmNET {

// With 256 bytes of storage, a need of 300 grows it to 512 and a need of 2,000 to exactly 2,000.
void ByteStream::Reserve(int32_t capacity) {
    if (capacity > this->capacity()) {
        // Geometric growth keeps appends amortised O(1); 256 bytes covers most packets at once.
        size_t grown = std::max<size_t>(storage_.size() * 2, 256);
        storage_.resize(std::max<size_t>(grown, static_cast<size_t>(capacity)));
    }
}

void ByteStream::ReserveExact(int32_t capacity) {
    if (capacity > this->capacity()) storage_.resize(static_cast<size_t>(capacity));
}

void ByteStream::SetLength(int32_t length) {
    if (length < 0) length = 0;
    Reserve(length);
    // Storage behind the length can still hold bytes from before a shortening, so they are cleared
    // before they become valid.
    if (length > length_) std::memset(storage_.data() + length_, 0, length - length_);
    length_ = length;
    if (position_ > length_) position_ = length_;
}

uint8_t* ByteStream::Prepare(int32_t count) {
    const int64_t end = static_cast<int64_t>(position_) + count;
    if (end > INT32_MAX) throw std::length_error("ByteStream exceeds 2 GiB");
    Reserve(static_cast<int32_t>(end));
    // With length 3 and position 10, bytes 3 to 9 are zeroed.
    if (position_ > length_) std::memset(storage_.data() + length_, 0, position_ - length_);
    uint8_t* at = storage_.data() + position_;
    position_ = static_cast<int32_t>(end);
    length_ = std::max(length_, position_);
    return at;
}

void ByteStream::Write(std::span<const uint8_t> bytes) {
    // An empty write after seeking past the end leaves the length alone.
    if (bytes.empty()) return;
    uint8_t* at = Prepare(static_cast<int32_t>(bytes.size()));
    std::memcpy(at, bytes.data(), bytes.size());
}

void ByteStream::WriteByte(uint8_t b) {
    *Prepare(1) = b;
}

int32_t ByteStream::Read(uint8_t* out, int32_t count) {
    const int32_t n = std::min(std::max(count, 0), remaining());
    if (n > 0) std::memcpy(out, storage_.data() + position_, n);
    position_ += n;
    return n;
}

}  // namespace VlmNET
