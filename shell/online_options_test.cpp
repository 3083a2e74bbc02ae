// The online flags: what they read, what they imply, and the combinations they refuse.
#include <gtest/gtest.h>

#include "shell/options.h"

namespace VlmTorvan {
namespace {

// Each ASSERT_TRUE must come before the lines that read the options: a refused command line leaves
// them empty, and the parser's message is printed instead.
TEST(OnlineOptions, ReadTheSearchTheServerAndTheApps) {
    ShellParse p = ParseShellOptions({"--ranked", "2", "--connect", "game.example:4000", "--name", "Ann B", "--autoplay"});
    ASSERT_TRUE(p.options) << p.error;
    EXPECT_EQ(p.options->rankedMap, 2);
    EXPECT_EQ(p.options->serverAddress, "game.example");
    EXPECT_EQ(p.options->serverPort, 4000);
    EXPECT_TRUE(p.options->connectGiven);
    EXPECT_EQ(p.options->name, "Ann B");
    EXPECT_TRUE(p.options->autoplay);

    // With neither --connect nor --lobby the address stays at its default. The frame count is 0
    // although the run is headless, because online play does not take the headless default.
    p = ParseShellOptions({"--apps", "3", "--casual", "0", "--host-leaves", "20"});
    ASSERT_TRUE(p.options) << p.error;
    EXPECT_TRUE(p.options->headless && p.options->autoplay) << "in-process apps are headless autoplayers";
    EXPECT_EQ(p.options->apps, 3);
    EXPECT_EQ(p.options->hostLeaves, 20);
    EXPECT_EQ(p.options->serverAddress, kDefaultServerAddress);
    EXPECT_EQ(p.options->frames, 0) << "headless online runs end with the match";

    // A lobby has address fields of its own, so connectGiven must stay false here.
    p = ParseShellOptions({"--casual", "1", "--lobby", "lobby.example:5129", "--headless"});
    ASSERT_TRUE(p.options) << p.error;
    EXPECT_TRUE(p.options->lobbyGiven);
    EXPECT_FALSE(p.options->connectGiven);
    EXPECT_EQ(p.options->lobbyAddress, "lobby.example");
    EXPECT_EQ(p.options->lobbyPort, 5129);

    // No search is named, so --connect is accepted only because the screens are shown.
    p = ParseShellOptions({"--connect", "game.example:4000", "--platform", "velmora.conf"});
    ASSERT_TRUE(p.options) << p.error << ": the screens' ranked match plays on that server";
    EXPECT_TRUE(p.options->screens());
    EXPECT_EQ(p.options->serverAddress, "game.example");
}

// Only the refusal is checked, not its message, so a row would pass whichever rule turned it down.
// Keep the rest of a new row valid, as in the row with 101 apps, which is one past the limit, or
// the one with port 70000, which is above 65535.
TEST(OnlineOptions, RefuseWhatCannotWork) {
    const std::vector<std::vector<std::string_view>> bad = {
        {"--casual", "0", "--ranked", "1"},
        {"--apps", "3"},
        {"--practice", "--connect", "127.0.0.1:27435"},
        {"--name", "Ann"},
        {"--casual", "0", "--connect", "nowhere"},
        {"--casual", "0", "--connect", ":80"},
        {"--casual", "0", "--connect", "host:0"},
        {"--casual", "0", "--name", ""},
        {"--casual", "0", "--name", "a name far longer than twenty-four"},
        {"--casual", "0", "--name", "tab\there"},
        {"--casual", "0", "--apps", "0"},
        {"--casual", "0", "--apps", "101"},
        {"--casual", "0", "--apps", "1", "--host-leaves", "5"},
        {"--casual", "0", "--apps", "3", "--connect", "h:1", "--host-leaves", "5"},
        {"--casual", "0", "--practice"},
        {"--casual", "0", "--range"},
        {"--casual", "-1"},
        {"--lobby", "127.0.0.1:5129"},
        {"--casual", "0", "--lobby", "nowhere"},
        {"--casual", "0", "--lobby", "h:70000"},
        {"--casual", "0", "--lobby", "h:1", "--connect", "h:2"},
        {"--casual", "0", "--apps", "3", "--lobby", "h:1", "--host-leaves", "5"},
    };
    for (const auto& args : bad) {
        // The arguments are joined again so that a failure names the row that was wrongly
        // accepted.
        std::string line;
        for (auto a : args) line += std::string(a) + " ";
        EXPECT_FALSE(ParseShellOptions(args).options) << line;
    }
}

}  // namespace
}  // namespace VlmTorvan
