// The character: state sending, trust checks on received calls, damage and protection, death,
// pick-ups and remote copies.
#include <climits>
#include <cmath>

#include "engine/physics/rigidbody2d.h"
#include "game/combat_test_fixture.h"
#include "game/held_weapon.h"
#include "game/movement_controller.h"
#include "game/object_pooler.h"
#include "game/pooled_effect.h"
#include "game/state_sender.h"

namespace VlmTorvan {
namespace {

using testing::CombatTest;
using testing::RecordingTransport;
using Target = CharacterTransport::Target;

// Tolerance is read from the time since the last send: none at 0 s, about 0.004 after 0.05 s and
// 0.5 after 1.1 s.
TEST(StateSending, ToleranceGrowsWithTheTimeSinceTheLastSend) {
    EXPECT_NEAR(SendTolerance(0.05f), 0.0041666f, 1e-5f);
    EXPECT_FLOAT_EQ(SendTolerance(1.1f), 0.5f);
    EXPECT_FLOAT_EQ(SendTolerance(0), 0);
    // A change of 0.1 fits in a tolerance of 0.2 and one of 0.3 does not. Arriving at exactly 0 or
    // 1 counts whatever the tolerance: 0.1 to 0 and 0.9 to 1 differ under 0.5, while 0.2 to −0.2
    // crosses zero without ending on it and does not.
    struct Case {
        float a, b, tolerance;
        bool differs;
    } cases[] = {
        {0.5f, 0.5f, 0, false},   {0.5f, 0.6f, 0.2f, false}, {0.5f, 0.8f, 0.2f, true},
        {0.1f, 0, 0.5f, true},    {0.9f, 1, 0.5f, true},     {1, 1, 0.5f, false},
        {0, 0, 0.5f, false},      {0.2f, -0.2f, 0.5f, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SentValueDiffers(c.a, c.b, c.tolerance), c.differs) << c.a << " " << c.b;
}

TEST(StateSending, AirborneSendsEveryStepAndStandingStillSendsNothing) {
    StateSender sender;
    using Send = StateSender::Send;
    // The same values are held back at 0.04 and go out at 0.1, so only the time decides between
    // these two calls. The second send becomes the reference for what follows.
    EXPECT_EQ(sender.Decide(0.04f, 1, 0, true, false, true), Send::Nothing) << "within 0.05 s";
    EXPECT_EQ(sender.Decide(0.1f, 1, 0, true, false, true), Send::Others);
    // Rising with unchanged input: every step, to the saved target, the clock untouched.
    for (float t = 0.2f; t < 0.3f; t += 0.02f)
        EXPECT_EQ(sender.Decide(t, 1, 0, false, false, false), Send::OthersSaved) << t;
    // The OthersSaved sends in between left the clock at the last Others send, 0.1. The fourth
    // argument has turned from true to false since then, and the loop below shows that this alone
    // sends nothing.
    EXPECT_FLOAT_EQ(sender.lastSendTime, 0.1f);
    // Standing still with nothing changed.
    for (float t = 0.4f; t < 0.5f; t += 0.02f)
        EXPECT_EQ(sender.Decide(t, 1, 0, false, false, true), Send::Nothing) << t;
    // The input sent at 0.1 was 1. It now ends on exactly 0, so the tolerance built up over 0.5 s
    // cannot hide the change.
    EXPECT_EQ(sender.Decide(0.6f, 0, 0, false, false, true), Send::Others) << "input to 0 counts";
}

TEST_F(CombatTest, AStandingCharacterSendsNothingAndARisingOneSendsEveryStep) {
    RecordingTransport transport;
    manager_->transport = &transport;
    physics().SetGravity({0, -9.81f});
    AddBox({0, -1.4f}, {20, 1});
    PlayerController& pip = AddCharacter("Pip", {0, 0}, 0, manager_->hostID, true);
    // These 0.4 s let Pip settle and send his first state. Clearing the record afterwards leaves
    // only what he sends while standing.
    Steps(20);
    transport.sent.clear();
    Steps(20);
    EXPECT_EQ(transport.Count("SetPoS", Target::Others) + transport.Count("SetPoS", Target::OthersSaved), 0);
    pip.body->SetVelocity({0, 6});  // a jump: rising with unchanged input
    Steps(10);
    // Every step once the ground check no longer touches the floor.
    EXPECT_GE(transport.Count("SetPoS", Target::OthersSaved), 8);
}

TEST_F(CombatTest, CallsFromSomeoneWhoMayNotSendThemChangeNothing) {
    PlayerController& bo = AddCharacter("Bo", {0, 0}, 0, /*owner*/ 2);
    AddCharacter("Cy", {3, 0}, 0, /*owner*/ 3);
    Step();
    const int full = bo.health;
    const int32_t stranger = 3;  // Cy's owner: not Bo's, not the host
    // All the values in this call are finite, so the sender is the reason to drop it.
    bo.OnSetPoS(stranger, 1, {5, 5, 0}, true, true, {9, 9});
    bo.OnUpdateOthers(stranger, 1);
    bo.OnEmote(stranger, 0);
    bo.OnAddScore(stranger, "Cy", true, false, 100);
    bo.OnGrabWeapon(stranger, 3, -1);
    bo.OnReceivePowerUp(stranger, 0, -1);
    // Neither Ada nor Nobody has a character in this scene, so an attacker name that matches
    // nobody is refused as well.
    bo.OnHurt(stranger, "Ada", 30, false);  // Ada is not the sender's character
    bo.OnHurt(2, "Cy", 30, false);          // Bo's owner claims Cy hit Bo
    bo.OnHurt(stranger, "Nobody", 30, false);
    EXPECT_EQ(bo.health, full);
    EXPECT_EQ(bo.syncTarget, engine::Vec2{});
    EXPECT_EQ(bo.lastEmote, -1);
    EXPECT_TRUE(manager_->scores().empty());
    EXPECT_EQ(bo.weaponRef, StartingWeaponRef(0));
    // Player 3 makes eight refused calls, yet one line is expected. It names the first of them,
    // SetPoS. The refused call from player 2 does not match this search text.
    int warnings = 0;
    for (const auto& line : log_.lines) warnings += line.find("from player 3 ignored") != std::string::npos;
    EXPECT_EQ(warnings, 1) << "each sender is logged once";
    EXPECT_TRUE(log_.Contains("SetPoS on Bo from player 3 ignored"));

    // The counter-check: same sender, victim and amount, but an attacker that belongs to the
    // sender. It shows that the earlier hits failed on the attacker and not because Bo could not
    // be hurt.
    bo.OnHurt(stranger, "Cy", 30, false);  // Cy's owner for Cy: a real hit
    EXPECT_EQ(bo.health, full - 30);
}

// Each sender here is entitled to its call: the host for pick-ups, 2 for Bo and 1 for Ada. That
// leaves the value checks as the reason for dropping them.
TEST_F(CombatTest, OutOfRangeIndexesAndNonFiniteValuesAreDropped) {
    PlayerController& bo = AddCharacter("Bo", {0, 0}, 0, 2, false, /*isMine*/ false);
    AddCharacter("Ada", {3, 0});
    Step();
    const int full = bo.health;
    bo.OnGrabWeapon(manager_->hostID, 99, -1);
    // A spawn point of −1 is accepted by the pick-up calls in other tests; 42 and INT_MIN must be
    // refused.
    bo.OnGrabWeapon(manager_->hostID, 0, 42);
    bo.OnReceivePowerUp(manager_->hostID, -3, -1);
    bo.OnEmote(2, 1000);
    bo.OnHurt(1, "Ada", 999, true);  // no weapon 999
    bo.OnSetPoS(2, NAN, {0, 0, 0}, false, false, {1, 1});
    bo.OnSetPoS(2, 0, {INFINITY, 0, 0}, false, false, {1, 1});
    bo.OnShoot(2, {0, 0, 0}, {NAN, 0});
    // Starting weapons are encoded as −1 − index, so INT_MIN would stand for index INT_MAX. The
    // extremes check that decoding a reference does not turn it into a usable index.
    bo.OnHurt(1, "Ada", INT_MIN, true);
    bo.OnGrabWeapon(manager_->hostID, INT_MIN, -1);
    bo.OnGrabWeapon(manager_->hostID, 0, INT_MIN);
    bo.OnReceivePowerUp(manager_->hostID, INT_MAX, -1);
    bo.OnEmote(2, INT_MIN);
    bo.OnHurt(1, "Ada", -50, false);  // no healing by a negative hit
    EXPECT_EQ(bo.health, full);
    EXPECT_EQ(bo.weaponRef, StartingWeaponRef(0));
    EXPECT_EQ(bo.lastEmote, -1);
    // The rejected samples carried the finite position {1, 1}. One bad field drops the whole
    // sample, so not even the good part reaches syncTarget.
    EXPECT_EQ(bo.syncTarget, engine::Vec2{});
}

TEST_F(CombatTest, RemoteCopiesFollowTheirSamplesWithoutNaNAndStayKinematic) {
    PlayerController& bo = AddCharacter("Bo", {0, 0}, 0, 2, false, /*isMine*/ false);
    Step();
    // A remote copy is placed by interpolation, so physics must not move it as well.
    EXPECT_TRUE(bo.body->isKinematic());
    // A first sample and a second one in the same frame have no interval between them.
    bo.OnSetPoS(2, 1, {4, 0, 0}, true, false, {2, 0});
    // With no time between the samples, elapsed time over interval would be 0 / 0. The copy is
    // expected to stand on the newer sample, x = 3, instead.
    bo.OnSetPoS(2, 1, {4, 0, 0}, true, false, {3, 0});
    Step();
    EXPECT_TRUE(std::isfinite(bo.position().x));
    EXPECT_NEAR(bo.position().x, 3, 1e-4f);
    // Lets time pass, so that the next sample has a real interval behind it.
    Step(0.1);
    bo.OnSetPoS(2, 1, {4, 0, 0}, true, false, {5, 0});
    // The samples lie about 0.12 s apart, so 0.05 s is some 0.4 of the way from 3 to 5, near 3.8.
    // The wide bounds check that the copy is between them, not the exact curve.
    Step(0.05);  // part of the way between the samples
    EXPECT_GT(bo.position().x, 3.2f);
    EXPECT_LT(bo.position().x, 4.8f);
    // 0.25 s outlasts the interval: the copy must rest on the last sample and not run on past 5.
    Steps(5, 0.05);
    EXPECT_NEAR(bo.position().x, 5, 1e-3f);
}

TEST_F(CombatTest, StartingWeaponReferencesOfCharactersZeroToFour) {
    const int expected[] = {-1, -2, -3, -4, 5};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(StartingWeaponRef(i), expected[i]);
        // Both forms, negative and map index, must lead to the weapon the character list names.
        const Weapon* resolved = content_.ResolveWeaponRef(map_, StartingWeaponRef(i));
        ASSERT_NE(resolved, nullptr) << i;
        EXPECT_EQ(resolved->id, content_.characters[i].startingWeapon) << i;
        PlayerController& pc = AddCharacter("C" + std::to_string(i), {i * 3.0f, 0}, i, 10 + i);
        Step();
        EXPECT_EQ(pc.weaponRef, expected[i]);
        ASSERT_NE(pc.weapon.Get(), nullptr);
        // A starting weapon is handed out with a full magazine.
        EXPECT_EQ(pc.weapon.Get()->ammo, resolved->magazine);
    }
}

TEST_F(CombatTest, HitsDuringSpawnProtectionDoNothingAndTheCountdownDoesNotCount) {
    manager_->spawnProtection = 3;
    manager_->matchStarted = false;
    AddCharacter("Ada", {3, 0});
    PlayerController& bo = AddCharacter("Bo", {0, 0}, 0, 2);
    // Four seconds exceed the 3 s of protection, so Bo would be open to hits here if the countdown
    // used it up.
    Steps(200);  // four seconds of countdown
    EXPECT_TRUE(bo.invulnerable());
    manager_->matchStarted = true;
    // Just short of the 3 s; the 20 steps further down bring the running time to 3.2 s, just past
    // it.
    Steps(140);  // 2.8 s of running match
    const int full = bo.health;
    bo.OnHurt(1, "Ada", 10, false);
    EXPECT_EQ(bo.health, full);
    EXPECT_TRUE(bo.shield->activeSelf());
    Steps(20);
    bo.OnHurt(1, "Ada", 10, false);
    EXPECT_EQ(bo.health, full - 10);
    EXPECT_FALSE(bo.shield->activeSelf());
}

TEST_F(CombatTest, TheDeadZoneGivesOneDeathAndNoKill) {
    manager_->localPlayerID = 2;  // Bo's app
    // Bo starts below the edge and is still there in later steps, so a count of one death shows
    // that it is not repeated per step.
    PlayerController& bo = AddCharacter("Bo", {0, -12}, 0, 2);
    manager_->localPlayerName = "Bo";
    Steps(10);
    EXPECT_TRUE(bo.isDead);
    EXPECT_TRUE(manager_->respawnPending);
    ASSERT_EQ(manager_->scores().count("Bo"), 1u);
    const ScoreLine line = manager_->scores().at("Bo");
    EXPECT_EQ(line.deaths, 1);
    EXPECT_EQ(line.kills, 0);
    EXPECT_EQ(manager_->scores().size(), 1u) << "nobody else is credited";
    Steps(60);
    EXPECT_EQ(world().FindObjectOfType<PlayerController>(), nullptr) << "gone a second later";
}

TEST_F(CombatTest, AKillCreditsTheKillerAndDeathTheVictim) {
    PlayerController& ada = AddCharacter("Ada", {3, 0});
    PlayerController& pip = AddCharacter("Pip", {0, 0}, 0, manager_->hostID, true);
    Step();
    // Set after the first step, when Ada's Start has already run.
    ada.isLocal = true;
    Step();
    // The damage is far above what the victim can survive, so one hit kills from full health.
    pip.OnHurt(1, "Ada", 1000, false);
    Step();
    EXPECT_TRUE(pip.isDead);
    EXPECT_EQ(manager_->scores().at("Ada").kills, 1);
    EXPECT_EQ(manager_->scores().at("Pip").deaths, 1);
    EXPECT_EQ(ada.streakCount, 1);
}

TEST_F(CombatTest, KillsInQuickSuccessionEarnTheStreakBonus) {
    PlayerController& ada = AddCharacter("Ada", {-3, 0});
    std::vector<PlayerController*> bots;
    for (int i = 0; i < 3; ++i)
        bots.push_back(&AddCharacter("Bot" + std::to_string(i), {i * 2.0f, 0}, 0, manager_->hostID, true));
    Step();
    ada.isLocal = true;
    Step();
    for (PlayerController* bot : bots) {
        bot->OnHurt(1, "Ada", 1000, false);
        Steps(10);  // 0.2 s apart, well inside the streak window
    }
    const auto& table = content_.match.killData;
    // Entries 1 and 2 are read below, so a shorter table must stop the test here.
    ASSERT_GE(table.size(), 3u);
    EXPECT_EQ(ada.streakCount, 3);
    EXPECT_EQ(manager_->scores().at("Ada").kills, 3);
    // The second kill earns entry 1, the third entry 2.
    EXPECT_EQ(manager_->scores().at("Ada").score, table[1].bonusScore + table[2].bonusScore);
}

TEST_F(CombatTest, HitsShowPooledDamageNumbersAndLandingsRaiseDust) {
    physics().SetGravity({0, -9.81f});
    AddBox({0, -1.5f}, {20, 1});
    PlayerController& ada = AddCharacter("Ada", {3, 0});
    PlayerController& bo = AddCharacter("Bo", {0, 3}, 0, 2);  // in the air
    Step();
    bo.OnHurt(1, "Ada", 17, false);
    // Collects the objects of a pool that are showing now. A pooled object may have been
    // destroyed, so each reference is tested before use.
    const auto active = [&](const char* pool) {
        std::vector<engine::Entity*> out;
        for (const auto& ref : manager_->pooler->FindPool(pool)->pooledObjects)
            if (ref.Get() && ref.Get()->activeSelf()) out.push_back(ref.Get());
        return out;
    };
    const auto popups = active("DamagePopup");
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0]->GetComponent<PooledEffect>()->text, "17");
    // Ada already has floor under her on the first step, and finding it then must not count as a
    // landing.
    EXPECT_TRUE(active("LandDust").empty());
    // The limit of 150 steps, 3 s, makes the test fail rather than hang if Bo never lands.
    for (int i = 0; i < 150 && !bo.wasGrounded; ++i) Step();  // Bo falls onto the floor
    ASSERT_TRUE(bo.wasGrounded);
    const auto dust = active("LandDust");
    ASSERT_EQ(dust.size(), 1u) << "Ada stood from the start; only Bo landed";
    // Bo falls at x = 0 and Ada stands at x = 3, so the position tells whose dust it is.
    EXPECT_NEAR(dust[0]->transform().position().x, 0, 0.01f);
    // 1.2 s is twice the default effect lifetime of 0.6 s.
    Steps(60);
    EXPECT_TRUE(active("LandDust").empty()) << "the dust has settled";
    EXPECT_TRUE(active("DamagePopup").empty()) << "back in the pool";
    EXPECT_FALSE(ada.isDead);
}

