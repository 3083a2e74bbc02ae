// The match's view for a player: the following camera and the HUD (with the on-screen
// controls in touch play), and the kill feed printed as "feed: <line>" lines.
#pragma once

#include <functional>
#include <string>

#include "engine/math.h"

namespace engine {
class World;
}

namespace VlmTorvan {

class ControlsManager;
class GameManager;
class UIManager;

struct MatchHudOptions {
    engine::Vec2 pixels{1280, 720};
    bool touch = false;
    ControlsManager* controls = nullptr;  // the local player's, when a person plays
    std::function<void(const std::string&)> say{};  // the feed lines
};

UIManager& AddMatchHud(engine::World& world, GameManager& manager, const MatchHudOptions& options);

}  // namespace VlmTorvan
