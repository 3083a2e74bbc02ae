/*
 * Checks the application switches through a whole World: URL opening, frame pacing and quitting,
 * and then the Log sink on its own. The World tests drive frames with Run, whose return value is
 * the number of frames completed.
 */
#include "engine/application.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/test_fixture.h"

namespace engine {
namespace {

using testing::WorldTest;

TEST_F(WorldTest, OpenURLIsLoggedWithoutAnOpener) {
    world().application().OpenURL("https://example.org/update");
    EXPECT_TRUE(log_.Contains("Info: Open URL: https://example.org/update"));

    // The opener copies the text, since a string_view need not outlive the call.
    std::string opened;
    world().application().SetUrlOpener([&](std::string_view url) { opened = url; });
    world().application().OpenURL("https://example.org/other");
    EXPECT_EQ(opened, "https://example.org/other");
}

TEST_F(WorldTest, RunPacesFramesToTheTargetFrameRate) {
    world().application().SetTargetFrameRate(10);
    EXPECT_EQ(world().Run(5), 5);
    // Five frames 0.1 s apart start at 0, 0.1, 0.2, 0.3 and 0.4; the clock reads 0.5 because the
    // run also waits out the last frame.
    EXPECT_NEAR(clock_.Now(), 0.5, 1e-9);
    EXPECT_EQ(world().time().frameCount(), 5);
    EXPECT_NEAR(world().time().time(), 0.4, 1e-9) << "the first frame starts at zero";
}

TEST_F(WorldTest, QuitFromAHookEndsTheRun) {
    struct Quitter : Component {
        int frames = 0;
        void Update() override {
            if (++frames == 3) world().application().Quit();
        }
    };
    auto& q = world().CreateEntity().AddComponent<Quitter>();
    world().application().SetTargetFrameRate(60);
    // The quit comes in the third Update, so that frame is counted and the other 97 never run.
    EXPECT_EQ(world().Run(100), 3);
    EXPECT_EQ(q.frames, 3);
    EXPECT_TRUE(world().application().isQuitting());
}

TEST(LogTest, LinesReachTheSinkWithTheirLevel) {
    Log log;
    std::vector<std::pair<LogLevel, std::string>> lines;
    log.SetSink([&](LogLevel level, std::string_view text) { lines.emplace_back(level, text); });
    log.Info("a {}", 1);
    log.Warning("b");
    log.Error("[VlmNET] {}", "c");
    log.Write(LogLevel::Debug, "d");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], std::make_pair(LogLevel::Info, std::string("a 1")));
    EXPECT_EQ(lines[2], std::make_pair(LogLevel::Error, std::string("[VlmNET] c")));
    EXPECT_EQ(LogLevelName(lines[1].first), "Warning");
    // An empty sink turns output off, so the count stays at four.
    log.SetSink({});
    log.Error("silenced");
    EXPECT_EQ(lines.size(), 4u);
}

}  // namespace
}  // namespace engine
