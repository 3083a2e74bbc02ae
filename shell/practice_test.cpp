// A practice match plays the player's own fighter: the character and cosmetics it is given.
#include "shell/practice.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "game/content_loader.h"

namespace VlmTorvan {
namespace {

TEST(Practice, ThePlayerFightsWithHisCharacterAndCosmetics) {
    ContentLoad load = LoadContent(std::filesystem::path(VLMTORVAN_SOURCE_DATA));
    ASSERT_TRUE(load.ok());
    ASSERT_GT(load.content.characters.size(), 2u);
    PracticeOptions options;
    options.bots = 0;
    options.autoplay = true;
    options.duration = 10;
    options.playerName = "Ann";
    options.character = 2;
    options.charKnife = 3;
    options.charCape = 11;
    options.charHelmet = 8;
    std::vector<std::string> said;
    options.say = [&said](const std::string& line) { said.push_back(line); };
    const PracticeResult result = RunPractice(load.content, options);
    EXPECT_TRUE(result.finished);
    EXPECT_TRUE(std::count(said.begin(), said.end(), "Ann plays character 2 (knife 3, cape 11, helmet 8)") == 1)
        << "said: " << (said.empty() ? std::string() : said.front());
}

}  // namespace
}  // namespace VlmTorvan
