// WorkerThread: a small job system. A job has a background part, run by a fixed pool of
// threads fed from a high- and a normal-priority queue, and a main-thread part, run afterwards
// from the owner's per-frame Update() within the instance's frame budget (Options). Either part
// may run once or in stages (called again on later passes or frames until it reports done).
//
// Each owner holds its own pool (an app's comes from VlmContext::workerThread(), made on first
// use, so an app that never queues a job starts no threads) and passes it to what queues jobs.
// The threads start with OnEnable. Create*, Abort and the queries may be called from any
// thread; Update, the lifecycle calls and every main-thread part run on the owner's main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace VlmNET {

class WorkerThread {
public:
    using VoidFunc = std::function<void()>;
    // True when the stage is finished.
    using BoolFunc = std::function<bool()>;
    // Steps once; false when it has reached its end.
    using Enumerator = std::function<bool()>;
    using EnumFunc = std::function<Enumerator()>;

    struct Entry {
        VoidFunc worker;
        VoidFunc main;
        BoolFunc workerStage;
        BoolFunc mainStage;
        EnumFunc mainEnum;
        double workerMilliseconds = 0;
        double mainMilliseconds = 0;
        Enumerator enumerator;

        bool hasMainPart() const { return main || mainStage || mainEnum; }
    };

    // Settings of the instance, fixed at construction.
    struct Options {
        // Time the main-thread parts may take in one Update.
        double maxMillisecondsPerFrame = 4;
        // Milliseconds of a stopwatch; empty means a steady clock. Tests pass a manual one.
        std::function<double()> stopwatch;
        // Processor count the pool is sized by; 0 asks the system.
        unsigned processorCount = 0;
    };

    void Create(VoidFunc worker, VoidFunc main, bool highPriority = false);
    void Create(VoidFunc worker, EnumFunc main, bool highPriority = false);
    void CreateMultiStageCompletion(VoidFunc worker, BoolFunc main, bool highPriority = false);
    void CreateMultiStageExecution(BoolFunc worker, VoidFunc main, bool highPriority = false);
    void CreateMultiStage(BoolFunc worker, BoolFunc main, bool highPriority = false);

    // Stops the pool, drops every queued job (and those threads held), and restarts the pool
    // when it ran.
    void Abort();
    // Queued jobs plus jobs held by threads.
    int32_t remainingCallbackCount() const;
    // Time spent in the running main-thread callback, and in that job over all frames.
    double currentExecutionTime() const;
    double totalExecutionTime() const;
    bool frameTimeExceeded() const;
    bool mainFrameTimeExceeded() const { return frameTimeExceeded(); }
    bool shuttingDown() const;
    // Pool size for a processor count: clamped to 1..32.
    static int32_t ThreadCount(unsigned processors);

    WorkerThread();
    explicit WorkerThread(Options options);
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Starts the pool.
    void OnEnable();
    void OnDisable();
    void OnApplicationQuit();
    // Runs due main-thread parts within the frame budget.
    void Update();

    const Options& options() const { return options_; }
    // The stopwatch's reading (ms).
    double Now() const;

    struct Shared;

private:
    void Enqueue(Entry entry, bool highPriority);

    const Options options_;
    // Shared with the pool's threads, which may outlive this object when left running at quit.
    const std::shared_ptr<Shared> shared_;
};

}  // namespace VlmNET
