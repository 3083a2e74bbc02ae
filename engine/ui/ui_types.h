// Value types of the UI model: colours, rectangles, alignment. Any thread.
// UI coordinates are canvas pixels from the bottom-left corner, y up.
#pragma once

#include <algorithm>

#include "engine/math.h"

namespace engine {

struct Color {
    float r = 1, g = 1, b = 1, a = 1;

    static constexpr Color White() { return {1, 1, 1, 1}; }
    static constexpr Color Black() { return {0, 0, 0, 1}; }
    static constexpr Color Red() { return {1, 0, 0, 1}; }
    static constexpr Color Green() { return {0, 1, 0, 1}; }
    static constexpr Color Clear() { return {0, 0, 0, 0}; }
    Color WithAlpha(float alpha) const { return {r, g, b, alpha}; }
    friend bool operator==(Color, Color) = default;
};

struct Rect {
    float x = 0, y = 0, width = 0, height = 0;

    bool Contains(Vec2 p) const {
        return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height;
    }
    Vec2 center() const { return {x + width / 2, y + height / 2}; }
    Vec2 min() const { return {x, y}; }
    bool empty() const { return !(width > 0 && height > 0); }
    // The part both share; empty when they do not overlap.
    Rect Intersect(Rect other) const {
        float left = std::max(x, other.x), bottom = std::max(y, other.y);
        float right = std::min(x + width, other.x + other.width);
        float top = std::min(y + height, other.y + other.height);
        return {left, bottom, std::max(0.0f, right - left), std::max(0.0f, top - bottom)};
    }
    friend bool operator==(Rect, Rect) = default;
};

enum class TextAlign { Left, Center, Right };

}  // namespace engine
