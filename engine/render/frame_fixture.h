// A World with a camera and an off-screen Renderer of 640 × 360 pixels for the rendering tests:
// the camera at the origin sees 10 units top to bottom (36 pixels a unit), and the UI canvas
// is the frame itself, so canvas and pixel coordinates agree.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/render/camera2d.h"
#include "engine/render/renderer.h"
#include "engine/ui/ui_system.h"
#include "engine/world.h"

namespace engine {

inline bool NearColor(Color a, Color b, float tolerance = 0.08f) {
    return std::abs(a.r - b.r) < tolerance && std::abs(a.g - b.g) < tolerance &&
           std::abs(a.b - b.b) < tolerance;
}

class FrameFixture : public ::testing::Test {
  protected:
    static constexpr Color kBackground{0.2f, 0.4f, 0.8f, 1};

    FrameFixture()
        : world(WorldOptions{&clock, {}, "settings.txt"}),
          renderer(RendererOptions{.width = 640, .height = 360}) {
        camera = &world.CreateEntity("Camera").AddComponent<Camera2D>();
        camera->background = kBackground;
        world.Service<UISystem>().canvasSize = {640, 360};
        world.log().SetSink([this](LogLevel level, std::string_view text) {
            if (level >= LogLevel::Warning) warnings.emplace_back(text);
        });
    }

    void Frame() {
        clock.Advance(0.02);
        world.Tick();
        renderer.RenderFrame(world);
    }
    Color Pixel(float x, float y) const {
        return renderer.ReadPixel(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
    }
    Color At(Vec2 worldPoint) const {
        Vec2 p = camera->WorldToScreenPoint(worldPoint);
        return Pixel(p.x, p.y);
    }
    bool Background(Color c) const { return NearColor(c, kBackground, 0.02f); }
    // Pixels of `r` (every `step`-th) that are not the background.
    int Painted(Rect r, int step = 1) const {
        int count = 0;
        for (float y = r.y; y < r.y + r.height; y += step) {
            for (float x = r.x; x < r.x + r.width; x += step) count += !Background(Pixel(x, y));
        }
        return count;
    }

    ManualClock clock;
    std::vector<std::string> warnings;  // before the World: its log writes here to the end
    World world;
    Renderer renderer;
    Camera2D* camera;
};

}  // namespace engine
