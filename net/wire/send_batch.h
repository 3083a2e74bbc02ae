// SendBatch: the buffers of one asynchronous socket send, written with one gathering system
// call. It holds each buffer until its bytes are out; a partial send consumes the bytes
// written and leaves the rest for the next call. Owned by the send in flight; one thread at a
// time.
#pragma once

#include <sys/uio.h>

#include <asio/buffer.hpp>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "net/wire/buffer.h"

namespace VlmNET {

class SendBatch {
  public:
    // Buffers gathered into one send at most.
    static constexpr size_t kMaxBuffers = 1024;
    // Buffers up to this size are copied together for a write rather than pointed at.
    static constexpr int32_t kCopyLimit = 4096;

    SendBatch() = default;
    SendBatch(const SendBatch&) = delete;
    SendBatch& operator=(const SendBatch&) = delete;
    ~SendBatch() { Clear(); }

    bool full() const { return segments_.size() >= kMaxBuffers; }
    bool empty() const { return segments_.empty(); }
    // Its bytes from the read position go out.
    void Add(BufferRef buffer);
    // Drops the `count` bytes that were written, giving back the buffers sent whole.
    void Consume(size_t count);
    // Gives back every buffer.
    void Clear();
    // The unsent bytes, for the socket call; valid until the batch changes.
    const std::vector<asio::const_buffer>& buffers();
    // Lays the unsent bytes out for one gathering write: runs of small buffers are copied
    // one after another into `scratch` (the kernel pays per piece far more than per byte),
    // larger ones are pointed at. Returns the pieces written to `out`; they may cover only
    // the first part of the batch.
    size_t Gather(std::span<iovec> out, std::span<uint8_t> scratch) const;

  private:
    struct Segment {
        BufferRef buffer;
        int32_t offset;
        int32_t length;
    };
    std::vector<Segment> segments_;
    size_t first_ = 0;  // segments before it are sent
    std::vector<asio::const_buffer> gather_;
};

}  // namespace VlmNET
