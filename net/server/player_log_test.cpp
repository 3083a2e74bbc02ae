/*
 * Runs a table of inputs through EscapeForLog and compares each result with the exact text
 * expected, covering escapes, limits that fall inside a character or an escape, and the appended
 * full length.
 */
#include "net/server/player_log.h"

#include <gtest/gtest.h>

#include <string>

namespace VlmNET {
namespace {

TEST(PlayerLogTest, EscapingKeepsOneLineAndWholeCharacters) {
    struct Case {
        std::string text;
        // Bounds the escaped part alone; `expected` may be longer by the note.
        size_t max;
        std::string expected;
    };
    const Case cases[] = {
        {"plain text", 100, "plain text"},
        {"a\nb\r\tc\x01\x7f", 100, "a\\nb\\r\\tc\\x01\\x7f"},
        {"abcdef", 4, "abcd... (6 bytes)"},
        {"ab\xc3\xa7", 3, "ab... (4 bytes)"},  // a two-byte character does not fit
        {"\xc3\xa7\xc3\xa7x", 4, "\xc3\xa7\xc3\xa7... (5 bytes)"},
        {"a\nb", 2, "a... (3 bytes)"},  // nor does half an escape
    };
    for (const Case& c : cases) EXPECT_EQ(EscapeForLog(c.text, c.max), c.expected) << c.text;
}

}  // namespace
}  // namespace VlmNET
