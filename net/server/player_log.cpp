#include "net/server/player_log.h"

#include <fmt/format.h>

namespace VlmNET {

std::string EscapeForLog(std::string_view text, size_t maxLength) {
    std::string out;
    out.reserve(std::min(text.size(), maxLength) + 16);
    size_t taken = 0;
    for (; taken < text.size(); ++taken) {
        const auto c = static_cast<unsigned char>(text[taken]);
        std::string piece;
        switch (c) {
            case '\n': piece = "\\n"; break;
            case '\r': piece = "\\r"; break;
            case '\t': piece = "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    piece = fmt::format("\\x{:02x}", c);
                } else {
                    piece.assign(1, static_cast<char>(c));
                }
        }
        // Never end inside a UTF-8 sequence: stop before a lead byte that would not fit.
        if (out.size() + piece.size() > maxLength) break;
        out += piece;
    }
    if (taken < text.size()) {
        while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
        if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) out.pop_back();
        out += fmt::format("... ({} bytes)", text.size());
    }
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
