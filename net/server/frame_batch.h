// FrameBatch: writes several frames one after another into one buffer, so that a sequence of
// messages leaves in a single send and in exactly the order written.
#pragma once

#include "net/wire/buffer.h"
#include "net/wire/message_fields.h"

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

    // Appends the frame of a catalogue message.
    template <typename M>
    void Add(const M& message) {
        Msg::WriteMessage(Begin(Msg::PacketOf(message)), message);
        End();
    }

    Buffer& buffer() { return buffer_; }
    // Bytes of all ended frames.
    int32_t size() const { return end_; }

  private:
    Buffer& buffer_;
    int32_t start_ = 0;
    int32_t end_ = 0;
};

// True when the buffer holds exactly one frame from offset 0 whose length field matches its
// bytes. Relaying resends a frame verbatim, so one with a false length (the transport does not
// check those of datagrams) must not be passed on.
inline bool IsWholeFrame(const Buffer& buffer) {
    return buffer.dataSize() >= 5 && buffer.PeekInt(0) == buffer.dataSize() - 4;
}

}  // namespace VlmNET
