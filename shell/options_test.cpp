/*
 * Checks the command line parser by giving it argument lists and looking at what comes back:
 * either the filled options or an error message. The plain tests cover accepted lines, including
 * the defaults that depend on other flags, such as the frame limit of a headless run. The
 * parameterised suite at the end covers refused lines, one table row a case. Nothing is run or
 * drawn here; the tests go through the Parse helper and read the returned ShellParse.
 */
#include "shell/options.h"

#include <gtest/gtest.h>

namespace VlmTorvan {
namespace {

// Takes the vector by value so a test can write its arguments as a brace list. The views point at
// string literals, which outlive the call and the returned result.
ShellParse Parse(std::vector<std::string_view> args) {
    return ParseShellOptions(args);
}

TEST(ShellOptions, ReadsEveryFlag) {
    // The seed is 2^64 - 1, the largest uint64_t, so a parser that went through a signed or
    // narrower type would fail here. One more than this is in the table of refused values below.
    ShellParse p = Parse({"--headless", "--frames", "30", "--width", "800", "--height", "600",
                          "--screenshot", "a.png", "--seed", "18446744073709551615", "--data", "d",
                          "--preview-map", "2"});
    // Stops the test before the empty optional would be dereferenced, and prints the parser's
    // message as the reason.
    ASSERT_TRUE(p.options) << p.error;
    const ShellOptions& o = *p.options;
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.frames, 30);
    EXPECT_EQ(o.width, 800);
    EXPECT_EQ(o.height, 600);
    EXPECT_EQ(o.screenshot, "a.png");
    EXPECT_EQ(o.seed, 18446744073709551615ull);
    EXPECT_EQ(o.data, "d");
    EXPECT_EQ(o.previewMap, 2);
}

TEST(ShellOptions, HeadlessRunsEndByThemselves) {
    // The limit depends on --headless: without --frames it becomes 120, while a window keeps 0,
    // meaning no limit.
    EXPECT_EQ(Parse({"--headless"}).options->frames, kDefaultHeadlessFrames);
    EXPECT_EQ(Parse({}).options->frames, 0);  // a window runs until it is closed
}

TEST(ShellOptions, ABotFightNamesItsBotsAndMap) {
    ShellParse p = Parse({"--bots", "4", "--map", "2", "--headless"});
    ASSERT_TRUE(p.options) << p.error;
    EXPECT_EQ(p.options->bots, 4);
    EXPECT_EQ(p.options->fightMap, 2);
}

TEST(ShellOptions, PracticeHasSevenBotsAndRunsToTheEndHeadless) {
    ShellParse p = Parse({"--practice", "--headless", "--autoplay", "--map", "1", "--duration", "60"});
    ASSERT_TRUE(p.options) << p.error;
    EXPECT_TRUE(p.options->practice && p.options->autoplay);
    EXPECT_EQ(p.options->bots, kDefaultPracticeBots);
    EXPECT_EQ(p.options->fightMap, 1);
    EXPECT_EQ(p.options->duration, 60);
    // Practice is the exception to the 120 frame default: 0 lets RunPractice work out its own
    // limit from the match length.
    EXPECT_EQ(p.options->frames, 0) << "it ends with the match";
    // An explicit 0 has to stay distinct from a missing --bots, which would give the default of 7.
    EXPECT_EQ(Parse({"--practice", "--bots", "0"}).options->bots, 0);
}

TEST(ShellOptions, TheRangeRunsUntilItsScriptEndsHeadless) {
    ShellParse p = Parse({"--range", "--headless"});
    ASSERT_TRUE(p.options) << p.error;
    EXPECT_TRUE(p.options->range);
    EXPECT_EQ(p.options->frames, kRangeHeadlessFrames);
    EXPECT_TRUE(Parse({"--range", "--touch"}).options->touch);
}

TEST(ShellOptions, PracticeScreenshotsAreSortedGameTimesWithTheirFolder) {
    // The times are given out of order on purpose, and the b suffix asks for the scoreboard.
    // Ascending order matters because SaveDueScreenshots walks the list with a single index.
    ShellParse p = Parse({"--practice", "--headless", "--touch", "--screenshots", "30b,2,5.5", "--out", "shots"});
    ASSERT_TRUE(p.options) << p.error;
    EXPECT_EQ(p.options->screenshots,
              (std::vector<ScreenshotAt>{{2, false}, {5.5, false}, {30, true}}));
    EXPECT_EQ(p.options->out, "shots");
    EXPECT_TRUE(p.options->touch);
}

TEST(ShellOptions, HelpWinsOverEverythingAfterIt) {
    // Pins the order with --help first: the unknown flag behind it must not turn the result into
    // an error.
    ShellParse p = Parse({"--help", "--bogus"});
    ASSERT_TRUE(p.options);
    EXPECT_TRUE(p.options->help);
}

// One refused command line with the text its message has to contain.
struct BadFlag {
    std::vector<std::string_view> args;
    const char* error;  // a part of the message
};

class ShellBadFlags : public ::testing::TestWithParam<BadFlag> {};

TEST_P(ShellBadFlags, NameTheFlagAndTheFault) {
    ShellParse p = Parse(GetParam().args);
    EXPECT_FALSE(p.options);
    // Looks for a substring, so the rest of a message can be reworded without touching the table.
    EXPECT_NE(p.error.find(GetParam().error), std::string::npos) << p.error;
}

// The first rows fault a single value, the later ones a combination of flags. Limits are tried
// just outside: bots 1 and 9 for a range of 2 to 8, and 8 in practice, where 7 bots and the player
// already make 8 fighters. The list "1,,2" shows that an empty item is refused, not skipped.
INSTANTIATE_TEST_SUITE_P(
    All, ShellBadFlags,
    ::testing::Values(BadFlag{{"--bogus"}, "--bogus: unknown option"},
                      BadFlag{{"--frames"}, "--frames needs a value"},
                      BadFlag{{"--frames", "ten"}, "--frames must be a whole number"},
                      BadFlag{{"--frames", "-1"}, "--frames must be a whole number"},
                      BadFlag{{"--width", "10"}, "--width must be a whole number of pixels"},
                      BadFlag{{"--height", "99999"}, "--height must be a whole number of pixels"},
                      BadFlag{{"--seed", "-3"}, "--seed must be a whole number"},
                      BadFlag{{"--seed", "18446744073709551616"}, "--seed must be a whole number"},
                      BadFlag{{"--seed", ""}, "--seed must be a whole number"},
                      BadFlag{{"--preview-map", "x"}, "--preview-map must be a map number"},
                      BadFlag{{"--screenshot", ""}, "--screenshot needs a non-empty value"},
                      BadFlag{{"--headless", "--frames", "0"}, "would never end"},
                      BadFlag{{"--validate-content", "--preview-map", "1"}, "--validate-content runs alone"},
                      BadFlag{{"--validate-content", "--range"}, "--validate-content runs alone"},
                      BadFlag{{"--range", "--preview-map", "1"}, "different scenes"},
                      BadFlag{{"--touch"}, "--touch needs --range or --practice"},
                      BadFlag{{"--practice", "--screenshots", "1,x", "--out", "d"}, "must list game times"},
                      BadFlag{{"--practice", "--screenshots", "1,,2", "--out", "d"}, "must list game times"},
                      BadFlag{{"--practice", "--screenshots", "-1", "--out", "d"}, "must list game times"},
                      BadFlag{{"--practice", "--screenshots", "1e9", "--out", "d"}, "must list game times"},
                      BadFlag{{"--practice", "--screenshots", "1"}, "--screenshots needs --out DIR"},
                      BadFlag{{"--practice", "--out", "d"}, "--out needs --screenshots"},
                      BadFlag{{"--screenshots", "1", "--out", "d"}, "--screenshots needs --practice"},
                      BadFlag{{"--bots", "1"}, "from 2 to 8"},
                      BadFlag{{"--bots", "9"}, "from 2 to 8"},
                      BadFlag{{"--map", "1"}, "--map needs --bots"},
                      BadFlag{{"--bots", "4", "--range"}, "its own scene"},
                      BadFlag{{"--autoplay"}, "--autoplay needs --practice"},
                      BadFlag{{"--duration", "30"}, "--duration needs --practice"},
                      BadFlag{{"--practice", "--duration", "5"}, "from 10 to 3600"},
                      BadFlag{{"--practice", "--bots", "8"}, "from 0 to 7 in practice"},
                      BadFlag{{"--practice", "--range"}, "its own scene"}));

}  // namespace
}  // namespace VlmTorvan
