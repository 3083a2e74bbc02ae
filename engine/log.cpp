/*
 * Passes each line to the current sink while holding the mutex that SetSink also takes, so another
 * thread cannot replace the sink in the middle of a line.
 */
#include "engine/log.h"

#include <cstdio>

namespace engine {

std::string_view LogLevelName(LogLevel level) {
    switch (level) {
        case LogLevel::Debug:
            return "Debug";
        case LogLevel::Info:
            return "Info";
        case LogLevel::Warning:
            return "Warning";
        case LogLevel::Error:
            return "Error";
    }
    // Reached only by a value outside the enumerators.
    return "Unknown";
}

Log::Log()
    : sink_([](LogLevel level, std::string_view text) {
          fmt::print(stderr, "[{}] {}\n", LogLevelName(level), text);
      }) {}

void Log::SetSink(LogSink sink) {
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
}

void Log::Write(LogLevel level, std::string_view text) const {
    std::lock_guard lock(mutex_);
    if (sink_) sink_(level, text);
}

}  // namespace engine
