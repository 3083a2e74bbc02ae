/*
 * Strict UTF-8 decoding: CodePoints finds the well-formed sequences, and Sanitize and DropLast
 * join them back into strings. The views it returns point into the caller's buffer, so they must
 * not outlive it.
 */
#include "engine/ui/utf8.h"

namespace engine::utf8 {

std::vector<std::string_view> CodePoints(std::string_view text) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<unsigned char>(text[i]);
        // A stray continuation byte (0x80 to 0xBF) matches no lead pattern and gets length 0.
        size_t length = lead < 0x80           ? 1
                        : (lead >> 5) == 0x6  ? 2
                        : (lead >> 4) == 0xE  ? 3
                        : (lead >> 3) == 0x1E ? 4
                                              : 0;
        bool ok = length > 0 && i + length <= text.size();
        uint32_t cp = length == 1   ? lead
                      : length == 2 ? lead & 0x1F
                      : length == 3 ? lead & 0x0F
                                    : lead & 0x07;
        for (size_t k = 1; ok && k < length; ++k) {
            auto c = static_cast<unsigned char>(text[i + k]);
            ok = (c >> 6) == 0x2;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are malformed too.
        static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        // Bytes C0 80 decode to 0, below the two-byte minimum 0x80, so they fail here.
        ok = ok && cp >= kMin[length] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        if (ok) {
            out.push_back(text.substr(i, length));
            i += length;
        } else {
            // Skips one byte only, so E2 41 still yields the "A".
            ++i;
        }
    }
    return out;
}

std::string Sanitize(std::string_view text) {
    std::string out;
    for (std::string_view cp : CodePoints(text)) out += cp;
    return out;
}

std::string DropLast(std::string_view text) {
    auto points = CodePoints(text);
    std::string out;
    // Writing i + 1 avoids the unsigned wrap of size() - 1 on empty input.
    for (size_t i = 0; i + 1 < points.size(); ++i) out += points[i];
    return out;
}

}  // namespace engine::utf8
