#include "net/wire/send_batch.h"

namespace VlmNET {

void SendBatch::Add(Buffer* buffer) {
    segments_.push_back({buffer, buffer->position(), buffer->size()});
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
        s.buffer->Recycle();
        ++first_;
    }
    if (first_ == segments_.size()) {
        segments_.clear();
        first_ = 0;
    }
}

void SendBatch::Clear() {
    for (size_t i = first_; i < segments_.size(); ++i) segments_[i].buffer->Recycle();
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

}  // namespace VlmNET
