/*
 * Fills a menu figure from content data: the body comes from the character's own figure record,
 * the weapon from an icon lookup by id, the cosmetics from what the user has equipped. Style and
 * gear are reset first, so one figure can be reused for another character without keeping old
 * items.
 */
#include "shell/figure_preview.h"

#include "game/game_visuals.h"
#include "game/shop_rules.h"

namespace VlmTorvan {

std::string WeaponIcon(const Content& content, const std::string& weaponId) {
    for (const Weapon& w : content.weapons)
        if (w.id == weaponId) return w.icon;
    return {};
}

void DressPreview(engine::UIFigure& figure, const Content& content, const CharacterData& character,
                  const VelmoraUser* user) {
    figure.style = {};
    figure.style.color = character.figure.color;
    figure.style.height = character.figure.height;
    figure.style.lineWidth = character.figure.lineWidth;
    figure.style.head = HeadShapeOf(character.figure.head);
    figure.gear = {};
    figure.gear.weapon = WeaponIcon(content, character.startingWeapon);
    figure.gear.aimDegrees = 10;
    if (!user) return;
    // The cosmetics are indexed by the ItemType value; a slot with no matching item keeps the
    // default from the reset.
    for (ItemType slot : {ItemType::Knife, ItemType::Helmet, ItemType::Cape}) {
        const GameItems* item = FindItem(content.items, user->Equipped(slot));
        if (item) figure.gear.cosmetics[static_cast<size_t>(slot)] = {item->picture, item->color};
    }
}

}  // namespace VlmTorvan
