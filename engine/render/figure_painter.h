// Draws a stick figure with its look: the pose from its animation flags, the arm holding the
// weapon along the aim, cosmetics at their slots, the hurt flash and the shield bubble. Used by
// StickFigure in the world and by the UI painter for UIFigure previews. Main thread only (it
// draws); RigFor is a pure function.
#pragma once

#include "engine/render/draw_context.h"
#include "engine/render/figure_look.h"
#include "engine/render/figure_pose.h"

namespace engine {

class IconRegistry;

// Where a figure stands in the draw context's space.
struct FigurePlacement {
    Vec2 feet{};
    float facing = 1;  // +1 right, -1 left
    float scale = 1;   // draw units per world unit of the style (1 in the world)
};

// A posed figure in the draw context's space.
struct FigureRig {
    StickPose pose;    // joints, already placed (headRadius in draw units)
    float height = 0;  // draw units
    float facing = 1;
    bool armed = false;
    Vec2 shoulder{}, hand{};
    // The weapon icon's frame: centre, size, rotation, flip; `muzzle` is its front end.
    Vec2 weaponCenter{}, muzzle{};
    float weaponSize = 0, weaponRotation = 0;
    bool weaponFlipX = false;
    // Degrees the body is turned from upright (lying when dead), in the figure's own space.
    float bodyTurn = 0;
};

FigureRig RigFor(const StickFlags& flags, const FigureStyle& style, const FigureGear& gear,
                 const FigurePlacement& placement);

// A rectangle around everything DrawFigure draws for this rig: body, head and headwear, weapon,
// cape and worn icons, shield bubble.
Rect FigureBounds(const FigureRig& rig, const FigureStyle& style, const FigureGear& gear);

// `hurt` 0..1 blends the body towards `hurtColor`.
void DrawFigure(DrawContext& draw, const IconRegistry& icons, const StickFlags& flags,
                const FigureStyle& style, const FigureGear& gear, const FigurePlacement& placement,
                float hurt = 0, Color hurtColor = Color::Red());

}  // namespace engine
