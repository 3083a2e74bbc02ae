/*
 * Drives the scheduler through a component's Invoke methods and the world's steps, then checks
 * what fired and when. Most calls append "name@time" to a shared list, so one comparison covers
 * order, count and engine time. The expected times rest on a default step of 0.02 seconds.
 */
#include "engine/invoke_scheduler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/test_fixture.h"

namespace engine {
namespace {

using ::testing::ElementsAre;
using testing::WorldTest;

class Invokes : public WorldTest {
  protected:
    Invokes() : owner_(world().CreateEntity("owner").AddComponent<Component>()) {}

    // Records the engine time of each call under its name.
    std::function<void()> Note(std::string name) {
        // The time is read when the call fires, not when Note is called.
        return [this, name] {
            calls_.push_back(fmt::format("{}@{:.2f}", name, world().time().time()));
        };
    }

    Component& owner_;
    std::vector<std::string> calls_;
};

TEST_F(Invokes, SingleCallFiresOnceWhenDue) {
    owner_.Invoke("goFindInvoke", 0.05, Note("a"));
    EXPECT_TRUE(owner_.IsInvoking("goFindInvoke"));
    EXPECT_FALSE(owner_.IsInvoking("other"));
    // Two steps reach 0.04, short of 0.05; the next one reaches 0.06 and fires the call.
    Steps(2);
    EXPECT_TRUE(calls_.empty());
    Steps(3);
    EXPECT_THAT(calls_, ElementsAre("a@0.06"));
    EXPECT_FALSE(owner_.IsInvoking());
}

TEST_F(Invokes, RepeatingCallKeepsItsPhaseAndSkipsMissedPeriods) {
    owner_.InvokeRepeating("tick", 0.1, 0.1, Note("t"));
    Steps(10, 0.05);  // engine time 0.05 .. 0.50
    EXPECT_THAT(calls_, ElementsAre("t@0.10", "t@0.20", "t@0.30", "t@0.40", "t@0.50"));
    calls_.clear();
    Step(0.3);  // three periods pass in one frame: one call
    EXPECT_THAT(calls_, ElementsAre("t@0.80"));
    calls_.clear();
    // The skipped periods left the next due time at 0.9, which this step reaches.
    Step(0.1);
    EXPECT_THAT(calls_, ElementsAre("t@0.90"));
}

TEST_F(Invokes, CancelByNameOrAll) {
    owner_.Invoke("a", 0.01, Note("a"));
    owner_.Invoke("b", 0.01, Note("b"));
    // A delay of 0 makes c due before b, although it was scheduled last.
    owner_.InvokeRepeating("c", 0, 0.01, Note("c"));
    owner_.CancelInvoke("a");
    EXPECT_FALSE(owner_.IsInvoking("a"));
    EXPECT_TRUE(owner_.IsInvoking());
    Step();
    EXPECT_THAT(calls_, ElementsAre("c@0.02", "b@0.02")) << "in order of due time";
    owner_.CancelInvoke();
    Step();
    EXPECT_EQ(calls_.size(), 2u);
    EXPECT_FALSE(owner_.IsInvoking());
}

TEST_F(Invokes, DueCallsRunInDueOrderAndNewOnesWaitForALaterStep) {
    owner_.Invoke("late", 0.015, Note("late"));
    owner_.Invoke("early", 0.005, [this] {
        calls_.push_back("early");
        // Due at once, but the running pass took its list of due calls before this entry existed,
        // so it fires at 0.04.
        owner_.Invoke("chained", 0, Note("chained"));
    });
    Step();
    EXPECT_THAT(calls_, ElementsAre("early", "late@0.02"));
    Step();
    EXPECT_THAT(calls_, ElementsAre("early", "late@0.02", "chained@0.04"));
}

TEST_F(Invokes, CallsCanCancelThemselvesAndDestroyTheirOwner) {
    int count = 0;
    owner_.InvokeRepeating("r", 0, 0.02, [&] {
        // Cancels the entry whose call is running; the remaining three steps must not raise the
        // count.
        if (++count == 2) owner_.CancelInvoke("r");
    });
    Steps(5);
    EXPECT_EQ(count, 2);

    Ref<Component> owner = owner_;
    owner_.InvokeRepeating("suicide", 0, 0.02, [&] { world().Destroy(owner_.entity()); });
    // Ten steps cover 0.2 seconds, so this would fire at 0.1 if the owner's destruction did not
    // cancel it.
    owner_.Invoke("after", 0.1, Note("after"));
    Steps(10);
    EXPECT_FALSE(owner);
    EXPECT_TRUE(calls_.empty()) << "destroying the owner cancels its calls";
}

TEST_F(Invokes, CallsKeepFiringWhileDisabledOrInactive) {
    owner_.InvokeRepeating("r", 0, 0.02, Note("r"));
    owner_.SetEnabled(false);
    Step();
    owner_.entity().SetActive(false);
    Step();
    EXPECT_EQ(calls_.size(), 2u);
}

TEST_F(Invokes, BadRequestsAreRefused) {
    // The scheduler itself reads a rate of 0 as a single call, so the refusal comes from the
    // component's side.
    owner_.InvokeRepeating("zero", 0, 0, Note("zero"));
    EXPECT_FALSE(owner_.IsInvoking("zero"));
    EXPECT_TRUE(log_.Contains("InvokeRepeating zero on owner: the repeat rate must be above 0"));
    owner_.Invoke("empty", 0, nullptr);
    EXPECT_FALSE(owner_.IsInvoking());
    world().Destroy(owner_);
    owner_.Invoke("dead", 0, Note("dead"));
    EXPECT_FALSE(owner_.IsInvoking());
}

TEST_F(Invokes, ThrowingCallIsLoggedAndOthersRun) {
    owner_.Invoke("bad", 0, [] { throw std::runtime_error("oops"); });
    // Both calls are due at the same time, so bad runs first by scheduling order and its exception
    // must not stop good.
    owner_.Invoke("good", 0, Note("good"));
    Step();
    EXPECT_TRUE(log_.Contains("Invoked call bad failed: oops"));
    EXPECT_THAT(calls_, ElementsAre("good@0.02"));
}

}  // namespace
}  // namespace engine
