#include "engine/ui/text_wrap.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/ui/utf8.h"

namespace engine {
namespace {

using ::testing::ElementsAreArray;

// One unit a character, as a fixed-width font measures.
float Characters(std::string_view text) {
    return static_cast<float>(utf8::CodePoints(text).size());
}

TEST(WrapText, BreaksAtSpacesThenInsideWordsKeepingCharactersWhole) {
    struct Case {
        const char* text;
        float width;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"the quick brown fox", 10, {"the quick", "brown fox"}},
        {"the quick brown fox", 9, {"the quick", "brown fox"}},  // exactly full
        {"the quick brown fox", 8, {"the", "quick", "brown", "fox"}},
        {"aaa   bbb", 5, {"aaa", "bbb"}},  // the spaces at a break go
        {"a  b", 10, {"a  b"}},             // inside a line they stay
        {"  ab cd", 5, {"  ab", "cd"}},     // so does an indent
        {"ab   ", 10, {"ab"}},              // trailing spaces go
        {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
        {"hi abcdefgh ok", 4, {"hi", "abcd", "efgh", "ok"}},
        {"çğıöşü ĞİŞ", 3, {"çğı", "öşü", "ĞİŞ"}},
        {"Güncelleme yayınlandı", 12, {"Güncelleme", "yayınlandı"}},
        {"Şişli", 2, {"Şi", "şl", "i"}},
        {"a b\n\nc", 10, {"a b", "", "c"}},
        {"one\r\ntwo", 10, {"one", "two"}},
        {"", 10, {""}},
        {"a\xff" "b", 10, {"ab"}},       // malformed bytes are dropped
        {"a b c", 0, {"a b c"}},         // no width: no wrapping
        {"ab c", 0.5f, {"a", "b", "c"}},  // wider than the line: one character a line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << '"' << c.text << "\" in " << c.width);
        auto lines = WrapText(c.text, c.width, Characters);
        EXPECT_THAT(lines, ElementsAreArray(c.lines));
        for (const std::string& line : lines) EXPECT_EQ(utf8::Sanitize(line), line);
    }
}

TEST(WrapText, UsesTheGivenMeasure) {
    // A proportional font: 'i' is narrow, 'W' wide.
    auto proportional = [](std::string_view text) {
        float width = 0;
        for (char c : text) width += c == 'i' ? 0.5f : c == 'W' ? 2.0f : 1.0f;
        return width;
    };
    EXPECT_THAT(WrapText("iiii WW", 4, proportional), ElementsAreArray({"iiii", "WW"}));
    EXPECT_THAT(WrapText("iiiiiiii WW", 4, proportional), ElementsAreArray({"iiiiiiii", "WW"}));
    EXPECT_THAT(WrapText("WWW", 4, proportional), ElementsAreArray({"WW", "W"}));
}

}  // namespace
}  // namespace engine
