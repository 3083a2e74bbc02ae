// The match's two levels: "LoadingScreenMenu" (its page asks for the "Game" level and shows the
// load's progress) and "Game" (the channel's map with everything a match needs: the match
// manager, combat pools, pickups, jump pads, acid and the character template). Apps register
// them once; the network's level loads then build them. Main thread only.
#pragma once

#include <functional>
#include <optional>

#include "engine/component.h"
#include "game/game_manager.h"

namespace engine {
class UISlider;
class World;
}  // namespace engine

namespace VlmTorvan {

// The loading page: on its start it asks the server to load "Game" for the whole channel (the
// server takes that from the host only) and, each frame until the load is done, shows the load's
// progress / 0.9 on its slider.
class LoadingScreenMenuPage : public engine::Component {
  public:
    engine::UISlider* slider = nullptr;

  protected:
    void Start() override;
    void Update() override;
};

struct MatchSceneOptions {
    bool visuals = false;  // characters and effects are drawn
    std::optional<SpawnProfile> profile{};
    // Called once the "Game" level is built (cameras, HUD, controls).
    std::function<void(engine::World&, GameManager&)> onBuilt{};
    // Called for every character a creation call makes, before its first frame.
    std::function<void(PlayerController&)> onCharacterCreated{};
};

// Registers the levels "LoadingScreenMenu" and "Game" and what the match sends on the network.
// Needs the GameContext's content.
void RegisterMatchScenes(engine::World& world, MatchSceneOptions options);

}  // namespace VlmTorvan
