// A practice match plays the player's own fighter: the character and cosmetics it is given; from
// the screens it plays in their window.
#include "shell/practice.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "engine/render/renderer.h"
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

// Played from the screens, the match draws in their window (no second window), whatever size
// the practice would open one at. SDL's dummy video driver stands in for a display.
TEST(Practice, InTheScreensWindowItDrawsThere) {
    ::setenv("SDL_VIDEODRIVER", "dummy", 0);
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    ContentLoad load = LoadContent(std::filesystem::path(VLMTORVAN_SOURCE_DATA));
    ASSERT_TRUE(load.ok());
    engine::Renderer screens({.width = 320, .height = 180, .window = true, .title = "screens"});
    const char* tmp = std::getenv("VLM_TEST_TMP");
    const auto shot = std::filesystem::path(tmp ? tmp : "/tmp") /
                      fmt::format("practice-shared-{}.png", ::getpid());
    PracticeOptions options;
    options.bots = 1;
    options.autoplay = true;
    options.window = options.visuals = true;
    options.sharedWindow = &screens;
    options.width = 1280;
    options.height = 720;
    options.frames = 30;
    options.screenshot = shot.string();
    const PracticeResult result = RunPractice(load.content, options);
    ASSERT_TRUE(result.ok);
    EXPECT_FALSE(result.windowClosed);
    // The PNG's header holds its width and height (big-endian) at bytes 16 and 20.
    std::ifstream png(shot, std::ios::binary);
    unsigned char header[24] = {};
    ASSERT_TRUE(png.read(reinterpret_cast<char*>(header), sizeof header));
    auto number = [&](int at) {
        return header[at] << 24 | header[at + 1] << 16 | header[at + 2] << 8 | header[at + 3];
    };
    EXPECT_EQ(number(16), 320);
    EXPECT_EQ(number(20), 180);
    std::filesystem::remove(shot);
}

}  // namespace
}  // namespace VlmTorvan
