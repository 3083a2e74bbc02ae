// RoutineScheduler: the World's list of running routines, resumed from the frame loop.
// Owned by the World; components reach it through StartRoutine/StopRoutine. Main thread only.
// Starting, stopping and finishing routines from inside a routine is safe: a routine stopped
// while it runs is destroyed as soon as it next suspends.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/routine.h"

namespace engine {

class Component;
class Log;
class Time;

struct RoutineEntry {
    RoutineScheduler* scheduler = nullptr;
    uint64_t id = 0;
    const Component* owner = nullptr;
    std::string label;  // names the owner in error lines
    Routine root;
    std::coroutine_handle<> leaf;  // the innermost suspended routine
    RoutineWait wait;
    bool running = false;
    bool stopped = false;
    bool finished = false;
};

class RoutineScheduler {
  public:
    enum class Step { AfterUpdate, EndOfFrame };

    RoutineScheduler(const Time& time, const Log& log) : time_(time), log_(log) {}
    ~RoutineScheduler();
    RoutineScheduler(const RoutineScheduler&) = delete;
    RoutineScheduler& operator=(const RoutineScheduler&) = delete;

    // Runs the routine to its first wait, then keeps it until it ends or is stopped. Returns
    // an empty handle when it ended before its first wait.
    RoutineHandle Start(const Component* owner, std::string label, Routine routine);
    void Stop(RoutineHandle handle);
    void StopAll(const Component* owner);
    bool IsRunning(RoutineHandle handle) const;
    int Count(const Component* owner) const;

    // Resumes every routine whose wait has ended; called by the World's frame loop.
    void Resume(Step step);

    // Records what a routine waits for (called from the awaitables).
    void Arm(RoutineEntry& entry, std::coroutine_handle<> leaf, RoutineWait wait);

  private:
    bool Ready(RoutineEntry& entry, Step step);
    void Run(RoutineEntry& entry, std::coroutine_handle<> h);
    void Finish(RoutineEntry& entry);

    const Time& time_;
    const Log& log_;
    std::vector<std::unique_ptr<RoutineEntry>> entries_;
    uint64_t nextId_ = 1;
    int depth_ = 0;  // nesting of Resume/Start, so entries are only erased at the top
};

}  // namespace engine
