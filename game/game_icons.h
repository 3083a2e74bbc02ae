// The game's own icons, registered next to the engine's built-in ones: "any_item" marks a
// pickup point whose item is drawn from the map's list when it spawns.
#pragma once

namespace engine {
class IconRegistry;
}

namespace VlmTorvan {

inline constexpr const char* kAnyItemIcon = "any_item";

void RegisterGameIcons(engine::IconRegistry& icons);

}  // namespace VlmTorvan
