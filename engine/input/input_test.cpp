/*
 * Drives an Input through a World on a manual clock and checks what game code reads in each frame
 * and fixed step. The fixture advances the clock and ticks the World, ScriptedInput feeds key
 * events at chosen frames, and a component records the frame numbers in which it saw them. Those
 * lists are compared whole, so an extra sighting fails a test just as a missing one does. Other
 * tests read the Input directly between frames or check key names without a World.
 */
#include "engine/input/input.h"

#include <gtest/gtest.h>

#include "engine/input/scripted_input.h"
#include "engine/world.h"

namespace engine {
namespace {

// Records what the fixed step and the frame see of the "Jump" button.
struct JumpReader : Component {
    // Set by the fixture right after the component is added, before the first tick can call the
    // methods below.
    Input* input = nullptr;
    // One entry for each call that read true, so a frame with several fixed steps can list its
    // number more than once.
    std::vector<int64_t> fixedDowns, fixedHelds, frameDowns, frameUps;
    void FixedUpdate() override {
        if (input->GetButtonDown("Jump")) fixedDowns.push_back(world().time().frameCount());
        if (input->GetButton("Jump")) fixedHelds.push_back(world().time().frameCount());
    }
    void Update() override {
        if (input->GetKeyDown(Key::Space)) frameDowns.push_back(world().time().frameCount());
        if (input->GetKeyUp(Key::Space)) frameUps.push_back(world().time().frameCount());
    }
};

class InputFixture : public ::testing::Test {
  protected:
    InputFixture()
        : world(WorldOptions{&clock, {}, "settings.txt"}),
          input(world.Service<Input>()),
          script(input) {
        reader = &world.CreateEntity("Reader").AddComponent<JumpReader>();
        reader->input = &input;
    }
    // Frames of `seconds` each.
    void Frames(int n, double seconds) {
        for (int i = 0; i < n; ++i) {
            // The clock moves first, so the tick that follows has new time to cover.
            clock.Advance(seconds);
            world.Tick();
        }
    }

