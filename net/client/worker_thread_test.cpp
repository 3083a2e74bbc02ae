/*
 * Drives WorkerThread from the test's own thread, which plays the main thread by calling Update.
 * Main-part time comes from now_, which the jobs themselves advance, so the budget tests give
 * exact results frame by frame. A job with a null background part is in the main queue when Create
 * returns and needs no waiting; one with a real background part depends on the pool and is awaited
 * through UpdateUntil, with atomics for what the pool threads write.
 */
#include "net/client/worker_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace VlmNET {
namespace {

using namespace std::chrono_literals;

// Every test starts from a running pool with a manual main-thread stopwatch.
class WorkerThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        worker_.OnEnable();
    }
    void TearDown() override {
        // Abort restarts a running pool, so OnDisable has to follow it to end the threads.
        worker_.Abort();
        worker_.OnDisable();
    }

    // Frames until `done` holds (background parts need real time), at most two seconds.
    template <typename Done>
    bool UpdateUntil(Done done) {
        for (int i = 0; i < 2000 && !done(); ++i) {
            worker_.Update();
            std::this_thread::sleep_for(1ms);
        }
        // Asked once more, because the loop can also end by running out of rounds.
        return done();
    }

    void Frame() { worker_.Update(); }

    double now_ = 1000;
    // Declared after now_, so it is destroyed before the value its stopwatch reads. A plain double
    // is enough for now_: pool threads time their parts by the steady clock and do not call the
    // stopwatch.
    WorkerThread worker_{{.stopwatch = [this] { return now_; }}};
};

TEST(WorkerThreadPoolTest, ThreadCountIsClampedToOneToThirtyTwo) {
    // The 0 case matters because hardware_concurrency may answer 0.
    const std::pair<unsigned, int32_t> cases[] = {{0, 1}, {1, 1}, {8, 8}, {32, 32}, {64, 32}};
    for (auto [processors, threads] : cases) EXPECT_EQ(WorkerThread::ThreadCount(processors), threads) << processors;
}

TEST_F(WorkerThreadTest, MainPartWithoutBackgroundPartRunsOnTheNextFrame) {
    std::vector<std::string> order;
    worker_.Create(nullptr, [&] { order.push_back("main"); });
    EXPECT_TRUE(order.empty());
    // Create only queues the part, hence one pending job and nothing run yet.
    EXPECT_EQ(worker_.remainingCallbackCount(), 1);
    Frame();
    EXPECT_EQ(order, std::vector<std::string>{"main"});
    EXPECT_EQ(worker_.remainingCallbackCount(), 0);
}

TEST_F(WorkerThreadTest, BackgroundPartRunsBeforeTheMainPartOnTheMainThread) {
    std::atomic<std::thread::id> workerThread;
    std::thread::id mainThread;
    bool mainRan = false;
    worker_.Create([&] { workerThread = std::this_thread::get_id(); },
                         [&] {
                             mainThread = std::this_thread::get_id();
                             mainRan = true;
                         },
                         true);
    ASSERT_TRUE(UpdateUntil([&] { return mainRan; }));
    EXPECT_EQ(mainThread, std::this_thread::get_id());
    EXPECT_NE(workerThread.load(), std::this_thread::get_id());
}

TEST_F(WorkerThreadTest, WorkerStageIsCalledUntilItFinishesAndOnlyThenTheMainPart) {
    std::atomic<int> calls{0};
    std::atomic<int> callsWhenMainRan{-1};
    // The stage returns false on calls 1 to 3 and true on call 4; a main part started too early
    // would record less than 4.
    worker_.CreateMultiStageExecution([&] { return ++calls == 4; }, [&] { callsWhenMainRan = calls.load(); });
    ASSERT_TRUE(UpdateUntil([&] { return callsWhenMainRan.load() >= 0; }));
    EXPECT_EQ(calls.load(), 4);
    EXPECT_EQ(callsWhenMainRan.load(), 4);
}

TEST_F(WorkerThreadTest, RemainingCountIncludesJobsHeldByThreads) {
    std::atomic<bool> release{false};
    std::atomic<bool> started{false};
    worker_.CreateMultiStage(
        [&] {
            started = true;
            return release.load();
        },
        [] { return true; });
    ASSERT_TRUE(UpdateUntil([&] { return started.load(); }));
    // The stage has been called but has not finished, so the job is in no queue and the 1 comes
    // from its thread's load.
    EXPECT_EQ(worker_.remainingCallbackCount(), 1);
    release = true;
    ASSERT_TRUE(UpdateUntil([this] { return worker_.remainingCallbackCount() == 0; }));
}

