/*
 * Tests the figure at two levels: the rig's numbers from RigFor, and pixels read back after a
 * rendered frame. The pixel tests share a fixture with one StickFigure and its Animator at the
 * origin; they change style, gear or flags, run a frame, then look at chosen world points. Those
 * points come from the pose's proportions times the figure's height, so changing the proportions
 * or the fixture's camera moves what they hit.
 */
#include <gtest/gtest.h>

#include "engine/physics/plane_math.h"
#include "engine/render/animator.h"
#include "engine/render/frame_fixture.h"
#include "engine/render/icon_registry.h"
#include "engine/render/stick_figure.h"
#include "engine/render/ui_figure.h"

namespace engine {
namespace {

TEST(FigureRig, TheArmFollowsTheAimAndMirrorsWithFacing) {
    struct Case {
        float facing, aim;
        Vec2 direction;  // of the hand from the shoulder, in the world
    };
    const float d = std::sqrt(0.5f);
    const Case cases[] = {
        {1, 0, {1, 0}},     {1, 90, {0, 1}},  {1, -45, {d, -d}},    {-1, 180, {-1, 0}},
        {-1, 135, {-d, d}}, {-1, 90, {0, 1}}, {-1, -135, {-d, -d}},
    };
    FigureStyle style;
    FigureGear gear;
    gear.weapon = "pistol";
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "facing " << c.facing << ", aim " << c.aim);
        gear.aimDegrees = c.aim;
        FigureRig rig = RigFor({}, style, gear, {{3, 1}, c.facing, 1});
        ASSERT_TRUE(rig.armed);
        Vec2 arm = rig.hand - rig.shoulder;
        // Dividing by the length leaves the direction alone, so arm length does not matter here.
        EXPECT_NEAR(arm.x / arm.Length(), c.direction.x, 0.02f);
        EXPECT_NEAR(arm.y / arm.Length(), c.direction.y, 0.02f);
        Vec2 reach = rig.muzzle - rig.hand;
        // The dot product measures how far the muzzle lies beyond the hand along the aim; a weapon
        // pointing backwards would make it negative.
        EXPECT_GT(reach.x * c.direction.x + reach.y * c.direction.y, 0.2f) << "the muzzle leads";
        EXPECT_EQ(rig.weaponFlipX, c.facing < 0) << "facing left, the weapon is mirrored";

        // Facing the other way at the mirrored aim gives the mirror image.
        FigureGear mirrored = gear;
        // Mirroring left to right turns an angle a into 180 - a: an aim of -45 becomes 225, which
        // points left and equally far down.
        mirrored.aimDegrees = 180 - c.aim;
        FigureRig other = RigFor({}, style, mirrored, {{3, 1}, -c.facing, 1});
        // The feet stand at x = 3, so the mirror axis is there and not at zero.
        EXPECT_NEAR(other.hand.x - 3, -(rig.hand.x - 3), 1e-4f);
        EXPECT_NEAR(other.hand.y, rig.hand.y, 1e-4f);
    }
    gear.weapon.clear();
    EXPECT_FALSE(RigFor({}, style, gear, {}).armed);
    gear.weapon = "pistol";
    EXPECT_FALSE(RigFor({.dead = true}, style, gear, {}).armed) << "the dead hold nothing";
}

// A figure of height 1.8 at the origin, 72 pixels a unit.
class FigureFrame : public FrameFixture {
  protected:
    FigureFrame() {
        // Half the visible height: 5 units over 360 pixels give 72 pixels a unit.
        camera->orthographicSize = 2.5f;
        Entity& e = world.CreateEntity("Fighter");
        figure = &e.AddComponent<StickFigure>();
        animator = &e.AddComponent<Animator>();
        // A full square in the plain tint, so a test can compare a pixel with the cosmetic's
        // colour without knowing a built-in drawing.
        world.Service<IconRegistry>().Register("block", [](DrawContext& d, const IconFrame& f) {
            d.FilledPolygon(
                {f.At(-0.5f, -0.5f), f.At(0.5f, -0.5f), f.At(0.5f, 0.5f), f.At(-0.5f, 0.5f)},
                f.Tint(Color::White()));
        });
    }
    // Painted pixels in a square of `half` world units around a world point.
    int PaintedNear(Vec2 at, float half) {
        // Screen y grows upwards like world y, so the lower left corner stays the lower left one
        // and width and height come out positive.
        Vec2 lo = camera->WorldToScreenPoint(at - Vec2{half, half});
        Vec2 hi = camera->WorldToScreenPoint(at + Vec2{half, half});
        return Painted({lo.x, lo.y, hi.x - lo.x, hi.y - lo.y});
    }
    // A negative x scale on the entity is what turns the figure to the left.
    void Face(float side) { figure->transform().SetLocalScale({side, 1, 1}); }

