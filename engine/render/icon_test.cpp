/*
 * Renders icons through the two components that show them, UIImage on the canvas and
 * IconRenderer2D in the world, and judges the result by pixels. The fixture's canvas matches the
 * frame, so image rects are pixel rects; world icons are read through the camera instead. Warnings
 * caught from the world's log show whether a name was found.
 */
#include <gtest/gtest.h>

#include "engine/render/frame_fixture.h"
#include "engine/render/icon_registry.h"
#include "engine/render/icon_renderer2d.h"
#include "engine/ui/ui_text.h"

namespace engine {
namespace {

class IconFrameTest : public FrameFixture {
  protected:
    UIImage& Image(std::string sprite, Rect rect, Color color = Color::White()) {
        auto& image = world.CreateEntity("Image").AddComponent<UIImage>();
        image.sprite = std::move(sprite);
        image.rect = rect;
        image.color = color;
        return image;
    }
};

TEST_F(IconFrameTest, EveryBuiltInIconPaintsInsideItsBoxAtSmallAndLargeSizes) {
    const auto names = world.Service<IconRegistry>().Names();
    ASSERT_GE(names.size(), 28u);
    for (const char* required :
         {"pistol", "smg",         "shotgun",     "sniper",     "rocket",   "slowgun", "grenade",
          "knife",  "sword",       "axe",         "helmet",     "cap",      "crown",   "cape",
          "scarf",  "wings",       "health",      "ammo",       "grenades", "coin",    "gem",
          "lock",   "emote_laugh", "emote_angry", "emote_cool", "star",     "skull",   "trophy"}) {
        EXPECT_TRUE(world.Service<IconRegistry>().Has(required)) << required;
    }
    std::vector<UIImage*> images;
    // The rects stay empty here because the loop below lays the same images out again for each
    // size.
    for (const std::string& name : names) images.push_back(&Image(name, {}));
    for (float size : {24.0f, 48.0f}) {
        SCOPED_TRACE(size);
        // One icon per cell, with a gap of background between the cells.
        const float cell = size * 1.5f;
        // Cells of 36 and 72 pixels give 17 and 8 a row. At the larger size five rows fill the 360
        // pixels of height, so the grid holds 40 icons.
        const int perRow = static_cast<int>(640 / cell);
        for (size_t i = 0; i < images.size(); ++i) {
            // A quarter of the size is left free on each side of the box, 6 pixels at size 24 and
            // 12 at 48.
            float x = cell * static_cast<float>(i % perRow),
                  y = cell * static_cast<float>(i / perRow);
            images[i]->rect = {x + size / 4, y + size / 4, size, size};
        }
        Frame();
        for (size_t i = 0; i < images.size(); ++i) {
            Rect r = images[i]->rect;
            EXPECT_GT(Painted(r), static_cast<int>(size * size * 0.06f)) << names[i];
            // The strip left of the box stays clear (outlines may spill a pixel or two).
            EXPECT_EQ(Painted({r.x - size / 4 + 1, r.y - size / 4 + 1, size / 4 - 4, cell - 2}), 0)
                << names[i] << " spills to the left";
        }
        // A name without a drawer would paint the placeholder and pass the pixel count, but it
        // would leave a warning.
        EXPECT_TRUE(warnings.empty());
    }
}

TEST_F(IconFrameTest, AnUnknownIconDrawsAPlaceholderAndIsLoggedOncePerName) {
    Image("no-such-icon", {40, 40, 64, 64});
    Image("no-such-icon", {140, 40, 64, 64});
    Image("another-missing", {240, 40, 64, 64});
    // Several frames, because each one draws the missing names again: nine failed draws must still
    // give two warnings.
    Frame();
    Frame();
    Frame();
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("\"no-such-icon\""), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[1].find("\"another-missing\""), std::string::npos) << warnings[1];
    EXPECT_GT(Painted({40, 40, 64, 64}), 500) << "the placeholder shows";
    // The box runs from 40 to 104, so 72 is its middle, where the diagonals cross at full opacity;
    // the fill behind them has an alpha of 0.35 and would not match.
    EXPECT_TRUE(NearColor(Pixel(72, 72), {1, 0, 1, 1}, 0.1f)) << "the cross in the middle";

