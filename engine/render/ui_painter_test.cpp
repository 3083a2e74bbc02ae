/*
 * Renders small UI scenes off screen and judges them by reading pixels back, where a pixel counts
 * as painted once it differs from the camera's background. Each test builds its elements in the
 * fixture's world, calls Render, and then checks single points or counts painted pixels in areas
 * where something must or must not appear.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/render/camera2d.h"
#include "engine/render/renderer.h"
#include "engine/ui/ui_scroll_list.h"
#include "engine/ui/ui_system.h"
#include "engine/ui/ui_text.h"
#include "engine/world.h"

namespace engine {
namespace {

const Color kBack{0.2f, 0.4f, 0.8f, 1};

// The tolerance, about 15 steps of 255 in each channel, absorbs rounding; a pixel blended only
// faintly with the background also counts as unpainted.
bool IsBack(Color c) {
    return std::abs(c.r - kBack.r) < 0.06f && std::abs(c.g - kBack.g) < 0.06f &&
           std::abs(c.b - kBack.b) < 0.06f;
}

// An off-screen frame of 1280 x 720 canvas pixels over a plain background.
class PaintFixture : public ::testing::Test {
  protected:
    PaintFixture() : world(WorldOptions{&clock, {}, "settings.txt"}) {
        world.CreateEntity("Camera").AddComponent<Camera2D>().background = kBack;
        world.Service<UISystem>();
    }
    void Render() {
        clock.Advance(0.02);
        world.Tick();
        renderer.RenderFrame(world);
    }
    bool Painted(int x, int y) const { return !IsBack(renderer.ReadPixel(x, y)); }
    // Pixels of a rectangle that differ from the background.
    int PaintedIn(int x0, int y0, int x1, int y1) const {
        int count = 0;
        // x1 and y1 are exclusive, so an area ending at 100 does not touch an element that starts
        // there.
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) count += Painted(x, y);
        }
        return count;
    }

    // The clock must be declared before the world, which takes its address when constructed.
    ManualClock clock;
    World world;
    Renderer renderer;
};

TEST_F(PaintFixture, ScrollListShowsItsRowsOnlyInsideItself) {
    Entity& entity = world.CreateEntity("List");
    auto& list = entity.AddComponent<UIScrollList>();
    list.rect = {100, 100, 300, 200};
    list.spacing = 0;
    for (int i = 0; i < 10; ++i) {
        auto& row = world.CreateEntity("Row" + std::to_string(i), &entity).AddComponent<UIImage>();
        row.rect.height = 50;
        row.color = Color::Red();
    }
    // Row 0 now spans y 275 to 325 and row 4 spans 75 to 125, while the list covers 100 to 300.
    // Each pair of points below lies on one row, either side of the list's edge; x 250 is clear of
    // the scroll bar.
    list.SetScrollOffset(25);  // row 0 sticks out above the list, row 4 below it
    Render();

    EXPECT_TRUE(Painted(250, 290)) << "row 0 inside";
    EXPECT_FALSE(Painted(250, 310)) << "row 0 above the list";
    EXPECT_TRUE(Painted(250, 110)) << "row 4 inside";
    EXPECT_FALSE(Painted(250, 90)) << "row 4 below the list";
    EXPECT_EQ(PaintedIn(100, 0, 400, 100), 0) << "rows further down";
}

TEST_F(PaintFixture, WrappedTextStaysWithinItsWidth) {
    const std::string words = "Yeni sezon başladı: ödüller ve sıralamalar sıfırlandı";
    auto& single = world.CreateEntity("Single").AddComponent<UIText>();
    single.rect = {100, 500, 200, 100};
    single.text = words;
    auto& wrapped = world.CreateEntity("Wrapped").AddComponent<UIText>();
    wrapped.rect = {100, 200, 200, 200};
    wrapped.text = words;
    wrapped.wrap = true;
    Render();

    EXPECT_GT(PaintedIn(300, 500, 1280, 600), 0) << "one line runs past the rectangle";
    EXPECT_EQ(PaintedIn(300, 200, 1280, 400), 0) << "wrapped lines do not";
    // Three lines of about 18 pixels from the top down, and nothing below them.
    EXPECT_GT(PaintedIn(100, 382, 300, 400), 0);
    // The third line lies at about 346 to 364, so this band can only be filled by it.
    EXPECT_GT(PaintedIn(100, 350, 300, 362), 0);
    EXPECT_EQ(PaintedIn(100, 200, 300, 340), 0);
}

}  // namespace
}  // namespace engine
