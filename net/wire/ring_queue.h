// RingQueue: a first-in, first-out queue over one array that only grows. std::deque allocates
// and frees a block every few elements as they pass through, so a queue that is filled and
// drained at a steady rate (a socket's datagrams) would allocate all the time; this one keeps
// its capacity and allocates nothing once it has held its busiest moment.
//
// Not thread-safe: its owner locks around it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace VlmNET {

template <typename T>
class RingQueue {
  public:
    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }
    T& front() { return items_[head_]; }
    // The i-th element from the front.
    T& operator[](size_t i) { return items_[(head_ + i) & (items_.size() - 1)]; }

    void push_back(T value) {
        if (size_ == items_.size()) Grow();
        items_[(head_ + size_) & (items_.size() - 1)] = std::move(value);
        ++size_;
    }
    // The element's slot is reset, so that what it holds (a buffer's use) is let go now.
    void pop_front() {
        items_[head_] = T();
        head_ = (head_ + 1) & (items_.size() - 1);
        --size_;
    }
    void clear() {
        while (!empty()) pop_front();
    }
    void swap(RingQueue& other) noexcept {
        items_.swap(other.items_);
        std::swap(head_, other.head_);
        std::swap(size_, other.size_);
    }

  private:
    // Capacities are powers of two, so positions wrap with a mask.
    void Grow() {
        std::vector<T> bigger(std::max<size_t>(16, items_.size() * 2));
        for (size_t i = 0; i < size_; ++i) bigger[i] = std::move((*this)[i]);
        items_.swap(bigger);
        head_ = 0;
    }

    std::vector<T> items_;
    size_t head_ = 0;
    size_t size_ = 0;
};

}  // namespace VlmNET
