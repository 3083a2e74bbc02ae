// FrameBatch: writes several frames one after another into one buffer, so that a sequence of
// messages leaves in a single send and in exactly the order written.
#pragma once

#include "net/wire/buffer.h"

namespace VlmNET {

class FrameBatch {
  public:
    // Starts the batch at the beginning of `buffer`, dropping what it held.
    explicit FrameBatch(Buffer& buffer) : buffer_(buffer) { buffer_.BeginWriting(false); }

    // Begins the next frame behind the previous ones; returns its payload writer.
    BinaryWriter& Begin(Packet id) {
        start_ = end_;
        return buffer_.BeginPacket(id, start_);
    }
    // Ends the frame begun last; the buffer then reads every frame from offset 0.
    void End() { end_ = buffer_.EndTcpPacketStartingAt(start_); }

    Buffer& buffer() { return buffer_; }
    // Bytes of all ended frames.
    int32_t size() const { return end_; }

  private:
    Buffer& buffer_;
    int32_t start_ = 0;
    int32_t end_ = 0;
};

}  // namespace VlmNET
