#include "net/wire/ring_queue.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace VlmNET {
namespace {

// Pushes and pops in uneven runs, so that the queue wraps and grows while wrapped, and checks
// it against a deque step by step.
TEST(RingQueueTest, KeepsFirstInFirstOutAcrossWrapAndGrowth) {
    RingQueue<int> ring;
    std::deque<int> model;
    int next = 0;
    const int runs[][2] = {{10, 7}, {12, 3}, {20, 25}, {40, 1}, {3, 30}, {70, 60}, {5, 49}};
    for (const auto& [pushes, pops] : runs) {
        for (int i = 0; i < pushes; ++i) {
            ring.push_back(next);
            model.push_back(next++);
        }
        ASSERT_EQ(ring.size(), model.size());
        for (size_t i = 0; i < model.size(); ++i) ASSERT_EQ(ring[i], model[i]) << "position " << i;
        for (int i = 0; i < pops && !model.empty(); ++i) {
            ASSERT_EQ(ring.front(), model.front());
            ring.pop_front();
            model.pop_front();
        }
    }
    EXPECT_EQ(ring.empty(), model.empty());
}

TEST(RingQueueTest, PoppingAndClearingLetGoOfWhatTheElementsHold) {
    auto held = std::make_shared<int>(1);
    RingQueue<std::shared_ptr<int>> ring;
    ring.push_back(held);
    ring.push_back(held);
    ring.push_back(held);
    EXPECT_EQ(held.use_count(), 4);
    ring.pop_front();
    EXPECT_EQ(held.use_count(), 3);
    RingQueue<std::shared_ptr<int>> other;
    other.swap(ring);
    EXPECT_TRUE(ring.empty());
    EXPECT_EQ(other.size(), 2u);
    other.clear();
    EXPECT_EQ(held.use_count(), 1);
}

}  // namespace
}  // namespace VlmNET
