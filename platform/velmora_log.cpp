/*
 * Prints a log line to standard error in one call, with a mark for warnings and errors and none
 * for Info.
 */
#include "platform/velmora_log.h"

#include <fmt/format.h>

#include <cstdio>

namespace Velmora {

void LogToStderr(LogLevel level, std::string_view line) {
    const char* mark = level == LogLevel::Error     ? "ERROR: "
                       : level == LogLevel::Warning ? "WARNING: "
                                                    : "";
    fmt::print(stderr, "[Velmora] {}{}\n", mark, line);
}

}  // namespace Velmora
