/*
 * Draws the simple world visuals from their entity's current state. Shapes follow the physics
 * colliders when there are usable ones and the transform otherwise; circles and text need only the
 * position. Trails and bursts also keep state over time: their update methods advance it, and
 * Draw, being const, only reads it.
 */
#include "engine/render/visuals.h"

#include <cmath>

#include "engine/physics/collider2d.h"
#include "engine/physics/physics_body.h"
#include "engine/physics/plane_math.h"
#include "engine/world.h"

namespace engine {

namespace {

// Corners run around the box, so joining neighbours gives its outline. The box turns about its own
// centre before `offset` is added.
std::vector<Vec2> BoxCorners(Vec2 size, Vec2 offset, float rotation) {
    std::vector<Vec2> corners;
    for (Vec2 c : {Vec2{-1, -1}, Vec2{1, -1}, Vec2{1, 1}, Vec2{-1, 1}}) {
        corners.push_back(offset + Rotate({c.x * size.x / 2, c.y * size.y / 2}, rotation));
    }
    return corners;
}

// A physics shape in world space, filled and outlined.
void DrawShape(DrawContext& draw, const PhysicsCollider& collider, Color fill, Color line) {
    // Points are placed by the physics body rather than the entity's transform, so the drawing
    // shows what collisions use.
    const PhysicsBody& body = collider.body();
    auto toWorld = [&](Vec2 local) { return body.position() + Rotate(local, body.rotation()); };
    auto polygon = [&](std::vector<Vec2> points) {
        for (Vec2& p : points) p = toWorld(p);
        draw.FilledPolygon(points, fill);
        draw.Polyline(points, true, line, 0.03f);
    };
    const ColliderShape& shape = collider.shape();
    if (const auto* box = std::get_if<BoxShape>(&shape)) {
        polygon(BoxCorners(box->size, box->offset, box->rotation));
    } else if (const auto* circle = std::get_if<CircleShape>(&shape)) {
        draw.FilledCircle(toWorld(circle->offset), circle->radius, fill);
        draw.Circle(toWorld(circle->offset), circle->radius, line, 0.03f);
    } else if (const auto* poly = std::get_if<PolygonShape>(&shape)) {
        polygon(poly->points);
    } else if (const auto* chain = std::get_if<EdgeChainShape>(&shape)) {
        std::vector<Vec2> points;
        for (Vec2 p : chain->points) points.push_back(toWorld(p));
        // A chain has no inside to fill, so it gets only a thicker line, closed when it is a loop.
        draw.Polyline(points, chain->loop, line, 0.08f);
    }
}

}  // namespace

void ShapeRenderer2D::Draw(DrawContext& draw) const {
    bool drew = false;
    for (Collider2D* collider : entity().GetComponents<Collider2D>()) {
        // Colliders without a physics shape, or with a disabled one, are skipped; if that leaves
        // none, the box below is drawn.
        if (const PhysicsCollider* shape = collider->physicsCollider(); shape && shape->enabled()) {
            DrawShape(draw, *shape, color, outline);
            drew = true;
        }
    }
    if (drew) return;
    const Transform& t = transform();
    Vec3 scale = t.lossyScale();
    // A mirrored entity has a negative scale; the absolute value keeps the box size positive.
    auto corners = BoxCorners({size.x * std::abs(scale.x), size.y * std::abs(scale.y)},
                              Xy(t.position()), ZAngle(t.rotation()));
    draw.FilledPolygon(corners, color);
    draw.Polyline(corners, true, outline, 0.03f);
}

void CircleRenderer2D::Draw(DrawContext& draw) const {
    draw.FilledCircle(Xy(transform().position()), radius, color);
}

void TrailRenderer2D::LateUpdate() {
    now_ = world().time().time();
    // Points are added at the back in time order, so expired ones are always at the front.
    points_.push_back({Xy(transform().position()), now_});
    while (!points_.empty() && now_ - points_.front().time > duration) points_.pop_front();
}

void TrailRenderer2D::Draw(DrawContext& draw) const {
    for (size_t i = 1; i < points_.size(); ++i) {
        // A point 0.05 s old with a duration of 0.15 keeps two thirds of its alpha. Starting at
        // index 1 means a single point draws nothing.
        float age = static_cast<float>(now_ - points_[i].time) / duration;
        draw.Line(points_[i - 1].at, points_[i].at, color.WithAlpha(color.a * (1 - age)), width);
    }
}

void WorldText::Draw(DrawContext& draw) const {
    draw.Text(Xy(transform().position()) + offset, text, size, color);
}

void EffectBurst::Update() {
    age_ += static_cast<float>(world().time().deltaTime());
    // With destroyWhenDone off, the finished burst stays but draws nothing until Restart.
    if (age_ >= lifetime && destroyWhenDone) world().Destroy(entity());
}

void EffectBurst::Draw(DrawContext& draw) const {
    float t = std::min(progress(), 1.0f);
    if (t >= 1) return;
    Vec2 at = Xy(transform().position());
    Color faded = color.WithAlpha(color.a * (1 - t));
    // Halfway through with radius 0.5, the ring is at 0.25, the sparks reach from 0.15 to 0.3, and
    // the alpha is halved.
    draw.Circle(at, radius * t, faded, 0.06f);
    for (int i = 0; i < 8; ++i) {
        Vec2 dir = Rotate({1, 0}, 45.0f * static_cast<float>(i) + 20);
        draw.Line(at + dir * (radius * t * 0.6f), at + dir * (radius * t * 1.2f), faded, 0.04f);
    }
}

}  // namespace engine
