// The networking layer's log: lines go to a host sink (stderr unless the host installs one),
// and errors may also be appended to the files "VlmNETLog.txt" and "VlmNETErrors.txt": in the
// folder the host names with SetFileFolder, else nowhere. Any thread may log.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace VlmNET {

enum class LogLevel { Info, Warning, Error };

using LogSink = std::function<void(LogLevel level, std::string_view line)>;

namespace Log {

// Replaces the host sink; an empty sink restores the default (stderr). Returns the old sink.
LogSink SetSink(LogSink sink);

// A line for the host's log: "[VlmNET] " + text, as used for caller misuse and warnings.
void Warning(std::string_view text);
void Info(std::string_view text);

// "ERROR: " + message to the host sink. With `logInFile`, also appended to both log files as
// "[yyyy/MM/dd HH:mm:ss] ERROR: message", followed by the stack on its own line when not
// empty. Messages about connections "forcibly closed" are dropped.
void Error(std::string_view message, std::string_view stack = {}, bool logInFile = false);

// Appends one line to "VlmNETLog.txt" (where the files go, above).
void File(std::string_view text);

// The folder of the log files, made when first written; empty (the default) writes none.
void SetFileFolder(std::string folder);

// "yyyy/MM/dd HH:mm:ss" of the local time now.
std::string LocalTimestamp();

}  // namespace Log
}  // namespace VlmNET
