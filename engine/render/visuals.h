// The engine's simple visuals: filled shapes (level geometry, pickups), circles (bullets,
// grenades), fading trails (projectiles), world-space text (names over heads) and short
// effect bursts (impacts, explosions). Main thread only.
#pragma once

#include <deque>
#include <string>

#include "engine/render/visual2d.h"

namespace engine {

// Draws the Collider2D shapes of its entity as the physics world has them; without colliders,
// a box of `size` centred on the entity.
class ShapeRenderer2D : public Visual2D {
  public:
    Color color{0.35f, 0.3f, 0.25f, 1};
    Color outline{0.15f, 0.12f, 0.1f, 1};
    Vec2 size{1, 1};
    void Draw(DrawContext& draw) const override;
};

class CircleRenderer2D : public Visual2D {
  public:
    float radius = 0.1f;
    Color color = Color::Black();
    void Draw(DrawContext& draw) const override;
};

// A line through where its entity was over the last `duration` seconds, fading to its tail.
class TrailRenderer2D : public Visual2D {
  public:
    float duration = 0.15f;
    float width = 0.05f;
    Color color{1, 0.9f, 0.4f, 1};
    void Clear() { points_.clear(); }
    void Draw(DrawContext& draw) const override;

  protected:
    void LateUpdate() override;
    void OnDisable() override { Clear(); }

  private:
    struct Point {
        Vec2 at;
        double time;
    };
    std::deque<Point> points_;
    double now_ = 0;
};

class WorldText : public Visual2D {
  public:
    std::string text;
    float size = 0.35f;  // world units
    Color color = Color::White();
    Vec2 offset{};
    void Draw(DrawContext& draw) const override;
};

// A ring that grows to `radius` with sparks, fading out over `lifetime`; the entity is
// destroyed at the end when `destroyWhenDone`.
class EffectBurst : public Visual2D {
  public:
    float radius = 0.5f;
    float lifetime = 0.4f;
    Color color{1, 0.6f, 0.1f, 1};
    bool destroyWhenDone = true;
    float progress() const { return lifetime > 0 ? age_ / lifetime : 1; }
    void Restart() { age_ = 0; }
    void Draw(DrawContext& draw) const override;

  protected:
    void Update() override;

  private:
    float age_ = 0;
};

}  // namespace engine
