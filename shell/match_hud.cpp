/*
 * Creates the camera before the HUD, which takes a pointer to it, then connects the HUD's message
 * and quit callbacks.
 */
#include "shell/match_hud.h"

#include "engine/world.h"
#include "game/camera_controller.h"
#include "game/content.h"
#include "game/game_manager.h"
#include "game/hud_layout.h"
#include "game/ui_manager.h"

namespace VlmTorvan {

UIManager& AddMatchHud(engine::World& world, GameManager& manager, const MatchHudOptions& options) {
    // Without a map the camera starts at the origin.
    const engine::Vec2 start = manager.map ? manager.map->center : engine::Vec2{};
    CameraController& camera = CreateCameraRig(world, &manager, options.pixels, start);
    UIManager& hud = BuildHud(world, manager,
                              {.pixels = options.pixels, .touch = options.touch, .controls = options.controls,
                               .camera = &camera});
    if (options.say) {
        // Copied, so the callback does not depend on the caller's options.
        auto say = options.say;
        hud.onMessage = [say](const std::string& text, MessageType) { say("feed: " + text); };
    }
    // The manager must outlive this callback.
    GameManager* m = &manager;
    hud.onQuit = [m] { m->QuitMatch(); };
    return hud;
}

}  // namespace VlmTorvan
