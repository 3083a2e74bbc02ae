/*
 * Exercises the renderer from whole frames down to the parts it relies on: camera conversion,
 * stick poses, UI widgets and the Display service. The fixture builds a small level with a fighter
 * and ticks it, but leaves rendering to the tests, which call RenderFrame and read pixels back.
 * The Display tests go the other way: there, a world's tick itself produces the picture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/physics/collider2d.h"
#include "engine/render/animator.h"
#include "engine/render/camera2d.h"
#include "engine/render/display.h"
#include "engine/render/renderer.h"
#include "engine/render/stick_figure.h"
#include "engine/render/visuals.h"
#include "engine/ui/ui_controls.h"
#include "engine/ui/ui_system.h"
#include "engine/ui/ui_text.h"
#include "engine/ui/ui_widgets.h"
#include "engine/world.h"

namespace engine {
namespace {

// Two colours far enough apart that the default tolerance of Near can't mistake one for the other.
const Color kSky{0.2f, 0.4f, 0.8f, 1};
const Color kGround{0.4f, 0.3f, 0.1f, 1};

bool Near(Color a, Color b, float tolerance = 0.06f) {
    return std::abs(a.r - b.r) < tolerance && std::abs(a.g - b.g) < tolerance &&
           std::abs(a.b - b.b) < tolerance;
}

// A camera at the origin seeing 10 units top to bottom: 72 pixels a unit at 1280 × 720.
class RenderFixture : public ::testing::Test {
  protected:
    // The manual clock makes time pass only through Frames, so each run sees the same steps.
    RenderFixture() : world(WorldOptions{&clock, {}, "settings.txt"}) {
        camera = &world.CreateEntity("Camera").AddComponent<Camera2D>();
        camera->background = kSky;
        Entity& ground = world.CreateEntity("Ground");
        // With a height of 1 the ground's top is at -2.5, well below the fighter's feet at -0.9.
        ground.transform().SetPosition({0, -3, 0});
        ground.AddComponent<BoxCollider2D>().SetSize({20, 1});
        ground.AddComponent<ShapeRenderer2D>().color = kGround;
        Entity& fighter = world.CreateEntity("Fighter");
        figure = &fighter.AddComponent<StickFigure>();
        figure->style.color = Color::Red();
        animator = &fighter.AddComponent<Animator>();
        Frames(2);  // the collider joins the physics world at the first fixed step
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            clock.Advance(0.02);
            world.Tick();
        }
    }
    // Takes a world point, so tests stay independent of the frame's size; the fraction of a pixel
    // is cut off.
    Color At(Vec2 worldPoint) {
        Vec2 p = camera->WorldToScreenPoint(worldPoint);
        return renderer.ReadPixel(static_cast<int>(p.x), static_cast<int>(p.y));
    }

    ManualClock clock;
    World world;
    Renderer renderer;  // off screen
    Camera2D* camera;
    StickFigure* figure;
    Animator* animator;
};

TEST_F(RenderFixture, DrawsLevelFigureAndTextWhereTheCameraSaysWithoutADisplay) {
    auto& ui = world.Service<UISystem>();
    Entity& label = world.CreateEntity("Hud");
    auto& text = label.AddComponent<UIText>();
    // Letters outside ASCII, so the text goes through UTF-8 decoding and a wider set of glyphs.
    text.text = "Şampiyon ğüİı";
    text.fontSize = 40;
    text.rect = {20, 640, 600, 60};
    text.color = Color::White();
    renderer.RenderFrame(world);

    EXPECT_TRUE(renderer.hasFont());
    EXPECT_TRUE(Near(At({4, 3}), kSky));
    EXPECT_TRUE(Near(At({5, -3}), kGround)) << "level geometry";
    // At height 1.8 the trunk runs from the hip at -0.04 to the neck at 0.5, and the head is
    // centred at 0.74.
    EXPECT_TRUE(Near(At({0, 0.2f}), Color::Red())) << "the body";
    EXPECT_TRUE(Near(At({0, 0.74f}), Color::Red())) << "the head";
    EXPECT_TRUE(Near(At({0.6f, 0.2f}), kSky)) << "nothing beside the figure";

    int lit = 0;
    // Walks the label's own rect, every second pixel both ways. The wide tolerance also takes in
    // the softened edges of thin strokes.
    for (int x = 20; x < 620; x += 2) {
        for (int y = 640; y < 700; y += 2)
            lit += Near(renderer.ReadPixel(x, y), Color::White(), 0.2f);
    }
    EXPECT_GT(lit, 100) << "the text shows";
    EXPECT_EQ(ui.canvasSize.x, 1280);

    // Dead, the figure lies on the ground: its body is no longer upright.
    animator->SetBool("Dead", true);
    // No tick runs between setting the flag and drawing, so the frame itself has to pick up the
    // change.
    renderer.RenderFrame(world);
    // Lying down, the joints drop to around -0.8, which uncovers the sky where the trunk was.
    EXPECT_TRUE(Near(At({0, 0.2f}), kSky));
}

TEST_F(RenderFixture, ScreenshotIsAPng) {
    renderer.RenderFrame(world);
    // VLM_TEST_TMP chooses the output folder; without it the system's temporary folder is used.
    const char* base = std::getenv("VLM_TEST_TMP");
    auto path = std::filesystem::path(base ? base : std::filesystem::temp_directory_path()) /
                "render-shot.png";
    std::string error;
    ASSERT_TRUE(renderer.SaveScreenshot(path.string(), &error)) << error;
    std::ifstream file(path, std::ios::binary);
    char magic[8] = {};
    file.read(magic, 8);
    // A PNG starts with a non-text byte followed by the letters PNG, hence the step of one.
    EXPECT_EQ(std::string(magic + 1, 3), "PNG");
    if (!std::getenv("VLM_KEEP_SHOTS")) std::filesystem::remove(path);
    // A folder that does not exist must give false instead of a silent success.
    EXPECT_FALSE(renderer.SaveScreenshot("/nonexistent-folder/x.png", &error));
}

TEST(Camera2D, WorldAndScreenRoundTrip) {
    ManualClock clock;
    World world(WorldOptions{&clock, {}, "settings.txt"});
    Entity& e = world.CreateEntity("Camera");
    e.transform().SetPosition({10, 2, -10});
    auto& camera = e.AddComponent<Camera2D>();
    camera.orthographicSize = 4;
    // Set by hand as there is no renderer here: 400 pixels over 8 units make 50 pixels a unit.
    camera.pixelSize = {800, 400};
    EXPECT_EQ(camera.WorldToScreenPoint({10, 2}), (Vec2{400, 200}));
    // One unit right and four up from the camera: 400 + 50 and 200 + 200.
    EXPECT_EQ(camera.WorldToScreenPoint({11, 6}), (Vec2{450, 400}));
    // The round trip alone would also pass if both directions shared the same mistake; the fixed
    // points above rule that out.
    Vec2 back = camera.ScreenToWorldPoint({123, 321});
    Vec2 again = camera.WorldToScreenPoint(back);
    EXPECT_NEAR(again.x, 123, 1e-3);
    EXPECT_NEAR(again.y, 321, 1e-3);
    EXPECT_EQ(Camera2D::Main(world), &camera);
}

TEST(StickPose, FlagsMoveTheLimbs) {
    StickPose stand = PoseFor({});
    // At 0.15 s the swing is sin(1.5), almost 1, so the stride is near its widest: the feet are
    // about 0.53 apart against 0.13 standing.
    StickFlags running{.moving = true, .time = 0.15f};
    StickPose run = PoseFor(running);
    EXPECT_GT(std::abs(run.footFront.x - run.footBack.x),
              std::abs(stand.footFront.x - stand.footBack.x) + 0.1f);
    StickPose fall = PoseFor({.falling = true});
    EXPECT_GT(fall.handFront.y, fall.neck.y) << "arms up";
    // A progress of 0.6 is past the wind-up, which ends at 0.3, so the arm is already out: the
    // hand is at x = 0.38 against 0.13 standing.
    StickPose strike = PoseFor({.melee = true, .meleeProgress = 0.6f});
    EXPECT_GT(strike.handFront.x, stand.handFront.x + 0.15f) << "the fist goes forward";
    StickPose dead = PoseFor({.dead = true});
    // The turn puts upright x into height, so the head ends at 0.06, far under its standing 0.91.
    EXPECT_LT(dead.head.y, 0.2f);
    EXPECT_LT(dead.hip.y, 0.2f);
}

// Makes an entity under the parent with one element of type T and returns the element, so a test
// can go on setting it up in the same statement.
template <typename T>
T& Add(World& world, Entity& parent, const char* name, Rect rect) {
    auto& element = world.CreateEntity(name, &parent).AddComponent<T>();
    element.rect = rect;
    return element;
}

TEST_F(RenderFixture, EveryWidgetPaintsWhereItStands) {
    world.Service<UISystem>();
    Entity& screen = world.CreateEntity("Screen");
    Add<UIButton>(world, screen, "Button", {40, 40, 120, 40});
    auto& toggle = Add<UIToggle>(world, screen, "Toggle", {200, 40, 40, 40});
    // Turned on, so that the pixel read at its centre falls on the mark.
    toggle.SetIsOn(true);
    Add<UISlider>(world, screen, "Slider", {280, 40, 200, 30}).SetValue(0.5f);
    auto& dropdown = Add<UIDropdown>(world, screen, "Dropdown", {520, 200, 200, 30});
    dropdown.options = {"English", "Türkçe"};
    dropdown.Show();
    auto& field = Add<UIInputField>(world, screen, "Field", {760, 40, 200, 40});
    field.contentType = UIInputField::ContentType::Password;
    field.SetText("gizli");
    Add<UIProgressBar>(world, screen, "Bar", {1000, 40, 200, 20}).SetValue(0.5f);
    Add<UISpinner>(world, screen, "Spinner", {1000, 100, 40, 40});
    Add<UITabs>(world, screen, "Tabs", {40, 600, 400, 40}).tabs = {{"Bir", {}}, {"İki", {}}};
    Add<UIJoystick>(world, screen, "Stick", {1100, 500, 120, 120});
    Entity& faded = world.CreateEntity("Faded", &screen);
    // The alpha sits on the parent and the image is its child, so the image vanishes only if the
    // group's alpha reaches down the hierarchy.
    faded.AddComponent<CanvasGroup>().alpha = 0;
    auto& hidden = world.CreateEntity("Hidden", &faded).AddComponent<UIImage>();
    hidden.rect = {600, 400, 100, 100};
    hidden.color = Color::Red();
    renderer.RenderFrame(world);

    auto pixel = [&](float x, float y) {
        return renderer.ReadPixel(static_cast<int>(x), static_cast<int>(y));
    };
    EXPECT_FALSE(Near(pixel(100, 60), kSky)) << "button";
    EXPECT_FALSE(Near(pixel(220, 60), kSky)) << "toggle mark";
    // The bar spans 1000 to 1200 and is half full, so 1050 lies in the filled part.
    EXPECT_FALSE(Near(pixel(1050, 50), kSky)) << "bar fill";
    // Screen y grows upwards, so this is 45 pixels below the box's lower edge, where the list
    // opens.
    EXPECT_FALSE(Near(pixel(700, 200 - 45), kSky)) << "the open drop-down list";
    EXPECT_FALSE(Near(pixel(1160, 560), kSky)) << "the joystick's knob";
    EXPECT_TRUE(Near(pixel(650, 450), kSky)) << "a faded-out group draws nothing";
}

TEST(Display, RendersAfterEachFrameAndSavesAScreenshot) {
    ManualClock clock;
    World world(WorldOptions{&clock, {}, "settings.txt"});
    world.CreateEntity("Camera").AddComponent<Camera2D>();
    auto& display = world.Service<Display>();
    display.Open({.width = 320, .height = 200});
    const char* base = std::getenv("VLM_TEST_TMP");
    auto path = std::filesystem::path(base ? base : std::filesystem::temp_directory_path()) /
                "display-shot.png";
    // Remove a file left by an earlier run, or the check below could pass without anything being
    // written.
    std::filesystem::remove(path);
    // Asked for before the tick, the shot is expected on disk once that tick has drawn its frame.
    display.CaptureScreenshot(path.string());
    clock.Advance(0.02);
    world.Tick();
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(display.renderer()->size(), (Vec2{320, 200}));
    std::filesystem::remove(path);
}

// A world that shares another's renderer draws into it while it runs; the owner draws again after.
TEST(Display, ASharedRendererShowsTheWorldThatRuns) {
    ManualClock clock;
    // The menu's Display opens the renderer that the match borrows. Locals are destroyed in
    // reverse order, so the match goes first and the owner outlives it.
    World menu(WorldOptions{&clock, {}, "settings.txt"});
    World match(WorldOptions{&clock, {}, "settings.txt"});
    const Color red{1, 0, 0, 1}, blue{0, 0, 1, 1};
    menu.CreateEntity("Camera").AddComponent<Camera2D>().background = red;
    match.CreateEntity("Camera").AddComponent<Camera2D>().background = blue;
    Renderer& window = menu.Service<Display>().Open({.width = 64, .height = 48});
    EXPECT_EQ(&match.Service<Display>().Share(window), &window);
    EXPECT_EQ(match.Service<Display>().renderer(), &window);
    auto shows = [&](Color color) {
        // The centre of the 64 by 48 window; red and blue are enough to tell the two backgrounds
        // apart.
        const Color pixel = window.ReadPixel(32, 24);
        return std::abs(pixel.r - color.r) < 0.02f && std::abs(pixel.b - color.b) < 0.02f;
    };
    clock.Advance(0.02);
    menu.Tick();
    EXPECT_TRUE(shows(red));
    // The worlds share one clock, but only the one that is ticked draws, so the window shows
    // whichever ran last.
    clock.Advance(0.02);
    match.Tick();
    EXPECT_TRUE(shows(blue)) << "the match draws in the menu's window";
    clock.Advance(0.02);
    menu.Tick();
    EXPECT_TRUE(shows(red)) << "and the menu again once it runs";
}

}  // namespace
}  // namespace engine
