#include "engine/ui/ui_scroll_list.h"

#include <gtest/gtest.h>

#include "engine/input/input.h"
#include "engine/ui/ui_controls.h"
#include "engine/ui/ui_system.h"
#include "engine/world.h"

namespace engine {
namespace {

// A list 300 x 200 at (100, 100) with ten 50-pixel button rows (500 pixels of rows, so it
// scrolls by up to 300), over a "Below" button that lies under the list's bottom edge, where
// the fifth row hangs out of view.
class ScrollListFixture : public ::testing::Test {
  protected:
    ScrollListFixture()
        : world(WorldOptions{&clock, {}, "settings.txt"}),
          ui(world.Service<UISystem>()),
          input(world.Service<Input>()) {
        Entity& below = world.CreateEntity("Below");
        auto& belowButton = below.AddComponent<UIButton>();
        belowButton.rect = {100, 0, 300, 100};
        belowButton.onClick.AddListener([this] { ++belowClicks; });

        Entity& entity = world.CreateEntity("List");
        list = &entity.AddComponent<UIScrollList>();
        list->rect = {100, 100, 300, 200};
        list->spacing = 0;
        for (int i = 0; i < 10; ++i) {
            auto& row = world.CreateEntity(fmt::format("Row{}", i), &entity).AddComponent<UIButton>();
            row.rect.height = 50;
            row.onClick.AddListener([this, i] { ++rowClicks[i]; });
        }
        Frame();
    }

    void Frame(int n = 1) {
        for (int i = 0; i < n; ++i) {
            clock.Advance(0.02);
            world.Tick();
        }
    }
    void Wheel(Vec2 at, float notches) {
        input.MovePointer(at);
        input.ScrollWheel({0, notches});
        Frame();
    }
    // Presses the mouse at `from`, moves it in steps to `to`, and releases it there.
    void Drag(Vec2 from, Vec2 to, int steps = 4) {
        input.MovePointer(from);
        input.PressKey(Key::Mouse0);
        Frame();
        for (int i = 1; i <= steps; ++i) {
            float t = static_cast<float>(i) / static_cast<float>(steps);
            input.MovePointer(from + (to - from) * t);
            Frame();
        }
        input.ReleaseKey(Key::Mouse0);
        Frame();
    }
    UIButton& Row(int i) { return *ui.Find<UIButton>(fmt::format("List/Row{}", i)); }

