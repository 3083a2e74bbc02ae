/*
 * Poses a stick figure in a unit space of its own, maps it to the draw space and paints it from
 * back to front. RigFor does the posing and mapping; DrawFigure blends the hurt colour and runs a
 * FigureDrawer, which takes bones from the rig but hangs icons, head shapes and cape on an
 * unmapped copy of the pose. FigureBounds estimates the painted area from the same rig with fixed
 * margins, so larger offsets or icon sizes in the painter need larger margins there.
 */
#include "engine/render/figure_painter.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/plane_math.h"
#include "engine/render/icon_registry.h"

namespace engine {

namespace {

Vec2 Lerp(Vec2 a, Vec2 b, float t) {
    return a + (b - a) * t;
}

// Blends alpha as well; `t` is not clamped here, so callers keep it within 0 to 1.
Color Lerp(Color a, Color b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
            a.a + (b.a - a.a) * t};
}

// Maps the figure's own space (height 1, feet at the origin, facing +x) to the draw space.
struct Space {
    Vec2 feet;
    float side;
    float height;
    float turn;  // the body's turn, for things fixed to it

    // Facing left (side -1) with height 2 and feet at (10, 0), the local point (0.25, 0.5) becomes
    // (9.5, 1).
    Vec2 At(Vec2 local) const { return feet + Vec2{local.x * side * height, local.y * height}; }
    // A point fixed to a joint: the offset turns with the body.
    Vec2 On(Vec2 joint, Vec2 offset) const { return At(joint + Rotate(offset, turn)); }
    // An icon frame for a rotation in the figure's own space.
    IconFrame Frame(Vec2 center, float size, float degrees, Color tint = Color::White()) const {
        // Mirroring reverses the sense of a rotation, so facing left negates the angle besides
        // flipping the icon. `center` must already be in draw space, while `size` is still a part
        // of the height.
        float turned = degrees + turn;
        return {center, size * height, side > 0 ? turned : -turned, side < 0, tint};
    }
};

// A dead figure counts as unarmed: its weapon is not drawn and its arms keep the dead pose.
bool Armed(const StickFlags& flags, const FigureGear& gear) {
    return !gear.weapon.empty() && !flags.dead;
}

// The pose in the figure's own space with the arms holding the weapon; `weaponDegrees` is the
// weapon's direction in that space.
StickPose HoldingPose(const StickFlags& flags, const FigureGear& gear, float side,
                      float* weaponDegrees) {
    StickPose p = PoseFor(flags);
    *weaponDegrees = 0;
    if (!Armed(flags, gear)) return p;
    // In melee the pose's own arm swing is kept and the weapon follows the front forearm; the aim
    // is ignored.
    if (flags.melee) {
        *weaponDegrees = AngleOf(p.handFront - p.elbowFront);
        return p;
    }
    // The figure's own space faces +x: facing left, the world's aim is mirrored into it.
    *weaponDegrees = side > 0 ? gear.aimDegrees : 180 - gear.aimDegrees;
    // A world aim of 135 while facing left becomes 45 here: up and forward. `below` is a quarter
    // turn clockwise from that, so elbows sag under a level weapon.
    Vec2 along = Rotate({1, 0}, *weaponDegrees), below = Rotate(along, -90);
    p.elbowFront = p.neck + along * 0.15f + below * 0.03f;
    p.handFront = p.neck + along * 0.3f;
    // The off hand steadies the weapon under its fore part.
    p.handBack = p.handFront + along * 0.1f;
    p.elbowBack = p.neck + along * 0.12f + below * 0.09f;
    return p;
}

// Where each worn icon sits on the upright pose, its size (a part of the height) and turn.
struct SlotPlace {
    CosmeticSlot slot;
    // Chest is the midpoint between neck and hip, not a joint of the pose.
    enum Anchor { Chest, Head, Hip } anchor;
    Vec2 offset;
    float size;
    float degrees;
};

// Each table is one layer of the drawing, and its rows are painted in order, so a helmet covers
// hair and glasses. Cape and boots have no row because Draw handles them separately.
const SlotPlace kBehind[] = {{CosmeticSlot::Back, SlotPlace::Chest, {-0.08f, 0.02f}, 0.3f, 0}};
const SlotPlace kOnBody[] = {
    {CosmeticSlot::Armor, SlotPlace::Chest, {0.0f, 0.03f}, 0.26f, 0},
    {CosmeticSlot::Knife, SlotPlace::Hip, {-0.07f, -0.02f}, 0.24f, -110},
};
const SlotPlace kOnHead[] = {
    {CosmeticSlot::Hair, SlotPlace::Head, {-0.01f, 0.05f}, 0.26f, 0},
    {CosmeticSlot::Glass, SlotPlace::Head, {0.05f, 0.015f}, 0.13f, 0},
    {CosmeticSlot::Helmet, SlotPlace::Head, {0.0f, 0.055f}, 0.28f, 0},
};

// Paints one figure in one go. It keeps references to its arguments, so it must not outlive them.
// `rig_` has to stay declared before `local_` and `space_`: members are initialised in declaration
// order, and both read it.
class FigureDrawer {
  public:
    FigureDrawer(DrawContext& draw, const IconRegistry& icons, const StickFlags& flags,
                 const FigureStyle& style, const FigureGear& gear, const FigurePlacement& placement,
                 Color body)
        : draw_(draw),
          icons_(icons),
          flags_(flags),
          style_(style),
          gear_(gear),
          rig_(RigFor(flags, style, gear, placement)),
          local_(LocalPose(flags, gear, rig_.facing)),
          space_{placement.feet, rig_.facing, rig_.height, rig_.bodyTurn},
          body_(body),
          width_(style.lineWidth * placement.scale) {}

