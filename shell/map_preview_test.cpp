/*
 * Checks the preview in two ways: by arithmetic on the framing alone, and by drawing every map of
 * the loaded content off screen and reading pixels back. The second test goes through the whole
 * path from content to picture, so it also fails when a map has too few spawn points or a figure
 * is hidden.
 */
#include "shell/map_preview.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/clock.h"
#include "engine/physics/plane_math.h"
#include "engine/render/camera2d.h"
#include "engine/render/display.h"
#include "engine/world.h"
#include "game/content_loader.h"

namespace VlmTorvan {
namespace {

TEST(MapPreview, FramingShowsTheWholePlayRectangleAboveTheCaption) {
    GameMap wide, tall;
    wide.center = {3, 2};
    wide.halfSize = {30, 5};
    tall.center = {-1, 0};
    tall.halfSize = {4, 20};
    // The wide map is limited by the view's width and the tall one by its height, so both branches
    // of the size choice are covered.
    for (const GameMap* map : {&wide, &tall}) {
        const engine::Vec2 pixels{1280, 720};
        Framing f = FrameMap(*map, pixels, kCaptionPixels);
        const float halfWidth = f.size * pixels.x / pixels.y;
        // The view's bottom edge plus the caption's share of the full height, 2 * size * 40 / 720.
        const float captionTop = f.center.y - f.size + 2 * f.size * kCaptionPixels / pixels.y;
        EXPECT_LE(f.center.x - halfWidth, map->center.x - map->halfSize.x);
        EXPECT_GE(f.center.x + halfWidth, map->center.x + map->halfSize.x);
        EXPECT_LE(captionTop, map->center.y - map->halfSize.y + 1e-4);
        EXPECT_GE(f.center.y + f.size, map->center.y + map->halfSize.y);
    }
}

TEST(MapPreview, EveryShippedMapShowsItsFiguresOnScreen) {
    ContentLoad load = LoadContent(FindContentFolder("", ""));
    ASSERT_TRUE(load.ok());
    for (int i = 0; i < static_cast<int>(load.content.maps.size()); ++i) {
        // Declared before the world that uses it, so it is destroyed after it.
        engine::ManualClock clock;
        engine::World world(engine::WorldOptions{.clock = &clock});
        engine::World::Scope scope(world);
        auto& renderer = world.Service<engine::Display>().Open({.width = 640, .height = 360, .window = false});
        PreviewScene scene = BuildMapPreview(world, load.content, i, {640, 360});
        clock.Advance(1.0 / 60);
        world.Tick();
        // Holds only if the content has five characters and this map at least five spawn points.
        ASSERT_EQ(scene.characters.size(), 5u);
        auto* camera = engine::Camera2D::Main(world);
        ASSERT_NE(camera, nullptr);
        for (size_t c = 0; c < scene.characters.size(); ++c) {
            // The body line runs through the figure's centre, drawn in the character's colour.
            const engine::Vec2 at =
                camera->WorldToScreenPoint(engine::Xy(scene.characters[c]->transform().position()));
            ASSERT_TRUE(at.x >= 0 && at.x < 640 && at.y >= 0 && at.y < 360) << "map " << i;
            const engine::Color want = load.content.characters[c].figure.color;
            bool seen = false;
            // Searches 9 by 13 pixels around the centre and stops at the first match. The three
            // channel differences are summed: 0.03 off in each gives 0.09 and passes, 0.05 in each
            // gives 0.15 and does not.
            for (int dx = -4; dx <= 4 && !seen; ++dx) {
                for (int dy = -2; dy <= 10 && !seen; ++dy) {
                    engine::Color got = renderer.ReadPixel(static_cast<int>(at.x) + dx, static_cast<int>(at.y) + dy);
                    seen = std::abs(got.r - want.r) + std::abs(got.g - want.g) + std::abs(got.b - want.b) < 0.12f;
                }
            }
            EXPECT_TRUE(seen) << "map " << i << ": character " << c << " is not drawn in its colour";
        }
    }
}

}  // namespace
}  // namespace VlmTorvan
