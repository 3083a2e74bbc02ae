/*
 * Puts bots on small hand-built maps in the combat fixture's world and checks what they sense,
 * choose and do. A test lays floors and boxes, makes its bot through AddBot and advances the
 * simulation with Step; several also call DoStep to force a decision at a known moment. Results
 * are read from the brain's own fields, from the controller it drives and from the other
 * character's health. The last test follows a dead bot through its spawner and the creation call,
 * once as host and once as client.
 */
#include "game/ai_controller.h"

#include <gtest/gtest.h>

#include "game/bot_spawner.h"
#include "game/combat_test_fixture.h"
#include "game/held_weapon.h"
#include "game/movement_controller.h"
#include "game/pickups.h"
#include "engine/physics/rigidbody2d.h"

namespace VlmTorvan {
namespace {

using testing::CombatTest;

class BotTest : public CombatTest {
  protected:
    // A fixed seed makes the bots' random choices repeat from run to run.
    BotTest() { world().random().Seed(5); }
    // A bot standing on a floor whose top is y 0 (its centre 0.9 above).
    AIController& AddBot(std::string name, engine::Vec2 at, int botIndex = 0) {
        // The character is made the way the game makes it, so it already has its brain and its
        // spawner when the test gets it.
        PlayerController& pc = CreateBot(world(), *manager_, at, botIndex, std::move(name), 0);
        Step();
        AIController& brain = *pc.entity().GetComponent<AIController>();
        return brain;
    }
    // Takes the edges, while AddBox wants a centre and a size: Floor(-3, 1) becomes a box 4 wide
    // centred on x -1, and its height of 1 around y -0.5 puts the top at 0.
    void Floor(float left, float right) { AddBox({(left + right) / 2, -0.5f}, {right - left, 1}); }
};

TEST_F(BotTest, ProbesReadTheFixtureMap) {
    Floor(-3, 1);             // the floor ends 1 past the bot: a gap beyond
    Floor(2.5f, 8);           // the far side of the gap, within jumping distance
    AddBox({-3, 3}, {1, 6});  // a wall on the left
    // The wall covers x -3.5 to -2.5, so its face is 0.6 from the bot's centre, while the right
    // side is open floor.
    AIController& bot = AddBot("Pip", {-1.9f, 0.9f});
    EXPECT_GT(bot.reachHeight, 0.5f);

    EXPECT_TRUE(bot.SideHasWall(-1));
    EXPECT_FALSE(bot.SideHasWall(1));
    EXPECT_TRUE(bot.SideHasGround(1));
    EXPECT_FALSE(bot.CheckCeiling(3));

    // Only 0.1 of floor is left ahead here, and the far side begins 1.5 beyond the edge. The
    // ground probe to the side must fail while the one straight down still succeeds.
    bot.controller->body->SetPosition({0.9f, 0.9f});  // at the edge
    Step();
    EXPECT_FALSE(bot.SideHasGround(1));
    EXPECT_TRUE(bot.SideHasGap(1));
    EXPECT_TRUE(bot.HasGroundBelow());
}

TEST_F(BotTest, APlatformWithinReachIsClimbedOnlyWithRoomAboveIt) {
    Floor(-10, 10);
    // The step covers x 1.5 to 2.5, so its face is 0.6 from a bot at 0.9, and its top is the 1.5
    // expected below.
    AddBox({2, 0.75f}, {1, 1.5f});  // a step 1.5 high just ahead
    AIController& bot = AddBot("Pip", {0.9f, 0.9f});
    EXPECT_TRUE(bot.SideHasWall(1));
    ASSERT_TRUE(bot.CanJumpUpOntoAPlatform(1));
    ASSERT_TRUE(bot.platformTop);
    EXPECT_NEAR(*bot.platformTop, 1.5f, 0.05f);

    // The ceiling's underside is at 2.5 and it spans x 0 to 4, so it hangs over the bot as well as
    // the step. That is why CheckCeiling sees it from where the bot stands.
    AddBox({2, 2.6f}, {4, 0.2f});  // a ceiling 1 above the step: too low for the bot
    Step();
    ASSERT_TRUE(bot.CheckCeiling(3));
    EXPECT_FALSE(bot.CanJumpUpOntoAPlatform(1));
    EXPECT_FALSE(bot.CanJumpUpOntoAPlatform(-1));  // nothing there
}

TEST_F(BotTest, AVisibleTargetIsAimedAtAndShot) {
    Floor(-20, 20);
    AIController& bot = AddBot("Pip", {0, 0.9f});
    PlayerController& ada = AddCharacter("Ada", {6, 0.9f}, 1);
    Step();
    bot.controller->weapon.Get()->ammo = 50;
    // The direct call picks the target now, so the test need not wait out the thinking delay.
    bot.DoStep();
    ASSERT_EQ(bot.target.Get(), &ada);
    EXPECT_TRUE(bot.CanSeeTargetPlayer());
    bool fired = false;
    // The loop ends with the first damage or after 300 steps. The trigger is sampled after every
    // step because it may be released again by the time the loop ends.
    for (int i = 0; i < 300 && ada.health == ada.data().maxHealth; ++i) {
        Step();
        fired = fired || bot.controller->fireHeld;
    }
    EXPECT_TRUE(bot.wantsFire);
    EXPECT_EQ(bot.moveInput, 0);
    EXPECT_NEAR(bot.aimGoal.x, 6, 0.01f);
    EXPECT_TRUE(fired);
    EXPECT_LT(ada.health, ada.data().maxHealth);

    // This wall covers x 2.75 to 3.25 and y -1 to 3, so it crosses the straight line between the
    // two centres at 0.9.
    AddBox({3, 1}, {0.5f, 4});  // a wall between them hides the target
    Step();
    EXPECT_FALSE(bot.CanSeeTargetPlayer());
}

TEST_F(BotTest, WithoutAmmunitionTheBotGoesForAWeaponPickup) {
    Floor(-20, 20);
    // Nearer, but neither is a weapon that can be taken: a power-up and a taken weapon.
    AddPickup({2, 0.5f}, PickupKind::PowerUp);
    AddPickup({-3, 0.5f}, PickupKind::Weapon).canPick = false;
    AddPickup({-6, 0.5f}, PickupKind::Weapon);
    AIController& bot = AddBot("Pip", {0, 0.9f});
    bot.controller->weapon.Get()->ammo = 0;
    bot.holdPosition = false;
    bot.DoStep();
    ASSERT_TRUE(bot.pickup.Get());
    EXPECT_NEAR(bot.pickup.Get()->entity().transform().position().x, -6, 0.01f);
    // The wander point lies to the right and the pickup to the left, so an input of -1 shows that
    // the pickup decides the direction. Holding is cleared once more because the decision just
    // made could have set it.
    bot.wanderPoint = {10, 1, 0};
    bot.holdPosition = false;
    Step();
    EXPECT_EQ(bot.moveInput, -1);
    // The brain's choice must also reach the controller, which is what moves the character.
    EXPECT_EQ(bot.controller->input, -1);
}

TEST_F(BotTest, ATargetInMeleeRangeIsStruckNeverShot) {
    Floor(-20, 20);
    AIController& bot = AddBot("Pip", {0, 0.9f});
    PlayerController& ada = AddCharacter("Ada", {0.8f, 0.9f}, 1);
    Step();
    bot.DoStep();
    ASSERT_EQ(bot.target.Get(), &ada);
    bool fired = false;
    // Both the wish to fire and the held trigger are collected over every step, so one shot
    // anywhere before the blow lands fails the test.
    for (int i = 0; i < 200 && ada.health == ada.data().maxHealth; ++i) {
        Step();
        fired = fired || bot.wantsFire || bot.controller->fireHeld;
    }
    EXPECT_LT(ada.health, ada.data().maxHealth);
    EXPECT_TRUE(bot.wantsMelee);
    EXPECT_FALSE(fired);
}

TEST_F(BotTest, ProtectedCharactersAreNeverTargeted) {
    Floor(-20, 20);
    // Set before Ada is added, so that her protection starts with this duration. She stands 4 away
    // on open floor, where a bot would otherwise have a clear view.
    manager_->spawnProtection = 3;
    AIController& bot = AddBot("Pip", {0, 0.9f});
    AddCharacter("Ada", {4, 0.9f}, 1);
    Step();
    bot.DoStep();
    EXPECT_FALSE(bot.target.Get());
}

TEST_F(BotTest, TheThinkingDelayStaysInItsRangeForEverySkill) {
    Floor(-20, 20);
    AIController& bot = AddBot("Pip", {0, 0.9f});
    for (int skill = 1; skill <= 5; ++skill) {
        bot.skill = skill;
        // The delay is random, so each skill gets 50 draws. Setting stepPending makes the next
        // Step decide again and draw a new delay; skill 5 must stay within 0.4 to 0.8.
        for (int i = 0; i < 50; ++i) {
            bot.stepPending = true;
            Step();
            EXPECT_GE(bot.lastThinkDelay, 2.0f / skill) << skill;
            EXPECT_LE(bot.lastThinkDelay, 4.0f / skill) << skill;
        }
    }
}

TEST_F(BotTest, ADeadBotRespawnsThroughItsSpawnerOnlyOnTheHost) {
    Floor(-20, 20);
    map_.spawnPoints = {{5, 0.9f}};
    for (bool host : {true, false}) {
        SCOPED_TRACE(host ? "host" : "client");
        // Being host is a matter of matching IDs, so one more than the host's ID turns this app
        // into a client. Each pass uses its own index and name, which keeps their spawners apart
        // in the shared world.
        manager_->localPlayerID = host ? manager_->hostID : manager_->hostID + 1;
        const int index = host ? 0 : 1;
        const std::string name = host ? "Pip" : "Rook";
        AIController& bot = AddBot(name, {0, 0.9f}, index);
        BotSpawner& spawner = SpawnerOfBot(world(), *manager_, index);
        int requests = 0;
        // Stands in for the networked creation: it counts and checks the request, then still makes
        // the bot so that the spawner has a character to follow.
        spawner.instantiate = [&](const BotRespawnArgs& args) {
            ++requests;
            EXPECT_EQ(args.botIndex, index);
            EXPECT_EQ(args.name, name);
            BotRespawnThisSistem(world(), *manager_, args);
        };
        bot.controller->health = 0;
        // A client's copy goes when the host's copy is destroyed.
        if (!host) world().Destroy(bot.controller->entity());
        // Allows 1.5 seconds beyond the respawn delay, plus five steps, at 0.02 seconds a step. A
        // delay of 3 gives about 230 steps.
        const int delaySteps = static_cast<int>((content_.match.respawnDelay + 1.5) / 0.02) + 5;
        Steps(delaySteps);
        EXPECT_EQ(requests, host ? 1 : 0);
        EXPECT_EQ(spawner.bot.Get() != nullptr, host);
        EXPECT_EQ(&SpawnerOfBot(world(), *manager_, index), &spawner);  // one per index
    }
    // An index below zero and a character number past the list are both refused before anything is
    // created.
    EXPECT_EQ(BotRespawnThisSistem(world(), *manager_, {.botIndex = -1}), nullptr);
    EXPECT_EQ(BotRespawnThisSistem(world(), *manager_, {.botIndex = 0, .character = 999}), nullptr);
}

}  // namespace
}  // namespace VlmTorvan
