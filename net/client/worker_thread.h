// WorkerThread: a small job system. A job has a background part, run by a fixed pool of
// threads fed from a high- and a normal-priority queue, and a main-thread part, run afterwards
// from the owner's per-frame Update() within the instance's frame budget (Options). Either part
// may run once or in stages (called again on later passes or frames until it reports done).
//
// There is one instance per process, created on first use. The engine layer installs a
// factory that makes it a component of an entity named "Worker Thread"; without one a plain
// object is made and enabled. Create*, Abort and the queries may be called from any thread;
// Update, the lifecycle calls and every main-thread part run on the owner's main thread.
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

    // Makes the instance on first use; must return an enabled WorkerThread.
    static std::function<WorkerThread*()> factory;

    static void Create(VoidFunc worker, VoidFunc main, bool highPriority = false);
    static void Create(VoidFunc worker, EnumFunc main, bool highPriority = false);
    static void CreateMultiStageCompletion(VoidFunc worker, BoolFunc main, bool highPriority = false);
    static void CreateMultiStageExecution(BoolFunc worker, VoidFunc main, bool highPriority = false);
    static void CreateMultiStage(BoolFunc worker, BoolFunc main, bool highPriority = false);

    // Stops the pool, drops every queued job (and those threads held), and restarts the pool.
    static void Abort();
    // Queued jobs plus jobs held by threads; 0 without an instance.
    static int32_t remainingCallbackCount();
    // Time spent in the running main-thread callback, and in that job over all frames.
    // 0 without an instance.
    static double currentExecutionTime();
    static double totalExecutionTime();
    static bool frameTimeExceeded();
    static bool mainFrameTimeExceeded() { return frameTimeExceeded(); }
    static bool shuttingDown();
    static WorkerThread* instance();
    // Pool size for a processor count: clamped to 1..32.
    static int32_t ThreadCount(unsigned processors);

    WorkerThread();
    explicit WorkerThread(Options options);
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Becomes the instance and starts the pool; false (the caller destroys this object) when
    // another instance exists.
    bool OnEnable();
    void OnDisable();
    void OnApplicationQuit();
    // Runs due main-thread parts within the frame budget.
    void Update();

    const Options& options() const { return options_; }
    // The stopwatch's reading (ms).
    double Now() const;

    struct Shared;

private:
    static void Enqueue(Entry entry, bool highPriority);

    const Options options_;
};

}  // namespace VlmNET
