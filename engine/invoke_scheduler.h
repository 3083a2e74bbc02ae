// InvokeScheduler: timed and repeated calls keyed by (component, name), the engine's
// "call this method in N seconds / every N seconds" service. Owned by the World; components use
// it through Invoke, InvokeRepeating, CancelInvoke and IsInvoking. Main thread only.
//
// Calls fire from the World's timer step, in order of due time (ties in scheduling order), on
// engine time. A repeating call fires at most once per frame; when frames are slower than its
// rate, the missed periods are skipped and its phase is kept. Calls keep firing while their
// component is disabled; destroying the component cancels them. Scheduling, cancelling and
// destroying from inside a call is safe.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class Component;
class Log;

class InvokeScheduler {
  public:
    explicit InvokeScheduler(const Log& log) : log_(log) {}

    // `rate` <= 0 schedules a single call.
    void Schedule(const Component* owner, std::string name, double due, double rate,
                  std::function<void()> call);
    void Cancel(const Component* owner);
    void Cancel(const Component* owner, std::string_view name);
    bool IsScheduled(const Component* owner) const;
    bool IsScheduled(const Component* owner, std::string_view name) const;

    // Fires every call due at `now`.
    void RunDue(double now);

  private:
    struct Entry {
        uint64_t seq;
        const Component* owner;
        std::string name;
        double due;
        double rate;
        std::function<void()> call;
        bool cancelled = false;
    };

    const Log& log_;
    std::vector<Entry> entries_;
    uint64_t nextSeq_ = 1;
    bool running_ = false;
};

}  // namespace engine
