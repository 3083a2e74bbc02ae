// Weapons, projectiles, blasts, melee strikes, grenades and the object pool.
#include <gmock/gmock.h>

#include "engine/physics/rigidbody2d.h"
#include "engine/render/icon_renderer2d.h"
#include "game/blast.h"
#include "game/combat_test_fixture.h"
#include "game/grenade_controller.h"
#include "game/held_weapon.h"
#include "game/melee_weapon_controller.h"
#include "game/object_pooler.h"
#include "game/projectile_controller.h"

namespace VlmTorvan {
namespace {

using testing::CombatTest;

// The spread reaches to both sides, and each shot takes the middle of an equal slice. Five shots
// over 10 degrees split -10 to 10 into slices of 4, giving -8, -4, 0, 4 and 8. A single shot gets
// the middle, 0, and a count of 0 gives an empty list.
TEST(SpreadAngles, FanOutEvenlyOverTheSpread) {
    struct Case {
        int count;
        float spread;
        std::vector<float> angles;
    } cases[] = {
        {5, 10, {-8, -4, 0, 4, 8}},
        {1, 10, {0}},
        {2, 4, {-2, 2}},
        {3, 0, {0, 0, 0}},
        {0, 10, {}},
    };
    for (const Case& c : cases) {
        const auto angles = SpreadAngles(c.count, c.spread);
        ASSERT_EQ(angles.size(), c.angles.size()) << c.count;
        for (size_t i = 0; i < angles.size(); ++i) EXPECT_NEAR(angles[i], c.angles[i], 1e-4f);
    }
}

// Damage falls in a straight line to nothing at the edge: 100 at distance 1 of 4 leaves 75, and 80
// at distance 1 of 3 gives 53.3, counted as 53. Past the edge it stays at 0 and does not turn
// negative, and a radius of 0 gives 0 with no division by it.
TEST(BlastDamage, FallsOffWithDistance) {
    struct Case {
        int damage;
        float radius, distance;
        int expected;
    } cases[] = {{100, 4, 1, 75}, {100, 4, 0, 100}, {100, 4, 2, 50}, {100, 4, 4, 0},
                 {100, 4, 5, 0},  {80, 3, 1, 53},   {100, 0, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(BlastDamage(c.damage, c.radius, c.distance), c.expected) << c.distance;
}

// All projectiles of the pool named `pool` that are in flight or lingering.
std::vector<ProjectileController*> Flying(engine::World& world) {
    std::vector<ProjectileController*> out;
    for (auto* p : world.FindObjectsOfType<ProjectileController>()) out.push_back(p);
    return out;
}

TEST_F(CombatTest, AShotgunShotFansOutOverItsSpread) {
    PlayerController& ada = AddCharacter("Ada", {0, 0}, 1);  // starts with the shotgun
    Step();
    // Aiming at the height of the shooter's centre makes the base angle 0, so the angles read
    // below are the spread alone. Both fields are set so that the aim need not first swing to its
    // target.
    ada.aimTarget = ada.aim = {10, 0.35f, 0};
    Step();
    ada.SendShoot();
    std::vector<float> angles;
    for (auto* p : Flying(world())) angles.push_back(p->angle);
    // The order in which the world lists the projectiles is not part of the test.
    std::sort(angles.begin(), angles.end());
    ASSERT_EQ(angles.size(), 5u);
    const float expected[] = {-8, -4, 0, 4, 8};
    for (size_t i = 0; i < 5; ++i) EXPECT_NEAR(angles[i], expected[i], 1e-3f);
}

TEST_F(CombatTest, FireRateLimitsShotsAndADryGunClicksOncePerHold) {
    // A copy, so the changed rate and magazine do not reach the shared content. At two shots a
    // second, the second shot comes after 25 steps of 0.02 s.
    Weapon gun = *content_.FindWeapon("pistol");
    gun.fireRate = 2;
    gun.magazine = 3;
    PlayerController& ada = AddCharacter("Ada", {0, 0});
    ada.isBot = true;  // steered by fields, like the range's scripted character
    ada.ownerID = manager_->hostID;
    Step();
    ada.HoldWeapon(gun, 0);
    // Taken after HoldWeapon, so that it refers to the gun just put in hand.
    HeldWeapon& held = *ada.weapon.Get();
    ada.aimTarget = {10, 0.35f, 0};
    ada.fireHeld = true;
    Steps(50);  // one second held: fires at once and after half a second
    EXPECT_EQ(held.ammo, 1);
    Steps(100);  // the last round, then dry
    EXPECT_EQ(held.ammo, 0);
    EXPECT_EQ(SoundCount("empty"), 1) << "one click however long the trigger is held";
    ada.fireHeld = false;
    Step();
    ada.fireHeld = true;
    // 1.2 s is longer than two firing intervals, so a click repeated at the firing rate would
    // raise the count.
    Steps(60);
    EXPECT_EQ(SoundCount("empty"), 2) << "a new pull clicks again";
}

TEST_F(CombatTest, AProjectileLaunchedInsideItsShooterFliesOnAndStopsAtAWallNotAJumpPad) {
    AddBox({3, 0}, {2, 0.3f}, "JumpPad", true);
    AddBox({3, 1}, {1, 1}, "Pickup", true);
    // Centred at 8.5 and 1 wide, so the face towards the shooter is at x = 8.
    AddBox({8.5f, 0}, {1, 6});
    PlayerController& ada = AddCharacter("Ada", {0, 0});
    Step();
    // Launched from the shooter's centre, inside his own collider.
    ProjectileController& shot =
        manager_->pooler->Spawn("Bullet", {0, 0.35f, 0})->GetComponent<ProjectileController>()[0];
    shot.angle = 0;
    shot.Reset(36, 0, 1, 0, ada, ada.weaponRef, manager_->pooler);
    // At speed 36, 0.6 s would carry the shot 21.6 units, far past the wall if nothing stopped it.
    Steps(30);
    EXPECT_TRUE(shot.ended);
    EXPECT_NEAR(shot.position().x, 8, 0.05f) << "stopped at the wall's face";
    EXPECT_EQ(ada.health, 100);
}

// Bo and Cy stand in one line of fire. Bo loses one pistol hit and Cy nothing, so the bullet is
// spent on the first body it meets.
TEST_F(CombatTest, AProjectileHurtsTheFirstCharacterOnItsPath) {
    PlayerController& ada = AddCharacter("Ada", {0, 0});  // pistol
    PlayerController& bo = AddCharacter("Bo", {5, 0}, 2, 2);
    PlayerController& cy = AddCharacter("Cy", {7, 0}, 2, 3);
    Step();
    ada.aimTarget = ada.aim = {10, 0.35f, 0};
    Step();
    ada.SendShoot();
    Steps(30);
    const int full = content_.characters[2].maxHealth;
    EXPECT_EQ(bo.health, full - content_.FindWeapon("pistol")->damage);
    EXPECT_EQ(bo.lastAttacker, "Ada");
    EXPECT_EQ(cy.health, full);
}

TEST_F(CombatTest, DecelerationWithStopAtZeroComesToRest) {
    PlayerController& ada = AddCharacter("Ada", {0, 0});
    Step();
    ProjectileController& orb =
        *manager_->pooler->Spawn("Orb", {1, 0, 0})->GetComponent<ProjectileController>();
    orb.angle = 0;
    // From 30, losing 20 each second, the orb stops after 1.5 s, or 75 steps, about 22.5 units on.
    // The remaining 125 steps would show it flying backwards if the speed went below zero.
    orb.Reset(30, -20, 1, 0, ada, 5, manager_->pooler);
    float farthest = 0;
    for (int i = 0; i < 200; ++i) {
        Step();
        EXPECT_GE(orb.position().x, farthest - 1e-4f) << "never flies back";
        farthest = std::max(farthest, orb.position().x);
    }
    EXPECT_EQ(orb.currentSpeed, 0);
    // Coming to rest does not end a projectile; it stays in play where it stopped.
    EXPECT_FALSE(orb.ended);
}

TEST_F(CombatTest, AProjectileEndsWhenItLeavesThePlayRectangle) {
    PlayerController& ada = AddCharacter("Ada", {0, 0});
    Step();
    ProjectileController& shot =
        *manager_->pooler->Spawn("Bullet", {38, 0, 0})->GetComponent<ProjectileController>();
    shot.angle = 0;
    // At 36 units a second it moves 0.72 a step, so five steps take it from 38 to about 41.6,
    // beyond the edge of the map.
    shot.Reset(36, 0, 1, 0, ada, 0, manager_->pooler);
    Steps(5);
    EXPECT_TRUE(shot.ended);
    // Ending and going back to the pool are separate moments, so it gets a few more steps before
    // it has to be inactive.
    Steps(5);
    EXPECT_FALSE(shot.entity().activeSelf()) << "back in its pool";
}

TEST_F(CombatTest, ABlastHurtsEachCharacterOnceWithFallOff) {
    PlayerController& thrower = AddCharacter("Ada", {-1, 0});
    PlayerController& near = AddCharacter("Bo", {1.35f, 0}, 0, 2);  // nearest point 1 away
    PlayerController& far = AddCharacter("Cy", {6, 0}, 0, 3);
    PlayerController& shielded = AddCharacter("Di", {0, 2}, 0, 4);
    PlayerController& dead = AddCharacter("Ed", {0, -2}, 0, 5);
    // A second "Player" collider on Bo must not double the hit.
    engine::Entity& arm = world().CreateEntity("Arm", &near.entity());
    arm.SetTag("Player");
    arm.AddComponent<engine::BoxCollider2D>().SetSize({0.3f, 0.3f});
    Step();
    // A negative time since spawning keeps the character inside the protection period, however
    // short that is set.
    shielded.timeSinceSpawn = -5;  // still protected
    dead.isDead = true;
    Blast(*manager_, {0, 0}, 4, 100, "Ada");
    // At distance 1 of 4 the blast deals 75 of its 100, once, although Bo has two colliders in
    // reach. Cy, at 6, is outside the radius.
    EXPECT_EQ(near.health, 25);
    EXPECT_EQ(far.health, 100);
    EXPECT_EQ(thrower.health, 100) << "the thrower is spared without self-damage";
    EXPECT_EQ(shielded.health, 100);
    EXPECT_EQ(dead.health, 100);

    manager_->allowSelfDamage = true;
    Blast(*manager_, {0, 0}, 4, 100, "Ada");
    EXPECT_LT(thrower.health, 100);
}

// All three characters belong to the host, so sparing by owner id would spare them all. The blast
// has to go by the thrower's name, and it takes 75 from Rook at distance 1.
TEST_F(CombatTest, ABotsBlastSparesOnlyItselfNotTheHostsOtherCharacters) {
    PlayerController& bot = AddCharacter("Pip", {-1, 0}, 0, manager_->hostID, true);
    PlayerController& other = AddCharacter("Rook", {1.35f, 0}, 0, manager_->hostID, true);
    PlayerController& host = AddCharacter("Ada", {0, 1.5f}, 0, manager_->hostID);
    Step();
    Blast(*manager_, {0, 0}, 4, 100, "Pip");
    EXPECT_EQ(bot.health, 100);
    EXPECT_EQ(other.health, 25);
    EXPECT_LT(host.health, 100);
}

TEST_F(CombatTest, AMeleeStrikeHurtsEachCharacterInFrontOnce) {
    PlayerController& ada = AddCharacter("Ada", {0, 0});
    PlayerController& front = AddCharacter("Bo", {0.8f, 0}, 0, 2);
    PlayerController& behind = AddCharacter("Cy", {-1.5f, 0}, 0, 3);
    engine::Entity& arm = world().CreateEntity("Arm", &front.entity());
    arm.SetTag("Player");
    arm.AddComponent<engine::BoxCollider2D>().SetSize({0.3f, 0.3f});
    Step();
    ada.aimTarget = {5, 0, 0};
    // The character turns towards its aim during a step, so the strike must wait for one to have
    // Bo in front and Cy behind.
    Step();
    ada.meleeCharge = 1;
    ada.OwnerMeleeAttack();
    // Checked with no step in between: the damage is dealt inside OwnerMeleeAttack itself, while
    // the striking state goes on after it.
    EXPECT_EQ(front.health, 100 - content_.melee.damage);
    EXPECT_EQ(behind.health, 100);
    EXPECT_EQ(ada.health, 100);
    EXPECT_TRUE(ada.melee->striking);
    ada.OwnerMeleeAttack();
    EXPECT_EQ(front.health, 100 - content_.melee.damage) << "not charged again yet";
}

TEST_F(CombatTest, AGrenadeBouncesExplodesAfterItsFuseAndSparesItsThrower) {
    physics().SetGravity({0, -9.81f});
    // The floor's top is at y = -1, so a grenade let go at y = 1 falls two units before its first
    // bounce.
    AddBox({0, -1.5f}, {40, 1});
    PlayerController& ada = AddCharacter("Ada", {-3, -0.1f});
    PlayerController& bo = AddCharacter("Bo", {0.5f, -0.1f}, 0, 2);
    Step();
    GrenadeController& grenade =
        *CreateGrenade(world(), *manager_, {0, 1}, {0, 0}, "Ada").GetComponent<GrenadeController>();
    const auto* look = grenade.entity().GetComponent<engine::IconRenderer2D>();
    ASSERT_NE(look, nullptr) << "seen in flight";
    EXPECT_EQ(look->icon, "grenade");
    const float fuse = content_.grenade.fuseTime;
    // Stops about 0.1 s before the fuse runs out, and the ten steps further down end about 0.1 s
    // after it, so the blast is pinned to that gap.
    Steps(static_cast<int>(fuse / 0.02f) - 5);
    EXPECT_FALSE(grenade.exploded);
    EXPECT_GE(grenade.bounces, 1) << "it hit the floor";
    Steps(10);
    EXPECT_LT(bo.health, 100);
    EXPECT_EQ(ada.health, 100);
    // Looked up again in the world, because the reference above is no longer valid once the
    // grenade is destroyed.
    EXPECT_EQ(world().FindObjectOfType<GrenadeController>(), nullptr) << "destroyed after the blast";
}

TEST_F(CombatTest, ThePoolReusesGrowsAndNamesAnUnknownPool) {
    ObjectPooler& pooler = *manager_->pooler;
    // An unknown name gives null and a log message, so callers have to be ready for no entity.
    EXPECT_EQ(pooler.Spawn("Bulet", {}), nullptr);
    EXPECT_TRUE(log_.Contains("There's no pool named \"Bulet\"! Check the spelling or add a new "
                              "pool with that name."));
    const size_t start = pooler.FindPool("LandDust")->pooledObjects.size();
    std::vector<engine::Entity*> taken;
    // One more than the pool holds, all kept active, so the last call finds nothing free and the
    // pool has to build one.
    for (size_t i = 0; i < start + 1; ++i) taken.push_back(pooler.Spawn("LandDust", {1, 2, 0}));
    EXPECT_EQ(pooler.FindPool("LandDust")->pooledObjects.size(), start + 1) << "grew by one";
    // Deactivating an entity is all it takes to give it back; the next Spawn picks it up and moves
    // it to the new place.
    taken[0]->SetActive(false);
    EXPECT_EQ(pooler.Spawn("LandDust", {3, 4, 0}), taken[0]) << "the first inactive one again";
    EXPECT_EQ(taken[0]->transform().position().x, 3);
}

}  // namespace
}  // namespace VlmTorvan