    StickFigure* figure;
    Animator* animator;
};

TEST_F(FigureFrame, TheWeaponIsDrawnWhereTheArmAimsOnEitherSide) {
    figure->gear.weapon = "shotgun";
    for (float side : {1.0f, -1.0f}) {
        SCOPED_TRACE(side);
        Face(side);
        // The aim is a world angle and does not turn with the entity, so facing left needs 180 to
        // point ahead.
        figure->gear.aimDegrees = side > 0 ? 0 : 180;
        Frame();
        FigureRig rig = figure->rig();
        // The figure stands at x = 0, so negating x gives the same spot behind its back.
        Vec2 across{-rig.weaponCenter.x, rig.weaponCenter.y};
        EXPECT_GT(rig.weaponCenter.x * side, 0.3f);
        // The square is 0.3 units, about 22 pixels, a side; 150 painted pixels are roughly a third
        // of it.
        EXPECT_GT(PaintedNear(rig.weaponCenter, 0.15f), 150) << "the weapon";
        EXPECT_EQ(PaintedNear(across, 0.15f), 0) << "nothing behind the back";
    }
}

TEST_F(FigureFrame, AHitFlashesTheBodyAndFadesBack) {
    figure->style.color = Color::Black();
    Frame();
    EXPECT_TRUE(NearColor(At({0, 0.2f}), Color::Black()));
    figure->Hurt(Color::Red(), 0.2f);
    Frame();
    // Starting from black, the red channel must pass 0.85, so the flash has to be near full
    // strength one frame after the hit.
    EXPECT_TRUE(NearColor(At({0, 0.2f}), Color::Red(), 0.15f));
    // With the frame above, 13 frames of 0.02 s make 0.26 s, past the 0.2 given to Hurt.
    for (int i = 0; i < 12; ++i) Frame();
    EXPECT_EQ(figure->hurtAmount(), 0);
    EXPECT_TRUE(NearColor(At({0, 0.2f}), Color::Black()));
}

TEST_F(FigureFrame, TheShieldBubbleShowsOnlyWhileOn) {
    Frame();
    // The same point is read before and after switching the shield on, so the paint found there
    // can't be an arm or the body.
    EXPECT_TRUE(Background(At({0.75f, 0})));
    figure->gear.shield = true;
    Frame();
    EXPECT_FALSE(Background(At({0.75f, 0})));
    EXPECT_TRUE(Background(At({1.3f, 0}))) << "a bubble, not the whole screen";
}

TEST_F(FigureFrame, HeadVariantsHaveTheirShapes) {
    // Twice the usual height: the head's centre is 1.48 up, its radius 0.4.
    figure->style.height = 3.6f;
    // From the pose at height 3.6 with the feet 1.8 below the origin: radius 0.11 * 3.6 = 0.396,
    // head centre 0.91 * 3.6 - 1.8 = 1.476.
    const float r = 0.396f;
    // The corner point is 0.44 from the centre, outside the round head but inside a square of half
    // side 0.396. The spike point is 1.3 radii up, clear of both. The glass point lies within the
    // head, so it is painted for any shape and has to be told apart by the accent colour.
    const Vec2 head{0, 1.476f}, corner = head + Vec2{0.31f, 0.31f},
                                spikeTip = head + Vec2{0, 1.3f * r},
                                visorGlass = head + Vec2{0.6f * r, 0.175f * r};
    const Color accent{0.3f, 0.85f, 1, 1};
    struct Case {
        HeadShape head;
        bool corner, spike, glass;
    };
    for (Case c :
         {Case{HeadShape::Round, false, false, false}, Case{HeadShape::Square, true, false, false},
          Case{HeadShape::Visor, false, false, true},
          Case{HeadShape::Spikes, false, true, false}}) {
        SCOPED_TRACE(static_cast<int>(c.head));
        figure->style.head = c.head;
        figure->style.accent = accent;
        Frame();
        EXPECT_EQ(!Background(At(corner)), c.corner);
        EXPECT_EQ(!Background(At(spikeTip)), c.spike);
        EXPECT_EQ(NearColor(At(visorGlass), accent), c.glass);
    }
}

