// A sheet of every built-in icon at 24, 40 and 64 pixels and of five figure styles with weapons
// and cosmetics, for the eye: with VLM_RENDER_SHEET set to a file name, it is saved there as PNG.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/render/animator.h"
#include "engine/render/frame_fixture.h"
#include "engine/render/icon_registry.h"
#include "engine/render/icon_renderer2d.h"
#include "engine/render/stick_figure.h"
#include "engine/render/ui_figure.h"
#include "engine/ui/ui_text.h"

namespace engine {
namespace {

// One recipe used for both the UI previews and the world figures, so the two can be compared.
// `aim` is in degrees for a figure facing right.
struct Character {
    FigureStyle style;
    const char* weapon;
    float aim;
    std::vector<std::pair<CosmeticSlot, Cosmetic>> wears;
    bool shield = false;
};

// Together the five cover the round, square, visor and spiked heads. Only the third sets the
// trailing `shield`; the others keep its default.
std::vector<Character> Characters() {
    return {
        {{{0.1f, 0.1f, 0.12f, 1}, 1.8f, 0.09f, HeadShape::Round},
         "pistol",
         10,
         {{CosmeticSlot::Helmet, {"cap", {}}},
          {CosmeticSlot::Glass, {"glasses", {}}},
          {CosmeticSlot::Armor, {"vest", {}}},
          {CosmeticSlot::Boots, {"boots", {}}}}},
        {{{0.75f, 0.15f, 0.15f, 1}, 1.95f, 0.11f, HeadShape::Square},
         "shotgun",
         -15,
         {{CosmeticSlot::Cape, {"cape", {}}}, {CosmeticSlot::Knife, {"knife", {}}}}},
        {{{0.15f, 0.35f, 0.75f, 1}, 1.7f, 0.08f, HeadShape::Visor},
         "sniper",
         25,
         {{CosmeticSlot::Helmet, {"helmet", {}}}},
         true},
        {{{0.2f, 0.55f, 0.2f, 1}, 1.6f, 0.1f, HeadShape::Spikes},
         "rocket",
         0,
         {{CosmeticSlot::Back, {"wings", {}}},
          {CosmeticSlot::Cape, {"cape", Color{0.2f, 0.2f, 0.8f, 1}}}}},
        {{{0.5f, 0.25f, 0.6f, 1}, 1.85f, 0.09f, HeadShape::Round},
         "slowgun",
         45,
         {{CosmeticSlot::Helmet, {"crown", {}}},
          {CosmeticSlot::Knife, {"dagger", {}}},
          {CosmeticSlot::Back, {"backpack", {}}}}},
    };
}

class RenderSheet : public ::testing::Test {
  protected:
    // A float because the layout arithmetic uses it; only the renderer's option needs it as an
    // int.
    static constexpr float kHeight = 1120;

    RenderSheet()
        : world(WorldOptions{&clock, {}, "settings.txt"}),
          renderer(RendererOptions{.width = 1280, .height = static_cast<int>(kHeight)}) {
        auto& camera = world.CreateEntity("Camera").AddComponent<Camera2D>();
        camera.background = {0.78f, 0.84f, 0.9f, 1};
        // The size is half the view's height in units: 1120 / 120 is about 9.33, so 1120 pixels
        // span about 18.67 units.
        camera.orthographicSize = kHeight / 120;  // 60 pixels a unit
        // The world's y = 0 is 222 pixels above the bottom, below the UI previews.
        camera.transform().SetPosition({0, (kHeight / 2 - 222) / 60, 0});
        // A canvas as large as the image makes one UI unit one pixel, so the rectangles below are
        // in pixels.
        world.Service<UISystem>().canvasSize = {1280, kHeight};
        world.log().SetSink([this](LogLevel level, std::string_view text) {
            // The text is a view, so it is copied into a string to outlast the call.
            if (level >= LogLevel::Warning) warnings.emplace_back(text);
        });
    }
    // The element belongs to its entity in the World; the reference is only for filling in its
    // fields.
    template <typename T>
    T& Ui(Rect rect) {
        auto& element = world.CreateEntity("Element").AddComponent<T>();
        element.rect = rect;
        return element;
    }

