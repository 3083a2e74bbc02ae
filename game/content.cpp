/*
 * Looks up content by id with linear scans that return the first match or null, and resolves
 * weapon references through them. Results point into Content's own vectors, so changing a table
 * can leave them dangling.
 */
#include "game/content.h"

namespace VlmTorvan {

const Weapon* Content::FindWeapon(std::string_view id) const {
    for (const Weapon& w : weapons) {
        if (w.id == id) return &w;
    }
    return nullptr;
}

const PowerUp* Content::FindPowerUp(std::string_view id) const {
    for (const PowerUp& p : powerUps) {
        if (p.id == id) return &p;
    }
    return nullptr;
}

const GameItems* Content::FindItem(int itemID) const {
    for (const GameItems& item : items) {
        if (item.itemID == itemID) return &item;
    }
    return nullptr;
}

const Weapon* Content::ResolveWeaponRef(const GameMap& map, int ref) const {
    if (ref >= 0) {
        if (static_cast<size_t>(ref) >= map.weapons.size()) return nullptr;
        return FindWeapon(map.weapons[ref]);
    }
    // Flipping the bits maps -1 to 0 and -3 to 2, the index of the character.
    const size_t character = static_cast<size_t>(~ref);  // -ref - 1, safe for INT_MIN
    if (character >= characters.size()) return nullptr;
    const std::string& id = characters[character].startingWeapon;
    return id.empty() ? nullptr : FindWeapon(id);
}

}  // namespace VlmTorvan
