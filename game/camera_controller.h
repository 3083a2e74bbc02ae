// CameraController: the match camera. After every frame update it follows its target (the
// local character) with a look-ahead along the aim as far as the held weapon sees, zooms out
// with the target's speed and the weapon's reach, shakes on request, and stays inside the
// map's rectangle; a view wider or taller than the map is centred on it. A dead target is
// released and the camera keeps its place until a live local character is there again.
// The camera is a child entity, so that shaking moves it around the controller's position.
// Main thread only.
#pragma once

#include <functional>

#include "engine/component.h"
#include "engine/math.h"
#include "engine/ref.h"
#include "game/match_view.h"

namespace engine {
class Camera2D;
class World;
}  // namespace engine

namespace VlmTorvan {

class GameManager;
class PlayerController;
struct CameraSettings;
struct GameMap;

class CameraController : public engine::Component {
  public:
    float followSpeedX = 7, followSpeedY = 7;
    engine::Vec2 offset{0, 1};
    float followSize = 6, idleSize = 9;
    float speedZoom = 0.05f;
    float zoomSpeed = 2;
    float shakeDecay = 1;
    engine::Camera2D* camera = nullptr;
    engine::Ref<PlayerController> target;
    GameManager* manager = nullptr;
    const GameMap* map = nullptr;  // unset: the manager's map

    // --- working values ---------------------------------------------------------------------
    float depth = -10;
    engine::Vec2 position{};
    float viewWidth = 0, viewHeight = 0;
    engine::Vec2 lastTargetPosition{}, lastAim{};
    engine::Vec3 cameraHome{};
    float shakeMagnitude = 0, shakeTime = 0;

    // Where the match comes from; unset, ReadMatch(*manager).
    std::function<MatchView()> matchSource;

    void DoShake(float magnitude, float duration);
    void ApplySettings(const CameraSettings& settings);

  protected:
    void OnEnable() override;
    void LateUpdate() override;

  private:
    MatchView ReadView() const;
    void Zoom(const PlayerController* pc, const MatchView& match, float dt);
    void Shake(float dt);
    void ClampToMap();
};

// The camera rig: a "CameraRig" entity with the controller, and its child "Camera" with the
// view of `pixels`, starting over `start`.
CameraController& CreateCameraRig(engine::World& world, GameManager* manager, engine::Vec2 pixels,
                                  engine::Vec2 start);

}  // namespace VlmTorvan
