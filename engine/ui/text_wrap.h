// Breaking text into lines that fit a width, for labels that wrap. Pure: the caller gives the
// measure of its font, so the breaking is the same headless (tests, layout) and on screen.
// Any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// The width that `utf8` takes when drawn, in the caller's units.
using TextMeasure = std::function<float(std::string_view utf8)>;

// The lines of `utf8` at most `width` wide. Lines break at '\n' (or "\r\n"), and at spaces
// where the next word would not fit; the spaces at such a break are dropped. A word wider than
// a line is broken between characters, and a character wider than a line stands alone on one,
// so a multi-byte UTF-8 character is never cut. Malformed bytes are dropped. A width that is
// not positive breaks only at '\n'. Text without characters is one empty line.
std::vector<std::string> WrapText(std::string_view utf8, float width, const TextMeasure& measure);

}  // namespace engine
