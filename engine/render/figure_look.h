// How a stick figure looks and what it carries: its style (per character), the weapon in its
// hand and where it aims, the cosmetics it wears per slot, and its shield bubble. Plain
// values shared by the world figure (StickFigure) and the UI preview (UIFigure). Any thread.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "engine/ui/ui_types.h"

namespace engine {

enum class HeadShape { Round, Square, Visor, Spikes };

struct FigureStyle {
    Color color = Color::Black();
    float height = 1.8f;      // world units, feet to the top of the head
    float lineWidth = 0.09f;  // world units at this height
    HeadShape head = HeadShape::Round;
    Color accent{0.3f, 0.85f, 1, 1};  // the visor's glass
};

// The slots of wearable items, numbered as the items' types.
enum class CosmeticSlot {
    Armor = 0,
    Back = 1,
    Boots = 2,
    Cape = 3,
    Glass = 4,
    Hair = 5,
    Helmet = 6,
    Knife = 7
};
inline constexpr int kCosmeticSlotCount = 8;

struct Cosmetic {
    // An icon of the figure's IconRegistry; empty wears nothing. The cape is cloth drawn by the
    // figure itself (it waves), so its icon only has to be non-empty.
    std::string icon;
    // The tint of the icon, or the colour of the cape's cloth; unset keeps the icon's own
    // colours (and a red cape).
    std::optional<Color> color;
    bool worn() const { return !icon.empty(); }
};

struct FigureGear {
    // The held weapon's icon (pointing to +x, held at its box's left half); empty for bare hands.
    std::string weapon;
    // Where the weapon points, in degrees counter-clockwise from +x in the world (90 is up,
    // 135 up-left), whichever way the figure faces; the game turns the figure towards its aim.
    float aimDegrees = 0;
    // The weapon's icon size as a part of the figure's height.
    float weaponSize = 0.42f;
    std::array<Cosmetic, kCosmeticSlotCount> cosmetics;
    bool shield = false;
    Color shieldColor{0.45f, 0.8f, 1, 0.3f};

    Cosmetic& operator[](CosmeticSlot slot) { return cosmetics[static_cast<size_t>(slot)]; }
    const Cosmetic& operator[](CosmeticSlot slot) const {
        return cosmetics[static_cast<size_t>(slot)];
    }
};

}  // namespace engine