    // The call order is the depth order: back item and cape, legs and torso, boots and body items,
    // back arm, weapon, front arm, then head and headwear, with the shield over everything.
    void Draw() {
        const StickPose& p = rig_.pose;
        for (const SlotPlace& place : kBehind) Worn(place);
        if (gear_[CosmeticSlot::Cape].worn()) Cape();
        Bone(p.hip, p.kneeBack);
        Bone(p.kneeBack, p.footBack);
        Bone(p.neck, p.hip);
        Bone(p.hip, p.kneeFront);
        Bone(p.kneeFront, p.footFront);
        if (const Cosmetic& boots = gear_[CosmeticSlot::Boots]; boots.worn()) {
            // Uses the local feet, because On maps its joint to draw space; the rig's feet are
            // already mapped and would be mapped twice.
            for (Vec2 foot : {local_.footBack, local_.footFront}) {
                icons_.Draw(boots.icon, draw_,
                            space_.Frame(space_.On(foot, {0.02f, 0.02f}), 0.12f, 0, Tint(boots)));
            }
        }
        for (const SlotPlace& place : kOnBody) Worn(place);
        Bone(p.neck, p.elbowBack);
        Bone(p.elbowBack, p.handBack);
        // Painted between the two arms, so the front hand appears to close over the grip.
        if (rig_.armed) {
            icons_.Draw(gear_.weapon, draw_,
                        {rig_.weaponCenter, rig_.weaponSize, rig_.weaponRotation, rig_.weaponFlipX,
                         Color::White()});
        }
        Bone(p.neck, p.elbowFront);
        Bone(p.elbowFront, p.handFront);
        Head();
        for (const SlotPlace& place : kOnHead) Worn(place);
        if (gear_.shield) Shield();
    }

  private:
    // Repeats the posing that RigFor did, with the same inputs, to get the joints before mapping.
    // The weapon angle is dropped since the rig already holds it.
    static StickPose LocalPose(const StickFlags& flags, const FigureGear& gear, float side) {
        float weaponDegrees = 0;
        return HoldingPose(flags, gear, side, &weaponDegrees);
    }

    void Bone(Vec2 a, Vec2 b) { draw_.Line(a, b, body_, width_); }

    static Color Tint(const Cosmetic& c) { return c.color.value_or(Color::White()); }

    void Worn(const SlotPlace& place) {
        const Cosmetic& item = gear_[place.slot];
        if (!item.worn()) return;
        Vec2 joint = place.anchor == SlotPlace::Head  ? local_.head
                     : place.anchor == SlotPlace::Hip ? local_.hip
                                                      : Lerp(local_.neck, local_.hip, 0.5f);
        icons_.Draw(
            item.icon, draw_,
            space_.Frame(space_.On(joint, place.offset), place.size, place.degrees, Tint(item)));
    }

