// What a character shows: its equipped cosmetics in their slots, its weapon and aim.
#include "engine/render/stick_figure.h"
#include "game/character_look.h"
#include "game/combat_test_fixture.h"
#include "game/melee_weapon_controller.h"

namespace VlmTorvan {
namespace {

using testing::CombatTest;

TEST_F(CombatTest, TheFigureWearsTheEquippedItemsAndPutsItsGunAwayToStrike) {
    PlayerController& ada = CreateCharacter(
        world(), *manager_,
        {.character = 0, .playerName = "Ada", .position = {0, 0}, .cape = 301, .helmet = 201, .knife = 0});
    AddCharacterLook(ada, content_);
    auto* figure = ada.entity().GetComponent<engine::StickFigure>();
    ASSERT_NE(figure, nullptr);
    // The slots sit in an array indexed by the ItemType's number, so the enum's values have to
    // match the slot order.
    auto slot = [&](ItemType type) { return figure->gear.cosmetics[static_cast<size_t>(type)].icon; };
    // Half of the slots' delay, to catch them before they look; the three steps below then carry
    // the clock past it.
    Step(0.01);
    EXPECT_EQ(slot(ItemType::Cape), "") << "the slots look 0.02 s after they are enabled";
    Steps(3);
    EXPECT_EQ(slot(ItemType::Cape), content_.FindItem(301)->picture);
    EXPECT_EQ(slot(ItemType::Helmet), content_.FindItem(201)->picture);
    EXPECT_EQ(slot(ItemType::Knife), "") << "no knife equipped";
    EXPECT_EQ(figure->gear.weapon, content_.FindWeapon(content_.characters[0].startingWeapon)->icon);
    // A full charge lets the strike go through at once, without steps to build it up first.
    ada.meleeCharge = 1;
    ada.OwnerMeleeAttack();
    Step();
    EXPECT_EQ(figure->gear.weapon, "") << "put away during the strike";
    // Twenty steps of 0.02 s give the strike 0.4 s to finish before the gun has to be back.
    Steps(20);
    EXPECT_EQ(figure->gear.weapon, content_.FindWeapon(content_.characters[0].startingWeapon)->icon);
}

}  // namespace
}  // namespace VlmTorvan
