/*
 * Crosses two inboxes, so what one end pushes is what the other pops. Both ends share one open
 * flag, which gates sending but not receiving, so frames queued before a close can still be
 * drained.
 */
#include "net/objects/pipe_connection.h"

namespace VlmNET {

std::pair<std::shared_ptr<PipeEnd>, std::shared_ptr<PipeEnd>> PipeEnd::Pair() {
    auto a = std::make_shared<PipeEnd>(), b = std::make_shared<PipeEnd>();
    auto open = std::make_shared<std::atomic<bool>>(true);
    a->open_ = b->open_ = open;
    a->peerInbox_ = b->inbox_;
    b->peerInbox_ = a->inbox_;
    return {a, b};
}

bool PipeEnd::SendPacket(const BufferRef& buffer) {
    if (!*open_) return false;
    const uint8_t* bytes = buffer->buffer() + buffer->position();
    const int32_t total = buffer->size();
    // With total 11, a length of 3 moves `at` to 7; the 4 bytes left cannot hold a prefix and
    // data, so the loop ends.
    for (int32_t at = 0; total - at > 4;) {
        const int32_t length = buffer->PeekInt(buffer->position() + at);
        if (length < 1 || length > total - at - 4) break;
        BufferRef copy = BufferRef::Create();
        copy->BeginWriting(false).WriteBytes({bytes + at, static_cast<size_t>(length) + 4});
        copy->BeginReading(4);
        peerInbox_->Push(std::move(copy));
        at += 4 + length;
    }
    return true;
}

bool PipeEnd::ReceivePacket(BufferRef& buffer) {
    buffer = inbox_->TryPop();
    return bool(buffer);
}

}  // namespace VlmNET
