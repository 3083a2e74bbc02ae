// The engine's built-in vector icons, drawn from lines, circles and convex polygons only, so
// they stay sharp from 24 to 64 pixels and beyond. Weapons point to +x, held at the box's
// left half ("pistol", "smg", "shotgun", "sniper", "rocket", "slowgun", "grenade", "knife",
// "dagger", "cleaver", "sword", "axe"); wearables ("helmet", "cap", "crown", "cape" (white
// cloth, to be tinted), "scarf", "wings", "glasses", "vest", "boots", "backpack"); pickups and
// currency ("health", "ammo", "grenades", "shield", "bolt", "coin", "gem", "lock"); emotes
// ("emote_laugh", "emote_angry", "emote_cool"); badges ("star", "skull", "trophy").
#pragma once

namespace engine {

class IconRegistry;

void RegisterBuiltInIcons(IconRegistry& registry);

}  // namespace engine
