// HandlerSlot: room for the state of one asynchronous operation at a time, kept by the object
// that starts it. A connection has at most one read and one write in flight, so giving each its
// own slot lets every read and write start without a heap allocation; asio's per-thread cache
// holds only a couple of operations and cannot serve hundreds of sockets with one read pending
// each. An operation that does not fit, or one that starts while the slot is taken, falls back
// to the heap.
#pragma once

#include <atomic>
#include <cstddef>
#include <new>

namespace VlmNET {

class HandlerSlot {
  public:
    HandlerSlot() = default;
    HandlerSlot(const HandlerSlot&) = delete;
    HandlerSlot& operator=(const HandlerSlot&) = delete;

    void* Allocate(size_t size) {
        if (size <= sizeof(storage_) && !taken_.exchange(true, std::memory_order_acquire))
            return storage_;
        return ::operator new(size);
    }
    void Deallocate(void* p) {
        if (p == storage_) {
            taken_.store(false, std::memory_order_release);
        } else {
            ::operator delete(p);
        }
    }

  private:
    alignas(std::max_align_t) unsigned char storage_[320];
    std::atomic<bool> taken_{false};
};

// The allocator that asio uses for an operation's state when it is bound to a handler with
// asio::bind_allocator. Without a slot it is the heap's.
template <typename T>
class HandlerSlotAllocator {
  public:
    using value_type = T;
    explicit HandlerSlotAllocator(HandlerSlot* slot) noexcept : slot_(slot) {}
    template <typename U>
    HandlerSlotAllocator(const HandlerSlotAllocator<U>& other) noexcept : slot_(other.slot()) {}

    T* allocate(size_t n) {
        const size_t size = sizeof(T) * n;
        return static_cast<T*>(slot_ ? slot_->Allocate(size) : ::operator new(size));
    }
    void deallocate(T* p, size_t) noexcept {
        if (slot_) {
            slot_->Deallocate(p);
        } else {
            ::operator delete(p);
        }
    }
    HandlerSlot* slot() const noexcept { return slot_; }

    template <typename U>
    bool operator==(const HandlerSlotAllocator<U>& other) const noexcept {
        return slot_ == other.slot();
    }

  private:
    HandlerSlot* slot_;
};

}  // namespace VlmNET
