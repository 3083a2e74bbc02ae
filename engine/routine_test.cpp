/*
 * Drives routines through a real World: each test starts coroutines on a component or the world,
 * steps frames, and compares a journal of strings or a count of live coroutine frames. Coroutine
 * lambdas called on the spot take their data as parameters, which are kept in the coroutine frame;
 * captures would belong to the lambda object, which is gone after the statement while the routine
 * lives on.
 */
#include "engine/routine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/test_fixture.h"

namespace engine {
namespace {

using ::testing::ElementsAre;
using testing::WorldTest;

class Routines : public WorldTest {
  protected:
    // A bare component is enough to own routines. The entity's name matters: it turns up in the
    // error line that a later test looks for.
    Routines() : owner_(world().CreateEntity("owner").AddComponent<Component>()) {}

    // Stamps each note with the frame it was made in, as in "next@1".
    void Note(std::string what) {
        log.push_back(fmt::format("{}@{}", what, world().time().frameCount()));
    }

    Component& owner_;
    std::vector<std::string> log;
};

// With 0.02 s a frame, "next" comes at 0.02 and the wait of 0.05 s ends at 0.07, so frame 4 (0.08)
// is the first to pass it. `ready` turns true after frame 5, which makes frame 6 the first check
// that succeeds.
TEST_F(Routines, WaitsResumeOnLaterFrames) {
    bool ready = false;
    // This lambda may capture, because the named `body` outlives the routine.
    auto body = [&]() -> Routine {
        Note("begin");
        co_await NextFrame{};
        Note("next");
        co_await WaitSeconds{0.05};
        Note("seconds");
        co_await WaitUntil{[&] { return ready; }};
        Note("until");
        co_await WaitUntil{[] { return true; }};  // holds already: no wait
        Note("done");
    };
    RoutineHandle handle = owner_.StartRoutine(body());
    EXPECT_TRUE(handle);
    EXPECT_THAT(log, ElementsAre("begin@0")) << "runs to its first wait at once";
    Steps(5);  // engine time 0.02 .. 0.10
    ready = true;
    Steps(2);
    EXPECT_THAT(log, ElementsAre("begin@0", "next@1", "seconds@4", "until@6", "done@6"));
    EXPECT_FALSE(world().routines().IsRunning(handle));
}

TEST_F(Routines, RoutineResumesAfterUpdateAndEndOfFrameAfterLateUpdate) {
    struct Hooks : Component {
        std::vector<std::string>* journal;
        void Update() override { journal->push_back("Update"); }
        void LateUpdate() override { journal->push_back("LateUpdate"); }
    };
    auto& hooks = world().CreateEntity().AddComponent<Hooks>();
    std::vector<std::string> journal;
    hooks.journal = &journal;
    Step();
    // Drops what the first frame recorded, so the journal holds exactly one frame.
    journal.clear();
    hooks.StartRoutine([](std::vector<std::string>& j) -> Routine {
        co_await NextFrame{};
        j.push_back("routine");
        co_await EndOfFrame{};
        j.push_back("end of frame");
    }(journal));
    Step();
    EXPECT_THAT(journal, ElementsAre("Update", "routine", "LateUpdate", "end of frame"));
}

// Throws only after a wait, so the error leaves a frame that the scheduler resumed rather than one
// still in its first run.
Routine Inner(std::vector<std::string>& out, bool fail) {
    out.push_back("inner start");
    co_await NextFrame{};
    if (fail) throw std::runtime_error("inner failed");
    out.push_back("inner end");
}

// Frame 1 ends the first Inner and starts the second in the same resume; frame 2 throws, is caught
// and starts the third; frame 3 throws again with nobody to catch it, which ends the outer routine
// and logs the error. The fourth step shows that nothing follows.
TEST_F(Routines, NestedRoutinesRunInPlaceAndPassErrorsUp) {
    std::vector<std::string> out;
    owner_.StartRoutine([](std::vector<std::string>& o) -> Routine {
        co_await Inner(o, false);
        o.push_back("outer after ok");
        try {
            co_await Inner(o, true);
        } catch (const std::exception& e) {
            o.push_back(e.what());
        }
        co_await Inner(o, true);
        o.push_back("never");
    }(out));
    Steps(4);
    EXPECT_THAT(out, ElementsAre("inner start", "inner end", "outer after ok", "inner start",
                                 "inner failed", "inner start"));
    EXPECT_TRUE(log_.Contains("A routine of owner failed: inner failed"));
    EXPECT_EQ(world().routines().Count(&owner_), 0);
}

// Counts how many of its frames are still alive.
struct Alive {
    int* count;
    explicit Alive(int* c) : count(c) { ++*count; }
    ~Alive() { --*count; }
};

// The guard is built when the body first runs, not when Forever is called, since a Routine is
// created suspended. It dies with the coroutine frame, so the count follows frames that have
// begun.
Routine Forever(int* alive) {
    Alive guard(alive);
    while (true) co_await NextFrame{};
}

TEST_F(Routines, StoppedWithTheirOwner) {
    int alive = 0;
    owner_.StartRoutine(Forever(&alive));
    RoutineHandle second = owner_.StartRoutine(Forever(&alive));
    Steps(2);
    EXPECT_EQ(alive, 2);
    owner_.StopRoutine(second);
    // No step in between: stopping a suspended routine destroys its frame within the call.
    EXPECT_EQ(alive, 1);
    EXPECT_EQ(world().routines().Count(&owner_), 1);

    owner_.entity().SetActive(false);  // deactivation stops every routine
    EXPECT_EQ(alive, 0);
    EXPECT_FALSE(owner_.StartRoutine(Forever(&alive))) << "refused while inactive";
    // The refused routine never began, so its guard never counted.
    EXPECT_EQ(alive, 0);
    owner_.entity().SetActive(true);

    owner_.StartRoutine(Forever(&alive));
    world().Destroy(owner_);
    EXPECT_EQ(alive, 0) << "destroying the owner stops at once";
    Step();
    EXPECT_EQ(alive, 0);
}

TEST_F(Routines, StopAllFromInsideARoutineEndsItAtItsNextWait) {
    int alive = 0;
    std::vector<std::string> out;
    owner_.StartRoutine(Forever(&alive));
    owner_.StartRoutine([](Component& self, std::vector<std::string>& o) -> Routine {
        co_await NextFrame{};
        // Forever is suspended and is destroyed here. The calling routine is running, so it is
        // only marked: it goes on to its next co_await and is destroyed once control returns to
        // the scheduler.
        self.StopAllRoutines();
        o.push_back("ran on");
        co_await NextFrame{};
        o.push_back("never");
    }(owner_, out));
    Steps(3);
    EXPECT_THAT(out, ElementsAre("ran on"));
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(world().routines().Count(&owner_), 0);
}

// The steps add up to 2.5 s of real time, past the 2 s wait, while the capped engine time stays
// short of it.
TEST_F(Routines, RealSecondsIgnoreTheDeltaCap) {
    std::vector<std::string> out;
    owner_.StartRoutine([](std::vector<std::string>& o) -> Routine {
        co_await WaitRealSeconds{2};
        o.push_back("real");
    }(out));
    Step(1);
    EXPECT_TRUE(out.empty());
    Step(1.5);
    EXPECT_THAT(out, ElementsAre("real")) << "engine time is only ~0.67 s";
}

TEST_F(Routines, WorldRoutinesAndEmptyRoutines) {
    int alive = 0;
    RoutineHandle h = world().StartRoutine(Forever(&alive));
    EXPECT_TRUE(world().routines().IsRunning(h));
    EXPECT_FALSE(world().StartRoutine(Routine{}));
    EXPECT_FALSE(owner_.StartRoutine([]() -> Routine { co_return; }())) << "ended at once";
    // Destroying the world with a routine still suspended must destroy that routine's frame too.
    world_.reset();
    EXPECT_EQ(alive, 0);
}

// The step's check destroys the owner while the condition still has to read `checks` from the
// coroutine frame, so the frame must outlive the call. The condition then returns true, yet the
// routine must be finished, not resumed.
TEST_F(Routines, ConditionThatDestroysItsOwner) {
    int alive = 0;
    owner_.StartRoutine([](Component& self, int* count) -> Routine {
        Alive guard(count);
        int checks = 0;
        co_await WaitUntil{[&] {
            if (checks++ == 0) return false;  // the check at the co_await itself
            self.world().Destroy(self);
            return checks > 0;  // reads the frame after stopping its own routine
        }};
    }(owner_, &alive));
    Step();
    EXPECT_EQ(alive, 0);
    // Count only compares the address, so the component need not exist any more.
    EXPECT_EQ(world().routines().Count(&owner_), 0);
}

// The first call, at the co_await, returns false; the second comes from the scheduler, so its
// exception is caught and logged there and never enters the routine.
TEST_F(Routines, ThrowingConditionEndsTheRoutine) {
    owner_.StartRoutine([]() -> Routine {
        int calls = 0;
        co_await WaitUntil{[&calls]() -> bool {
            if (++calls > 1) throw std::runtime_error("bad condition");
            return false;
        }};
    }());
    Step();
    EXPECT_TRUE(log_.Contains("bad condition"));
    EXPECT_EQ(world().routines().Count(&owner_), 0);
}

}  // namespace
}  // namespace engine
