#include "net/wire/send_batch.h"

#include <cstring>

namespace VlmNET {

void SendBatch::Add(BufferRef buffer) {
    const int32_t offset = buffer->position(), length = buffer->size();
    segments_.push_back({std::move(buffer), offset, length});
}

void SendBatch::Consume(size_t count) {
    while (first_ < segments_.size() && count > 0) {
        Segment& s = segments_[first_];
        if (count < static_cast<size_t>(s.length)) {
            s.offset += static_cast<int32_t>(count);
            s.length -= static_cast<int32_t>(count);
            return;
        }
        count -= static_cast<size_t>(s.length);
        s.buffer.Reset();
        ++first_;
    }
    if (first_ == segments_.size()) {
        segments_.clear();
        first_ = 0;
    }
}

void SendBatch::Clear() {
    segments_.clear();
    first_ = 0;
}

const std::vector<asio::const_buffer>& SendBatch::buffers() {
    gather_.clear();
    for (size_t i = first_; i < segments_.size(); ++i) {
        const Segment& s = segments_[i];
        gather_.emplace_back(s.buffer->buffer() + s.offset, static_cast<size_t>(s.length));
    }
    return gather_;
}

size_t SendBatch::Gather(std::span<iovec> out, std::span<uint8_t> scratch) const {
    size_t count = 0, used = 0;
    for (size_t i = first_; i < segments_.size(); ++i) {
        const Segment& s = segments_[i];
        uint8_t* bytes = s.buffer->buffer() + s.offset;
        const auto length = static_cast<size_t>(s.length);
        // A lone piece is pointed at as it is; copying would only cost.
        const bool alone = i + 1 == segments_.size() && count == 0 && used == 0;
        if (!alone && s.length <= kCopyLimit && used + length <= scratch.size()) {
            uint8_t* to = scratch.data() + used;
            std::memcpy(to, bytes, length);
            used += length;
            // Adjacent copies grow one piece. Sizes 100, 200, 9000 and 50 give three: 300 copied
            // bytes, 9000 pointed at, 50 copied.
            if (count > 0 && static_cast<uint8_t*>(out[count - 1].iov_base) +
                                     out[count - 1].iov_len == to) {
                out[count - 1].iov_len += length;
                continue;
            }
            bytes = to;
        }
        if (count == out.size()) {
            // Copied bytes that found no piece are simply not sent this time.
            break;
        }
        out[count++] = {bytes, length};
    }
    return count;
}

}  // namespace VlmNET
