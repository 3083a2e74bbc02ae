/*
 * Counts the lines that pass within one given second and restarts the count when the second
 * changes.
 */
#include "backend/log_rate_limit.h"

namespace backend {

std::optional<std::string> LogRateLimit::Pass(std::string_view line, std::int64_t second) {
    std::lock_guard lock(mutex_);
    if (second != second_) {
        second_ = second;
        passedThisSecond_ = 0;
    }
    if (passedThisSecond_ >= linesPerSecond_) {
        ++heldBack_;
        return std::nullopt;
    }
    // With a limit of 2, five calls in one second pass 2; the next second's first line reports 3
    // held back.
    ++passedThisSecond_;
    std::string text(line);
    if (heldBack_ > 0) {
        text += " (" + std::to_string(heldBack_) + " similar lines not logged)";
        heldBack_ = 0;
    }
    return text;
}

}  // namespace backend
