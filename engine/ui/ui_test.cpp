/*
 * Tests the UI through a whole World driven by a manual clock, so that each tick lasts a known
 * time. Most cases share a fixture with a login screen under a covering overlay; they usually hide
 * the overlay first, then act either through simulated input followed by a frame, or through the
 * scripted Click, ClickAt and Type, which need no frame. Expected values follow from the
 * rectangles, since the canvas and the screen have the same scale here. The UTF-8 helpers are
 * tested on their own at the end.
 */
#include <gtest/gtest.h>

#include "engine/input/input.h"
#include "engine/ui/ui_controls.h"
#include "engine/ui/ui_system.h"
#include "engine/ui/ui_text.h"
#include "engine/ui/ui_widgets.h"
#include "engine/ui/utf8.h"
#include "engine/world.h"

namespace engine {
namespace {

// Records the pointer as a touch stick would.
struct Stick : UIElement {
    // Presses are logged by local position and drags by delta, so one list checks both values and
    // the order of the calls.
    std::vector<std::string> seen;
    void OnPointerDown(const PointerEvent& e) override {
        seen.push_back(fmt::format("down {} {}", e.local.x, e.local.y));
    }
    void OnDrag(const PointerEvent& e) override {
        seen.push_back(fmt::format("drag {} {}", e.delta.x, e.delta.y));
    }
    void OnPointerUp(const PointerEvent&) override { seen.push_back("up"); }
};

// A login screen under a "Connection" overlay that covers it.
class UIFixture : public ::testing::Test {
  protected:
    // The overlay is created after the login screen and has the same rectangle, so it lies on top
    // and takes the presses until a test hides it.
    UIFixture()
        : world(WorldOptions{&clock, {}, "settings.txt"}),
          ui(world.Service<UISystem>()),
          input(world.Service<Input>()) {
        Entity& login = world.CreateEntity("Login");
        login.AddComponent<UIElement>().rect = {0, 0, 1280, 720};
        loginGroup = &login.AddComponent<CanvasGroup>();
        user = &Add<UIInputField>("UserName", login, {100, 500, 300, 40});
        password = &Add<UIInputField>("Password", login, {100, 440, 300, 40});
        password->contentType = UIInputField::ContentType::Password;
        button = &Add<UIButton>("LoginButton", login, {100, 380, 120, 40});
        button->onClick.AddListener([this] { ++clicks; });

        Entity& overlay = world.CreateEntity("Connection");
        overlay.AddComponent<UIElement>().rect = {0, 0, 1280, 720};
        overlayGroup = &overlay.AddComponent<CanvasGroup>();
        Frame();
    }

    template <typename T>
    T& Add(const char* name, Entity& parent, Rect rect) {
        auto& element = world.CreateEntity(name, &parent).AddComponent<T>();
        element.rect = rect;
        return element;
    }
    // Each frame advances 0.02 seconds, so Frame(30) lasts 0.6 seconds. Input set beforehand is
    // routed during the tick, not at once.
    void Frame(int n = 1) {
        for (int i = 0; i < n; ++i) {
            clock.Advance(0.02);
            world.Tick();
        }
    }

