/*
 * Drives Event through its adding, removing, replacing and raising of listeners, and checks that
 * copied VlmEvents slots start without any. Listeners append letters to a captured string or
 * vector, so its final content shows which of them ran and in what order.
 */
#include "net/client/vlm_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace VlmNET {
namespace {

TEST(EventTest, EmptySlotIsSkippedAndListenersRunInOrder) {
    Event<int> e;
    e(1);  // nothing to call
    std::vector<std::string> calls;
    e.Add([&](int v) { calls.push_back("a" + std::to_string(v)); });
    e += [&](int v) { calls.push_back("b" + std::to_string(v)); };
    e(7);
    EXPECT_EQ(calls, (std::vector<std::string>{"a7", "b7"}));
}

TEST(EventTest, TokensRemoveExactlyTheirListener) {
    Event<> e;
    Event<> other;
    std::string calls;
    const EventToken a = e.Add([&] { calls += 'a'; });
    const EventToken b = e.Add([&] { calls += 'b'; });
    const EventToken c = e.Add([&] { calls += 'c'; });
    const EventToken foreign = other.Add([] {});
    EXPECT_FALSE(e.Remove(foreign));  // a token of another slot matches nothing here
    EXPECT_TRUE(e.Remove(b));
    EXPECT_FALSE(e.Remove(b));
    e();
    EXPECT_EQ(calls, "ac");
    EXPECT_TRUE(e -= a);
    EXPECT_TRUE(e.Remove(c));
    EXPECT_TRUE(e.empty());
    // nullptr becomes an empty function, so nothing is stored and the returned token tests false.
    EXPECT_FALSE(e.Add(nullptr));
    EXPECT_TRUE(e.empty());
}

TEST(EventTest, SetReplacesEveryListener) {
    Event<> e;
    std::string calls;
    e.Add([&] { calls += 'a'; });
    e.Add([&] { calls += 'b'; });
    e.Set([&] { calls += 'z'; });
    e();
    EXPECT_EQ(calls, "z");
    e.Set(nullptr);
    EXPECT_TRUE(e.empty());
}

TEST(EventTest, ChangesDuringACallTakeEffectSafely) {
    Event<> e;
    std::string calls;
    // Both tokens are declared ahead of the first listener because it captures them by reference;
    // second is filled in before the slot is raised.
    EventToken second;
    EventToken self;
    self = e.Add([&] {
        calls += 'a';
        e.Remove(self);    // removing oneself while running
        e.Remove(second);  // a later listener removed now is not called
        e.Add([&] { calls += 'n'; });  // runs from the next call on
    });
    second = e.Add([&] { calls += 'b'; });
    e();
    EXPECT_EQ(calls, "a");
    // Only the listener added during the first call is left, so this takes the single-listener
    // path and appends n.
    e();
    EXPECT_EQ(calls, "an");
}

TEST(EventTest, CopiesStartEmpty) {
    VlmEvents events;
    events.onDisconnect.Add([] {});
    VlmEvents copy = events;
    EXPECT_TRUE(copy.onDisconnect.empty());
    EXPECT_FALSE(events.onDisconnect.empty());
}

}  // namespace
}  // namespace VlmNET