    void Head() {
        Vec2 c = rig_.pose.head;
        float r = rig_.pose.headRadius;
        float rl = local_.headRadius;
        // Takes offsets in head radii from the head's centre, x towards the face. The visor's x of
        // 1.1 thus reaches just past the round head.
        auto around = [&](float x, float y) { return space_.On(local_.head, Vec2{x, y} * rl); };
        switch (style_.head) {
            case HeadShape::Round:
                draw_.FilledCircle(c, r, body_);
                break;
            case HeadShape::Square:
                draw_.FilledPolygon({around(-0.9f, -0.9f), around(0.9f, -0.9f), around(0.9f, 0.9f),
                                     around(-0.9f, 0.9f)},
                                    body_);
                break;
            case HeadShape::Visor: {
                draw_.FilledCircle(c, r, body_);
                std::vector<Vec2> glass{around(0.05f, -0.1f), around(1.1f, -0.1f),
                                        around(1.05f, 0.45f), around(0.05f, 0.45f)};
                draw_.FilledPolygon(glass, style_.accent);
                draw_.Polyline(glass, true, body_, width_ * 0.4f);
                break;
            }
            case HeadShape::Spikes:
                draw_.FilledCircle(c, r, body_);
                // Five spikes 35 degrees apart. Each base sits at 0.85 radii, sunk into the head
                // so no gap shows, and the tip at 1.65, within the 1.7 that FigureBounds allows.
                for (float a : {20.0f, 55.0f, 90.0f, 125.0f, 160.0f}) {
                    auto at = [&](float degrees, float radius) {
                        Vec2 d = Rotate({radius, 0}, degrees);
                        return around(d.x, d.y);
                    };
                    draw_.FilledPolygon({at(a - 16, 0.85f), at(a + 16, 0.85f), at(a, 1.65f)},
                                        body_);
                }
                break;
        }
    }

    // Cloth hung from the neck behind the back, trailing and waving while the figure moves.
    void Cape() {
        const Cosmetic& cape = gear_[CosmeticSlot::Cape];
        Color cloth = cape.color.value_or(Color{0.78f, 0.1f, 0.18f, 1});
        bool upright = !flags_.dead;
        float trail = upright && flags_.moving ? 0.14f : 0.03f;
        float lift = upright && flags_.falling ? 0.12f : 0;
        // Moving makes the cloth swing faster and three times as far. The phase comes from the
        // flags' time alone, so equal flags give an equal cape.
        float wave = std::sin(flags_.time * (flags_.moving ? 14.0f : 3.0f)) *
                     (flags_.moving ? 0.03f : 0.01f);
        const StickPose& p = local_;
        Vec2 mid = Lerp(p.neck, p.hip, 0.5f);
        Vec2 topFront = space_.On(p.neck, {0.03f, -0.01f});
        Vec2 topBack = space_.On(p.neck, {-0.06f, 0.0f});
        Vec2 midBack = space_.On(mid, {-0.13f - trail * 0.5f, wave + lift * 0.5f});
        Vec2 midFront = space_.On(mid, {-0.01f, 0});
        Vec2 lowBack = space_.On(p.hip, {-0.17f - trail, -0.14f + lift - wave});
        Vec2 lowFront = space_.On(p.hip, {-0.02f - trail * 0.4f, -0.12f + lift * 0.6f});
        Color shade = Lerp(cloth, Color::Black(), 0.25f);
        // Two pieces sharing the middle edge let the cloth bend. FilledPolygon takes only convex
        // outlines, and a single six-point one could bend inwards.
        draw_.FilledPolygon({topFront, topBack, midBack, midFront}, cloth);
        draw_.FilledPolygon({midFront, midBack, lowBack, lowFront}, shade);
    }

    void Shield() {
        Vec2 center = space_.On(local_.hip, {0, 0.02f});
        float radius = 0.6f * rig_.height;
        Color ring = gear_.shieldColor;
        draw_.FilledCircle(center, radius, ring);
        // The rim is the bubble's colour made more opaque: the default alpha of 0.3 becomes 0.75,
        // capped at 1.
        draw_.Circle(center, radius, ring.WithAlpha(std::min(1.0f, ring.a * 2.5f)), width_ * 0.5f);
    }

    DrawContext& draw_;
    const IconRegistry& icons_;
    const StickFlags& flags_;
    const FigureStyle& style_;
    const FigureGear& gear_;
    FigureRig rig_;
    StickPose local_;  // the figure's own space, height 1
    Space space_;
    Color body_;
    float width_;
};

}  // namespace

