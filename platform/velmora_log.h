#pragma once
// Where the platform client writes its log lines. The game routes them into its own log; the
// default writes to standard error.

#include <functional>
#include <string_view>

namespace Velmora {

enum class LogLevel { Info, Warning, Error };

using LogSink = std::function<void(LogLevel, std::string_view)>;

// Writes "[Velmora] " + the line to standard error, warnings and errors marked as such.
void LogToStderr(LogLevel level, std::string_view line);

}  // namespace Velmora
