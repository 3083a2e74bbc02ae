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

// Every test starts from empty queues and an instance with a manual main-thread stopwatch.
class WorkerThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(worker_.OnEnable());
        WorkerThread::Abort();
    }
    void TearDown() override {
        WorkerThread::Abort();
        worker_.OnDisable();
    }

    // Frames until `done` holds (background parts need real time), at most two seconds.
    template <typename Done>
    bool UpdateUntil(Done done) {
        for (int i = 0; i < 2000 && !done(); ++i) {
            if (WorkerThread* w = WorkerThread::instance()) w->Update();
            std::this_thread::sleep_for(1ms);
        }
        return done();
    }

    void Frame() { WorkerThread::instance()->Update(); }

    double now_ = 1000;
    WorkerThread worker_{{.stopwatch = [this] { return now_; }}};
};

TEST(WorkerThreadPoolTest, ThreadCountIsClampedToOneToThirtyTwo) {
    const std::pair<unsigned, int32_t> cases[] = {{0, 1}, {1, 1}, {8, 8}, {32, 32}, {64, 32}};
    for (auto [processors, threads] : cases) EXPECT_EQ(WorkerThread::ThreadCount(processors), threads) << processors;
}

TEST_F(WorkerThreadTest, MainPartWithoutBackgroundPartRunsOnTheNextFrame) {
    std::vector<std::string> order;
    WorkerThread::Create(nullptr, [&] { order.push_back("main"); });
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(WorkerThread::remainingCallbackCount(), 1);
    Frame();
    EXPECT_EQ(order, std::vector<std::string>{"main"});
    EXPECT_EQ(WorkerThread::remainingCallbackCount(), 0);
}

TEST_F(WorkerThreadTest, BackgroundPartRunsBeforeTheMainPartOnTheMainThread) {
    std::atomic<std::thread::id> workerThread;
    std::thread::id mainThread;
    bool mainRan = false;
    WorkerThread::Create([&] { workerThread = std::this_thread::get_id(); },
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
    WorkerThread::CreateMultiStageExecution([&] { return ++calls == 4; }, [&] { callsWhenMainRan = calls.load(); });
    ASSERT_TRUE(UpdateUntil([&] { return callsWhenMainRan.load() >= 0; }));
    EXPECT_EQ(calls.load(), 4);
    EXPECT_EQ(callsWhenMainRan.load(), 4);
}

TEST_F(WorkerThreadTest, RemainingCountIncludesJobsHeldByThreads) {
    std::atomic<bool> release{false};
    std::atomic<bool> started{false};
    WorkerThread::CreateMultiStage(
        [&] {
            started = true;
            return release.load();
        },
        [] { return true; });
    ASSERT_TRUE(UpdateUntil([&] { return started.load(); }));
    EXPECT_EQ(WorkerThread::remainingCallbackCount(), 1);
    release = true;
    ASSERT_TRUE(UpdateUntil([] { return WorkerThread::remainingCallbackCount() == 0; }));
}

TEST_F(WorkerThreadTest, FrameBudgetStopsTheUpdateAndLaterJobsWaitForTheNextFrame) {
    std::vector<int> ran;
    for (int i = 0; i < 4; ++i)
        WorkerThread::Create(nullptr, [&, i] {
            ran.push_back(i);
            now_ += 3;  // each part takes 3 ms of the 4 ms budget
        });
    Frame();
    EXPECT_EQ(ran, (std::vector<int>{0, 1}));
    Frame();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(WorkerThreadTest, UnfinishedMainStageRunsAgainAfterTheJobsStillQueued) {
    std::vector<std::string> order;
    int stageCalls = 0;
    WorkerThread::CreateMultiStageCompletion(nullptr, [&] {
        order.push_back("stage");
        now_ += 5;  // over budget: the frame ends here
        return ++stageCalls == 2;
    });
    WorkerThread::Create(nullptr, [&] { order.push_back("a"); });
    WorkerThread::Create(nullptr, [&] { order.push_back("b"); });
    Frame();
    EXPECT_EQ(order, std::vector<std::string>{"stage"});
    Frame();
    EXPECT_EQ(order, (std::vector<std::string>{"stage", "a", "b", "stage"}));
    EXPECT_EQ(WorkerThread::remainingCallbackCount(), 0);
}

TEST_F(WorkerThreadTest, EnumeratorIsSteppedWithinTheBudgetAndResumedNextFrame) {
    int steps = 0;
    double totalSeen = 0;
    WorkerThread::Create(nullptr, WorkerThread::EnumFunc([&]() -> WorkerThread::Enumerator {
                             return [&] {
                                 ++steps;
                                 now_ += 1;
                                 totalSeen = WorkerThread::totalExecutionTime();
                                 return steps < 8;
                             };
                         }));
    bool other = false;
    WorkerThread::Create(nullptr, [&] { other = true; });
    Frame();
    // Five 1 ms steps pass the 4 ms budget; the next job still runs in the same frame.
    EXPECT_EQ(steps, 5);
    EXPECT_TRUE(other);
    Frame();
    EXPECT_EQ(steps, 8);
    // The resumed job counts the time it spent in the earlier frame.
    EXPECT_GE(totalSeen, 7.0);
    EXPECT_EQ(WorkerThread::remainingCallbackCount(), 0);
}

TEST_F(WorkerThreadTest, FrameTimeQueriesMeasureTheRunningCallback) {
    bool exceeded = true;
    double current = -1;
    WorkerThread::Create(nullptr, [&] {
        now_ += 2;
        exceeded = WorkerThread::frameTimeExceeded();
        current = WorkerThread::currentExecutionTime();
    });
    Frame();
    EXPECT_FALSE(exceeded);
    EXPECT_DOUBLE_EQ(current, 2.0);
}

TEST_F(WorkerThreadTest, AbortDropsQueuedJobs) {
    bool ran = false;
    WorkerThread::Create(nullptr, [&] { ran = true; });
    WorkerThread::Abort();
    EXPECT_EQ(WorkerThread::remainingCallbackCount(), 0);
    Frame();
    EXPECT_FALSE(ran);
}

TEST_F(WorkerThreadTest, ASecondInstanceIsRefused) {
    WorkerThread::Create(nullptr, [] {});
    ASSERT_EQ(WorkerThread::instance(), &worker_);
    WorkerThread other;
    EXPECT_FALSE(other.OnEnable());
    EXPECT_NE(WorkerThread::instance(), &other);
}

}  // namespace
}  // namespace VlmNET
