// Pickups, their spawner, jump pads and the rising acid on one app with a hand-driven clock.
#include <gtest/gtest.h>

#include "engine/physics/rigidbody2d.h"
#include "game/acid.h"
#include "game/combat_test_fixture.h"
#include "game/item_spawner.h"
#include "game/jump_pad.h"
#include "game/map_builder.h"
#include "game/pickups.h"

namespace VlmTorvan {
namespace {

// Plays item, jump pad and acid rules in a single world, stepping time by hand and counting
// outgoing calls in a recording transport. The constructor puts two weapon points and one power-up
// point on the map and configures the manager with it before making the spawner, which works from
// the manager's map. Tests then call Steps to let the spawner fill the points and the physics
// report touches, and look up the result by kind and slot. The last two tests add a pad or an acid
// map to the same world.
class ItemsTest : public testing::CombatTest {
  protected:
    ItemsTest() {
        map_.weaponSpawnPoints = {{{5, 0}, std::nullopt}, {{-5, 0}, 3}};
        map_.powerUpSpawnPoints = {{{0, 5}, std::nullopt}};
        manager_->Configure(content_, map_);
        manager_->transport = &transport_;
        spawner_ = &CreateItemSpawner(world(), *manager_);
    }
    // Slots are numbered per kind, so weapon slot 0 and power-up slot 0 both exist here and a
    // search by slot alone would mix them.
    std::vector<Pickup*> Pickups(PickupKind kind) {
        std::vector<Pickup*> out;
        for (Pickup* p : world().FindObjectsOfType<Pickup>())
            if (p->kind == kind) out.push_back(p);
        return out;
    }
    // Null means that the point has no pickup at the moment, which the respawn test uses as its
    // sign for a taken item.
    Pickup* At(PickupKind kind, int slot) {
        for (Pickup* p : Pickups(kind))
            if (p->slot == slot) return p;
        return nullptr;
    }
    testing::RecordingTransport transport_;
    ItemSpawner* spawner_ = nullptr;
};

TEST_F(ItemsTest, EveryPointSpawnsAtTheStartAndAFixedPointOffersItsItem) {
    Steps(2);
    ASSERT_EQ(Pickups(PickupKind::Weapon).size(), 2u);
    ASSERT_EQ(Pickups(PickupKind::PowerUp).size(), 1u);
    // Point 1 was set up with fixed item 3, an index into the map's weapons. Its pickup carries
    // the point's own number as spawnPoint, while the pickup on point 0, which has no fixed item,
    // carries -1.
    Pickup* fixed = At(PickupKind::Weapon, 1);
    ASSERT_TRUE(fixed);
    EXPECT_EQ(fixed->spawnPoint, 1);
    EXPECT_EQ(fixed->itemId(), map_.weapons[3]);
    EXPECT_EQ(At(PickupKind::Weapon, 0)->spawnPoint, -1);
}

TEST_F(ItemsTest, ATakenItemReturnsAfterItsRespawnTimeAndAStandingOneIsNotDoubled) {
    Steps(2);
    // (20, 0) is away from the three points, so she touches nothing until she is moved.
    PlayerController& ada = AddCharacter("Ada", {20, 0});
    Steps(2);
    ada.body->SetPosition({5, 0});
    Steps(3);
    EXPECT_EQ(transport_.Count("GrabWeapon", CharacterTransport::Target::All), 1);
    EXPECT_EQ(ada.weaponTemplate ? 1 : 0, 1);
    EXPECT_FALSE(At(PickupKind::Weapon, 0));
    // She leaves the point, otherwise she would touch the new weapon as soon as it returned.
    ada.body->SetPosition({20, 0});
    // One step is 0.02 s. With a respawn time of 10 s the division gives 500, so 490 steps run
    // here. Even with the up to 3 steps since the grab that is still too early, and the 20 steps
    // below then pass the due time.
    Steps(static_cast<int>(content_.match.weaponRespawnTime / 0.02) - 10);
    EXPECT_FALSE(At(PickupKind::Weapon, 0)) << "not before its time";
    Steps(20);
    EXPECT_TRUE(At(PickupKind::Weapon, 0));
    // Point 1's time has run out by now as well, so a total of 2 shows that a due point with a
    // standing pickup gets no second one.
    EXPECT_EQ(Pickups(PickupKind::Weapon).size(), 2u) << "the untouched point kept its one pickup";
}

TEST_F(ItemsTest, ATouchOnAnAppThatIsNotTheHostChangesNothing) {
    // Another player's id as host makes this app a mere guest, before the first step could let the
    // spawner act.
    manager_->hostID = 2;
    Steps(1);
    EXPECT_TRUE(Pickups(PickupKind::PowerUp).empty()) << "only the host spawns";
    // The pickup is placed directly, since the spawner offers nothing here. Ada starts on top of
    // it, so the unchanged pickup is not due to a missing touch.
    CreatePickupHere(world(), PickupKind::PowerUp, {5, 0, 0}, 0, 0, -1);
    AddCharacter("Ada", {5, 0});
    Steps(3);
    ASSERT_EQ(Pickups(PickupKind::PowerUp).size(), 1u);
    EXPECT_TRUE(Pickups(PickupKind::PowerUp)[0]->canPick);
    EXPECT_EQ(transport_.Count("ReceivePowerUp", CharacterTransport::Target::All), 0);
}

TEST_F(ItemsTest, TwoTouchersInOneFrameOnlyTheFirstGetsIt) {
    Steps(1);  // the power-up point at (0, 5) spawns
    AddCharacter("Ada", {0, 5});
    // Bo stands only 0.2 above Ada, so both overlap the pickup within the same step. The count of
    // 1 covers both of them over three steps.
    AddCharacter("Bo", {0, 5.2f});
    Steps(3);
    EXPECT_EQ(transport_.Count("ReceivePowerUp", CharacterTransport::Target::All), 1);
}

TEST_F(ItemsTest, CreationPlacesOutsideTheMapAreRefused) {
    struct Case {
        PickupKind kind;
        int slot, item, point, slotAgain;
        bool ok;
    };
    // The map has weapon slots 0 and 1 and power-up slot 0, so weapon slot 2 and power-up slot 1
    // are the first past the end. Power-up item 2 is accepted and 3 refused, which pins the upper
    // limit of that index.
    const Case cases[] = {
        {PickupKind::Weapon, 0, 0, -1, 0, true},   {PickupKind::Weapon, 1, 2, 1, 1, true},
        {PickupKind::Weapon, 2, 0, -1, 2, false},  {PickupKind::Weapon, -1, 0, -1, -1, false},
        {PickupKind::Weapon, 0, 6, -1, 0, false},  {PickupKind::Weapon, 0, -1, -1, 0, false},
        {PickupKind::Weapon, 0, 0, 0, 0, false},   // point 0 offers no fixed item
        {PickupKind::Weapon, 1, 0, 0, 1, false},   // the spawn point must be the slot
        {PickupKind::Weapon, 0, 0, -1, 1, false},  // the two slots disagree
        {PickupKind::PowerUp, 0, 2, -1, 0, true},  {PickupKind::PowerUp, 1, 0, -1, 1, false},
        {PickupKind::PowerUp, 0, 3, -1, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ValidPickupPlace(*manager_, c.kind, c.slot, c.item, c.point, c.slotAgain), c.ok)
            << c.slot << " " << c.item << " " << c.point << " " << c.slotAgain;
    }
    EXPECT_FALSE(CreatePickupHere(world(), PickupKind::Weapon, {}, 7, 0, -1));
}

TEST_F(ItemsTest, ChannelDataCarriesTheTimersAndOddKeysAreIgnored) {
    // The first step lets the spawner start, so its timer lists have their entries before the keys
    // are sent and the lists are read by index.
    Steps(1);
    spawner_->OnChannelData("NextWeaponSpawn1", 42.5);
    spawner_->OnChannelData("NextPowerUpSpawn0", 7);
    // Key 9 lies past the two weapon points, -1 is below the first, and x is no number. The list
    // must neither grow nor change for them.
    spawner_->OnChannelData("NextWeaponSpawn9", 1);
    spawner_->OnChannelData("NextWeaponSpawn-1", 1);
    spawner_->OnChannelData("NextWeaponSpawnx", 1);
    // Comparisons of order with NaN are false, so a stored NaN could not be used to tell whether a
    // point is due. Point 0 must keep its finite time.
    spawner_->OnChannelData("NextWeaponSpawn0", std::nan(""));
    EXPECT_EQ(spawner_->nextWeaponSpawn[1], 42.5);
    EXPECT_EQ(spawner_->nextPowerUpSpawn[0], 7);
    EXPECT_EQ(spawner_->nextWeaponSpawn.size(), 2u);
    EXPECT_TRUE(std::isfinite(spawner_->nextWeaponSpawn[0]));
}

TEST_F(ItemsTest, AJumpPadLaunchesOnceUntilTheCharacterLeaves) {
    engine::Entity& padEntity = AddBox({0, 0}, {2, 1}, "JumpPad", true);
    JumpPad& pad = padEntity.AddComponent<JumpPad>();
    pad.launchSpeed = 16;
    pad.jumpSound = "boing";
    padEntity.AddComponent<JumpPadLauncher>().manager = manager_;
    PlayerController& ada = AddCharacter("Ada", {0, 0});
    Steps(2);
    EXPECT_NEAR(ada.body->velocity().y, 16, 0.5f);
    EXPECT_TRUE(ada.onJumpPad);
    // Stopping her while she is still on the pad makes a second launch visible: it would bring the
    // velocity back to about 16.
    ada.body->SetVelocity({0, 0});
    Steps(2);
    EXPECT_NEAR(ada.body->velocity().y, 0, 0.5f) << "staying on the pad does not launch again";
    EXPECT_EQ(padEntity.GetComponent<JumpPadLauncher>()->launches, 1);
    EXPECT_EQ(SoundCount("boing"), 1);
    // Moving away ends the contact, and that is what clears onJumpPad.
    ada.body->SetPosition({10, 0});
    Steps(2);
    EXPECT_FALSE(ada.onJumpPad);
}

TEST_F(ItemsTest, TheAcidStagesReachTheirHeightsEvenWhenAFrameSkipsASecond) {
    const GameMap* acidMap = nullptr;
    // The loop does not stop at the first hit, so with several acid maps the last one is used.
    for (const GameMap& m : content_.maps)
        if (m.acid) acidMap = &m;
    ASSERT_TRUE(acidMap) << "the shipped content has an acid map";
    // The last stage is tested from 151.9 s, which leaves 18.1 s of a 170 s match. A map without a
    // duration gives 0 and fails here.
    EXPECT_EQ(acidMap->matchDuration.value_or(0), 170) << "long enough for the last stage";
    engine::Entity& acid = *BuildMap(world(), content_, *acidMap).acid;
    ASSERT_NEAR(acid.transform().localScale().y, 0.4f, 1e-4f);
    AcidMM& mm = AddAcidMM(acid, *manager_);
    // The match time is set by hand on either side of the first start at 60, while Steps gives the
    // growth its frames.
    manager_->elapsedTime = 59.5;
    Steps(1);
    EXPECT_FALSE(mm.started[0]);
    manager_->elapsedTime = 61.2;  // 60 never shows as a whole second
    Steps(300);
    EXPECT_TRUE(mm.finished[0]);
    EXPECT_NEAR(acid.transform().localScale().y, 2.0f, 0.02f);  // 1.9 is still under 1.91
    EXPECT_FLOAT_EQ(manager_->deadZoneY, -3.71f);
    manager_->elapsedTime = 121;
    Steps(800);
    EXPECT_TRUE(mm.finished[1]);
    EXPECT_NEAR(acid.transform().localScale().y, 3.8f, 0.02f);
    EXPECT_FLOAT_EQ(manager_->deadZoneY, -1.87f);
    manager_->elapsedTime = 151.9;
    // This stage is checked by the acid's position, where the two before it were checked by its
    // height. The dead zone rises along with each stage, from -3.71 over -1.87 to -0.08.
    Steps(400);
    EXPECT_TRUE(mm.finished[2]);
    EXPECT_NEAR(acid.transform().localPosition().y, -3.57f, 0.02f);
    EXPECT_FLOAT_EQ(manager_->deadZoneY, -0.08f);
}

}  // namespace
}  // namespace VlmTorvan
