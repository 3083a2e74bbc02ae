#pragma once
// Bounds how many lines of one kind reach the log per second, so a flood of bad requests
// cannot fill the disk; what was held back is counted and told with the next line that passes.
// Thread-safe.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace backend {

class LogRateLimit {
public:
    explicit LogRateLimit(int linesPerSecond) : linesPerSecond_(linesPerSecond) {}

    // The line to log at `second`, with a count of the lines held back before it; nullopt
    // when this one is held back.
    std::optional<std::string> Pass(std::string_view line, std::int64_t second);

private:
    std::mutex mutex_;
    int linesPerSecond_;
    std::int64_t second_ = 0;
    int passedThisSecond_ = 0;
    std::int64_t heldBack_ = 0;
};

}  // namespace backend
