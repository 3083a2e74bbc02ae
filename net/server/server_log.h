// Where the game server's informational lines go. Nothing is printed unless the host installs
// a sink (the stand-alone server prints them to standard output). Errors travel through the
// networking layer's error log instead. Any thread may print.
#pragma once

#include <functional>
#include <string_view>

namespace VlmNET::ServerLog {

using Sink = std::function<void(std::string_view line)>;

// Replaces the sink; an empty sink silences the server. Returns the old one.
Sink SetSink(Sink sink);
void Print(std::string_view line);

}  // namespace VlmNET::ServerLog
