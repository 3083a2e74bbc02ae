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

}  // namespace VlmTorvan