    ManualClock clock;
    World world;
    UISystem& ui;
    Input& input;
    UIScrollList* list;
    int rowClicks[10] = {};
    int belowClicks = 0;
};

TEST_F(ScrollListFixture, RowsOutsideTheViewAreNotClickable) {
    EXPECT_EQ(Row(0).ScreenRect(), (Rect{100, 250, 300, 50}));
    EXPECT_EQ(Row(4).ScreenRect(), (Rect{100, 50, 300, 50}));
    EXPECT_TRUE(ui.Click("List/Row0"));
    EXPECT_TRUE(ui.Click("List/Row3"));
    EXPECT_FALSE(ui.Click("List/Row4"));
    EXPECT_FALSE(ui.Click("List/Row9"));
    // Where the hidden row lies, the pointer reaches what is below it.
    EXPECT_EQ(ui.ClickAt({250, 75}), ui.Find("Below"));
    EXPECT_EQ(belowClicks, 1);
    EXPECT_EQ(rowClicks[0] + rowClicks[3], 2);
    EXPECT_EQ(rowClicks[4] + rowClicks[9], 0);

    // Half in view: the visible half takes the click, the hidden half does not.
    list->SetScrollOffset(25);
    EXPECT_EQ(Row(4).VisibleRect(), (Rect{100, 100, 300, 25}));
    EXPECT_TRUE(ui.Click("List/Row4"));
    EXPECT_EQ(rowClicks[4], 1);
    EXPECT_EQ(ui.ClickAt({250, 90}), ui.Find("Below"));
    EXPECT_EQ(ui.ClickAt({250, 290}), &Row(0));

    list->SetScrollOffset(300);
    EXPECT_FALSE(ui.Click("List/Row0"));
    EXPECT_TRUE(ui.Click("List/Row9"));
}

TEST_F(ScrollListFixture, WheelScrollsTheListUnderThePointerWithinItsEnds) {
    list->wheelStep = 40;
    std::vector<float> seen;
    list->onValueChanged.AddListener([&](float offset) { seen.push_back(offset); });
    Wheel({250, 200}, -1);  // towards the user: on down the list
    EXPECT_EQ(list->scrollOffset(), 40);
    Wheel({250, 200}, -20);
    EXPECT_EQ(list->scrollOffset(), 300) << "clamped at the last row";
    Wheel({250, 200}, -1);
    Wheel({250, 200}, 2);
    EXPECT_EQ(list->scrollOffset(), 220);
    Wheel({600, 200}, 5);  // not over the list
    EXPECT_EQ(list->scrollOffset(), 220);
    Wheel({250, 200}, 100);
    EXPECT_EQ(list->scrollOffset(), 0) << "clamped at the first row";
    EXPECT_EQ(seen, (std::vector<float>{40, 300, 220, 0}));
    EXPECT_EQ(Row(0).ScreenRect().y, 250);
}

TEST_F(ScrollListFixture, DragOnARowScrollsInsteadOfClicking) {
    Drag({250, 260}, {250, 320});  // on row 0, upwards, ending outside the list
    EXPECT_EQ(list->scrollOffset(), 60);
    EXPECT_EQ(rowClicks[0] + rowClicks[1], 0) << "a drag is not a click";

    Drag({250, 260}, {250, 263}, 1);  // a shaky click stays a click
    EXPECT_EQ(list->scrollOffset(), 60);
    EXPECT_EQ(rowClicks[1], 1);

    Drag({250, 120}, {250, -500});  // far down: clamped at the top
    EXPECT_EQ(list->scrollOffset(), 0);
}

TEST_F(ScrollListFixture, ControlsThatDragKeepTheirDrags) {
    auto& slider = world.CreateEntity("Volume", &list->entity()).AddComponent<UISlider>();
    slider.rect.height = 50;
    list->SetScrollOffset(1000);
    ASSERT_EQ(list->scrollOffset(), 350);
    ASSERT_EQ(slider.ScreenRect(), (Rect{100, 100, 300, 50}));
    Drag({100, 125}, {400, 140});
    EXPECT_EQ(list->scrollOffset(), 350);
    EXPECT_EQ(slider.normalizedValue(), 1);
}

TEST_F(ScrollListFixture, LayoutFollowsTheRows) {
    list->padding = 10;
    list->spacing = 5;
    list->SetScrollOffset(1000);
    // 10 x 50 + 9 x 5 + 2 x 10 = 565 of rows in 200.
    EXPECT_EQ(list->contentHeight(), 565);
    EXPECT_EQ(list->scrollOffset(), 365);
    EXPECT_EQ(Row(9).ScreenRect(), (Rect{110, 110, 280, 50}));

    // Rows that go away shrink the content, and the offset follows at the next layout.
    for (int i = 2; i < 10; ++i) Row(i).entity().SetActive(false);
    Frame();
    EXPECT_EQ(list->contentHeight(), 125);
    EXPECT_EQ(list->maxScrollOffset(), 0);
    EXPECT_EQ(list->scrollOffset(), 0);
    EXPECT_EQ(Row(0).ScreenRect(), (Rect{110, 240, 280, 50}));
    EXPECT_EQ(Row(1).ScreenRect(), (Rect{110, 185, 280, 50}));
    list->SetScrollOffset(std::nanf(""));
    EXPECT_EQ(list->scrollOffset(), 0);
}

}  // namespace
}  // namespace engine
