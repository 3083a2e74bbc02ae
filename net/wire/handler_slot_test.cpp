#include "net/wire/handler_slot.h"

#include <gtest/gtest.h>

namespace VlmNET {
namespace {

TEST(HandlerSlotTest, ServesOneOperationAtATimeAndLeavesTheRestToTheHeap) {
    HandlerSlot slot;
    HandlerSlotAllocator<char> allocator(&slot);
    char* first = allocator.allocate(64);
    // While the slot is taken, and for what does not fit, the heap serves.
    char* second = allocator.allocate(64);
    char* large = allocator.allocate(4096);
    EXPECT_NE(second, first);
    EXPECT_NE(large, first);
    allocator.deallocate(second, 64);
    allocator.deallocate(large, 4096);
    // Giving the slot back makes its room available to the next operation.
    allocator.deallocate(first, 64);
    char* again = allocator.allocate(64);
    EXPECT_EQ(again, first);
    allocator.deallocate(again, 64);

    // Rebound for asio's operation types, the allocator keeps the slot.
    HandlerSlotAllocator<long> rebound(allocator);
    EXPECT_TRUE(rebound == allocator);
    EXPECT_FALSE(rebound == HandlerSlotAllocator<long>(nullptr));
    long* value = rebound.allocate(1);
    EXPECT_EQ(static_cast<void*>(value), static_cast<void*>(first));
    rebound.deallocate(value, 1);

    HandlerSlotAllocator<char> heap(nullptr);
    char* fromHeap = heap.allocate(16);
    ASSERT_NE(fromHeap, nullptr);
    heap.deallocate(fromHeap, 16);
}

}  // namespace
}  // namespace VlmNET
