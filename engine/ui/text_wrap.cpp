/*
 * Greedy line breaking: WrapText cleans the text and cuts it into paragraphs, and WrapParagraph
 * fills lines word by word, asking the caller's measure whether each candidate still fits. Both
 * append to one list of lines, so paragraphs stay in order.
 */
#include "engine/ui/text_wrap.h"

#include "engine/ui/utf8.h"

namespace engine {

namespace {

void WrapParagraph(std::string_view text, float width, const TextMeasure& measure,
                   std::vector<std::string>& out) {
    // Written as a negation so that a NaN width, like zero or a negative one, counts as no limit.
    auto fits = [&](const std::string& line) { return !(width > 0) || measure(line) <= width; };
    std::string line;
    size_t at = 0;
    while (at < text.size()) {
        // The spaces before the next word, then the word.
        size_t wordStart = text.find_first_not_of(' ', at);
        if (wordStart == std::string_view::npos) break;  // trailing spaces are dropped
        size_t wordEnd = std::min(text.find(' ', wordStart), text.size());
        std::string_view spaces = text.substr(at, wordStart - at);
        std::string_view word = text.substr(wordStart, wordEnd - wordStart);
        at = wordEnd;

        std::string joined = line;
        joined.append(spaces).append(word);  // a paragraph's leading spaces stay (indent)
        if (fits(joined)) {
            line = std::move(joined);
            continue;
        }
        // An empty line means this is the paragraph's first word, which goes on to the character
        // loop with its indent still attached.
        if (!line.empty()) {
            out.push_back(std::move(line));
            line.clear();
            joined = std::string(word);
            if (fits(joined)) {
                line = std::move(joined);
                continue;
            }
        }
        // Too wide for a line of its own: as many characters a line as fit, at least one.
        for (std::string_view character : utf8::CodePoints(joined)) {
            std::string longer = line;
            longer.append(character);
            // The empty check guarantees progress when even one character is too wide. The last
            // piece stays in `line` for the next word to join: at width 4, "abcdefghij k" gives
            // "abcd", "efgh", "ij k".
            if (!line.empty() && !fits(longer)) {
                out.push_back(std::move(line));
                line = std::string(character);
            } else {
                line = std::move(longer);
            }
        }
    }
    // Pushed even when empty, which is how a blank paragraph keeps its line.
    out.push_back(std::move(line));
}

}  // namespace

std::vector<std::string> WrapText(std::string_view utf8, float width, const TextMeasure& measure) {
    // Must live until the loop ends, since `rest` and `paragraph` are views into it.
    const std::string text = utf8::Sanitize(utf8);
    std::vector<std::string> lines;
    std::string_view rest = text;
    while (true) {
        size_t newline = rest.find('\n');
        std::string_view paragraph = rest.substr(0, newline);
        if (paragraph.ends_with('\r')) paragraph.remove_suffix(1);
        WrapParagraph(paragraph, width, measure, lines);
        if (newline == std::string_view::npos) break;
        // After a final '\n' this leaves `rest` empty, and one more pass adds an empty line: "a\n"
        // gives "a" and "".
        rest.remove_prefix(newline + 1);
    }
    return lines;
}

}  // namespace engine
