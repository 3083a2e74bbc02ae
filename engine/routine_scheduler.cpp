/*
 * Keeps every started routine in a list and carries it from wait to wait. Start runs a routine
 * until it first suspends; a suspending awaitable reaches Arm, which stores the innermost
 * coroutine and its wait; Resume later asks Ready and runs that coroutine again. Stopping destroys
 * a suspended routine at once but only marks a running one, whose frame is still in use. Finished
 * entries stay in the list, emptied, until the outermost Resume erases them, so indices and
 * references hold while routines start and stop each other.
 */
#include "engine/routine_scheduler.h"

#include <algorithm>

#include "engine/log.h"
#include "engine/time.h"

namespace engine {

namespace {

// Rethrowing is how the stored exception gets its type back. The pointer must not be null; both
// callers pass a caught exception.
std::string Describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

}  // namespace

// Entries are popped one by one because std::vector promises no order for destroying its elements.
RoutineScheduler::~RoutineScheduler() {
    // Frames are destroyed newest first, so a routine started from another goes before it.
    while (!entries_.empty()) entries_.pop_back();
}

RoutineHandle RoutineScheduler::Start(const Component* owner, std::string label, Routine routine) {
    if (!routine.handle_) return {};
    auto owned = std::make_unique<RoutineEntry>();
    RoutineEntry& entry = *owned;
    entry.scheduler = this;
    entry.id = nextId_++;
    entry.owner = owner;
    entry.label = std::move(label);
    entry.root = std::move(routine);
    // Set before the first run, since the routine may reach an awaitable during it.
    entry.root.handle_.promise().entry = &entry;
    entries_.push_back(std::move(owned));
    ++depth_;
    Run(entry, entry.root.handle_);
    --depth_;
    return entry.finished ? RoutineHandle{} : RoutineHandle{entry.id};
}

// Ids start at 1, so a default handle matches nothing.
void RoutineScheduler::Stop(RoutineHandle handle) {
    for (auto& entry : entries_) {
        if (entry->id == handle.id && !entry->finished) {
            entry->stopped = true;
            if (!entry->running) Finish(*entry);
        }
    }
}

void RoutineScheduler::StopAll(const Component* owner) {
    // Indexed, with the size read anew, because destroying a frame runs destructors that may add
    // entries.
    for (size_t i = 0; i < entries_.size(); ++i) {
        RoutineEntry& entry = *entries_[i];
        if (entry.owner == owner && !entry.finished) {
            entry.stopped = true;
            if (!entry.running) Finish(entry);
        }
    }
}

bool RoutineScheduler::IsRunning(RoutineHandle handle) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const auto& e) {
        return e->id == handle.id && !e->finished && !e->stopped;
    });
}

int RoutineScheduler::Count(const Component* owner) const {
    return static_cast<int>(std::count_if(entries_.begin(), entries_.end(), [&](const auto& e) {
        return e->owner == owner && !e->finished && !e->stopped;
    }));
}

// A timed wait arrives as a duration and becomes a deadline here: 0.5 s armed at time 2 ends at
// 2.5.
void RoutineScheduler::Arm(RoutineEntry& entry, std::coroutine_handle<> leaf, RoutineWait wait) {
    entry.leaf = leaf;
    wait.frame = time_.frameCount();
    if (wait.kind == RoutineWait::Kind::Seconds) wait.until += time_.time();
    if (wait.kind == RoutineWait::Kind::RealSeconds) wait.until += time_.realtimeSinceStartup();
    entry.wait = std::move(wait);
}

bool RoutineScheduler::Ready(RoutineEntry& entry, Step step) {
    const RoutineWait& wait = entry.wait;
    if (step == Step::EndOfFrame) return wait.kind == RoutineWait::Kind::EndOfFrame;
    // Every other wait lasts at least until the next frame.
    if (time_.frameCount() <= wait.frame) return false;
    switch (wait.kind) {
        case RoutineWait::Kind::NextFrame:
            return true;
        case RoutineWait::Kind::Seconds:
            // The tolerance absorbs rounding: ten steps of 0.1 sum to 0.9999999999999999 in
            // doubles, which should still end a wait of 1 s.
            return time_.time() >= wait.until - 1e-9;
        case RoutineWait::Kind::RealSeconds:
            return time_.realtimeSinceStartup() >= wait.until - 1e-9;
        case RoutineWait::Kind::Until:
            return wait.condition();
        case RoutineWait::Kind::EndOfFrame:
            return false;
    }
    return false;
}

void RoutineScheduler::Resume(Step step) {
    ++depth_;
    // Routines started during this step had their first run already.
    size_t count = entries_.size();
    for (size_t i = 0; i < count; ++i) {
        RoutineEntry& entry = *entries_[i];
        if (entry.finished || entry.stopped || entry.running) continue;
        bool ready = false;
        // Marked running: a condition that stops its own routine must not free the frame
        // it reads from.
        entry.running = true;
        try {
            ready = Ready(entry, step);
        } catch (...) {
            log_.Error("A wait condition of a routine of {} failed: {}", entry.label,
                       Describe(std::current_exception()));
            entry.stopped = true;
        }
        entry.running = false;
        if (entry.stopped) {
            Finish(entry);
        } else if (ready) {
            Run(entry, entry.leaf);
        }
    }
    --depth_;
    if (depth_ == 0) {
        std::erase_if(entries_, [](const auto& e) { return e->finished; });
    }
}

// Takes the innermost coroutine but judges the root: a nested routine that ends hands control to
// its awaiter within the same resume() call, and its error reaches the root's promise only if
// nobody catches it on the way.
void RoutineScheduler::Run(RoutineEntry& entry, std::coroutine_handle<> h) {
    entry.running = true;
    h.resume();
    entry.running = false;
    auto& promise = entry.root.handle_.promise();
    if (entry.root.handle_.done() && promise.error) {
        log_.Error("A routine of {} failed: {}", entry.label, Describe(promise.error));
    }
    if (entry.root.handle_.done() || entry.stopped) Finish(entry);
}

void RoutineScheduler::Finish(RoutineEntry& entry) {
    // The flags are set before the frame goes, so a destructor inside it that stops routines again
    // finds this one finished.
    entry.finished = true;
    entry.stopped = true;
    // Destroying the root frame destroys the nested routines it awaits.
    entry.root.Reset();
}

}  // namespace engine
