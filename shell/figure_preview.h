#pragma once
// A character's preview in the menus: its figure, its starting weapon in hand and the items
// the player wears.

#include "engine/render/ui_figure.h"
#include "game/content.h"
#include "game/velmora_user.h"

namespace VlmTorvan {

// `user` null: no cosmetics.
void DressPreview(engine::UIFigure& figure, const Content& content, const CharacterData& character,
                  const VelmoraUser* user);
// The icon of a weapon by id; empty when there is none.
std::string WeaponIcon(const Content& content, const std::string& weaponId);

}  // namespace VlmTorvan
