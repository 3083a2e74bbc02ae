// The simple pictures of game things on the engine's visuals: a pickup showing its item, and a
// character's stick figure in its style. Kept in one place, so that the icon and figure
// renderers replace them here alone.
#pragma once

#include <string>

#include "game/content.h"

namespace engine {
class Entity;
}

namespace VlmTorvan {

// A pickup's picture for the icon `icon`, with `label` under it.
void AddPickupVisual(engine::Entity& entity, const std::string& icon, const std::string& label,
                     engine::Color color);
// The character's figure, standing, facing right (+1) or left (-1).
void AddCharacterVisual(engine::Entity& entity, const CharacterData& character, float facing = 1);

}  // namespace VlmTorvan
