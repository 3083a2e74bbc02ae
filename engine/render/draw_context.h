// DrawContext: what visuals draw with during a frame — lines, circles, polygons and text in
// their own space (world units for Visual2D, canvas pixels for the UI), mapped to the frame's
// pixels by a scale and an offset with y pointing up. Made by the Renderer for one frame; do
// not keep it. Main thread only.
#pragma once

#include <string_view>
#include <vector>

#include "engine/math.h"
#include "engine/ui/ui_types.h"

struct ImDrawList;
struct ImFont;

namespace engine {

class DrawContext {
  public:
    // pixel = (point × scale + offset), then y is flipped against `frameHeight`.
    DrawContext(ImDrawList& list, ImFont* font, Vec2 scale, Vec2 offset, float frameHeight,
                float opacity = 1);

    void Line(Vec2 a, Vec2 b, Color color, float width);
    void Polyline(const std::vector<Vec2>& points, bool closed, Color color, float width);
    void FilledPolygon(const std::vector<Vec2>& convex, Color color);
    void FilledRect(Rect rect, Color color);
    void RectOutline(Rect rect, Color color, float width);
    void Circle(Vec2 center, float radius, Color color, float width);
    void FilledCircle(Vec2 center, float radius, Color color);
    // An arc from `fromDegrees` over `sweepDegrees`, counter-clockwise.
    void Arc(Vec2 center, float radius, float fromDegrees, float sweepDegrees, Color color,
             float width);
    // Text of `size` (in this space's units) with its box's `anchor` (0..1 each way) at `at`.
    void Text(Vec2 at, std::string_view utf8, float size, Color color, Vec2 anchor = {0.5f, 0.5f});
    // The size `utf8` takes at `size`, in this space's units.
    Vec2 MeasureText(std::string_view utf8, float size) const;

    // Until the matching PopClip, drawing shows only inside `rect` (and inside the clips
    // pushed before it).
    void PushClip(Rect rect);
    void PopClip();

    // Everything drawn from now on is multiplied by this opacity (UI fades).
    void SetOpacity(float opacity) { opacity_ = opacity; }
    Vec2 ToPixels(Vec2 point) const;
    float ToPixels(float length) const { return length * scale_.y; }

  private:
    unsigned Pack(Color color) const;

    ImDrawList& list_;
    ImFont* font_;
    Vec2 scale_;
    Vec2 offset_;
    float frameHeight_;
    float opacity_;
};

}  // namespace engine