    // Declaration order is construction order: world takes the address of clock, input refers to a
    // service of world, and script is built on input. Moving one above what it depends on would
    // use an object that does not exist yet.
    ManualClock clock;
    World world;
    Input& input;
    ScriptedInput script;
    JumpReader* reader;
};

TEST_F(InputFixture, PressWaitsForTheNextFixedStepAcrossFastFrames) {
    // Frames of 5 ms: a fixed step (20 ms) falls on every fourth frame only (4, 8, ...).
    script.HoldAt(5, Key::Space, 1);  // pressed in frame 5, released in frame 6
    // Running on to frame 12 takes in one more fixed step after the one in frame 8, which shows
    // that the latch was cleared.
    Frames(12, 0.005);
    EXPECT_EQ(reader->frameDowns, std::vector<int64_t>{5});
    EXPECT_EQ(reader->frameUps, std::vector<int64_t>{6});
    EXPECT_EQ(reader->fixedDowns, std::vector<int64_t>{8}) << "seen once, by the next fixed step";
    EXPECT_EQ(reader->fixedHelds, std::vector<int64_t>{8}) << "a tap counts as held once";
}

TEST_F(InputFixture, SlowFramesSeeAPressInTheFirstFixedStepOnly) {
    // Frames of 60 ms run three fixed steps each.
    script.PressAt(2, Key::Space);
    script.ReleaseAt(4, Key::Space);
    // The release applies at the start of frame 4, ahead of that frame's fixed steps, so frame 4
    // adds no held entry.
    Frames(5, 0.06);
    EXPECT_EQ(reader->fixedDowns, std::vector<int64_t>{2});
    EXPECT_EQ(reader->fixedHelds, (std::vector<int64_t>{2, 2, 2, 3, 3, 3}));
}

TEST_F(InputFixture, AxesSmoothAndSnapWhileRawAxesJump) {
    script.PressAt(1, Key::D);
    // Both events go into one frame, so the raw axis turns from 1 to -1 with no frame at 0 in
    // which gravity would act.
    script.At(11, [](Input& in) {
        in.ReleaseKey(Key::D);
        in.PressKey(Key::LeftArrow);
    });
    // At sensitivity 3 each frame adds 0.3, so the value climbs through 0.3, 0.6 and 0.9 and is
    // then clamped to 1.
    Frames(5, 0.1);
    EXPECT_FLOAT_EQ(input.GetAxisRaw("Horizontal"), 1);
    EXPECT_NEAR(input.GetAxis("Horizontal"), 1, 1e-5) << "3 per second reaches 1 within 0.4 s";
    Frames(6, 0.1);  // frame 11: the direction reverses
    EXPECT_FLOAT_EQ(input.GetAxisRaw("Horizontal"), -1);
    EXPECT_NEAR(input.GetAxis("Horizontal"), -0.3f, 1e-5) << "snapped to 0, then one step";
    // One frame of gravity is 3 * 0.1 = 0.3, just enough to bring -0.3 back to 0.
    script.ReleaseAt(12, Key::LeftArrow);
    Frames(1, 0.1);
    EXPECT_NEAR(input.GetAxis("Horizontal"), 0, 1e-5) << "gravity pulls it back";
    EXPECT_EQ(input.GetAxisRaw("Vertical"), 0);
}

TEST_F(InputFixture, ButtonsKeysPointerTouchAndText) {
    input.PressKey(Key::Mouse0);
    input.MovePointer({12, 34});
    input.TypeText("ğü");
    input.ScrollWheel({0, 1});
    input.ScrollWheel({0.5f, 2});
    EXPECT_FALSE(input.GetButton("Fire1")) << "events wait for the next frame";
    Frames(1, 0.01);
    EXPECT_EQ(input.mouseScrollDelta(), (Vec2{0.5f, 3})) << "a frame's notches add up";
    EXPECT_TRUE(input.GetButton("Fire1"));
    EXPECT_TRUE(input.GetMouseButtonDown(0));
    EXPECT_FALSE(input.GetButton("Fire2"));
    EXPECT_EQ(input.mousePosition(), (Vec2{12, 34}));
    EXPECT_EQ(input.inputString(), "ğü");
    EXPECT_FALSE(input.GetButton("NoSuchButton"));
    EXPECT_EQ(input.GetAxis("NoSuchAxis"), 0);

    input.BeginTouch(7, {100, 100});
    Frames(1, 0.01);
    // Nothing was typed or scrolled since the last frame, and BeginFrame drops the old text and
    // notches.
    EXPECT_EQ(input.inputString(), "");
    EXPECT_EQ(input.mouseScrollDelta(), (Vec2{}));
    ASSERT_EQ(input.touchCount(), 1);
    EXPECT_EQ(input.touches()[0].phase, TouchPhase::Began);
    input.MoveTouch(7, {110, 90});
    Frames(1, 0.01);
    EXPECT_EQ(input.touches()[0].phase, TouchPhase::Moved);
    EXPECT_EQ(input.touches()[0].deltaPosition, (Vec2{10, -10}));
    EXPECT_EQ(input.mousePosition(), (Vec2{110, 90}));
    // A frame without a move event turns Moved into Stationary.
    Frames(1, 0.01);
    EXPECT_EQ(input.touches()[0].phase, TouchPhase::Stationary);
    input.EndTouch(7);
    Frames(1, 0.01);
    EXPECT_EQ(input.touches()[0].phase, TouchPhase::Ended);
    Frames(1, 0.01);
    EXPECT_EQ(input.touchCount(), 0);

    // Mouse0 has been held since the start of the test, so this queues its release, and the next
    // frame reads it as up.
    input.ReleaseAll();
    Frames(1, 0.01);
    EXPECT_FALSE(input.anyKey());
    EXPECT_TRUE(input.GetMouseButtonUp(0));
}

TEST(KeyNames, RoundTrip) {
    // Starts at 1 to leave out Key::None, which stands for no key.
    for (int k = 1; k < kKeyCount; ++k) {
        auto key = static_cast<Key>(k);
        EXPECT_EQ(KeyFromName(KeyName(key)), key) << KeyName(key);
    }
    EXPECT_FALSE(KeyFromName("Hyper"));
    EXPECT_FALSE(KeyFromName(""));
}

}  // namespace
}  // namespace engine
