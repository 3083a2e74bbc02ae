/*
 * Turns peer-supplied text into a bounded log line and meters how many lines a connection writes.
 * Escaping keeps no state, while Submit and Flush share the counters of the current window. The
 * first line at or after a window's end opens the next one, after writing the summary of what was
 * held back.
 */
#include "net/server/player_log.h"

#include <fmt/format.h>

#include <algorithm>

namespace VlmNET {

std::string EscapeForLog(std::string_view text, size_t maxLength) {
    std::string out;
    out.reserve(std::min(text.size(), maxLength) + 24);
    size_t at = 0;
    while (at < text.size()) {
        const auto c = static_cast<unsigned char>(text[at]);
        std::string piece;
        size_t length = 1;
        switch (c) {
            case '\n':
                piece = "\\n";
                break;
            case '\r':
                piece = "\\r";
                break;
            case '\t':
                piece = "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    piece = fmt::format("\\x{:02x}", c);
                } else {
                    // A UTF-8 sequence goes whole or not at all.
                    length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
                    length = std::min(length, text.size() - at);
                    piece.assign(text.substr(at, length));
                }
        }
        // A piece fits whole or ends the loop: with a limit of 3, "ab" plus a two-byte character
        // would make 4, so "ab" stays. The note below comes on top of the limit.
        if (out.size() + piece.size() > maxLength) break;
        out += piece;
        at += length;
    }
    if (at < text.size()) out += fmt::format("... ({} bytes)", text.size());
    return out;
}

bool PlayerLog::Submit(int64_t nowMs, std::string_view prefix, std::string_view line,
                       const LogLimits& limits, const Writer& write) {
    if (nowMs >= windowEnd_) {
        Flush(prefix, write);
        windowEnd_ = nowMs + 1000;
        lines_ = 0;
    }
    ++lines_;
    if (lines_ <= limits.linesPerSecond) {
        write(line);
    } else {
        ++heldBack_;
    }
    return lines_ >= limits.floodLines;
}

void PlayerLog::Flush(std::string_view prefix, const Writer& write) {
    if (heldBack_ == 0) return;
    write(fmt::format("{}{} more like this", prefix, heldBack_));
    heldBack_ = 0;
}

}  // namespace VlmNET
