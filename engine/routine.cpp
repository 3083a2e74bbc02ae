/*
 * Connects co_await to the scheduler. Each awaiter packs its condition for resuming into a
 * RoutineWait, and SuspendRoutine arms it on the entry found in the coroutine's promise.
 */
#include "engine/routine.h"

#include "engine/routine_scheduler.h"

namespace engine {

// Awaiting another routine shares the caller's entry, so waits inside the inner one arm the same
// scheduler. The caller is kept as the continuation, and returning the inner handle starts that
// routine at once.
std::coroutine_handle<> Routine::await_suspend(Handle awaiting) noexcept {
    handle_.promise().entry = awaiting.promise().entry;
    handle_.promise().continuation = awaiting;
    return handle_;
}

namespace detail {

void SuspendRoutine(Routine::Handle h, RoutineWait wait) {
    // A routine that no scheduler runs is never resumed; it dies with its owner.
    if (RoutineEntry* entry = h.promise().entry) entry->scheduler->Arm(*entry, h, std::move(wait));
}

}  // namespace detail

namespace {

RoutineWait Wait(RoutineWait::Kind kind, double seconds = 0, std::function<bool()> condition = {}) {
    RoutineWait wait;
    wait.kind = kind;
    // Holds the awaiter's plain number of seconds; no clock is read here.
    wait.until = seconds;
    wait.condition = std::move(condition);
    return wait;
}

}  // namespace

void NextFrame::await_suspend(Routine::Handle h) const {
    detail::SuspendRoutine(h, Wait(RoutineWait::Kind::NextFrame));
}

void WaitSeconds::await_suspend(Routine::Handle h) const {
    detail::SuspendRoutine(h, Wait(RoutineWait::Kind::Seconds, seconds));
}

void WaitRealSeconds::await_suspend(Routine::Handle h) const {
    detail::SuspendRoutine(h, Wait(RoutineWait::Kind::RealSeconds, seconds));
}

void WaitUntil::await_suspend(Routine::Handle h) const {
    detail::SuspendRoutine(h, Wait(RoutineWait::Kind::Until, 0, condition));
}

void EndOfFrame::await_suspend(Routine::Handle h) const {
    detail::SuspendRoutine(h, Wait(RoutineWait::Kind::EndOfFrame));
}

}  // namespace engine
