#include "net/wire/frame_cutter.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace VlmNET {

void FrameCutter::Reset() {
    buffer_.Reset();
    available_ = incoming_ = processed_ = 0;
}

FrameCutter::Result FrameCutter::Process(std::span<const uint8_t> bytes, PacketQueue& out,
                                         bool acceptHttp) {
    if (bytes.empty()) return Result::Ok;
    // Every frame of this piece joins the queue under one lock, and its owner is told once.
    struct Batch {
        PacketQueue& queue;
        std::unique_lock<std::mutex> lock{queue.mutex(), std::defer_lock};
        void Push(BufferRef buffer) {
            if (!lock.owns_lock()) lock.lock();
            queue.PushLocked(std::move(buffer));
        }
        ~Batch() {
            if (!lock.owns_lock()) return;
            lock.unlock();
            queue.Notify();
        }
    } queued{out};

    if (!buffer_) {
        // No frame is half assembled: whole frames are copied straight out of the read, and
        // only what follows the last of them is kept, so a burst of small frames needs no
        // receive buffer of its size.
        size_t offset = 0;
        while (bytes.size() - offset > 4) {
            const uint8_t* p = bytes.data() + offset;
            const auto length = static_cast<int32_t>(
                static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
            if (length < 1 || length > maxFrame_ || length == kHttpGet ||
                static_cast<size_t>(length) > bytes.size() - offset - 4)
                break;  // incomplete or not a frame: the general path below decides
            BufferRef copy = BufferRef::Create();
            copy->BeginWriting(false).WriteBytes(
                bytes.subspan(offset, static_cast<size_t>(length) + 4));
            copy->BeginReading(4);
            queued.Push(std::move(copy));
            offset += static_cast<size_t>(length) + 4;
        }
        bytes = bytes.subspan(offset);
        if (bytes.empty()) return Result::Ok;
    }
    if (!buffer_) {
        buffer_ = BufferRef::Create();
        buffer_->BeginWriting(false).WriteBytes(bytes);
        incoming_ = processed_ = 0;
    } else {
        BinaryWriter& w = buffer_->BeginWriting(true);
        ReserveForFrame(bytes.size());
        w.WriteBytes(bytes);
    }

    available_ = buffer_->size() - processed_;
    while (available_ > 4) {
        const uint8_t* frame = buffer_->buffer() + processed_;
        if (incoming_ == 0) {
            incoming_ = buffer_->PeekInt(processed_);
            if (incoming_ == kHttpGet) {
                if (!acceptHttp) {
                    Reset();
                    return Result::HttpRefused;
                }
                std::string text(reinterpret_cast<const char*>(frame), available_);
                for (char& c : text) {
                    if (static_cast<unsigned char>(c) > 0x7F) c = '?';
                }
                BufferRef request = std::move(buffer_);
                Reset();
                request->BeginPacket(Packet::RequestHTTPGet).WriteString(text);
                request->EndTcpPacketWithOffset(4);
                queued.Push(std::move(request));
                return Result::HttpRequest;
            }
            if (incoming_ < 1 || incoming_ > maxFrame_) {
                lastError_ = fmt::format("Malformed data packet: {}, {} / {}", processed_,
                                         available_, incoming_);
                Reset();
                return Result::Malformed;
            }
        }
        available_ -= 4;

        if (available_ == incoming_) {
            // The burst ends with this frame: hand out the receive buffer itself.
            buffer_->BeginReading(processed_ + 4);
            available_ = incoming_ = processed_ = 0;
            queued.Push(std::move(buffer_));
            break;
        }
        if (available_ < incoming_) break;

        BufferRef copy = BufferRef::Create();
        copy->BeginWriting(false).WriteBytes({frame, static_cast<size_t>(incoming_) + 4});
        copy->BeginReading(4);
        queued.Push(std::move(copy));
        available_ -= incoming_;
        processed_ += incoming_ + 4;
        incoming_ = 0;
    }
    if (buffer_ && processed_ > 0) Compact();
    return Result::Ok;
}

void FrameCutter::ReserveForFrame(size_t incoming) {
    if (incoming_ == 0) return;
    ByteStream& stream = buffer_->stream();
    const int64_t needed = static_cast<int64_t>(buffer_->size()) + static_cast<int64_t>(incoming);
    const int64_t frameEnd =
        static_cast<int64_t>(processed_) + 4 + incoming_ + static_cast<int64_t>(incoming);
    // Doubling would overshoot the frame being assembled: grow to its end (plus this read)
    // instead, so a large frame costs its own size and no more.
    if (needed > stream.capacity() && 2 * static_cast<int64_t>(stream.capacity()) > frameEnd)
        stream.ReserveExact(static_cast<int32_t>(std::max(needed, frameEnd)));
}

void FrameCutter::Compact() {
    const int32_t remaining = buffer_->size() - processed_;
    uint8_t* data = buffer_->buffer();
    std::memmove(data, data + processed_, static_cast<size_t>(remaining));
    buffer_->BeginWriting(remaining);
    processed_ = 0;
}

}  // namespace VlmNET
