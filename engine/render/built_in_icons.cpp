/*
 * Draws the built-in icons from code, as flat shapes in a unit box centred on the origin with +y
 * up, and registers them by name. An icon function wraps the draw context and frame it is given in
 * a Pen, whose calls take box coordinates and pass them through the frame before drawing. Shapes
 * are painted in call order, so later parts cover the joints and outlines of earlier ones;
 * reordering calls changes the picture. The functions keep no state between calls.
 * RegisterBuiltInIcons has to run before a registry can offer these names.
 */
#include "engine/render/built_in_icons.h"

#include <cmath>
#include <vector>

#include "engine/render/icon_registry.h"

namespace engine {

namespace {

using Points = std::vector<Vec2>;

// Outlines keep small icons readable on any background.
const Color kInk{0.08f, 0.08f, 0.1f, 1};
// In box units like the other widths here, so it goes through the frame's Length before drawing.
constexpr float kInkWidth = 0.035f;

// Palette shared between icons: changing a colour here changes it in each drawing that names it.
// Colours used by a single icon are written inside its function.
const Color kSteel{0.62f, 0.66f, 0.72f, 1};
const Color kGunmetal{0.3f, 0.32f, 0.36f, 1};
const Color kDark{0.16f, 0.17f, 0.2f, 1};
const Color kWood{0.55f, 0.33f, 0.16f, 1};
const Color kGold{1, 0.78f, 0.15f, 1};
const Color kDeepGold{0.82f, 0.56f, 0.08f, 1};
const Color kRed{0.86f, 0.16f, 0.16f, 1};
const Color kFace{1, 0.85f, 0.25f, 1};
const Color kWhite{0.97f, 0.97f, 0.97f, 1};

// Draws in an icon's unit box: every point goes through the frame, every colour through its
// tint. Filled shapes are convex; bigger outlines are drawn as paths.
class Pen {
  public:
    // Keeps references only, so the context and the frame must outlive the Pen. The icon functions
    // make it as a local, which ends before their arguments do.
    Pen(DrawContext& draw, const IconFrame& frame) : draw_(draw), frame_(frame) {}

