/*
 * Keeps pending calls in one vector and fires the due ones in two stages: a snapshot of (due, seq)
 * pairs is sorted, then each entry is looked up again by its sequence number just before it runs.
 * Cancelling only marks an entry, which stays in the vector until the sweep at the end of RunDue.
 */
#include "engine/invoke_scheduler.h"

#include <algorithm>
#include <cmath>

#include "engine/log.h"

namespace engine {

void InvokeScheduler::Schedule(const Component* owner, std::string name, double due, double rate,
                               std::function<void()> call) {
    if (!call) return;
    entries_.push_back({nextSeq_++, owner, std::move(name), due, rate, std::move(call)});
}

void InvokeScheduler::Cancel(const Component* owner) {
    for (auto& e : entries_) {
        if (e.owner == owner) e.cancelled = true;
    }
}

void InvokeScheduler::Cancel(const Component* owner, std::string_view name) {
    for (auto& e : entries_) {
        if (e.owner == owner && e.name == name) e.cancelled = true;
    }
}

bool InvokeScheduler::IsScheduled(const Component* owner) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const Entry& e) { return !e.cancelled && e.owner == owner; });
}

bool InvokeScheduler::IsScheduled(const Component* owner, std::string_view name) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) {
        return !e.cancelled && e.owner == owner && e.name == name;
    });
}

void InvokeScheduler::RunDue(double now) {
    // A call that leads back into RunDue returns here, so passes never nest.
    if (running_) return;
    running_ = true;
    // Only calls due now fire; ones scheduled by a call wait for a later step.
    std::vector<std::pair<double, uint64_t>> due;
    for (const auto& e : entries_) {
        // The tolerance absorbs rounding in summed step times: a call due at 0.1 still fires when
        // now is 0.0999999999.
        if (!e.cancelled && e.due <= now + 1e-9) due.emplace_back(e.due, e.seq);
    }
    std::sort(due.begin(), due.end());
    for (const auto& [when, seq] : due) {
        auto it = std::find_if(entries_.begin(), entries_.end(),
                               [seq = seq](const Entry& e) { return e.seq == seq; });
        if (it == entries_.end() || it->cancelled) continue;
        // Copy the call: it may cancel itself or schedule more, moving the entries.
        std::function<void()> call = it->call;
        std::string name = it->name;
        if (it->rate > 0) {
            // Due 0.6, rate 0.1, now 0.8: floor(2) + 1 = 3 periods, so the next due time is 0.9.
            double periods = std::floor((now - it->due) / it->rate + 1e-9) + 1;
            it->due += periods * it->rate;
        } else {
            // Marked before it runs, so IsScheduled no longer counts this entry inside the call.
            it->cancelled = true;
        }
        try {
            call();
        } catch (const std::exception& e) {
            log_.Error("Invoked call {} failed: {}", name, e.what());
        } catch (...) {
            log_.Error("Invoked call {} failed: unknown exception", name);
        }
    }
    std::erase_if(entries_, [](const Entry& e) { return e.cancelled; });
    running_ = false;
}

}  // namespace engine