TEST_F(WorkerThreadTest, FrameBudgetStopsTheUpdateAndLaterJobsWaitForTheNextFrame) {
    std::vector<int> ran;
    for (int i = 0; i < 4; ++i)
        worker_.Create(nullptr, [&, i] {
            ran.push_back(i);
            now_ += 3;  // each part takes 3 ms of the 4 ms budget
        });
    // Job 0 brings the frame to 3 ms, not over 4; job 1 brings it to 6 and ends it. The next frame
    // measures from 1006 and does the same with jobs 2 and 3.
    Frame();
    EXPECT_EQ(ran, (std::vector<int>{0, 1}));
    Frame();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(WorkerThreadTest, UnfinishedMainStageRunsAgainAfterTheJobsStillQueued) {
    std::vector<std::string> order;
    int stageCalls = 0;
    worker_.CreateMultiStageCompletion(nullptr, [&] {
        order.push_back("stage");
        now_ += 5;  // over budget: the frame ends here
        return ++stageCalls == 2;
    });
    worker_.Create(nullptr, [&] { order.push_back("a"); });
    worker_.Create(nullptr, [&] { order.push_back("b"); });
    Frame();
    EXPECT_EQ(order, std::vector<std::string>{"stage"});
    // The stage now waits behind a and b, which take no time, so all three run in this frame. Its
    // second call returns true and the job is dropped.
    Frame();
    EXPECT_EQ(order, (std::vector<std::string>{"stage", "a", "b", "stage"}));
    EXPECT_EQ(worker_.remainingCallbackCount(), 0);
}

TEST_F(WorkerThreadTest, EnumeratorIsSteppedWithinTheBudgetAndResumedNextFrame) {
    int steps = 0;
    double totalSeen = 0;
    // EnumFunc is spelled out because std::function<void()> also accepts a callable that returns
    // something, which would make the two Create overloads ambiguous.
    worker_.Create(nullptr, WorkerThread::EnumFunc([&]() -> WorkerThread::Enumerator {
                             return [&] {
                                 ++steps;
                                 now_ += 1;
                                 totalSeen = worker_.totalExecutionTime();
                                 return steps < 8;
                             };
                         }));
    bool other = false;
    worker_.Create(nullptr, [&] { other = true; });
    Frame();
    // Five 1 ms steps pass the 4 ms budget; the next job still runs in the same frame.
    EXPECT_EQ(steps, 5);
    EXPECT_TRUE(other);
    // Steps 6 to 8 add 3 ms to the 5 already booked, so totalSeen ends at 8. Step 8 returns false,
    // which ends the job.
    Frame();
    EXPECT_EQ(steps, 8);
    // The resumed job counts the time it spent in the earlier frame.
    EXPECT_GE(totalSeen, 7.0);
    EXPECT_EQ(worker_.remainingCallbackCount(), 0);
}

TEST_F(WorkerThreadTest, FrameTimeQueriesMeasureTheRunningCallback) {
    bool exceeded = true;
    double current = -1;
    worker_.Create(nullptr, [&] {
        now_ += 2;
        // 2 ms is not above the default budget of 4.
        exceeded = worker_.frameTimeExceeded();
        current = worker_.currentExecutionTime();
    });
    Frame();
    EXPECT_FALSE(exceeded);
    EXPECT_DOUBLE_EQ(current, 2.0);
}

TEST_F(WorkerThreadTest, AbortDropsQueuedJobs) {
    bool ran = false;
    worker_.Create(nullptr, [&] { ran = true; });
    // The job is already in the main queue here, and the restarted pool holds nothing that could
    // bring it back.
    worker_.Abort();
    EXPECT_EQ(worker_.remainingCallbackCount(), 0);
    Frame();
    EXPECT_FALSE(ran);
}

TEST_F(WorkerThreadTest, EachPoolRunsOnlyItsOwnJobs) {
    // Shares now_ but has its own queues and threads; its destructor stops them when the test
    // ends.
    WorkerThread other{{.stopwatch = [this] { return now_; }}};
    other.OnEnable();
    bool mine = false, theirs = false;
    worker_.Create(nullptr, [&] { mine = true; });
    other.Create(nullptr, [&] { theirs = true; });
    Frame();
    EXPECT_TRUE(mine);
    EXPECT_FALSE(theirs);
    EXPECT_EQ(other.remainingCallbackCount(), 1);
    other.Update();
    EXPECT_TRUE(theirs);
}

}  // namespace
}  // namespace VlmNET
