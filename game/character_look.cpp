/*
 * Carries a character's state over to its stick figure and animator without changing the
 * character. Each frame CharacterLook copies weapon, aim and shield, and compares shot count and
 * health with the values it showed last to trigger a flash or a hurt reaction. ItemTak fills one
 * cosmetic slot shortly after it is enabled. AddCharacterLook builds the figure first, then gives
 * the look and the three item slots their pointers to it.
 */
#include "game/character_look.h"

#include <cmath>

#include "engine/entity.h"
#include "engine/render/animator.h"
#include "engine/render/stick_figure.h"
#include "engine/render/visuals.h"
#include "engine/transform.h"
#include "engine/world.h"
#include "game/combat_math.h"
#include "game/game_manager.h"
#include "game/game_visuals.h"
#include "game/held_weapon.h"
#include "game/melee_weapon_controller.h"
#include "game/player_controller.h"

namespace VlmTorvan {

void CharacterLook::LateUpdate() {
    if (!character || !figure) return;
    const Weapon* held = character->weapon.Get() ? character->weaponTemplate : nullptr;
    // The gun is put away while the melee strike shows.
    const bool striking = character->melee && character->melee->striking;
    figure->gear.weapon = held && !striking ? held->icon : "";
    const engine::Vec2 pivot = character->weaponPivot
                                   ? Flat(character->weaponPivot->transform().position())
                                   : character->position();
    const engine::Vec2 to = Flat(character->aim) - pivot;
    // An aim point exactly on the pivot has no direction, so the last angle is kept.
    if (to.Length() > 0) figure->gear.aimDegrees = std::atan2(to.y, to.x) * kDegrees;
    figure->gear.shield = character->shield && character->shield->activeSelf();
    // A muzzle flash for each shot since the last frame.
    HeldWeapon* gun = character->weapon.Get();
    // A newly held gun brings its own shot count. Taking that over at once means one that has
    // already fired 12 times shows nothing until its 13th shot.
    if (gun != flashWeapon_) {
        flashWeapon_ = gun;
        shownFlashes_ = gun ? gun->flashes : 0;
    }
    // Several shots within one frame share a single flash, since the shown count then jumps to the
    // current one.
    if (gun && gun->flashes > shownFlashes_ && held && !held->muzzleFlash.empty()) {
        const engine::Vec2 at = gun->MuzzlePosition();
        engine::Entity& flash = world().CreateEntity(held->muzzleFlash);
        flash.transform().SetPosition({at.x, at.y, 0});
        auto& burst = flash.AddComponent<engine::EffectBurst>();
        burst.radius = held->muzzleFlash == "MuzzleBlast" ? 0.3f : 0.18f;
        burst.lifetime = 0.08f;
        burst.color = {1, 0.9f, 0.45f, 1};
        burst.sortingOrder = 8;
    }
    if (gun) shownFlashes_ = gun->flashes;
    // Only a drop counts as being hurt; a rise, from healing for example, merely updates the
    // remembered value.
    if (character->health < shownHealth_) figure->Hurt();
    shownHealth_ = character->health;
    if (auto* animator = entity().GetComponent<engine::Animator>()) {
        animator->SetBool("Moving", character->moving);
        animator->SetBool("Dead", character->isDead);
        animator->SetBool("Falling", character->falling);
    }
}

void ItemTak::OnEnable() {
    // The delay gives AddCharacterLook time to set type, character and figure, which it does only
    // after adding the component.
    Invoke("ItemCheckle", 0.02, [this] { ItemCheckle(); });
}

void ItemTak::ItemCheckle() {
    if (!character || !figure || !character->manager || !character->manager->content) return;
    int id = 0;
    if (type == ItemType::Cape) id = character->cape;
    if (type == ItemType::Knife) id = character->knife;
    if (type == ItemType::Helmet) id = character->helmet;
    // Zero means that nothing is worn, so the slot keeps what it has.
    if (id == 0) return;
    // The search does not stop at a match, so if two items share an ID the later one is shown.
    for (const GameItems& item : character->manager->content->items) {
        if (item.itemID != id) continue;
        const auto slot = static_cast<size_t>(type);
        // The item type's number doubles as the slot index, so it is checked against the size
        // before use.
        if (slot < figure->gear.cosmetics.size()) figure->gear.cosmetics[slot] = {item.picture, item.color};
    }
}

void AddCharacterLook(PlayerController& character, const Content& content) {
    // The at call throws for a character number outside the list, before anything has been added
    // to the entity.
    const CharacterData& data = content.characters.at(static_cast<size_t>(character.character));
    engine::StickFigure& figure = AddCharacterVisual(character.entity(), data, {}, 1);
    auto& look = character.entity().AddComponent<CharacterLook>();
    look.character = &character;
    look.figure = &figure;
    // Each slot is a child entity of the character, with its own ItemTak and its own delayed
    // check.
    for (ItemType type : {ItemType::Cape, ItemType::Helmet, ItemType::Knife}) {
        engine::Entity& slot = character.world().CreateEntity("ItemTak", &character.entity());
        auto& tak = slot.AddComponent<ItemTak>();
        tak.type = type;
        tak.character = &character;
        tak.figure = &figure;
    }
}

}  // namespace VlmTorvan
