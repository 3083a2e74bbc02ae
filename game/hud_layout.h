// BuildHud: the match's HUD on the UI canvas — every element the UIManager drives, laid out
// for a canvas of `pixels` — with its sound sources and clips from the content, and the
// on-screen controls in touch play. Main thread only.
#pragma once

#include "engine/math.h"

namespace engine {
class World;
}

namespace VlmTorvan {

class CameraController;
class ControlsManager;
class GameManager;
class UIManager;

struct HudOptions {
    engine::Vec2 pixels{1280, 720};
    bool touch = false;
    ControlsManager* controls = nullptr;  // the local player's (touch play wires its sticks)
    CameraController* camera = nullptr;
};

// Makes the "HUD" entity tree with its UIManager reading `manager`.
UIManager& BuildHud(engine::World& world, GameManager& manager, const HudOptions& options);

}  // namespace VlmTorvan
