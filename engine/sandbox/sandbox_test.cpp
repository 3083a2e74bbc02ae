/*
 * Plays the sandbox level frame by frame on a manual clock and checks what a player would see and
 * hear: position, HUD text, sounds and animation state. The fixture builds a new World and level
 * for each test that uses it; such a test changes the input, the language or the player's
 * position, advances frames and then reads the results. A separate test compares the keys of the
 * text tables and needs no World.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/audio/audio_system.h"
#include "engine/input/scripted_input.h"
#include "engine/render/animator.h"
#include "engine/sandbox/fighter.h"
#include "engine/sandbox/sandbox_level.h"
#include "engine/sandbox/sandbox_texts.h"
#include "engine/ui/ui_text.h"
#include "engine/world.h"

namespace engine {
namespace {

// The whole engine at once, headless: scripted keys drive the figure through physics,
// triggers, sounds and the HUD.
class SandboxRun : public ::testing::Test {
  protected:
    SandboxRun()
        : world(WorldOptions{&clock, {}, "settings.txt"}),
          script(world.Service<Input>()),
          scene(BuildSandbox(world)) {}
    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            // At Time's default fixed step of 0.02 s, six of these frames make 0.1 s, or five
            // fixed steps, so some frames run none.
            clock.Advance(1.0 / 60);
            world.Tick();
        }
    }
    bool Played(const std::string& clip) {
        for (const auto& e : world.Service<AudioSystem>().recorded()) {
            if (e.clip == clip) return true;
        }
        return false;
    }

    // Declaration order matters, as members are initialised in it: the World takes the clock's
    // address, the script needs the World's Input service, and the scene is built inside the
    // World. Destruction runs in reverse, so the clock outlives the World.
    ManualClock clock;
    World world;
    ScriptedInput script;
    SandboxScene scene;
};

TEST_F(SandboxRun, DemoReachesThePlatformAndItsCoin) {
    ScriptSandboxDemo(script);
    // About 1.87 s of play. The count is tied to the demo's timing: the checks below need the coin
    // already taken and the strike still showing.
    Frames(112);
    Vec3 at = scene.player->transform().position();
    EXPECT_NEAR(at.x, -5.7f, 0.2f);
    EXPECT_NEAR(at.y, 3.3f, 0.05f) << "standing on the low platform";
    EXPECT_TRUE(scene.fighter->grounded());
    EXPECT_EQ(scene.fighter->jumps(), 1);
    // rfind from position 0 matches only a prefix, which leaves out the x and y that follow in the
    // HUD line.
    EXPECT_EQ(scene.hud->text.rfind("Coins: 1   Jumps: 1", 0), 0u) << scene.hud->text;
    EXPECT_TRUE(Played("jump"));
    EXPECT_TRUE(Played("pickup"));
    EXPECT_EQ(scene.player->GetComponent<Animator>()->state(), "MeleeAttack");
    EXPECT_LT(scene.player->transform().localScale().x, 0) << "facing left";

    Frames(120);
    EXPECT_GT(scene.player->transform().position().x, 0) << "ran back right";
    EXPECT_GT(scene.player->transform().localScale().x, 0);
}

TEST(SandboxTexts, EveryKeyInEveryLanguage) {
    std::vector<std::set<std::string>> keys;
    for (const TextTable& table : SandboxTextTables()) {
        Localization::Table parsed;
        EXPECT_EQ(Localization::Parse(table.lines, parsed), 0) << table.language;
        keys.emplace_back();
        for (const auto& [key, text] : parsed) keys.back().insert(key);
    }
    // Asserted rather than expected, because the next line indexes both sets.
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0], keys[1]);
}

// Every text on screen comes from the tables: English by default, Turkish by the setting.
TEST_F(SandboxRun, ScreenTextsFollowTheLanguage) {
    UIText* hint = world.Find("Hint")->GetComponent<UIText>();
    EXPECT_NE(hint->text.find("Space: jump"), std::string::npos) << hint->text;

    world.localization().SetLanguage("Turkish");
    // The HUD text is written in Update, so the new language shows only after a frame.
    Frames(1);
    EXPECT_EQ(scene.hud->text.rfind("Altın: 0   Zıplama: 0", 0), 0u) << scene.hud->text;
    EXPECT_EQ(world.settings().GetString("language", ""), "Turkish");

    // Here the language is set before the level is built, and the hint is read without running a
    // frame.
    World turkish(WorldOptions{&clock, {}, "settings.txt"});
    turkish.localization().SetLanguage("Turkish");
    BuildSandbox(turkish);
    EXPECT_NE(turkish.Find("Hint")->GetComponent<UIText>()->text.find("Boşluk: zıpla"),
              std::string::npos);
}

TEST_F(SandboxRun, JumpPadThrowsThePlayerUp) {
    Entity* pad = world.Find("JumpPad");
    ASSERT_TRUE(pad);
    Vec3 padAt = pad->transform().position();
    scene.player->transform().SetPosition({padAt.x, 1.2f, 0});
    float highest = 0;
    for (int i = 0; i < 90; ++i) {
        Frames(1);
        // The peak falls somewhere within the 1.5 s, so the height is sampled after every frame.
        highest = std::max(highest, scene.player->transform().position().y);
    }
    EXPECT_GT(highest, 6) << "far above a plain jump";
    EXPECT_GE(pad->GetComponent<JumpPad>()->launches(), 1);
}

}  // namespace
}  // namespace engine
