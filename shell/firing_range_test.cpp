// The played range driven through the input layer, as a player's keys and mouse would.
#include "shell/firing_range.h"

#include <gtest/gtest.h>

#include "engine/input/input.h"
#include "engine/render/camera2d.h"
#include "engine/test_fixture.h"
#include "engine/ui/ui_system.h"
#include "game/content_loader.h"
#include "game/game_context.h"
#include "game/game_manager.h"
#include "game/held_weapon.h"
#include "game/player_controller.h"

namespace VlmTorvan {
namespace {

// Plays the range with the game's own content through simulated input. The content and the map are
// members and not locals of Build because the world goes on using them after Build returns.
class PlayedRange : public engine::testing::WorldTest {
  protected:
    void Build(bool touch) {
        ContentLoad load = LoadContent(std::filesystem::path(VLMTORVAN_SOURCE_DATA));
        ASSERT_TRUE(load.ok());
        content_ = std::move(load.content);
        map_ = RangeMap(content_);
        // Visuals stay on by default, which gives the scene the camera that OnScreen needs.
        scene_ = BuildRange(world(), content_, map_, {.scripted = false, .touch = touch});
        Steps(5);
    }
    engine::Input& input() { return world().Service<engine::Input>(); }
    engine::Vec2 OnScreen(engine::Vec2 worldPoint) {
        return scene_.camera->GetComponent<engine::Camera2D>()->WorldToScreenPoint(worldPoint);
    }

    Content content_;
    GameMap map_;
    RangeScene scene_;
};

TEST_F(PlayedRange, KeysRunAndJumpTheMouseAimsAndTheButtonsFireStrikeAndThrow) {
    Build(false);
    PlayerController& player = *scene_.player;
    const float start = player.position().x;
    input().PressKey(engine::Key::D);
    Steps(20);
    input().ReleaseKey(engine::Key::D);
    EXPECT_GT(player.position().x, start + 1) << "D runs right";
    Steps(10);
    const float ground = player.position().y;
    input().PressKey(engine::Key::Space);
    Steps(10);
    input().ReleaseKey(engine::Key::Space);
    EXPECT_GT(player.position().y, ground + 0.5f) << "Space jumps";
    // Gives the jump time to end before the mouse is aimed from the ground.
    Steps(60);

    PlayerController& dummy = *scene_.dummies[0];
    // Read after the range has run for a while, so a heal by the first updates is already
    // included.
    const int before = dummy.health;
    input().MovePointer(OnScreen(dummy.position()));
    input().PressKey(engine::Key::Mouse0);
    Steps(40);
    input().ReleaseKey(engine::Key::Mouse0);
    // Shots still in flight need these steps to arrive after the button is released.
    Steps(30);
    EXPECT_LT(dummy.health, before) << "the left button fires where the mouse points";
    EXPECT_GT(player.facing, 0);

    const int grenades = player.grenades;
    input().PressKey(engine::Key::G);
    Steps(2);
    input().ReleaseKey(engine::Key::G);
    // Exactly one grenade is gone although the key was down for two steps.
    EXPECT_EQ(player.grenades, grenades - 1) << "G throws";
}

TEST_F(PlayedRange, TouchSticksMoveAndAim) {
    Build(true);
    PlayerController& player = *scene_.player;
    const float start = player.position().x;
    // The move stick sits at (40, 30) and is 200 pixels wide: push it right.
    input().BeginTouch(1, {140, 130});
    Steps(1);
    // The touch began at the stick's centre, 40 + 100 and 30 + 100; moving it 80 pixels, the
    // stick's radius, is a full push to the right.
    input().MoveTouch(1, {220, 130});
    Steps(20);
    input().EndTouch(1);
    Steps(2);
    EXPECT_GT(player.position().x, start + 0.5f) << "the move stick runs";

    // The aim stick (at the bottom right) pushed past its threshold aims and fires.
    PlayerController& dummy = *scene_.dummies[0];
    const int before = dummy.health;
    // The aim stick's left edge is at 1280 - 240 = 1040 and its centre 100 further, at 1140. The
    // 1280 is the default width in RangeOptions, so the two must change together.
    const engine::Vec2 aimCentre{1280 - 140, 130};
    input().BeginTouch(2, aimCentre);
    Steps(1);
    // A full push to the right, tilted up by just 4 pixels, towards the dummy on the same floor.
    input().MoveTouch(2, {aimCentre.x + 80, aimCentre.y + 4});
    Steps(40);
    input().EndTouch(2);
    Steps(30);
    EXPECT_LT(dummy.health, before) << "the aim stick fires towards where it points";
}

}  // namespace
}  // namespace VlmTorvan
