// UI scripts: what a script file may hold, and the mistakes it is refused for (with the line).
#include "shell/ui_script.h"

#include <gtest/gtest.h>

namespace VlmTorvan {
namespace {

// The input mixes a comment, a blank line, indentation and a '\r' before the line end, none of
// which may reach the steps.
TEST(UIScript, StepsAndVariables) {
    const ParsedScript s = ParseScript(
        "# a comment\n\n  click Login/Button  \r\ntype Login/Name player${RUN} and more\nwait 1.5\n"
        "choose Settings/Language 1\nscreenshot out/login.png\n",
        {{"RUN", "42"}});
    ASSERT_TRUE(s.errors.empty()) << s.errors.front();
    ASSERT_EQ(s.steps.size(), 5u);
    EXPECT_EQ(s.steps[0].line, 3);
    EXPECT_EQ(s.steps[0].command, "click");
    EXPECT_EQ(s.steps[0].path, "Login/Button");
    EXPECT_EQ(s.steps[1].path, "Login/Name");
    EXPECT_EQ(s.steps[1].text, "player42 and more");
    // Seconds are checked while parsing but kept as text in path.
    EXPECT_EQ(s.steps[2].path, "1.5");
}

TEST(UIScript, MistakesAreNamedWithTheirLine) {
    const std::pair<const char*, const char*> cases[] = {
        {"jump Login", "line 1: unknown step \"jump\""},
        {"click", "line 1: \"click\" needs a path"},
        {"type Login/Name", "line 1: \"type\" needs a path and a text"},
        {"wait soon", "line 1: \"wait\" needs seconds from 0 to 3600"},
        {"wait 99999", "line 1: \"wait\" needs seconds from 0 to 3600"},
        {"choose Lang x", "line 1: \"choose\" needs an item number"},
        {"type A ${NOPE}", "line 1: unknown variable \"NOPE\""},
        {"type A ${RUN", "line 1: \"${\" without \"}\""},
    };
    // Each case is a single bad line, so exactly one error and no step may come out.
    for (auto [text, error] : cases) {
        const ParsedScript s = ParseScript(text, {{"RUN", "1"}});
        ASSERT_EQ(s.errors.size(), 1u) << text;
        EXPECT_EQ(s.errors[0], error);
        EXPECT_TRUE(s.steps.empty());
    }
}

TEST(UIScript, ArbitraryBytesNeverCrash) {
    std::string text;
    // A fixed start value makes the generated inputs the same on each run, so a failure can be
    // repeated.
    uint64_t x = 88172645463325252ull;
    for (int round = 0; round < 2000; ++round) {
        text.clear();
        for (int i = 0; i < 64; ++i) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            // An odd x picks from the pool, which makes near-valid lines likely; an even one gives
            // a raw byte. The - 1 leaves out the string's closing zero.
            const char pool[] = "click type wait ${RUN} ${ } \n\r\t #9.-/";
            text += (x & 1) ? pool[x % (sizeof pool - 1)] : static_cast<char>(x >> 8);
        }
        const ParsedScript s = ParseScript(text, {{"RUN", "1"}});
        for (const ScriptStep& step : s.steps) EXPECT_FALSE(step.command.empty());
    }
}

}  // namespace
}  // namespace VlmTorvan
