// PacketQueue: a first-in first-out queue of packet buffers shared between the threads that
// fill it (socket completions, an in-process peer) and the one owner that drains it. Every
// buffer in the queue holds one use, which moves to whoever takes it out. An optional notifier
// runs after each push, outside the lock, so an owner can sleep until packets arrive.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <span>

#include "net/wire/buffer.h"

namespace VlmNET {

class PacketQueue {
  public:
    PacketQueue() = default;
    PacketQueue(const PacketQueue&) = delete;
    PacketQueue& operator=(const PacketQueue&) = delete;
    ~PacketQueue() { Clear(); }

    // Takes over the caller's use of `buffer`.
    void Push(Buffer* buffer);
    // The oldest buffer (the caller now owns its use), or null.
    Buffer* TryPop();
    // As TryPop, and tells how many stay queued.
    Buffer* TryPop(size_t& remaining);
    // Moves up to out.size() of the oldest buffers into `out` under one lock; returns how many,
    // and tells how many stay queued.
    size_t TryPopMany(std::span<Buffer*> out, size_t& remaining);
    // Gives back every queued buffer.
    void Clear();
    // Gives back every queued buffer, then queues `replacement` (may be null) in their place.
    void ReplaceAll(Buffer* replacement);
    size_t count() const;
    // Sum of the buffers' unread sizes.
    int32_t totalSize() const;

    // Called after every push; set it before the queue is shared between threads.
    void SetNotifier(std::function<void()> notifier) { notifier_ = std::move(notifier); }

    // For callers that push several buffers under one lock.
    std::mutex& mutex() const { return lock_; }
    void PushLocked(Buffer* buffer) { items_.push_back(buffer); }
    void Notify() const {
        if (notifier_) notifier_();
    }

  private:
    mutable std::mutex lock_;
    std::deque<Buffer*> items_;
    std::function<void()> notifier_;
};

}  // namespace VlmNET
