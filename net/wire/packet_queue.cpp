/*
 * Keeps packet buffers in a deque that one mutex guards, so the remaining count a pop reports
 * belongs to the same moment as the pop. Push and ReplaceAll wake the owner through Notify after
 * releasing that mutex.
 */
#include "net/wire/packet_queue.h"

#include <algorithm>

namespace VlmNET {

void PacketQueue::Push(Buffer* buffer) {
    {
        std::lock_guard guard(lock_);
        items_.push_back(buffer);
    }
    // The mutex is not recursive, so a notifier that pops from this queue could not run inside the
    // guard's scope.
    Notify();
}

Buffer* PacketQueue::TryPop() {
    size_t remaining;
    return TryPop(remaining);
}

Buffer* PacketQueue::TryPop(size_t& remaining) {
    std::lock_guard guard(lock_);
    Buffer* b = nullptr;
    if (!items_.empty()) {
        b = items_.front();
        items_.pop_front();
    }
    remaining = items_.size();
    return b;
}

size_t PacketQueue::TryPopMany(std::span<Buffer*> out, size_t& remaining) {
    std::lock_guard guard(lock_);
    // With 5 queued and room for 3, n is 3 and remaining becomes 2.
    const size_t n = std::min(out.size(), items_.size());
    std::copy_n(items_.begin(), n, out.begin());
    items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(n));
    remaining = items_.size();
    return n;
}

void PacketQueue::Clear() {
    ReplaceAll(nullptr);
}

void PacketQueue::ReplaceAll(Buffer* replacement) {
    {
        std::lock_guard guard(lock_);
        Buffer::Recycle(items_);
        if (replacement) items_.push_back(replacement);
    }
    if (replacement) Notify();
}

size_t PacketQueue::count() const {
    std::lock_guard guard(lock_);
    return items_.size();
}

int32_t PacketQueue::totalSize() const {
    std::lock_guard guard(lock_);
    int32_t total = 0;
    for (const Buffer* b : items_) total += b->size();
    return total;
}

}  // namespace VlmNET
