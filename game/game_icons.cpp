/*
 * Registers a drawing callback for the "any item" icon: a pale disc, a dark rim and a question
 * mark, placed, sized and tinted through the frame it is given.
 */
#include "game/game_icons.h"

#include "engine/render/icon_registry.h"

namespace VlmTorvan {

void RegisterGameIcons(engine::IconRegistry& icons) {
    icons.Register(kAnyItemIcon, [](engine::DrawContext& draw, const engine::IconFrame& frame) {
        draw.FilledCircle(frame.At(0, 0), frame.Length(0.42f), frame.Tint({0.96f, 0.96f, 0.92f, 1}));
        draw.Circle(frame.At(0, 0), frame.Length(0.42f), frame.Tint({0.15f, 0.15f, 0.2f, 1}), frame.Length(0.06f));
        draw.Text(frame.At(0, 0), "?", frame.Length(0.7f), frame.Tint({0.15f, 0.15f, 0.2f, 1}));
    });
}

}  // namespace VlmTorvan
