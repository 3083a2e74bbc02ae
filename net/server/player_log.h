// PlayerLog: how the lines about one connection reach the log. What a peer chose (its name,
// aliases, the text of its packets) is escaped so that it cannot forge a line, and cut to a
// bounded length; the lines of one connection are rate-limited per second, the rest counted
// and summarised as "N more like this", and a connection that keeps flooding is reported so
// that its owner can drop it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace VlmNET {

struct LogLimits {
    // Longest line written, in bytes; the rest is replaced by a note of the full length.
    size_t maxLineLength = 512;
    // Lines of one connection written per second; further ones are only counted.
    int32_t linesPerSecond = 20;
    // Lines of one connection in one second that mark it as flooding.
    int32_t floodLines = 200;
};

// `text` with control characters escaped (`\n`, `\r`, `\t`, `\xNN`) and cut to `maxLength`
// bytes at a character boundary, with the full length noted.
std::string EscapeForLog(std::string_view text, size_t maxLength);

class PlayerLog {
  public:
    using Writer = std::function<void(std::string_view line)>;

    // Writes `line` (already escaped) unless this second's budget is spent. True once the
    // connection floods.
    bool Submit(int64_t nowMs, std::string_view prefix, std::string_view line,
                const LogLimits& limits, const Writer& write);
    // Writes the summary of lines held back, if any.
    void Flush(std::string_view prefix, const Writer& write);

  private:
    int64_t windowEnd_ = 0;
    int32_t lines_ = 0;
    int32_t heldBack_ = 0;
};

}  // namespace VlmNET
