// PacketQueue: a first-in first-out queue of packet buffers shared between the threads that
// fill it (socket completions, an in-process peer) and the one owner that drains it. An
// optional notifier runs after each push, outside the lock, so an owner can sleep until
// packets arrive.
#pragma once

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "net/wire/buffer.h"

namespace VlmNET {

// Up to kCapacity buffers taken from a queue at once, for one drain of a connection. Only the
// filled slots hold a reference, so a slice that stays empty costs nothing to make or drop: a
// server loop makes one for every connection it polls, most of them with nothing queued.
class PacketSlice {
  public:
    static constexpr size_t kCapacity = 32;

    PacketSlice() = default;
    PacketSlice(const PacketSlice&) = delete;
    PacketSlice& operator=(const PacketSlice&) = delete;
    ~PacketSlice() { Clear(); }

    size_t size() const { return count_; }
    bool full() const { return count_ == kCapacity; }
    BufferRef& operator[](size_t i) { return slots_[i].ref; }
    // Needs room (not full).
    void Add(BufferRef buffer) { std::construct_at(&slots_[count_++].ref, std::move(buffer)); }
    // Gives back every buffer still held.
    void Clear() {
        for (size_t i = 0; i < count_; ++i) std::destroy_at(&slots_[i].ref);
        count_ = 0;
    }

  private:
    union Slot {
        Slot() {}
        ~Slot() {}
        BufferRef ref;
    };
    std::array<Slot, kCapacity> slots_;
    size_t count_ = 0;
};

class PacketQueue {
  public:
    PacketQueue() = default;
    PacketQueue(const PacketQueue&) = delete;
    PacketQueue& operator=(const PacketQueue&) = delete;
    ~PacketQueue() { Clear(); }

    void Push(BufferRef buffer);
    // The oldest buffer, or null.
    BufferRef TryPop();
    // As TryPop, and tells how many stay queued.
    BufferRef TryPop(size_t& remaining);
    // Empties `out`, then moves up to `max` of the oldest buffers into it under one lock;
    // returns how many, and tells how many stay queued.
    size_t TryPopMany(PacketSlice& out, size_t max, size_t& remaining);
    // Gives back every queued buffer.
    void Clear();
    // Gives back every queued buffer, then queues `replacement` (may be null) in their place.
    void ReplaceAll(BufferRef replacement);
    size_t count() const;
    // Sum of the buffers' unread sizes.
    int32_t totalSize() const;

    // Called after every push; set it before the queue is shared between threads.
    void SetNotifier(std::function<void()> notifier) { notifier_ = std::move(notifier); }

    // For callers that push several buffers under one lock.
    std::mutex& mutex() const { return lock_; }
    void PushLocked(BufferRef buffer) { items_.push_back(std::move(buffer)); }
    void Notify() const {
        if (notifier_) notifier_();
    }

  private:
    mutable std::mutex lock_;
    std::deque<BufferRef> items_;
    std::function<void()> notifier_;
};

}  // namespace VlmNET