    // Declared before the world, which holds its address: members are built in this order and
    // destroyed in reverse, so the clock outlives the world.
    ManualClock clock;
    World world;
    UISystem& ui;
    Input& input;
    CanvasGroup* loginGroup;
    CanvasGroup* overlayGroup;
    UIInputField* user;
    UIInputField* password;
    UIButton* button;
    int clicks = 0;
};

// The cases run in sequence on one fixture, so each row sets all three group values and resets the
// click count. The returned result and the listener count are checked separately, since a press
// could be reported without the button firing.
TEST_F(UIFixture, GroupsDecideWhatThePointerReaches) {
    struct Case {
        const char* name;
        float overlayAlpha;
        bool overlayBlocks;
        bool loginInteractable;
        bool clicked;
    };
    const Case cases[] = {
        {"covered by the overlay", 1, true, true, false},
        {"a transparent overlay still blocks", 0, true, true, false},
        {"overlay out of the way", 0, false, true, true},
        {"screen locked", 0, false, false, false},
    };
    for (const Case& c : cases) {
        clicks = 0;
        overlayGroup->alpha = c.overlayAlpha;
        overlayGroup->blocksRaycasts = c.overlayBlocks;
        loginGroup->interactable = c.loginInteractable;
        EXPECT_EQ(ui.Click("Login/LoginButton"), c.clicked) << c.name;
        EXPECT_EQ(clicks, c.clicked ? 1 : 0) << c.name;
    }
    // An inactive entity is left out of the hit test altogether, so the overlay no longer matters
    // even if its group were to block.
    world.Find("Connection")->SetActive(false);
    loginGroup->interactable = true;
    EXPECT_TRUE(ui.Click("Login/LoginButton"));
    EXPECT_FALSE(ui.Click("Login/NoSuchButton"));
}

TEST_F(UIFixture, TypingThroughTheKeyboardEditsTheFocusedField) {
    overlayGroup->Show(false);
    std::vector<std::string> ended;
    password->onEndEdit.AddListener([&](const std::string& text) { ended.push_back(text); });

    // A real click focuses the field; typed text and Backspace go to it.
    Vec2 at = password->ScreenRect().center();
    input.MovePointer(at);
    input.PressKey(Key::Mouse0);
    Frame();
    input.ReleaseKey(Key::Mouse0);
    // The button release and the text arrive in the same frame; the release must leave the field
    // focused for the text to land.
    input.TypeText("şifre\xff!");
    Frame();
    EXPECT_EQ(ui.focused(), password);
    EXPECT_EQ(password->text(), "şifre!") << "malformed bytes are dropped";
    // One star for each character, not each byte: the six characters take seven bytes in UTF-8.
    EXPECT_EQ(password->displayText(), "******");
    input.PressKey(Key::Backspace);
    Frame();
    // Backspace acts on the key going down, so it must be released before a second press counts.
    // The two presses remove "!" and "e".
    input.ReleaseKey(Key::Backspace);
    input.PressKey(Key::Backspace);
    Frame();
    EXPECT_EQ(password->text(), "şifr");
    input.PressKey(Key::Return);
    Frame();
    EXPECT_EQ(ui.focused(), nullptr);
    // Exactly one entry: the edit is reported when Return ends it, not at each keystroke.
    EXPECT_EQ(ended, std::vector<std::string>{"şifr"});

    user->characterLimit = 4;
    EXPECT_TRUE(ui.Type("Login/UserName", "ağaçlar"));
    // The limit counts characters: these four take six bytes.
    EXPECT_EQ(user->text(), "ağaç");
    user->contentType = UIInputField::ContentType::IntegerNumber;
    user->SetText("-12a3-");
    // A minus sign is kept only at the front and the letter is dropped. The result also just fits
    // the limit of 4 set above.
    EXPECT_EQ(user->text(), "-123");
}

TEST_F(UIFixture, ControlsChangeTheirValuesAndTellListeners) {
    overlayGroup->Show(false);
    Entity& login = *world.Find("Login");

    auto& group = login.AddComponent<UIToggleGroup>();
    auto& low = Add<UIToggle>("Low", login, {500, 500, 40, 40});
    auto& high = Add<UIToggle>("High", login, {560, 500, 40, 40});
    low.SetGroup(&group);
    high.SetGroup(&group);
    // Set before the listener is added, and on the other toggle, so highChanges records only what
    // the clicks do.
    low.SetIsOn(true);
    std::vector<bool> highChanges;
    high.onValueChanged.AddListener([&](bool on) { highChanges.push_back(on); });
    EXPECT_TRUE(ui.Click("Login/High"));
    EXPECT_TRUE(high.isOn());
    EXPECT_FALSE(low.isOn());
    EXPECT_TRUE(ui.Click("Login/High"));
    EXPECT_TRUE(high.isOn()) << "a group keeps one on";
    EXPECT_EQ(highChanges, std::vector<bool>{true});

    auto& volume = Add<UISlider>("Volume", login, {500, 300, 200, 20});
    std::vector<float> volumes;
    volume.onValueChanged.AddListener([&](float v) { volumes.push_back(v); });
    // The slider starts at x = 500 and is 200 wide: 550 gives 50 / 200 = 0.25, 650 gives 0.75, and
    // 900 would give 2 but is clamped to 1.
    input.MovePointer({550, 310});
    input.PressKey(Key::Mouse0);
    Frame();
    input.MovePointer({650, 310});
    Frame();
    input.MovePointer({900, 310});
    // The move and the release share a frame; the value 1 arrives only because the move is routed
    // first.
    input.ReleaseKey(Key::Mouse0);
    Frame();
    EXPECT_EQ(volumes, (std::vector<float>{0.25f, 0.75f, 1.0f})) << "dragging past the end clamps";
    volume.SetValue(1);
    EXPECT_EQ(volumes.size(), 3u) << "no change, no call";

    auto& language = Add<UIDropdown>("Language", login, {800, 600, 200, 30});
    language.options = {"English", "Türkçe"};
    EXPECT_TRUE(ui.Click("Login/Language"));
    EXPECT_TRUE(language.isExpanded());
    // The item is hit through the open list, which is searched before the ordinary elements, and
    // the press does not close its own drop-down.
    EXPECT_EQ(ui.ClickAt(language.ItemRect(1).center()), &language)
        << "the list lies over the rest";
    EXPECT_EQ(language.value(), 1);
    EXPECT_FALSE(language.isExpanded());
    ui.Click("Login/Language");
    ui.ClickAt({10, 10});
    EXPECT_FALSE(language.isExpanded()) << "a click elsewhere closes it";
    language.SetValue(5);
    // Index 5 is past the two options, and the choice is still the last one.
    EXPECT_EQ(*language.selectedText(), "Türkçe");
}

TEST_F(UIFixture, MessageBoxIsModalAndAnswersByButton) {
    overlayGroup->Show(false);
    Entity& boxEntity = world.CreateEntity("Box");
    auto& box = boxEntity.AddComponent<UIMessageBox>();
    box.rect = {340, 160, 600, 400};
    int answer = -1;
    box.Show("Çıkış", "Emin misiniz?", {"Yes", "No"}, [&](int i) { answer = i; });
    EXPECT_TRUE(box.isShown());
    EXPECT_EQ(ui.Find<UIText>("Box/Message")->text, "Emin misiniz?");
    // The login button spans x 100 to 220 and the box starts at 340, so the box does not cover it.
    // The click fails because the box is modal.
    EXPECT_FALSE(ui.Click("Login/LoginButton")) << "the box blocks the screen below";
    EXPECT_TRUE(ui.Click("Box/No"));
    // Buttons are numbered from 0 in the order given, so "No" is 1. The initial -1 would show that
    // no answer came.
    EXPECT_EQ(answer, 1);
    EXPECT_FALSE(box.isShown());
    Frame();
    EXPECT_TRUE(ui.Click("Login/LoginButton"));
}

TEST_F(UIFixture, TouchDragsReachTheElementPressedWithLocalPositions) {
    overlayGroup->Show(false);
    auto& stick = Add<Stick>("Stick", *world.Find("Login"), {800, 100, 200, 200});
    input.BeginTouch(3, {850, 120});
    Frame();
    input.MoveTouch(3, {1100, 130});  // outside the stick: still its drag
    Frame();
    input.EndTouch(3);
    Frame();
    // The press at (850, 120) is (50, 20) from the stick's corner. The drag is (1100 - 850, 130 -
    // 120) = (250, 10), delivered although the finger has left the rectangle.
    EXPECT_EQ(stick.seen, (std::vector<std::string>{"down 50 20", "drag 250 10", "up"}));
}

TEST_F(UIFixture, JoystickFollowsTheFingerWithinItsRadius) {
    overlayGroup->Show(false);
    auto& stick = Add<UIJoystick>("MoveStick", *world.Find("Login"), {0, 0, 200, 200});
    stick.radius = 50;
    input.BeginTouch(1, {130, 100});  // 30 right of the centre
    Frame();
    EXPECT_TRUE(stick.pressed());
    // The offset of 30 over the radius of 50 gives 0.6.
    EXPECT_FLOAT_EQ(stick.x(), 0.6f);
    EXPECT_FLOAT_EQ(stick.y(), 0);
    input.MoveTouch(1, {100, 300});  // far above: clamped to the radius
    Frame();
    EXPECT_FLOAT_EQ(stick.y(), 1);
    EXPECT_FLOAT_EQ(stick.magnitude(), 1);
    input.EndTouch(1);
    Frame();
    EXPECT_FALSE(stick.pressed());
    EXPECT_EQ(stick.magnitude(), 0) << "recentred";

    stick.recenter = false;
    input.BeginTouch(2, {100, 80});
    Frame();
    input.EndTouch(2);
    Frame();
    // The finger went down 20 below the centre, and -20 / 50 = -0.4.
    EXPECT_FLOAT_EQ(stick.y(), -0.4f) << "stays where it was let go";
}

TEST_F(UIFixture, TabsTooltipsSpinnersAndProgress) {
    overlayGroup->Show(false);
    Entity& login = *world.Find("Login");
    Entity& pageA = world.CreateEntity("PageA", &login);
    Entity& pageB = world.CreateEntity("PageB", &login);
    auto& tabs = Add<UITabs>("Tabs", login, {0, 680, 400, 40});
    tabs.tabs = {{"Profile", &pageA}, {"Shop", &pageB}};
    // Both pages start active, so the first selection must switch the second one off.
    tabs.Select(0);
    EXPECT_FALSE(pageB.activeSelf());
    // Two tabs share 400 pixels, so the second header spans x 200 to 400 and contains 300.
    EXPECT_EQ(ui.ClickAt({300, 700}), &tabs);
    EXPECT_EQ(tabs.selected(), 1);
    EXPECT_TRUE(pageB.activeSelf());
    EXPECT_FALSE(pageA.activeSelf());

    auto& tip = button->entity().AddComponent<UITooltip>();
    tip.text = "Giriş";
    input.MovePointer(button->ScreenRect().center());
    Frame();
    // Hovering begins in this frame, so no time has passed yet. The 30 frames that follow add 0.6
    // seconds, past the default delay of 0.5.
    EXPECT_FALSE(tip.isShown());
    Frame(30);
    EXPECT_TRUE(tip.isShown());
    input.MovePointer({5, 5});
    Frame();
    EXPECT_FALSE(tip.isShown());

    auto& spinner = Add<UISpinner>("Busy", login, {0, 0, 32, 32});
    Frame(5);
    // 360 degrees per second for 5 frames of 0.02 seconds is 36; the tolerance allows for rounding
    // in the repeated float sums.
    EXPECT_NEAR(spinner.angle(), 36, 1e-3);
    UIProgressBar bar;
    bar.SetValue(1.5f);
    EXPECT_EQ(bar.value(), 1);
}

// A malformed sequence vanishes without a replacement character, while the text around it stays.
// DropLast must remove a whole character, here one of two bytes.
TEST(Utf8, MalformedInputIsDropped) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"abc", "abc"},
        {"ğüşiöç", "ğüşiöç"},
        {"\xc0\xaf", ""},          // overlong
        {"\xed\xa0\x80", ""},      // surrogate
        {"a\xe2\x82", "a"},        // cut short
        {"\xf4\x90\x80\x80", ""},  // past U+10FFFF
        {"😀", "😀"},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8::Sanitize(c.in), c.out) << c.in;
    EXPECT_EQ(utf8::DropLast("ağ"), "a");
    EXPECT_EQ(utf8::DropLast(""), "");
}

}  // namespace
}  // namespace engine