    // Without an outline, so that several fills can join into one shape with no ink lines at the
    // seams.
    void Fill(Points points, Color color) { draw_.FilledPolygon(Map(points), frame_.Tint(color)); }
    // Filled and outlined.
    void Poly(Points points, Color color) {
        // Mapped once, so the fill and its outline use exactly the same corners.
        auto mapped = Map(points);
        draw_.FilledPolygon(mapped, frame_.Tint(color));
        draw_.Polyline(mapped, true, frame_.Tint(kInk), frame_.Length(kInkWidth));
    }
    // Expects the lower left corner first, then the upper right. It is drawn as a four-point
    // polygon rather than an axis-aligned rectangle, so it can turn with the frame.
    void Box(float x0, float y0, float x1, float y1, Color color) {
        Poly({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, color);
    }
    void Line(Vec2 a, Vec2 b, Color color, float width) {
        draw_.Line(frame_.At(a), frame_.At(b), frame_.Tint(color), frame_.Length(width));
    }
    void Path(Points points, bool closed, Color color, float width) {
        draw_.Polyline(Map(points), closed, frame_.Tint(color), frame_.Length(width));
    }
    // Only the centre and radius need mapping, since a circle looks the same under flip and
    // rotation. Small details such as pupils and highlights pass false for outline, as ink would
    // swamp them.
    void Disc(Vec2 center, float radius, Color color, bool outline = true) {
        draw_.FilledCircle(frame_.At(center), frame_.Length(radius), frame_.Tint(color));
        if (outline) Ring(center, radius, kInk, kInkWidth);
    }
    void Ring(Vec2 center, float radius, Color color, float width) {
        draw_.Circle(frame_.At(center), frame_.Length(radius), frame_.Tint(color),
                     frame_.Length(width));
    }
    // Counter-clockwise in the icon's own box, whatever the frame's flip and rotation.
    void Arc(Vec2 center, float radius, float fromDegrees, float sweepDegrees, Color color,
             float width) {
        // The angles become points in the box before the frame is applied, which is what makes the
        // curve flip and rotate with the rest of the icon.
        draw_.Polyline(Map(ArcPoints(center, radius, fromDegrees, sweepDegrees)), false,
                       frame_.Tint(color), frame_.Length(width));
    }
    // A filled circle segment between the arc and its chord (convex for sweeps up to 180).
    void Segment(Vec2 center, float radius, float fromDegrees, float sweepDegrees, Color color) {
        // The polyline is closed, so the chord gets an ink line as well as the arc.
        auto points = Map(ArcPoints(center, radius, fromDegrees, sweepDegrees));
        draw_.FilledPolygon(points, frame_.Tint(color));
        draw_.Polyline(points, true, frame_.Tint(kInk), frame_.Length(kInkWidth));
    }
    // Another icon drawn inside this one's box.
    void Icon(void (*icon)(DrawContext&, const IconFrame&), Vec2 offset, float scale) {
        // A copy of the frame, so the nested icon keeps the outer one's other settings and the
        // outer frame stays unchanged. The offset goes through the outer frame, so it follows that
        // frame's flip and rotation. The copy lives until the nested call returns, as that icon's
        // Pen refers to it.
        IconFrame inner = frame_;
        inner.center = frame_.At(offset);
        inner.size = frame_.size * scale;
        icon(draw_, inner);
    }

  private:
    // Works on its own copy, so a caller can go on using its points in box coordinates.
    std::vector<Vec2> Map(std::vector<Vec2> points) const {
        for (Vec2& p : points) p = frame_.At(p);
        return points;
    }
    // Returns 17 points, both ends included, from 16 equal steps. A half circle from 0 over 180
    // degrees has a point every 11.25 degrees, and step 8 falls at 90 degrees, straight above the
    // centre. A negative sweep would run clockwise.
    static std::vector<Vec2> ArcPoints(Vec2 center, float radius, float from, float sweep) {
        std::vector<Vec2> points;
        constexpr int kSteps = 16;
        for (int i = 0; i <= kSteps; ++i) {
            float a = (from + sweep * static_cast<float>(i) / kSteps) * Quat::kDegToRad;
            points.push_back(center + Vec2{std::cos(a), std::sin(a)} * radius);
        }
        return points;
    }

    DrawContext& draw_;
    const IconFrame& frame_;
};

// --- weapons: pointing to +x ------------------------------------------------------------------

void Pistol(DrawContext& d, const IconFrame& f) {
    // The grip and trigger guard come first so that the frame, which starts at y = 0, covers their
    // upper ends. The slide then overlaps the top of the frame from y = 0.1.
    Pen p(d, f);
    p.Poly({{-0.3f, 0.04f}, {-0.14f, 0.04f}, {-0.16f, -0.3f}, {-0.34f, -0.3f}}, kDark);
    p.Path({{-0.12f, 0.02f}, {-0.1f, -0.1f}, {0.02f, -0.1f}, {0.02f, 0.02f}}, false, kInk, 0.04f);
    p.Box(-0.34f, 0.0f, 0.34f, 0.16f, kGunmetal);
    p.Box(-0.3f, 0.1f, 0.3f, 0.2f, kSteel);
    p.Box(0.34f, 0.04f, 0.4f, 0.12f, kDark);
}

void Smg(DrawContext& d, const IconFrame& f) {
    Pen p(d, f);
    // Starts at x = -0.34, just inside the body that begins at -0.36, so the body drawn later
    // hides the joint.
    p.Path({{-0.34f, 0.08f}, {-0.48f, 0.02f}, {-0.48f, -0.12f}}, false, kDark, 0.06f);
    p.Box(0.0f, -0.36f, 0.1f, 0.0f, kDark);
    p.Poly({{-0.26f, 0.0f}, {-0.12f, 0.0f}, {-0.14f, -0.24f}, {-0.28f, -0.24f}}, kDark);
    p.Box(-0.36f, -0.02f, 0.24f, 0.16f, kGunmetal);
    p.Box(0.24f, 0.03f, 0.46f, 0.1f, kDark);
    p.Box(-0.2f, 0.16f, 0.1f, 0.2f, kDark);
}

void Shotgun(DrawContext& d, const IconFrame& f) {
    Pen p(d, f);
    // The stock runs to x = -0.2 and the receiver starts at -0.22; this small overlap, covered by
    // the later shape, keeps gaps from showing between parts. The barrel overlaps the receiver's
    // other end in the same way.
    p.Poly({{-0.2f, 0.1f}, {-0.2f, -0.02f}, {-0.48f, -0.16f}, {-0.48f, 0.06f}}, kWood);
    p.Box(-0.22f, -0.04f, -0.02f, 0.13f, kGunmetal);
    p.Box(-0.04f, 0.05f, 0.48f, 0.13f, kDark);
    p.Box(0.06f, -0.04f, 0.34f, 0.05f, kWood);
}

void Sniper(DrawContext& d, const IconFrame& f) {
    Pen p(d, f);
    p.Poly({{-0.24f, 0.08f}, {-0.24f, -0.02f}, {-0.5f, -0.12f}, {-0.5f, 0.06f}}, kWood);
    p.Box(-0.02f, 0.02f, 0.5f, 0.07f, kDark);
    p.Poly({{-0.26f, -0.02f}, {0.04f, -0.02f}, {0.04f, 0.1f}, {-0.26f, 0.1f}}, kGunmetal);
    p.Box(-0.14f, -0.16f, -0.06f, -0.02f, kDark);
    // Bridges the gap between the body's top at y = 0.1 and the scope's underside at 0.14.
    p.Line({-0.08f, 0.1f}, {-0.08f, 0.14f}, kInk, 0.04f);
    p.Box(-0.2f, 0.14f, 0.08f, 0.22f, kDark);
    p.Box(0.08f, 0.12f, 0.12f, 0.24f, {0.4f, 0.75f, 1, 1});
}

void Rocket(DrawContext& d, const IconFrame& f) {
    Pen p(d, f);
    const Color olive{0.4f, 0.48f, 0.22f, 1};
    p.Box(-0.06f, -0.28f, 0.04f, -0.06f, kDark);
    p.Box(-0.46f, -0.06f, 0.36f, 0.14f, olive);
    // The two end collars stand 0.03 above and below the tube, and are drawn after it to cover its
    // ends.
    p.Box(0.3f, -0.09f, 0.42f, 0.17f, kGunmetal);
    p.Box(-0.5f, -0.09f, -0.42f, 0.17f, kGunmetal);
    p.Poly({{0.42f, -0.02f}, {0.42f, 0.1f}, {0.5f, 0.04f}}, kRed);
    p.Box(-0.22f, 0.14f, -0.06f, 0.22f, kDark);
}

void Slowgun(DrawContext& d, const IconFrame& f) {
    Pen p(d, f);
    const Color violet{0.5f, 0.3f, 0.8f, 1}, glow{0.45f, 0.9f, 1, 1};
    p.Poly({{-0.24f, 0.0f}, {-0.1f, 0.0f}, {-0.14f, -0.26f}, {-0.28f, -0.26f}}, kDark);
    p.Poly({{-0.4f, 0.0f}, {0.12f, -0.04f}, {0.2f, 0.06f}, {0.12f, 0.18f}, {-0.4f, 0.14f}}, violet);
    p.Box(0.18f, 0.03f, 0.28f, 0.1f, kDark);
    for (float x : {-0.3f, -0.18f, -0.06f}) p.Line({x, 0.02f}, {x, 0.12f}, glow, 0.04f);
    // Waves that get closer together: the shot slows down.
    p.Arc({0.22f, 0.065f}, 0.12f, -50, 100, glow, 0.045f);
    // The radii 0.12, 0.2 and 0.25 leave gaps of 0.08 and then 0.05. Each start angle is minus
    // half its sweep, which keeps the waves centred on the barrel's direction.
    p.Arc({0.22f, 0.065f}, 0.2f, -45, 90, glow, 0.04f);
    p.Arc({0.22f, 0.065f}, 0.25f, -40, 80, glow, 0.035f);
}

void Grenade(DrawContext& d, const IconFrame& f) {
    Pen p(d, f);
    const Color green{0.3f, 0.45f, 0.22f, 1};
    // Ring, neck and lever go first because the round body must cover their lower parts: its top
    // is at y = 0.2, while the neck starts at 0.16.
    p.Ring({0.17f, 0.3f}, 0.08f, kSteel, 0.04f);
    p.Box(-0.1f, 0.16f, 0.1f, 0.3f, kGunmetal);
    p.Poly({{0.1f, 0.28f}, {0.16f, 0.28f}, {0.3f, -0.05f}, {0.24f, -0.07f}}, kSteel);
    p.Disc({0, -0.1f}, 0.3f, green);
    p.Line({-0.22f, -0.1f}, {0.22f, -0.1f}, kInk, 0.03f);
    // Both seams stop 0.02 or more short of the body's rim, so they don't run into its outline.
    p.Line({0, -0.38f}, {0, 0.18f}, kInk, 0.03f);
    p.Disc({-0.1f, 0.0f}, 0.05f, {0.5f, 0.65f, 0.4f, 1}, false);
}

void Knife(DrawContext& d, const IconFrame& f) {
    Pen p(d, f);
    p.Box(-0.42f, -0.05f, -0.1f, 0.05f, kWood);
    p.Box(-0.1f, -0.12f, -0.05f, 0.12f, kGunmetal);
    p.Poly({{-0.05f, -0.06f}, {0.3f, -0.06f}, {0.46f, 0.05f}, {-0.05f, 0.07f}}, kSteel);
    // Slightly transparent, so the steel shows through the highlight.
    p.Line({0.0f, 0.0f}, {0.32f, 0.0f}, {1, 1, 1, 0.8f}, 0.02f);
}

void Dagger(DrawContext& d, const IconFrame& f) {
    Pen p(d, f);
    p.Box(-0.4f, -0.04f, -0.14f, 0.04f, {0.25f, 0.2f, 0.35f, 1});
    p.Disc({-0.42f, 0}, 0.05f, kGold);
    p.Poly({{-0.1f, -0.08f}, {0.28f, -0.03f}, {0.46f, 0}, {0.28f, 0.03f}, {-0.1f, 0.08f}}, kSteel);
    p.Line({-0.08f, 0}, {0.36f, 0}, {0.45f, 0.48f, 0.55f, 1}, 0.02f);
    // The guard fills the gap between the handle's end at -0.14 and the blade's start at -0.1. It
    // comes last so that its outline lies over both joints.
    p.Box(-0.14f, -0.14f, -0.1f, 0.14f, kGold);
}

void Cleaver(DrawContext& d, const IconFrame& f) {
    Pen p(d, f);
    p.Box(-0.44f, -0.04f, -0.1f, 0.04f, kWood);
    p.Poly({{-0.1f, -0.08f}, {0.4f, -0.14f}, {0.44f, 0.26f}, {-0.1f, 0.26f}}, kSteel);
    // A light stroke just above the blade's lower side marks the cutting edge.
    p.Line({-0.06f, -0.07f}, {0.4f, -0.12f}, kWhite, 0.03f);
    p.Disc({0.3f, 0.16f}, 0.04f, kInk, false);
}

void Sword(DrawContext& d, const IconFrame& f) {
    Pen p(d, f);
    p.Box(-0.4f, -0.035f, -0.2f, 0.035f, kWood);
    p.Disc({-0.43f, 0}, 0.055f, kGold);
    // Symmetric about y = 0, with its tip at x = 0.5, the limit of the unit box.
    p.Poly({{-0.15f, -0.05f}, {0.36f, -0.05f}, {0.5f, 0}, {0.36f, 0.05f}, {-0.15f, 0.05f}}, kSteel);
    p.Line({-0.12f, 0}, {0.4f, 0}, {0.45f, 0.48f, 0.55f, 1}, 0.02f);
    p.Box(-0.2f, -0.16f, -0.15f, 0.16f, kGold);
}

void Axe(DrawContext& d, const IconFrame& f) {
    Pen p(d, f);
    p.Box(-0.46f, -0.04f, 0.34f, 0.04f, kWood);
    p.Box(0.16f, -0.12f, 0.32f, 0.04f, kGunmetal);
    // The head widens from the handle's end to a slightly curved edge: one filled shape of
    // two convex parts under a single outline.
    const Vec2 centre{0.24f, 0}, left{-0.02f, 0.38f}, right{0.5f, 0.38f};
    // Order matters: the two corners at the handle come first, then the right end of the edge, the
    // curve and the left end. The code below takes the edge as everything from index 2 on.
    std::vector<Vec2> outline{{0.16f, 0.04f}, {0.32f, 0.04f}, right};
    for (int i = 1; i < 8; ++i) {
        // The ends of the edge lie about 0.46 from the centre, at roughly 56 and 124 degrees, so
        // the arc sweeps 68 degrees between them. Steps 1 to 7 add only the points in between;
        // step 4 is at 90 degrees, at (0.24, 0.4625), the highest point of the edge.
        float a = (56 + 68 * static_cast<float>(i) / 8) * Quat::kDegToRad;
        outline.push_back(centre + Vec2{std::cos(a), std::sin(a)} * 0.4625f);
    }
    outline.push_back(left);
    // The flat-topped part up to y = 0.38, then the curved cap above it. Neither is outlined,
    // which keeps a line from showing where they meet.
    p.Fill({{0.16f, 0.04f}, {0.32f, 0.04f}, right, left}, kSteel);
    p.Fill(std::vector<Vec2>(outline.begin() + 2, outline.end()), kSteel);
    p.Path(outline, true, kInk, kInkWidth);
    // Left open and drawn over the ink, so only the cutting edge turns white.
    p.Path(std::vector<Vec2>(outline.begin() + 2, outline.end()), false, kWhite, 0.03f);
}

// --- wearables ------------------------------------------------------------------------------

void Helmet(DrawContext& d, const IconFrame& f) {
    Pen p(d, f);
    // The upper half of a disc, with its flat side at y = -0.12. The brim drawn below spans -0.2
    // to -0.1 and hides that chord.
    p.Segment({0, -0.12f}, 0.4f, 0, 180, kSteel);
    p.Line({0, -0.1f}, {0, 0.27f}, kGunmetal, 0.06f);
    p.Box(-0.46f, -0.2f, 0.46f, -0.1f, kGunmetal);
    for (float x : {-0.3f, 0.3f}) p.Disc({x, -0.15f}, 0.025f, kSteel, false);
}

void Cap(DrawContext& d, const IconFrame& f) {
    Pen p(d, f);
    // The peak goes first: its inner end at x = 0.18 lies under the dome, which reaches to 0.28.
    p.Poly({{0.18f, -0.12f}, {0.5f, -0.18f}, {0.5f, -0.1f}, {0.18f, -0.02f}},
           {0.7f, 0.1f, 0.1f, 1});
    p.Segment({-0.06f, -0.12f}, 0.34f, 0, 180, kRed);
    p.Line({-0.06f, -0.1f}, {-0.06f, 0.2f}, {0.7f, 0.1f, 0.1f, 1}, 0.03f);
    p.Disc({-0.06f, 0.23f}, 0.04f, kRed);
}

void Crown(DrawContext& d, const IconFrame& f) {
    Pen p(d, f);
    // Three separate triangles, because a zigzag crown is not convex and can't be one filled
    // polygon. Their bases overlap by 0.02, and the band drawn later covers the line where they
    // end.
    p.Poly({{-0.4f, -0.1f}, {-0.16f, -0.1f}, {-0.36f, 0.24f}}, kGold);
    p.Poly({{0.16f, -0.1f}, {0.4f, -0.1f}, {0.36f, 0.24f}}, kGold);
    p.Poly({{-0.18f, -0.1f}, {0.18f, -0.1f}, {0, 0.32f}}, kGold);
    // The balls sit 0.02 above the spikes' tips, so they cap the points.
    for (Vec2 tip : {Vec2{-0.36f, 0.26f}, Vec2{0, 0.34f}, Vec2{0.36f, 0.26f}})
        p.Disc(tip, 0.05f, kGold);
    p.Box(-0.4f, -0.32f, 0.4f, -0.1f, kDeepGold);
    p.Disc({0, -0.21f}, 0.06f, kRed);
    p.Disc({-0.24f, -0.21f}, 0.045f, {0.2f, 0.5f, 1, 1});
    p.Disc({0.24f, -0.21f}, 0.045f, {0.2f, 0.5f, 1, 1});
}

void Cape(DrawContext& d, const IconFrame& f) {
    Pen p(d, f);
    // White cloth, so that a tint gives the cape its colour.
    const Color cloth{0.97f, 0.97f, 0.97f, 1}, fold{0.72f, 0.72f, 0.76f, 1};
    p.Poly({{-0.16f, 0.34f}, {0.16f, 0.34f}, {0.4f, -0.44f}, {-0.4f, -0.44f}}, cloth);
    p.Line({-0.06f, 0.3f}, {-0.18f, -0.42f}, fold, 0.04f);
    p.Line({0.06f, 0.3f}, {0.18f, -0.42f}, fold, 0.04f);
    // Drawn last to cover the cloth's top edge and the upper ends of the folds.
    p.Box(-0.22f, 0.3f, 0.22f, 0.4f, kGold);
}

void Scarf(DrawContext& d, const IconFrame& f) {
    Pen p(d, f);
    const Color wool{0.2f, 0.45f, 0.85f, 1};
    // The hanging end comes before the wrapped part, which then covers its top edge at y = 0.06.
    p.Poly({{0.08f, 0.06f}, {0.28f, 0.06f}, {0.32f, -0.38f}, {0.12f, -0.38f}}, wool);
    for (float y : {-0.1f, -0.24f}) p.Line({0.1f, y}, {0.3f, y}, kWhite, 0.04f);
    for (float x : {0.15f, 0.22f, 0.29f}) p.Line({x, -0.38f}, {x + 0.01f, -0.46f}, wool, 0.03f);
    p.Poly({{-0.4f, 0.06f}, {0.4f, 0.06f}, {0.38f, 0.24f}, {-0.38f, 0.24f}}, wool);
    for (float x : {-0.2f, 0.0f, 0.2f}) p.Line({x, 0.07f}, {x, 0.23f}, kWhite, 0.04f);
}

void Wings(DrawContext& d, const IconFrame& f) {
    Pen p(d, f);
    const Color feather{0.96f, 0.97f, 1, 1}, shade{0.78f, 0.85f, 0.95f, 1};
    for (float side : {-1.0f, 1.0f}) {
        // Mirrors a point for the left wing: (0.5, 0.1) becomes (-0.5, 0.1). This also reverses
        // the direction in which the corners run around each feather.
        auto s = [side](float x, float y) { return Vec2{x * side, y}; };
        // Feathers are painted from the lowest to the highest, so each overlaps the one beneath it
        // near the shoulder.
        p.Poly({s(0.04f, 0.1f), s(0.34f, -0.3f), s(0.22f, -0.34f)}, shade);
        p.Poly({s(0.04f, 0.14f), s(0.46f, -0.12f), s(0.36f, -0.2f)}, feather);
        p.Poly({s(0.04f, 0.18f), s(0.5f, 0.1f), s(0.46f, 0.0f)}, shade);
        p.Poly({s(0.04f, 0.2f), s(0.42f, 0.36f), s(0.5f, 0.24f), s(0.18f, 0.12f)}, feather);
    }
}

void Glasses(DrawContext& d, const IconFrame& f) {
    Pen p(d, f);
    p.Line({-0.36f, 0.08f}, {-0.48f, 0.14f}, kInk, 0.05f);
    p.Line({0.36f, 0.08f}, {0.48f, 0.14f}, kInk, 0.05f);
    // The bridge's ends reach x = 0.075 on either side, past the lenses' inner rims at 0.05. The
    // lenses are drawn afterwards and hide them.
    p.Arc({0, -0.02f}, 0.08f, 20, 140, kInk, 0.05f);
    for (float x : {-0.21f, 0.21f}) {
        p.Disc({x, 0}, 0.16f, {0.15f, 0.2f, 0.3f, 1});
        // Not mirrored between the lenses: both glints sit at the upper left, as if lit from one
        // side.
        p.Arc({x, 0}, 0.1f, 100, 60, {0.7f, 0.85f, 1, 1}, 0.04f);
    }
}

void Vest(DrawContext& d, const IconFrame& f) {
    Pen p(d, f);
    const Color olive{0.42f, 0.46f, 0.28f, 1}, plate{0.33f, 0.37f, 0.22f, 1};
    p.Poly({{-0.34f, 0.22f},
            {-0.12f, 0.34f},
            {0.12f, 0.34f},
            {0.34f, 0.22f},
            {0.32f, -0.4f},
            {-0.32f, -0.4f}},
           olive);
    // The neckline is painted on as a dark triangle; cutting a notch into the body would make its
    // polygon concave.
    p.Fill({{-0.1f, 0.34f}, {0.1f, 0.34f}, {0, 0.18f}}, kInk);
    p.Box(-0.24f, -0.3f, -0.03f, 0.08f, plate);
    p.Box(0.03f, -0.3f, 0.24f, 0.08f, plate);
    p.Line({-0.32f, -0.2f}, {0.32f, -0.2f}, kInk, 0.03f);
}

void Boots(DrawContext& d, const IconFrame& f) {
    Pen p(d, f);
    const Color leather{0.42f, 0.26f, 0.14f, 1};
    // A boot's L shape is not convex, so it is built from a foot and a shaft. The shaft starts at
    // y = -0.1, below the foot's top at -0.06, and covers that part of the foot's outline.
    p.Poly({{-0.26f, -0.34f}, {0.36f, -0.34f}, {0.36f, -0.16f}, {0.06f, -0.06f}, {-0.26f, -0.06f}},
           leather);
    p.Box(-0.26f, -0.1f, 0.04f, 0.38f, leather);
    p.Box(-0.28f, -0.44f, 0.38f, -0.34f, kDark);
    p.Box(-0.28f, 0.3f, 0.06f, 0.4f, {0.55f, 0.36f, 0.2f, 1});
    for (float y : {0.0f, 0.12f, 0.24f}) p.Line({-0.02f, y}, {0.06f, y - 0.04f}, kWhite, 0.03f);
}

void Backpack(DrawContext& d, const IconFrame& f) {
    Pen p(d, f);
    const Color canvas{0.25f, 0.45f, 0.3f, 1}, flap{0.2f, 0.36f, 0.24f, 1};
    // The loop's ends are at y = 0.3, exactly the top of the bag, so the bag's outline closes it
    // off.
    p.Arc({0, 0.3f}, 0.1f, 0, 180, kInk, 0.05f);
    p.Box(-0.3f, -0.42f, 0.3f, 0.3f, canvas);
    p.Box(-0.3f, 0.06f, 0.3f, 0.3f, flap);
    p.Box(-0.18f, -0.34f, 0.18f, -0.1f, flap);
    // Straddles the flap's lower edge at y = 0.06, so it reads as the clasp holding it shut.
    p.Box(-0.04f, 0.0f, 0.04f, 0.12f, kGold);
}

// --- pickups, currency ------------------------------------------------------------------------

void Health(DrawContext& d, const IconFrame& f) {
    Pen p(d, f);
    p.Box(-0.4f, -0.4f, 0.4f, 0.4f, kRed);
    // Two crossing bars make the cross. Using Fill instead of Poly leaves no ink lines through the
    // middle.
    p.Fill({{-0.1f, -0.28f}, {0.1f, -0.28f}, {0.1f, 0.28f}, {-0.1f, 0.28f}}, kWhite);
    p.Fill({{-0.28f, -0.1f}, {0.28f, -0.1f}, {0.28f, 0.1f}, {-0.28f, 0.1f}}, kWhite);
}

void Ammo(DrawContext& d, const IconFrame& f) {
    Pen p(d, f);
    const Color brass{0.9f, 0.68f, 0.2f, 1}, copper{0.78f, 0.42f, 0.2f, 1};
    // Cartridges are 0.18 wide and 0.25 apart, which leaves 0.07 between neighbours for their
    // outlines.
    for (float x : {-0.25f, 0.0f, 0.25f}) {
        p.Poly({{x - 0.08f, 0.08f},
                {x + 0.08f, 0.08f},
                {x + 0.07f, 0.24f},
                {x, 0.36f},
                {x - 0.07f, 0.24f}},
               copper);
        p.Box(x - 0.09f, -0.38f, x + 0.09f, 0.08f, brass);
        p.Line({x - 0.09f, -0.3f}, {x + 0.09f, -0.3f}, kInk, 0.03f);
    }
}

void Grenades(DrawContext& d, const IconFrame& f) {
    Pen p(d, f);
    // Reuses the single grenade at 0.62 of its size. The right one is drawn second and so lies in
    // front; changes to Grenade show up here too.
    p.Icon(Grenade, {-0.2f, -0.05f}, 0.62f);
    p.Icon(Grenade, {0.2f, 0.05f}, 0.62f);
}

void Shield(DrawContext& d, const IconFrame& f) {
    Pen p(d, f);
    const Color blue{0.25f, 0.55f, 0.95f, 1};
    p.Poly({{-0.36f, 0.4f}, {0.36f, 0.4f}, {0.36f, 0.0f}, {0.0f, -0.44f}, {-0.36f, 0.0f}}, blue);
    p.Fill({{-0.04f, 0.34f}, {0.04f, 0.34f}, {0.04f, -0.3f}, {-0.04f, -0.3f}}, kWhite);
    p.Fill({{-0.3f, 0.12f}, {0.3f, 0.12f}, {0.3f, 0.2f}, {-0.3f, 0.2f}}, kWhite);
}

void Bolt(DrawContext& d, const IconFrame& f) {
    Pen p(d, f);
    const Color yellow{1, 0.88f, 0.2f, 1};
    // The zigzag is split into two convex pieces. The lower one starts at y = 0.08 and covers the
    // upper one's base at 0.04, so the ink there reads as a fold.
    p.Poly({{0.08f, 0.46f}, {0.3f, 0.46f}, {0.06f, 0.04f}, {-0.14f, 0.04f}}, yellow);
    p.Poly({{-0.2f, 0.08f}, {0.22f, 0.08f}, {-0.12f, -0.46f}}, yellow);
}

void Coin(DrawContext& d, const IconFrame& f) {
    Pen p(d, f);
    p.Disc({0, 0}, 0.42f, kDeepGold);
    // Smaller than the dark disc beneath, leaving a rim 0.1 wide. It has no ink of its own because
    // the next ring edges it in dark gold.
    p.Disc({0, 0}, 0.32f, kGold, false);
    p.Ring({0, 0}, 0.32f, kDeepGold, 0.03f);
    p.Box(-0.07f, -0.18f, 0.07f, 0.18f, kDeepGold);
    p.Arc({0, 0}, 0.25f, 100, 60, kWhite, 0.04f);
}

void Gem(DrawContext& d, const IconFrame& f) {
    Pen p(d, f);
    const Color light{0.55f, 0.95f, 1, 1}, deep{0.15f, 0.65f, 0.9f, 1};
    // Both halves share the line y = 0.12, from -0.42 to 0.42, so they must be changed together to
    // keep the gem closed.
    p.Poly({{-0.42f, 0.12f}, {0.42f, 0.12f}, {0, -0.42f}}, deep);
    p.Poly({{-0.42f, 0.12f}, {-0.22f, 0.34f}, {0.22f, 0.34f}, {0.42f, 0.12f}}, light);
    p.Path({{-0.22f, 0.12f}, {0, -0.42f}, {0.22f, 0.12f}}, false, light, 0.03f);
    p.Path({{-0.22f, 0.34f}, {-0.12f, 0.12f}, {0, 0.34f}, {0.12f, 0.12f}, {0.22f, 0.34f}}, false,
           deep, 0.03f);
}

void Lock(DrawContext& d, const IconFrame& f) {
    Pen p(d, f);
    // The same arc is stroked twice, ink at 0.14 and then steel at 0.08, which leaves an ink
    // border of 0.03 on each side. An arc has no outline of its own. The body comes next and
    // covers the open ends at y = 0.06.
    p.Arc({0, 0.06f}, 0.2f, 0, 180, kInk, 0.14f);
    p.Arc({0, 0.06f}, 0.2f, 0, 180, kSteel, 0.08f);
    p.Box(-0.32f, -0.42f, 0.32f, 0.08f, kGold);
    p.Disc({0, -0.1f}, 0.06f, kInk, false);
    p.Fill({{-0.03f, -0.1f}, {0.03f, -0.1f}, {0.05f, -0.28f}, {-0.05f, -0.28f}}, kInk);
}

// --- emotes -----------------------------------------------------------------------------------

void Face(Pen& p, Color color) {
    // Must be the first shape of an emote, as the disc would cover any features drawn before it.
    p.Disc({0, 0}, 0.44f, color);
}

void EmoteLaugh(DrawContext& d, const IconFrame& f) {
    Pen p(d, f);
    Face(p, kFace);
    // Arcs from 20 to 160 degrees bulge upwards, which gives eyes closed in laughter.
    for (float x : {-0.16f, 0.16f}) p.Arc({x, 0.1f}, 0.08f, 20, 140, kInk, 0.05f);
    // Starting at 180 degrees takes the lower half of the disc, so the mouth is flat on top and
    // open downwards.
    p.Segment({0, -0.04f}, 0.26f, 180, 180, {0.55f, 0.1f, 0.12f, 1});
    // The tongue's top is at y = -0.28 + 0.12 = -0.16, inside the mouth, which spans -0.3 to
    // -0.04.
    p.Segment({0, -0.28f}, 0.12f, 20, 140, {0.95f, 0.45f, 0.5f, 1});
    for (float x : {-0.38f, 0.38f}) p.Disc({x, 0.02f}, 0.05f, {0.35f, 0.7f, 1, 1});
}

void EmoteAngry(DrawContext& d, const IconFrame& f) {
    Pen p(d, f);
    Face(p, {0.95f, 0.4f, 0.2f, 1});
    // The brows drop from y = 0.24 outside to 0.12 near the nose; the opposite slope would look
    // sad.
    p.Line({-0.3f, 0.24f}, {-0.06f, 0.12f}, kInk, 0.07f);
    p.Line({0.3f, 0.24f}, {0.06f, 0.12f}, kInk, 0.07f);
    for (float x : {-0.15f, 0.15f}) p.Disc({x, 0.03f}, 0.05f, kInk, false);
    // The arc is centred below the mouth and runs from 40 to 140 degrees, so its middle is
    // highest: a frown.
    p.Arc({0, -0.36f}, 0.2f, 40, 100, kInk, 0.06f);
}

void EmoteCool(DrawContext& d, const IconFrame& f) {
    Pen p(d, f);
    Face(p, kFace);
    p.Line({-0.4f, 0.12f}, {0.4f, 0.12f}, kInk, 0.04f);
    p.Poly({{-0.34f, 0.14f}, {-0.04f, 0.14f}, {-0.07f, -0.02f}, {-0.3f, -0.02f}}, kInk);
    p.Poly({{0.04f, 0.14f}, {0.34f, 0.14f}, {0.3f, -0.02f}, {0.07f, -0.02f}}, kInk);
    p.Line({-0.28f, 0.1f}, {-0.2f, 0.1f}, {0.6f, 0.6f, 0.7f, 1}, 0.03f);
    // From 235 to 305 degrees the arc passes through 270, its lowest point, which makes a smile.
    // Its centre is 0.02 to the right, for a slight smirk.
    p.Arc({0.02f, 0.02f}, 0.26f, 235, 70, kInk, 0.05f);
}

// --- badges -----------------------------------------------------------------------------------

void Star(DrawContext& d, const IconFrame& f) {
    Pen p(d, f);
    std::vector<Vec2> outline;
    // Ten corners, 36 degrees apart from the top: even indices are the star's points, odd ones the
    // notches between them. The fills below depend on this alternation.
    for (int i = 0; i < 10; ++i) {
        float a = (90 + 36.0f * static_cast<float>(i)) * Quat::kDegToRad;
        float r = i % 2 == 0 ? 0.46f : 0.19f;
        // The 0.08 is scaled by the radius while the 0.03 is not. The top point lands at y = (1 -
        // 0.08) * 0.46 + 0.03 = 0.4532.
        outline.push_back(Vec2{std::cos(a), std::sin(a) - 0.08f} * r + Vec2{0, 0.03f});
    }
    // A pentagon in the middle and one triangle per point: the star is not convex.
    p.Fill({outline[1], outline[3], outline[5], outline[7], outline[9]}, kGold);
    // Each triangle joins a point to the notches on both sides. Adding 9 modulo 10 steps back by
    // one without going negative: point 0 uses notches 9 and 1. The last point, 8, uses 7 and 9,
    // so i + 1 needs no wrap.
    for (int i = 0; i < 10; i += 2)
        p.Fill({outline[(i + 9) % 10], outline[i], outline[i + 1]}, kGold);
    p.Path(outline, true, kInk, kInkWidth);
}

void Skull(DrawContext& d, const IconFrame& f) {
    Pen p(d, f);
    const Color bone{0.93f, 0.91f, 0.84f, 1};
    // The jaw is drawn first so that the round head overlaps its upper part.
    p.Box(-0.18f, -0.38f, 0.18f, -0.1f, bone);
    p.Disc({0, 0.08f}, 0.34f, bone);
    p.Fill({{-0.17f, -0.12f}, {0.17f, -0.12f}, {0.17f, -0.2f}, {-0.17f, -0.2f}}, bone);
    for (float x : {-0.14f, 0.14f}) p.Disc({x, 0.04f}, 0.1f, kInk, false);
    p.Fill({{-0.05f, -0.14f}, {0.05f, -0.14f}, {0, -0.04f}}, kInk);
    // Strokes rising from the jaw's lower edge divide it into teeth.
    for (float x : {-0.09f, 0.0f, 0.09f}) p.Line({x, -0.38f}, {x, -0.24f}, kInk, 0.03f);
}

void Trophy(DrawContext& d, const IconFrame& f) {
    Pen p(d, f);
    // Each handle is the half circle facing away from the cup: 90 to 270 degrees on the left, -90
    // to 90 on the right.
    for (float side : {-1.0f, 1.0f})
        p.Arc({0.28f * side, 0.24f}, 0.12f, side < 0 ? 90 : -90, 180, kDeepGold, 0.06f);
    // The stem runs a little past both neighbours: the plinth covers its foot up to y = -0.24, and
    // the cup its top from -0.04.
    p.Box(-0.06f, -0.26f, 0.06f, 0.0f, kDeepGold);
    p.Box(-0.26f, -0.42f, 0.26f, -0.32f, kDeepGold);
    p.Box(-0.16f, -0.32f, 0.16f, -0.24f, kGold);
    p.Poly({{-0.32f, 0.4f},
            {0.32f, 0.4f},
            {0.24f, 0.08f},
            {0.1f, -0.04f},
            {-0.1f, -0.04f},
            {-0.24f, 0.08f}},
           kGold);
    p.Line({-0.16f, 0.34f}, {-0.12f, 0.1f}, kWhite, 0.04f);
}

}  // namespace

// Adds each table row to the given registry. A new icon needs both a drawing function and a row
// here, since the functions are local to this file and can't be reached otherwise.
void RegisterBuiltInIcons(IconRegistry& registry) {
    // Pairs a registered name with a plain function pointer, so drawings can't carry captured
    // state and must all share this signature.
    struct Entry {
        const char* name;
        void (*draw)(DrawContext&, const IconFrame&);
    };
    // The names are the keys under which the icons are registered, so renaming one affects
    // whatever asks for it by the old name. The table is static and constant, built once and
    // shared by later calls.
    static const Entry kIcons[] = {
        {"pistol", Pistol},
        {"smg", Smg},
        {"shotgun", Shotgun},
        {"sniper", Sniper},
        {"rocket", Rocket},
        {"slowgun", Slowgun},
        {"grenade", Grenade},
        {"knife", Knife},
        {"dagger", Dagger},
        {"cleaver", Cleaver},
        {"sword", Sword},
        {"axe", Axe},
        {"helmet", Helmet},
        {"cap", Cap},
        {"crown", Crown},
        {"cape", Cape},
        {"scarf", Scarf},
        {"glasses", Glasses},
        {"vest", Vest},
        {"boots", Boots},
        {"backpack", Backpack},
        {"wings", Wings},
        {"health", Health},
        {"ammo", Ammo},
        {"grenades", Grenades},
        {"shield", Shield},
        {"bolt", Bolt},
        {"coin", Coin},
        {"gem", Gem},
        {"lock", Lock},
        {"emote_laugh", EmoteLaugh},
        {"emote_angry", EmoteAngry},
        {"emote_cool", EmoteCool},
        {"star", Star},
        {"skull", Skull},
        {"trophy", Trophy},
    };
    for (const Entry& icon : kIcons) registry.Register(icon.name, icon.draw);
}

}  // namespace engine