TEST_F(CombatTest, PowerUpsCapHealthButNotGrenades) {
    PlayerController& bo = AddCharacter("Bo", {0, 0});
    Step();
    const int full = bo.health;
    // Only 10 points are missing, so three health pick-ups would go over the maximum without a
    // cap.
    bo.health = full - 10;
    const int grenades = bo.grenades;
    // Emptied so that the refill shows; it must bring the ammo to exactly one magazine.
    bo.weapon.Get()->ammo = 0;
    for (int i = 0; i < 3; ++i) {
        bo.OnReceivePowerUp(manager_->hostID, 0, -1);  // health
        bo.OnReceivePowerUp(manager_->hostID, 1, -1);  // grenades
    }
    bo.OnReceivePowerUp(manager_->hostID, 2, -1);  // ammo
    EXPECT_EQ(bo.health, full);
    EXPECT_EQ(bo.grenades, grenades + 3 * content_.FindPowerUp("grenades")->addedGrenade);
    EXPECT_EQ(bo.weapon.Get()->ammo, bo.weapon.Get()->data->magazine);
}

TEST_F(CombatTest, TheGroundCheckIgnoresTriggersAndPadsBlockJumping) {
    PlayerController& bo = AddCharacter("Bo", {0, 0});
    AddBox({0, -1}, {2, 0.2f}, "Pickup", true);
    Steps(2);
    EXPECT_FALSE(bo.movement->grounded) << "a trigger is not ground";
    AddBox({0, -1.2f}, {4, 0.6f});
    // The pad takes the place of the pickup trigger, now with solid ground below. Bo is grounded
    // by the solid box, while the pad, though a trigger, still takes away the jump.
    AddBox({0, -1}, {2, 0.2f}, "JumpPad", true);
    Steps(2);
    EXPECT_TRUE(bo.movement->grounded);
    EXPECT_FALSE(bo.movement->canJump);
}

}  // namespace
}  // namespace VlmTorvan