    // Order matters: the World holds a pointer to the clock and its log sink writes to `warnings`,
    // so both are declared first and destroyed after it.
    ManualClock clock;
    std::vector<std::string> warnings;
    World world;
    Renderer renderer;
};

TEST_F(RenderSheet, IconsAndFiguresDrawWithoutMissingPictures) {
    // Icons: a row per size, names under the largest.
    const auto names = world.Service<IconRegistry>().Names();
    // The top edge of the current row; it falls as rows are added because y points up.
    float y = kHeight - 40;
    for (float size : {24.0f, 40.0f, 64.0f}) {
        float x = 8;
        for (const std::string& name : names) {
            // Wraps before an icon would cross the right edge. At 64 pixels the step is 76, so 16
            // icons fit: the last ends at 8 + 15 * 76 + 64 = 1212.
            if (x + size > 1280) {
                x = 8;
                // Rows of the largest size leave 22 pixels, enough for the label that ends 16
                // below the icon, plus a gap of 6.
                y -= size + (size > 50 ? 22 : 8);
            }
            auto& image = Ui<UIImage>({x, y - size, size, size});
            image.sprite = name;
            if (size > 50) {
                // As wide as one column step and shifted 6 to the left, so the name is centred
                // under its icon without overlapping the neighbours.
                auto& label = Ui<UIText>({x - 6, y - size - 16, size + 12, 14});
                label.text = name;
                label.fontSize = 10;
                label.color = Color::Black();
            }
            x += size + 12;
        }
        // The wrap above runs only before another icon, so the last row of each size is closed
        // here.
        y -= size + (size > 50 ? 30 : 12);
    }
    // Five character previews in the UI.
    const auto characters = Characters();
    for (size_t i = 0; i < characters.size(); ++i) {
        // The fifth frame starts at 20 + 4 * 250 = 1020 and ends at 1250, inside the 1280 pixels.
        auto& frame = Ui<UIImage>({20 + 250.0f * static_cast<float>(i), 300, 230, 300});
        frame.color = {1, 1, 1, 0.5f};
        auto& preview = Ui<UIFigure>(frame.rect);
        preview.style = characters[i].style;
        preview.gear.weapon = characters[i].weapon;
        preview.gear.aimDegrees = characters[i].aim;
        preview.gear.shield = characters[i].shield;
        for (const auto& [slot, item] : characters[i].wears) preview.gear[slot] = item;
    }
    // The same five in the world, facing both ways, one running, one hurt, one dead; pickups.
    for (size_t i = 0; i < characters.size() * 2; ++i) {
        // Indices 0 to 4 are the characters facing right, 5 to 9 the same ones facing left.
        const Character& c = characters[i % characters.size()];
        Entity& e = world.CreateEntity("Fighter");
        float side = i < characters.size() ? 1.0f : -1.0f;
        // The ten stand from x = -9.5 to 9.4, within the 10.67 units visible on each side.
        e.transform().SetPosition({-9.5f + 2.1f * static_cast<float>(i), -0.9f, 0});
        // StickFigure::facing() reads the sign of this horizontal scale.
        e.transform().SetLocalScale({side, 1, 1});
        auto& figure = e.AddComponent<StickFigure>();
        figure.style = c.style;
        figure.gear.weapon = c.weapon;
        // Mirrors the aim about the vertical: 10 degrees becomes 170, and -15 becomes 195.
        figure.gear.aimDegrees = side > 0 ? c.aim : 180 - c.aim;
        figure.gear.shield = c.shield;
        for (const auto& [slot, item] : c.wears) figure.gear[slot] = item;
        auto& animator = e.AddComponent<Animator>();
        if (i == 6) animator.SetBool("Moving", true);
        // The flash is long so that it still shows in the picture: the ticks below take 0.16 of
        // its 10 seconds, leaving hurtAmount() at 0.98 or more.
        if (i == 7) figure.Hurt(Color::Red(), 10);
        if (i == 8) animator.SetBool("Dead", true);
        if (i == 9) animator.Play("MeleeAttack", 10);
    }
    const char* pickups[] = {"health", "ammo", "grenades", "shield", "bolt", "coin", "gem"};
    // This row ends at x = -0.6, and the tinted icons continue at the same height from x = 1.
    for (size_t i = 0; i < std::size(pickups); ++i) {
        Entity& e = world.CreateEntity("Pickup");
        e.transform().SetPosition({-9 + 1.4f * static_cast<float>(i), -3.3f, 0});
        // Only the shield is tilted, to show an icon following its entity's rotation.
        e.transform().SetRotation(Quat::Euler(0, 0, i == 3 ? 20.0f : 0.0f));
        e.AddComponent<IconRenderer2D>().icon = pickups[i];
    }
    // Tinted icons: capes of three colours, knives of three kinds.
    const std::pair<const char*, Color> tinted[] = {
        {"cape", {0.8f, 0.12f, 0.2f, 1}}, {"cape", {0.2f, 0.35f, 0.85f, 1}},
        {"cape", {0.25f, 0.7f, 0.3f, 1}}, {"knife", Color::White()},
        {"dagger", Color::White()},       {"cleaver", Color::White()},
    };
    for (size_t i = 0; i < std::size(tinted); ++i) {
        Entity& e = world.CreateEntity("Item");
        e.transform().SetPosition({1 + 1.4f * static_cast<float>(i), -3.3f, 0});
        auto& icon = e.AddComponent<IconRenderer2D>();
        icon.icon = tinted[i].first;
        icon.tint = tinted[i].second;
    }
    // Eight steps of 0.02 seconds let the components update and the animations advance before the
    // single frame is drawn.
    for (int i = 0; i < 8; ++i) {
        clock.Advance(0.02);
        world.Tick();
    }
    renderer.RenderFrame(world);
    // gtest evaluates the streamed message only on failure, so front() is never called on an empty
    // list.
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    // Without the variable the frame is still drawn and checked for warnings, but no file is
    // written.
    if (const char* path = std::getenv("VLM_RENDER_SHEET")) {
        std::string error;
        EXPECT_TRUE(renderer.SaveScreenshot(path, &error)) << error;
    }
}

}  // namespace
}  // namespace engine