TEST_F(FigureFrame, CosmeticsSitAtTheirSlotsAndFollowFacing) {
    // At height 1.8 the bare head ends at 0.936, so 1.05 is above it and shows headwear alone.
    const Vec2 behindBack{-0.22f, 0.09f}, overHead{0, 1.05f}, belt{-0.15f, -0.08f};
    world.Service<IconRegistry>().Register("dot", [](DrawContext& d, const IconFrame& f) {
        d.FilledCircle(f.center, f.Length(0.2f), f.Tint(Color::White()));
    });
    Frame();
    // A first frame without cosmetics proves the points are bare, so later paint there comes from
    // the gear.
    for (Vec2 p : {behindBack, overHead, belt}) EXPECT_TRUE(Background(At(p)));

    figure->gear[CosmeticSlot::Cape] = {"cape", Color::Green()};
    figure->gear[CosmeticSlot::Helmet] = {"block", Color{1, 1, 0, 1}};
    figure->gear[CosmeticSlot::Knife] = {"dot", Color{1, 0, 1, 1}};
    Frame();
    EXPECT_TRUE(NearColor(At(behindBack), Color::Green(), 0.3f)) << "the cape";
    EXPECT_TRUE(NearColor(At(overHead), {1, 1, 0, 1})) << "the helmet";
    EXPECT_TRUE(NearColor(At(belt), {1, 0, 1, 1})) << "the knife";

    Face(-1);
    Frame();
    EXPECT_TRUE(NearColor(At({-behindBack.x, behindBack.y}), Color::Green(), 0.3f));
    EXPECT_TRUE(NearColor(At({-belt.x, belt.y}), {1, 0, 1, 1}));
    // Belt now lies on the side the figure faces; a knife that ignored the facing would still be
    // there.
    EXPECT_TRUE(Background(At(belt))) << "nothing left where the knife was";

    // Running, the cape trails further behind.
    Face(1);
    Frame();
    // Count the same square standing and running, with the animator's flag as the one change
    // between the frames.
    int still = PaintedNear({-0.45f, -0.15f}, 0.12f);
    animator->SetBool("Moving", true);
    Frame();
    EXPECT_GT(PaintedNear({-0.45f, -0.15f}, 0.12f), still);
}

TEST_F(FigureFrame, AUIFigurePaintsInsideItsRectOnly) {
    // The world figure stands mid-screen, where its pixels would be counted in the strips around
    // the preview.
    figure->SetEnabled(false);
    auto& preview = world.CreateEntity("Preview").AddComponent<UIFigure>();
    preview.style.color = Color::Red();
    preview.gear.weapon = "sniper";
    preview.gear[CosmeticSlot::Cape] = {"cape", {}};
    preview.gear[CosmeticSlot::Helmet] = {"helmet", {}};
    struct Case {
        Rect rect;
        float aim, facing;
        bool shield;
        HeadShape head;
    };
    const Case cases[] = {
        {{200, 100, 120, 160}, 0, 1, false, HeadShape::Round},
        {{200, 100, 120, 160}, 90, 1, true, HeadShape::Spikes},
        {{200, 100, 200, 80}, -90, -1, false, HeadShape::Visor},
        {{40, 40, 30, 40}, 180, -1, true, HeadShape::Square},
    };
    for (const Case& c : cases) {
        // Each case has its own aim, so the aim is enough to name it.
        SCOPED_TRACE(c.aim);
        preview.rect = c.rect;
        preview.gear.aimDegrees = c.aim;
        preview.facing = c.facing;
        preview.gear.shield = c.shield;
        preview.style.head = c.head;
        Frame();
        Rect r = c.rect;
        // At least a twentieth of the rect must be painted, 960 pixels for 120 by 160, so an empty
        // preview can't pass the checks below.
        EXPECT_GT(Painted(r), static_cast<int>(r.width * r.height * 0.05f));
        // The strips are 11 pixels thick and stop one pixel short of the rect, which leaves room
        // for a softened edge.
        EXPECT_EQ(Painted({r.x - 12, r.y - 12, r.width + 24, 11}), 0) << "below";
        EXPECT_EQ(Painted({r.x - 12, r.y + r.height + 1, r.width + 24, 11}), 0) << "above";
        EXPECT_EQ(Painted({r.x - 12, r.y, 11, r.height}), 0) << "left";
        EXPECT_EQ(Painted({r.x + r.width + 1, r.y, 11, r.height}), 0) << "right";
    }
}

}  // namespace
}  // namespace engine