    // Registered later, the name draws its own picture and is not reported again.
    warnings.clear();
    world.Service<IconRegistry>().Register("no-such-icon", [](DrawContext& d, const IconFrame& f) {
        d.FilledCircle(f.center, f.Length(0.4f), f.Tint(Color::Green()));
    });
    Frame();
    // Covers the other missing name too: it is still drawn as a placeholder, but it was reported
    // before the list was cleared.
    EXPECT_TRUE(warnings.empty());
    EXPECT_TRUE(NearColor(Pixel(72, 72), Color::Green()));
}

TEST_F(IconFrameTest, ASpritePaintsTheImageTintInsideItsRectOnly) {
    // "health" is a white cross on red: tinted red, it is red all over.
    Rect rect{200, 100, 120, 60};
    // A tint multiplies channel by channel, so red leaves no green or blue in either the cross or
    // its ground.
    Image("health", rect, Color::Red());
    Frame();
    int red = 0;
    for (float y = rect.y; y < rect.y + rect.height; y += 2) {
        for (float x = rect.x; x < rect.x + rect.width; x += 2)
            red += NearColor(Pixel(x, y), {0.86f, 0, 0, 1}, 0.12f);
    }
    // The loops take every second pixel, 60 * 30 = 1800 samples over the rect.
    EXPECT_GT(red, 300);
    EXPECT_EQ(Painted({rect.x - 20, rect.y - 20, 18, rect.height + 40}), 0);
    EXPECT_EQ(Painted({rect.x + rect.width + 2, rect.y - 20, 18, rect.height + 40}), 0);
    EXPECT_EQ(Painted({rect.x, rect.y + rect.height + 2, rect.width, 18}), 0);
    // An image without a sprite is still a coloured rectangle.
    Image("", {20, 20, 40, 40}, Color::Green());
    Frame();
    // Two pixels in from the corner, so the fill has to reach the edges of the rect.
    EXPECT_TRUE(NearColor(Pixel(22, 22), Color::Green()));
}

// An icon that fills only its right half, so flips and turns show.
void RightHalf(DrawContext& d, const IconFrame& f) {
    // Starting at 0.05 rather than 0 keeps the centre line and the whole left half bare.
    d.FilledPolygon({f.At(0.05f, -0.2f), f.At(0.5f, -0.2f), f.At(0.5f, 0.2f), f.At(0.05f, 0.2f)},
                    f.Tint(Color::White()));
}

TEST_F(IconFrameTest, WorldIconsFollowFlipRotationScaleAndTint) {
    world.Service<IconRegistry>().Register("right-half", RightHalf);
    Entity& pickup = world.CreateEntity("Pickup");
    pickup.transform().SetPosition({1, 1, 0});
    auto& icon = pickup.AddComponent<IconRenderer2D>();
    icon.icon = "right-half";
    // At size 2 the painted part runs from 0.1 to 1 unit right of the centre, so 0.7 is inside it
    // and -0.7 is bare.
    icon.size = 2;
    icon.tint = Color::Red();
    struct Case {
        const char* name;
        bool flipX;
        float degrees;
        Vec3 scale;
        Vec2 lit, clear;  // world points, from the icon's centre
    };
    // Flipping and a negative x scale cancel each other, so "flipped twice" looks plain. The
    // "scaled" point at 1.6 is beyond the unscaled icon's end at 1 and is lit only if the scale
    // counts.
    const Case cases[] = {
        {"plain", false, 0, {1, 1, 1}, {0.7f, 0}, {-0.7f, 0}},
        {"flipped", true, 0, {1, 1, 1}, {-0.7f, 0}, {0.7f, 0}},
        {"turned up", false, 90, {1, 1, 1}, {0, 0.7f}, {0, -0.7f}},
        {"mirrored by the scale", false, 0, {-1, 1, 1}, {-0.7f, 0}, {0.7f, 0}},
        {"flipped twice", true, 0, {-1, 1, 1}, {0.7f, 0}, {-0.7f, 0}},
        {"scaled", false, 0, {2, 2, 1}, {1.6f, 0}, {-0.7f, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Flip, rotation and scale are set anew for each case, so nothing carries over from the
        // one before.
        icon.flipX = c.flipX;
        pickup.transform().SetRotation(Quat::Euler(0, 0, c.degrees));
        pickup.transform().SetLocalScale(c.scale);
        Frame();
        EXPECT_TRUE(NearColor(At(Vec2{1, 1} + c.lit), Color::Red()));
        EXPECT_TRUE(Background(At(Vec2{1, 1} + c.clear)));
    }
}

}  // namespace
}  // namespace engine
