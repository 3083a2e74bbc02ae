/*
 * Passes buffers through one deque under one mutex; the methods that notify release it first, so a
 * notifier may pop from the queue without locking the same non-recursive mutex twice.
 */
#include "net/wire/packet_queue.h"

#include <algorithm>

namespace VlmNET {

void PacketQueue::Push(BufferRef buffer) {
    {
        std::lock_guard guard(lock_);
        items_.push_back(std::move(buffer));
    }
    Notify();
}

BufferRef PacketQueue::TryPop() {
    size_t remaining;
    return TryPop(remaining);
}

BufferRef PacketQueue::TryPop(size_t& remaining) {
    std::lock_guard guard(lock_);
    BufferRef b;
    if (!items_.empty()) {
        b = std::move(items_.front());
        items_.pop_front();
    }
    // Counted under the same lock as the pop, so no push slips in between.
    remaining = items_.size();
    return b;
}

size_t PacketQueue::TryPopMany(PacketSlice& out, size_t max, size_t& remaining) {
    out.Clear();
    std::lock_guard guard(lock_);
    // With `max` 50 and 40 queued, n is 32 and 8 stay, so Add never meets a full slice.
    const size_t n = std::min({max, PacketSlice::kCapacity, items_.size()});
    for (size_t i = 0; i < n; ++i) out.Add(std::move(items_[i]));
    items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(n));
    remaining = items_.size();
    return n;
}

void PacketQueue::Clear() {
    ReplaceAll({});
}

void PacketQueue::ReplaceAll(BufferRef replacement) {
    // Read before the move below, after which `replacement` no longer tells whether a buffer was
    // given.
    const bool notify = bool(replacement);
    {
        std::lock_guard guard(lock_);
        Buffer::Recycle(items_);
        if (replacement) items_.push_back(std::move(replacement));
    }
    if (notify) Notify();
}

size_t PacketQueue::count() const {
    std::lock_guard guard(lock_);
    return items_.size();
}

int32_t PacketQueue::totalSize() const {
    std::lock_guard guard(lock_);
    int32_t total = 0;
    for (const BufferRef& b : items_) total += b->size();
    return total;
}

}  // namespace VlmNET
