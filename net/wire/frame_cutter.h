// FrameCutter: turns the bytes of a TCP stream, in whatever pieces they arrive, into one
// packet buffer per frame, each positioned to read at its identifier byte. Frames that arrive
// whole, with nothing half assembled before them, are copied straight into buffers of their
// own. Otherwise bytes are copied once into a receive buffer; the last complete frame of a
// burst is handed out in that buffer itself, earlier ones in copies of their own. A frame that
// is still incomplete stays behind
// (moved to the front of the receive buffer), and the buffer grows to the end of the frame it
// assembles rather than past it, so memory per stream stays bounded by the largest accepted
// frame plus one burst.
//
// Not thread-safe: one receive chain feeds it at a time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

#include "net/wire/buffer.h"
#include "net/wire/packet.h"
#include "net/wire/packet_queue.h"

namespace VlmNET {

class FrameCutter {
  public:
    enum class Result {
        Ok,
        // A length field above the limit or below 1; the stream cannot be resynchronised.
        Malformed,
        // The stream starts a frame with "GET " and plain HTTP is not accepted here.
        HttpRefused,
        // A plain HTTP request was queued as one RequestHTTPGet packet.
        HttpRequest,
    };
    // The four bytes "GET " read as a little-endian length field.
    static constexpr int32_t kHttpGet = 0x20544547;

    FrameCutter() = default;
    FrameCutter(const FrameCutter&) = delete;
    FrameCutter& operator=(const FrameCutter&) = delete;
    ~FrameCutter() { Reset(); }

    // Appends `bytes` and pushes every complete frame to `out`, in order. With `acceptHttp`, a
    // frame starting "GET " turns the unprocessed bytes into a RequestHTTPGet packet whose
    // payload is their ASCII text. After anything but Ok or HttpRequest the cutter is reset
    // and the stream must be dropped.
    Result Process(std::span<const uint8_t> bytes, PacketQueue& out, bool acceptHttp);
    // Gives back the receive buffer and forgets the partial frame.
    void Reset();

    // Frames longer than this (at most the frame limit) are Malformed; a peer that has not
    // identified itself yet is held to less than the limit.
    void maxFrameLength(int32_t length) { maxFrame_ = std::min(length, kMaxPacketLength); }
    int32_t maxFrameLength() const { return maxFrame_; }

    // The reason of the last Malformed result, for the log.
    const std::string& lastError() const { return lastError_; }
    // Unprocessed bytes in the receive buffer.
    int32_t availablePacketSize() const { return available_; }
    // Length of the frame being assembled; 0 until its length field has arrived.
    int32_t incomingPacketSize() const { return incoming_; }
    // Bytes held by the receive buffer's storage.
    int32_t bufferCapacity() const { return buffer_ ? buffer_->stream().capacity() : 0; }

  private:
    // Moves the bytes of an incomplete frame to the front of the receive buffer.
    void Compact();
    // Sizes the receive buffer for `incoming` more bytes of a frame whose length is known.
    void ReserveForFrame(size_t incoming);

    BufferRef buffer_;
    int32_t available_ = 0;
    int32_t incoming_ = 0;
    int32_t processed_ = 0;
    std::string lastError_;
    int32_t maxFrame_ = kMaxPacketLength;
};

}  // namespace VlmNET
