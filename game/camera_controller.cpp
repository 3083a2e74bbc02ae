/*
 * Moves the match camera once per frame, after the other updates. LateUpdate settles on a target,
 * remembers its position and aim, then zooms, shakes, follows and finally clamps to the map. The
 * rig's position carries the following, while the shake only shifts the child camera around its
 * recorded home, so neither disturbs the other. The state of the match decides how much of this
 * applies: there is no following before the countdown, and no look-ahead or speed zoom until play
 * is running.
 */
#include "game/camera_controller.h"

#include <algorithm>
#include <cmath>

#include "engine/entity.h"
#include "engine/physics/rigidbody2d.h"
#include "engine/render/camera2d.h"
#include "engine/transform.h"
#include "engine/world.h"
#include "game/content.h"
#include "game/game_manager.h"
#include "game/held_weapon.h"
#include "game/player_controller.h"

namespace VlmTorvan {

namespace {

// Clamping t makes a long frame land on the goal instead of overshooting: speed 7 with a frame of
// 0.2 seconds gives 1.4, which counts as 1.
float Blend(float from, float to, float t) { return from + (to - from) * std::clamp(t, 0.0f, 1.0f); }

engine::Vec2 Normalised(engine::Vec2 v) {
    const float length = v.Length();
    // A vector of almost no length gives zero rather than a division by nearly nothing.
    return length > 1e-6f ? v * (1 / length) : engine::Vec2{};
}

float ViewDistance(const PlayerController* pc, float without) {
    const HeldWeapon* weapon = pc ? pc->weapon.Get() : nullptr;
    return weapon && weapon->data ? weapon->data->viewDistance : without;
}

// Inside lo..hi; a range that has crossed (the view is larger than the map) gives its middle.
float ClampOrCentre(float value, float centre, float halfRoom) {
    // With a map half-width of 10 and a view 24 wide the room is 10 - 12 = -2. Passing that to
    // std::clamp would put the low bound above the high one, which it does not allow.
    if (halfRoom <= 0) return centre;
    return std::clamp(value, centre - halfRoom, centre + halfRoom);
}

}  // namespace

void CameraController::ApplySettings(const CameraSettings& s) {
    followSpeedX = s.followSpeedX;
    followSpeedY = s.followSpeedY;
    offset = s.offset;
    followSize = s.followSize;
    idleSize = s.idleSize;
    speedZoom = s.speedZoom;
    zoomSpeed = s.zoomSpeed;
    shakeDecay = s.shakeDecay;
}

// A new request replaces a shake in progress; the two are not added.
void CameraController::DoShake(float magnitude, float duration) {
    shakeMagnitude = magnitude;
    shakeTime = duration;
}

MatchView CameraController::ReadView() const {
    if (matchSource) return matchSource();
    return manager ? ReadMatch(*manager) : MatchView{};
}

void CameraController::OnEnable() {
    const engine::Vec3 at = transform().position();
    depth = at.z;
    position = {at.x, at.y};
    if (camera) cameraHome = camera->transform().localPosition();
}

void CameraController::LateUpdate() {
    const float dt = static_cast<float>(world().time().deltaTime());
    const MatchView match = ReadView();
    PlayerController* pc = target.Get();
    // Returning here also skips zoom, shake and clamping for this frame. A live local character
    // can be taken up from the next frame on.
    if (pc && (pc->isDead || pc->isDestroyed())) {
        target = nullptr;  // released; the camera stays where it is
        return;
    }
    if (!pc && manager && manager->localPlayer && !manager->localPlayer->isDead) {
        target = manager->localPlayer;
        pc = manager->localPlayer;
    }
    if (pc) {
        lastTargetPosition = pc->position();
        // Outside running play the aim is set to the position itself. The look-ahead direction
        // then becomes zero and only the offset remains.
        lastAim = match.running() ? engine::Vec2{pc->aim.x, pc->aim.y} : lastTargetPosition;
    }
    const engine::Vec2 p = lastTargetPosition;
    const engine::Vec2 a = lastAim;

    // Zoom has to come before ClampToMap, which uses the view size measured there.
    Zoom(pc, match, dt);
    Shake(dt);
    if (pc && match.countdownStarted) {
        const engine::Vec2 goal = p + Normalised(a - p) * ViewDistance(pc, 1) + offset;
        position.x = Blend(position.x, goal.x, dt * followSpeedX);
        position.y = Blend(position.y, goal.y, dt * followSpeedY);
    }
    // Clamping the stored position, not just the one shown, means the next frame blends from
    // inside the map.
    ClampToMap();
    transform().SetPosition({position.x, position.y, depth});
}

void CameraController::Zoom(const PlayerController* pc, const MatchView& match, float dt) {
    if (!camera) return;
    // The orthographic size is half the view's height: size 6 on 1600 by 900 pixels gives 12 high
    // and about 21.3 wide.
    viewHeight = 2 * camera->orthographicSize;
    viewWidth = camera->pixelSize.y > 0 ? viewHeight * camera->pixelSize.x / camera->pixelSize.y : viewHeight;
    float goal = idleSize;
    if (pc && match.countdownStarted) {
        goal = followSize;
        if (match.running()) {
            const float speed = pc->body ? pc->body->velocity().Length() : 0;
            // With the default settings, a speed of 10 and a view distance of 5 give 6 + 0.5 + 2 =
            // 8.5.
            goal += speedZoom * speed + 0.4f * ViewDistance(pc, 0);
        }
    }
    camera->orthographicSize = Blend(camera->orthographicSize, goal, dt * zoomSpeed);
}

void CameraController::Shake(float dt) {
    if (!camera) return;
    engine::Transform& view = camera->transform();
    if (shakeTime > 0) {
        // The decay scales how fast the time runs out, so a value of 2 halves the requested
        // duration.
        shakeTime -= dt * shakeDecay;
        engine::Random& random = world().random();
        engine::Vec2 point;
        // Points in the square but outside the disc are drawn again; after eight tries the last
        // one is used as it is, which bounds the loop.
        for (int i = 0; i < 8; ++i) {  // a point of the unit disc (the sphere seen flat)
            point = {random.Range(-1.0f, 1.0f), random.Range(-1.0f, 1.0f)};
            if (point.Length() <= 1) break;
        }
        const engine::Vec3 here = view.localPosition();
        const engine::Vec3 goal{cameraHome.x + point.x * shakeMagnitude, cameraHome.y + point.y * shakeMagnitude,
                                cameraHome.z};
        // The magnitude sets the pace as well as the reach: 0.5 with a frame of 0.02 seconds moves
        // 0.4 of the way to the point.
        const float t = dt * shakeMagnitude * 40;
        view.SetLocalPosition({Blend(here.x, goal.x, t), Blend(here.y, goal.y, t), cameraHome.z});
    } else {
        view.SetLocalPosition(cameraHome);
    }
}

void CameraController::ClampToMap() {
    const GameMap* m = map ? map : manager ? manager->map : nullptr;
    if (!m) return;
    position.x = ClampOrCentre(position.x, m->center.x, m->halfSize.x - viewWidth * 0.5f);
    position.y = ClampOrCentre(position.y, m->center.y, m->halfSize.y - viewHeight * 0.5f);
}

CameraController& CreateCameraRig(engine::World& world, GameManager* manager, engine::Vec2 pixels,
                                  engine::Vec2 start) {
    engine::Entity& rig = world.CreateEntity("CameraRig");
    rig.transform().SetPosition({start.x, start.y, -10});
    engine::Entity& view = world.CreateEntity("Camera", &rig);
    auto& camera = view.AddComponent<engine::Camera2D>();
    camera.pixelSize = pixels;
    auto& controller = rig.AddComponent<CameraController>();
    controller.camera = &camera;
    controller.manager = manager;
    if (manager && manager->content) {
        controller.ApplySettings(manager->content->camera);
        camera.orthographicSize = controller.idleSize;
    }
    if (manager && manager->map) camera.background = manager->map->background;
    // OnEnable records the camera's home only if a camera is set, so it has to run after the
    // assignment above.
    controller.SetEnabled(false);  // takes the camera's home and its own place
    controller.SetEnabled(true);
    return controller;
}

}  // namespace VlmTorvan
