// Buffer: the pooled, use-counted byte container in which packets are written, queued, sent,
// received and read. A frame is an int32 little-endian length (identifier plus payload), the
// identifier byte, then the payload; several frames may follow each other in one buffer.
//
// Ownership: every holder of a buffer holds one use of it, as a BufferRef, and the last use
// given back clears the buffer and returns it to a pool of at most 250. APIs say in the type
// what happens to a use: a BufferRef by value (or returned) passes one; a `const BufferRef&`
// lends the caller's, and the callee copies it to keep the buffer (a send queued behind the
// socket); a `Buffer&` is only read or written for the call. A buffer is written by one thread
// at a time, but its use count may change on any thread, so one frame can sit in many send
// queues at once. The raw counting below (Create, MarkAsUsed, Recycle) is BufferRef's
// machinery; a type uses it directly only in its private implementation, where a comment says
// why.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "net/wire/binary_reader.h"
#include "net/wire/binary_writer.h"
#include "net/wire/byte_stream.h"
#include "net/wire/packet.h"

namespace VlmNET {

class BufferRef;

class Buffer {
  public:
    static constexpr int32_t kMaxPooled = 250;
    // Streams that grew beyond this are not kept by pooled buffers.
    static constexpr int32_t kMaxPooledCapacity = 1024;

    // A buffer with use count 1, from the pool when it has one.
    static Buffer* Create();
    // Gives back every use in the collection under one pool lock and empties it.
    static void Recycle(std::deque<BufferRef>& buffers);
    static void Recycle(std::vector<BufferRef>& buffers);
    // Frees every pooled buffer.
    static void ReleaseUnusedMemory();
    static int32_t poolSize();
    static int32_t recycleQueue();

    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    // Adds one use; returns the new count.
    int32_t MarkAsUsed() { return useCount_.fetch_add(1, std::memory_order_relaxed) + 1; }
    // Gives one use back. False while others still hold the buffer; true when this was the
    // last use (the buffer is then cleared and pooled, or freed when the pool is full) and the
    // caller must not touch it again. `threadSafe` false is for callers holding the pool lock.
    bool Recycle(bool threadSafe = true);
    int32_t useCount() const { return useCount_.load(std::memory_order_relaxed); }

    bool isWriting() const { return writing_; }
    // Writing: bytes written so far. Reading: unread bytes.
    int32_t size() const {
        if (writing_) return stream_.position();
        const int32_t unread = dataSize_ - stream_.position();
        return unread > 0 ? unread : 0;
    }
    int32_t position() const { return stream_.position(); }
    void position(int32_t value) { stream_.Seek(value); }
    // The storage, valid from 0 to the data size.
    uint8_t* buffer() { return stream_.data(); }
    const uint8_t* buffer() const { return stream_.data(); }
    ByteStream& stream() { return stream_; }
    // Bytes recorded when writing last ended.
    int32_t dataSize() const { return dataSize_; }
    std::span<const uint8_t> data() const {
        return {stream_.data(), static_cast<size_t>(dataSize_)};
    }

    void Clear();

    BinaryWriter& BeginWriting(bool append);
    BinaryWriter& BeginWriting(int32_t startOffset);
    int32_t EndWriting();
    BinaryReader& BeginReading();
    BinaryReader& BeginReading(int32_t startOffset);
    BinaryReader& reader() { return reader_; }
    BinaryWriter& writer() { return writer_; }

    uint8_t PeekByte(int32_t offset) const;
    int32_t PeekInt(int32_t offset) const;
    uint32_t PeekUInt(int32_t offset) const { return static_cast<uint32_t>(PeekInt(offset)); }
    std::optional<std::vector<uint8_t>> PeekBytes(int32_t offset, int32_t length) const;

    // Copies the unread bytes into `target`, which ends up reading from offset 0.
    int32_t CopyTo(Buffer& target);

    // Starts a frame: a zero length placeholder, then the identifier. Returns the payload writer.
    BinaryWriter& BeginPacket(Packet id) { return BeginPacket(static_cast<uint8_t>(id)); }
    BinaryWriter& BeginPacket(uint8_t id);
    // Starts a frame at `startOffset`, behind frames already in the buffer.
    BinaryWriter& BeginPacket(Packet id, int32_t startOffset);
    // Patches the length of a frame begun at 0 and switches to reading at 0.
    int32_t EndPacket() { return EndFrame(0, 0); }
    // Patches the length of a frame begun at `startOffset`; reading starts at 0.
    int32_t EndTcpPacketStartingAt(int32_t startOffset) { return EndFrame(startOffset, 0); }
    // As EndPacket, but reading starts at `readOffset` (4: at the identifier).
    int32_t EndTcpPacketWithOffset(int32_t readOffset) { return EndFrame(0, readOffset); }

  private:
    Buffer() : writer_(stream_), reader_(stream_) {}
    ~Buffer() = default;
    friend struct BufferPool;

    void LeaveWriting();
    int32_t EndFrame(int32_t startOffset, int32_t readOffset);

    ByteStream stream_;
    BinaryWriter writer_;
    BinaryReader reader_;
    std::atomic<int32_t> useCount_{0};
    int32_t dataSize_ = 0;
    bool writing_ = true;
};

// Holds one use of a buffer and gives it back when destroyed; copies take a use of their own,
// moves pass it on without touching the count.
class BufferRef {
  public:
    BufferRef() = default;
    // Takes over a use the caller already holds.
    static BufferRef Adopt(Buffer* buffer) { return BufferRef(buffer); }
    static BufferRef Create() { return BufferRef(Buffer::Create()); }

    BufferRef(const BufferRef& other) : buffer_(other.buffer_) {
        if (buffer_) buffer_->MarkAsUsed();
    }
    BufferRef(BufferRef&& other) noexcept : buffer_(other.buffer_) { other.buffer_ = nullptr; }
    BufferRef& operator=(BufferRef&& other) noexcept {
        // Safe for self-assignment: the old value is read after the new one is taken.
        Buffer* old = std::exchange(buffer_, std::exchange(other.buffer_, nullptr));
        if (old) old->Recycle();
        return *this;
    }
    BufferRef& operator=(const BufferRef& other) { return *this = BufferRef(other); }
    ~BufferRef() { Reset(); }

    void Reset() {
        if (buffer_) buffer_->Recycle();
        buffer_ = nullptr;
    }
    // Gives up the use without recycling; the caller now owns it.
    Buffer* Release() {
        Buffer* b = buffer_;
        buffer_ = nullptr;
        return b;
    }
    Buffer* get() const { return buffer_; }
    Buffer* operator->() const { return buffer_; }
    Buffer& operator*() const { return *buffer_; }
    explicit operator bool() const { return buffer_ != nullptr; }

  private:
    explicit BufferRef(Buffer* buffer) : buffer_(buffer) {}
    Buffer* buffer_ = nullptr;
};

}  // namespace VlmNET
