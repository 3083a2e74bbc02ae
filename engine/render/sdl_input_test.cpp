/*
 * Feeds hand-made SDL events to a World's Input, advances the clock by one tick and checks the
 * resulting state. The key lookup is then checked directly at its range edges and for an unknown
 * key.
 */
#include "engine/render/sdl_input.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include "engine/input/input.h"
#include "engine/world.h"

namespace engine {
namespace {

TEST(SdlInput, EventsBecomeInputWithYUp) {
    ManualClock clock;
    World world(WorldOptions{&clock, {}, "settings.txt"});
    Input& input = world.Service<Input>();
    Vec2 view{800, 600};
    auto feed = [&](SDL_Event e) { return FeedSdlEvent(e, input, view); };

    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.scancode = SDL_SCANCODE_SPACE;
    EXPECT_FALSE(feed(key));
    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = SDL_BUTTON_RIGHT;
    click.button.x = 100;
    click.button.y = 50;
    feed(click);
    // Same click, but marked as coming from touch and using the left button, so button 0 would
    // reveal it if it got through.
    SDL_Event fakeMouse = click;
    fakeMouse.button.which = SDL_TOUCH_MOUSEID;
    fakeMouse.button.button = SDL_BUTTON_LEFT;
    feed(fakeMouse);
    SDL_Event finger{};
    finger.type = SDL_FINGERDOWN;
    finger.tfinger.fingerId = 4;
    finger.tfinger.x = 0.5f;
    finger.tfinger.y = 0.25f;
    feed(finger);
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = 2;
    wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;  // "natural" scrolling turns it around
    feed(wheel);
    clock.Advance(0.02);
    // The events are fed before the tick, and the button, touch and scroll state is read after it.
    world.Tick();

    EXPECT_TRUE(input.GetButtonDown("Jump"));
    EXPECT_TRUE(input.GetButton("Fire2")) << "right button";
    EXPECT_FALSE(input.GetMouseButton(0)) << "touch emulation is not a second press";
    ASSERT_EQ(input.touchCount(), 1);
    // 0.5 * 800 = 400 and (1 - 0.25) * 600 = 450.
    EXPECT_EQ(input.touches()[0].position, (Vec2{400, 450}));
    EXPECT_EQ(input.mouseScrollDelta(), (Vec2{0, -2}));

    SDL_Event quit{};
    quit.type = SDL_QUIT;
    EXPECT_TRUE(feed(quit));
    EXPECT_EQ(KeyFromScancode(SDL_SCANCODE_3), Key::Alpha3);
    EXPECT_EQ(KeyFromScancode(SDL_SCANCODE_0), Key::Alpha0);
    EXPECT_EQ(KeyFromScancode(SDL_SCANCODE_TAB), Key::Tab);
    // F13 lies outside both ranges and has no case, so the optional is empty.
    EXPECT_FALSE(KeyFromScancode(SDL_SCANCODE_F13));
}

}  // namespace
}  // namespace engine
