/*
 * Turns shapes given in a y-up space into ImGui draw-list calls in y-down pixels. Points go
 * through the scale, offset and flip of ToPixels, lengths through the vertical scale alone, and
 * colours through Pack, which applies the current opacity. Stroke widths never fall below one
 * pixel, so thin lines stay visible when zoomed out.
 */
#include "engine/render/draw_context.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace engine {

namespace {
ImVec2 Im(Vec2 v) {
    return {v.x, v.y};
}
}  // namespace

DrawContext::DrawContext(ImDrawList& list, ImFont* font, Vec2 scale, Vec2 offset, float frameHeight,
                         float opacity)
    : list_(list),
      font_(font),
      scale_(scale),
      offset_(offset),
      frameHeight_(frameHeight),
      opacity_(opacity) {}

// With scale 72, offset (640, 360) and a frame height of 720, the point (1, 2) lands at x = 72 +
// 640 = 712 and y = 720 - (144 + 360) = 216.
Vec2 DrawContext::ToPixels(Vec2 p) const {
    return {p.x * scale_.x + offset_.x, frameHeight_ - (p.y * scale_.y + offset_.y)};
}

unsigned DrawContext::Pack(Color c) const {
    auto byte = [](float v) {
        // The clamp must come first, as a negative float has no defined conversion to unsigned.
        // Adding 0.5 rounds to the nearest step: 0.5 gives 127.5 + 0.5 = 128.
        return static_cast<unsigned>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
    };
    return IM_COL32(byte(c.r), byte(c.g), byte(c.b), byte(c.a * opacity_));
}

void DrawContext::Line(Vec2 a, Vec2 b, Color color, float width) {
    list_.AddLine(Im(ToPixels(a)), Im(ToPixels(b)), Pack(color), std::max(1.0f, ToPixels(width)));
}

void DrawContext::Polyline(const std::vector<Vec2>& points, bool closed, Color color, float width) {
    std::vector<ImVec2> pixels;
    for (Vec2 p : points) pixels.push_back(Im(ToPixels(p)));
    list_.AddPolyline(pixels.data(), static_cast<int>(pixels.size()), Pack(color),
                      closed ? ImDrawFlags_Closed : ImDrawFlags_None,
                      std::max(1.0f, ToPixels(width)));
}

void DrawContext::FilledPolygon(const std::vector<Vec2>& convex, Color color) {
    std::vector<ImVec2> pixels;
    for (Vec2 p : convex) pixels.push_back(Im(ToPixels(p)));
    // The anti-aliased fill wants clockwise pixels; mirrored or y-up input comes the other way.
    float area = 0;
    // Sums twice the signed area; the modulo joins the last point to the first. With y down a
    // positive sum is clockwise: (0,0), (10,0), (10,10) gives 100 and keeps its order.
    for (size_t i = 0; i < pixels.size(); ++i) {
        const ImVec2 &a = pixels[i], &b = pixels[(i + 1) % pixels.size()];
        area += a.x * b.y - b.x * a.y;
    }
    if (area < 0) std::reverse(pixels.begin(), pixels.end());
    list_.AddConvexPolyFilled(pixels.data(), static_cast<int>(pixels.size()), Pack(color));
}

void DrawContext::FilledRect(Rect r, Color color) {
    // The flip makes the rectangle's upper edge the smaller pixel y, so the top-left corner is
    // built from y + height to give ImGui its minimum corner first.
    Vec2 a = ToPixels({r.x, r.y + r.height}), b = ToPixels({r.x + r.width, r.y});
    list_.AddRectFilled(Im(a), Im(b), Pack(color));
}

void DrawContext::RectOutline(Rect r, Color color, float width) {
    Vec2 a = ToPixels({r.x, r.y + r.height}), b = ToPixels({r.x + r.width, r.y});
    list_.AddRect(Im(a), Im(b), Pack(color), 0, 0, std::max(1.0f, ToPixels(width)));
}

void DrawContext::Circle(Vec2 center, float radius, Color color, float width) {
    // Zero segments lets ImGui pick the count from the radius.
    list_.AddCircle(Im(ToPixels(center)), ToPixels(radius), Pack(color), 0,
                    std::max(1.0f, ToPixels(width)));
}

void DrawContext::FilledCircle(Vec2 center, float radius, Color color) {
    list_.AddCircleFilled(Im(ToPixels(center)), ToPixels(radius), Pack(color));
}

void DrawContext::Arc(Vec2 center, float radius, float fromDegrees, float sweepDegrees, Color color,
                      float width) {
    // Pixels have y down: angles turn the other way.
    float from = -fromDegrees * Quat::kDegToRad,
          to = -(fromDegrees + sweepDegrees) * Quat::kDegToRad;
    list_.PathArcTo(Im(ToPixels(center)), ToPixels(radius), from, to, 24);
    list_.PathStroke(Pack(color), ImDrawFlags_None, std::max(1.0f, ToPixels(width)));
}

void DrawContext::PushClip(Rect r) {
    Vec2 a = ToPixels({r.x, r.y + r.height}), b = ToPixels({r.x + r.width, r.y});
    list_.PushClipRect(Im(a), Im(b), true);
}

void DrawContext::PopClip() {
    list_.PopClipRect();
}

// Measures at the same pixel size that Text draws with, then undoes the scale on each axis, so the
// scale must not be zero. Without a font the result is zero.
Vec2 DrawContext::MeasureText(std::string_view utf8, float size) const {
    if (!font_) return {};
    ImVec2 px =
        font_->CalcTextSizeA(ToPixels(size), 1e9f, 0, utf8.data(), utf8.data() + utf8.size());
    return {px.x / scale_.x, px.y / scale_.y};
}

// Anchor (0.5, 0.5) centres the text box on `at`; (0, 1) puts the box's top-left corner there,
// with the text running right and down.
void DrawContext::Text(Vec2 at, std::string_view utf8, float size, Color color, Vec2 anchor) {
    if (!font_ || utf8.empty()) return;
    float pixelSize = ToPixels(size);
    ImVec2 box = font_->CalcTextSizeA(pixelSize, 1e9f, 0, utf8.data(), utf8.data() + utf8.size());
    Vec2 p = ToPixels(at);
    // The anchor's y counts upwards, pixels downwards.
    ImVec2 topLeft{p.x - box.x * anchor.x, p.y - box.y * (1 - anchor.y)};
    list_.AddText(font_, pixelSize, topLeft, Pack(color), utf8.data(), utf8.data() + utf8.size());
}

}  // namespace engine
