/*
 * Converts points between world units and screen pixels around the camera entity's position, and
 * picks a world's camera.
 */
#include "engine/render/camera2d.h"

#include "engine/world.h"

namespace engine {

Vec2 Camera2D::center() const {
    Vec3 p = transform().position();
    return {p.x, p.y};
}

Vec2 Camera2D::WorldToScreenPoint(Vec2 world) const {
    float ppu = pixelsPerUnit();
    // With orthographicSize 5 and 1280 × 720 pixels, a point one unit right of the centre lands at
    // x = 72 + 640 = 712.
    return (world - center()) * ppu + Vec2{pixelSize.x / 2, pixelSize.y / 2};
}

Vec2 Camera2D::ScreenToWorldPoint(Vec2 screen) const {
    float ppu = pixelsPerUnit();
    return (screen - Vec2{pixelSize.x / 2, pixelSize.y / 2}) * (1 / ppu) + center();
}

Camera2D* Camera2D::Main(const World& world) {
    for (Camera2D* camera : world.FindObjectsOfType<Camera2D>()) {
        if (camera->isActiveAndEnabled()) return camera;
    }
    return nullptr;
}

}  // namespace engine
