// Test helper: collects the layer's log lines while in scope.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "net/wire/log.h"

namespace VlmNET {

// Swaps itself in as the log sink on construction and puts the previous sink back on destruction.
// Nested captures must end in reverse order, or a stale sink returns. Copying is disabled because
// the installed lambda holds this object's address.
class LogCapture {
public:
    LogCapture() {
        old_ = Log::SetSink([this](LogLevel, std::string_view line) { lines.emplace_back(line); });
    }
    ~LogCapture() { Log::SetSink(std::move(old_)); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    bool Contains(std::string_view text) const {
        for (const auto& l : lines) {
            if (l.find(text) != std::string::npos) return true;
        }
        return false;
    }

    std::vector<std::string> lines;

private:
    LogSink old_;
};

}  // namespace VlmNET
