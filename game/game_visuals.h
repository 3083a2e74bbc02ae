// The pictures of game things on the engine's visuals: a pickup showing its item's icon, and a
// character's stick figure in its style with what it holds and wears. Kept in one place, so
// that every screen and the match draw them alike.
#pragma once

#include <string>
#include <vector>

#include "engine/render/figure_look.h"
#include "game/content.h"

namespace engine {
class Entity;
class StickFigure;
}  // namespace engine

namespace VlmTorvan {

// What a figure holds and wears.
struct CharacterGear {
    std::string weaponIcon;  // empty: bare hands
    float aimDegrees = 0;    // world angle, 0 right, 90 up
    std::vector<const GameItems*> worn;  // items of types without a figure slot show nothing
};

// The token colours of weapon and power-up pickups (and their points on a map).
inline constexpr engine::Color kWeaponToken{1, 0.78f, 0.2f, 1};
inline constexpr engine::Color kPowerUpToken{0.3f, 0.9f, 0.55f, 1};

// A pickup's picture: the icon `icon` on a dark-ringed token of `color`, `label` above it.
void AddPickupVisual(engine::Entity& entity, const std::string& icon, const std::string& label,
                     engine::Color color);
// The character's figure, standing, facing right (+1) or left (-1).
engine::StickFigure& AddCharacterVisual(engine::Entity& entity, const CharacterData& character,
                                        const CharacterGear& gear, float facing = 1);

// The engine's head shape for a content head variant ("round", "square", "visor", "spikes").
engine::HeadShape HeadShapeOf(const std::string& head);

}  // namespace VlmTorvan