FigureRig RigFor(const StickFlags& flags, const FigureStyle& style, const FigureGear& gear,
                 const FigurePlacement& placement) {
    FigureRig rig;
    // A facing of zero counts as right, so the side is always 1 or -1 and never collapses the
    // figure.
    rig.facing = placement.facing < 0 ? -1.0f : 1.0f;
    rig.height = style.height * placement.scale;
    // Joints are mapped with At, which ignores this turn; it affects only what is placed through
    // On and Frame, such as worn icons and the cape.
    rig.bodyTurn = flags.dead ? 90.0f : 0.0f;
    rig.armed = Armed(flags, gear);
    float weaponDegrees = 0;
    StickPose p = HoldingPose(flags, gear, rig.facing, &weaponDegrees);
    float size = gear.weaponSize;
    // Offset from the hand to the icon's centre, in parts of the icon's size. At size 0.42 and
    // level aim the centre lies 0.084 ahead of the hand and 0.042 above it.
    Vec2 grip = Rotate(Vec2{0.2f, 0.1f} * size, weaponDegrees);
    // The muzzle is 0.7 from the hand and the centre 0.2, so it sits half an icon ahead of the
    // centre, at the box's front edge.
    Vec2 front = Rotate(Vec2{0.7f, 0.1f} * size, weaponDegrees);
    Space space{placement.feet, rig.facing, rig.height, rig.bodyTurn};
    rig.weaponCenter = space.At(p.handFront + grip);
    rig.muzzle = space.At(p.handFront + front);
    rig.weaponSize = size * rig.height;
    rig.weaponRotation = rig.facing > 0 ? weaponDegrees : -weaponDegrees;
    rig.weaponFlipX = rig.facing < 0;
    rig.shoulder = space.At(p.neck);
    rig.hand = space.At(p.handFront);
    // Overwrites the local joints with draw-space ones, so everything computed from local
    // positions, like the weapon's centre and muzzle, has to come before this loop.
    for (Vec2* v : {&p.head, &p.neck, &p.hip, &p.elbowFront, &p.handFront, &p.elbowBack,
                    &p.handBack, &p.kneeFront, &p.footFront, &p.kneeBack, &p.footBack}) {
        *v = space.At(*v);
    }
    // A length, not a point, so it is only scaled.
    p.headRadius *= rig.height;
    rig.pose = p;
    return rig;
}

// Grows a box from the hip around circles at the joints and attachments. The rig is already in
// draw space, and so is the result.
Rect FigureBounds(const FigureRig& rig, const FigureStyle& style, const FigureGear& gear) {
    const StickPose& p = rig.pose;
    float h = rig.height;
    Vec2 lo = p.hip, hi = p.hip;
    auto add = [&](Vec2 c, float r) {
        lo = {std::min(lo.x, c.x - r), std::min(lo.y, c.y - r)};
        hi = {std::max(hi.x, c.x + r), std::max(hi.y, c.y + r)};
    };
    // Recovers the placement's scale from the two heights: a 0.09 line on a 1.8 style drawn 3.6
    // high is 0.18 wide. The floor avoids dividing by a zero height.
    float bone = style.lineWidth * h / std::max(style.height, 1e-3f);
    for (Vec2 v : {p.neck, p.hip, p.elbowFront, p.handFront, p.elbowBack, p.handBack, p.kneeFront,
                   p.footFront, p.kneeBack, p.footBack}) {
        add(v, bone + 0.07f * h);  // boots and armour reach past the joints
    }
    add(p.head, std::max(p.headRadius * 1.7f, 0.16f * h));  // spikes, helmets
    // Just over half the diagonal of a unit square (0.707), so the square icon fits at any
    // rotation.
    if (rig.armed) add(rig.weaponCenter, rig.weaponSize * 0.71f);
    // Cape, worn icons at the back and the knife hang within this of the hip and chest.
    add(p.hip, 0.3f * h);
    add(p.neck + (p.hip - p.neck) * 0.5f, 0.3f * h);
    // The bubble's radius of 0.6 plus its centre's 0.02 offset from the hip.
    if (gear.shield) add(p.hip, 0.62f * h);
    return {lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
}

void DrawFigure(DrawContext& draw, const IconRegistry& icons, const StickFlags& flags,
                const FigureStyle& style, const FigureGear& gear, const FigurePlacement& placement,
                float hurt, Color hurtColor) {
    // At 0 the figure keeps its style colour, at 1 it takes `hurtColor` entirely. Only bones, head
    // and the visor's outline use this blend; icons, cape and visor glass keep their own colours.
    Color body = Lerp(style.color, hurtColor, std::clamp(hurt, 0.0f, 1.0f));
    FigureDrawer(draw, icons, flags, style, gear, placement, body).Draw();
}

}  // namespace engine
