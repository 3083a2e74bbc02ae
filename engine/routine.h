// Routines: C++20 coroutines that resume on later frames, the way game code waits for a frame,
// a number of seconds or a condition without blocking the frame loop.
//
//   engine::Routine Login() {
//       while (!ready) co_await engine::NextFrame{};
//       co_await engine::WaitSeconds{0.5};
//       co_await LoadProfile();           // another Routine, run to its end in place
//   }
//   component.StartRoutine(Login());
//
// A Routine owns its coroutine frame. Started through a Component it belongs to that component:
// it runs to its first wait at once, later resumes from the World's routine step (after Update),
// and is stopped (its frame destroyed) when the component is destroyed or its entity is
// deactivated. An exception that escapes a routine ends it and is logged. Main thread only.
#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <utility>

namespace engine {

class RoutineScheduler;
struct RoutineEntry;

class Routine {
  public:
    struct promise_type {
        RoutineEntry* entry = nullptr;         // the scheduler's record, shared by nested routines
        std::coroutine_handle<> continuation;  // the routine awaiting this one, if any
        std::exception_ptr error;

        Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        // Hands control back to the awaiting routine, if any.
        struct FinalResumer {
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept {
                if (auto next = h.promise().continuation) return next;
                return std::noop_coroutine();
            }
            void await_resume() noexcept {}
        };
        FinalResumer final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { error = std::current_exception(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    // An empty routine; starting it does nothing.
    Routine() = default;
    Routine(Routine&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Routine& operator=(Routine&& other) noexcept {
        if (this != &other) {
            Reset();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    ~Routine() { Reset(); }

    // Awaiting a Routine runs it inside the awaiting one; its exception propagates.
    bool await_ready() const noexcept { return !handle_ || handle_.done(); }
    std::coroutine_handle<> await_suspend(Handle awaiting) noexcept;
    void await_resume() const {
        if (handle_ && handle_.promise().error) std::rethrow_exception(handle_.promise().error);
    }

  private:
    friend class RoutineScheduler;
    explicit Routine(Handle h) : handle_(h) {}
    void Reset() {
        if (handle_) handle_.destroy();
        handle_ = {};
    }

    Handle handle_;
};

// Identifies one started routine; a default handle names none.
struct RoutineHandle {
    uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
    friend bool operator==(RoutineHandle, RoutineHandle) = default;
};

// What a suspended routine waits for.
struct RoutineWait {
    enum class Kind { NextFrame, Seconds, RealSeconds, Until, EndOfFrame };
    Kind kind = Kind::NextFrame;
    int64_t frame = 0;  // frame in which the wait began
    double until = 0;   // engine or real time at which a timed wait ends
    std::function<bool()> condition;
};

namespace detail {
// Records the wait on the routine's scheduler entry; used by the awaitables below.
void SuspendRoutine(Routine::Handle h, RoutineWait wait);
}  // namespace detail

// Resumes in the next frame's routine step.
struct NextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const;
    void await_resume() const noexcept {}
};

// Resumes once engine time has advanced by `seconds` (at least one frame later).
struct WaitSeconds {
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const;
    void await_resume() const noexcept {}
};

// Like WaitSeconds, counted in real time (unaffected by the frame delta cap).
struct WaitRealSeconds {
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const;
    void await_resume() const noexcept {}
};

// Continues at once when the condition already holds, else checks it once per routine step.
struct WaitUntil {
    std::function<bool()> condition;
    bool await_ready() const { return condition(); }
    void await_suspend(Routine::Handle h) const;
    void await_resume() const noexcept {}
};

// Resumes after this frame's late update, before the destroy sweep.
struct EndOfFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const;
    void await_resume() const noexcept {}
};

}  // namespace engine
