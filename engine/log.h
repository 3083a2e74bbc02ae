// The application's log: one sink per app instance that receives every line with its level.
// Owned by the World (one per app). Any thread may write: lines reach the sink one at a time,
// so a sink needs no locking of its own. The sink's shape matches the networking layer's, so
// the game can point that layer's lines (written from its worker threads too) here with a
// one-line adapter.
#pragma once

#include <fmt/format.h>

#include <functional>
#include <mutex>
#include <string_view>

namespace engine {

enum class LogLevel { Debug, Info, Warning, Error };

using LogSink = std::function<void(LogLevel, std::string_view)>;

std::string_view LogLevelName(LogLevel level);

class Log {
  public:
    // Starts with a sink that writes "[Level] text" lines to standard error.
    Log();

    // An empty sink silences the log.
    void SetSink(LogSink sink);
    void Write(LogLevel level, std::string_view text) const;

    template <typename... Args>
    void Info(fmt::format_string<Args...> f, Args&&... args) const {
        Write(LogLevel::Info, fmt::format(f, std::forward<Args>(args)...));
    }
    template <typename... Args>
    void Warning(fmt::format_string<Args...> f, Args&&... args) const {
        Write(LogLevel::Warning, fmt::format(f, std::forward<Args>(args)...));
    }
    template <typename... Args>
    void Error(fmt::format_string<Args...> f, Args&&... args) const {
        Write(LogLevel::Error, fmt::format(f, std::forward<Args>(args)...));
    }

  private:
    // Recursive: a sink may itself log.
    mutable std::recursive_mutex mutex_;
    LogSink sink_;
};

}  // namespace engine
