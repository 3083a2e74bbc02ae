// Test helper: collects the layer's log lines while in scope.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "net/wire/log.h"

namespace VlmNET {

class LogCapture {
public:
    LogCapture() {
        old_ = Log::SetSink([this](LogLevel, std::string_view line) {
            std::lock_guard guard(mutex_);
            lines.emplace_back(line);
        });
    }
    ~LogCapture() { Log::SetSink(std::move(old_)); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Safe while other threads log: a line they add may move the vector's strings.
    bool Contains(std::string_view text) const {
        std::lock_guard guard(mutex_);
        for (const auto& l : lines) {
            if (l.find(text) != std::string::npos) return true;
        }
        return false;
    }

    std::vector<std::string> lines;

private:
    mutable std::mutex mutex_;
    LogSink old_;
};

}  // namespace VlmNET
