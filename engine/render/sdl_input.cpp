/*
 * Translates SDL events into calls on Input, one event at a time. Keys go through KeyFromScancode,
 * while pointer and touch positions are converted from SDL's top-left origin to the engine's
 * bottom-left one. SDL also imitates a mouse from touches; those copies are dropped so that a
 * finger is reported once.
 */
#include "engine/render/sdl_input.h"

#include <SDL.h>

#include "engine/input/input.h"

namespace engine {

// Scancodes name physical key positions, not the letters of the user's layout. The two ranges are
// mapped by offset, so Key must list A to Z and Alpha1 to Alpha9 consecutively, as SDL does:
// SDL_SCANCODE_3 is Alpha1 + 2, Alpha3.
std::optional<Key> KeyFromScancode(int scancode) {
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
        return static_cast<Key>(static_cast<int>(Key::A) + scancode - SDL_SCANCODE_A);
    }
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) {
        return static_cast<Key>(static_cast<int>(Key::Alpha1) + scancode - SDL_SCANCODE_1);
    }
    switch (scancode) {
        // SDL places 0 after 9, outside the range above.
        case SDL_SCANCODE_0:
            return Key::Alpha0;
        case SDL_SCANCODE_SPACE:
            return Key::Space;
        case SDL_SCANCODE_TAB:
            return Key::Tab;
        case SDL_SCANCODE_ESCAPE:
            return Key::Escape;
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_KP_ENTER:
            return Key::Return;
        case SDL_SCANCODE_BACKSPACE:
            return Key::Backspace;
        case SDL_SCANCODE_DELETE:
            return Key::Delete;
        case SDL_SCANCODE_HOME:
            return Key::Home;
        case SDL_SCANCODE_END:
            return Key::End;
        case SDL_SCANCODE_LEFT:
            return Key::LeftArrow;
        case SDL_SCANCODE_RIGHT:
            return Key::RightArrow;
        case SDL_SCANCODE_UP:
            return Key::UpArrow;
        case SDL_SCANCODE_DOWN:
            return Key::DownArrow;
        case SDL_SCANCODE_LSHIFT:
            return Key::LeftShift;
        case SDL_SCANCODE_RSHIFT:
            return Key::RightShift;
        case SDL_SCANCODE_LCTRL:
            return Key::LeftControl;
        case SDL_SCANCODE_RCTRL:
            return Key::RightControl;
        case SDL_SCANCODE_LALT:
            return Key::LeftAlt;
        case SDL_SCANCODE_RALT:
            return Key::RightAlt;
        default:
            return std::nullopt;
    }
}

bool FeedSdlEvent(const SDL_Event& event, Input& input, Vec2 view) {
    // In a view 600 pixels high, SDL's y = 50 becomes 550.
    auto screen = [&](float x, float y) { return Vec2{x, view.y - y}; };
    // Finger coordinates are fractions of the window: (0.5, 0.25) in an 800x600 view becomes (400,
    // 450).
    auto finger = [&](const SDL_TouchFingerEvent& f) {
        return Vec2{f.x * view.x, (1 - f.y) * view.y};
    };
    switch (event.type) {
        case SDL_QUIT:
            return true;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            // Keys without an engine counterpart are ignored. SDL's key repeats come as further
            // SDL_KEYDOWN events and are passed on too.
            if (auto key = KeyFromScancode(event.key.keysym.scancode)) {
                event.type == SDL_KEYDOWN ? input.PressKey(*key) : input.ReleaseKey(*key);
            }
            break;
        case SDL_TEXTINPUT:
            input.TypeText(event.text.text);
            break;
        case SDL_MOUSEMOTION:
            if (event.motion.which != SDL_TOUCH_MOUSEID) {
                input.MovePointer(
                    screen(static_cast<float>(event.motion.x), static_cast<float>(event.motion.y)));
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            if (event.button.which == SDL_TOUCH_MOUSEID)
                break;  // the finger events tell it already
            int button = event.button.button == SDL_BUTTON_LEFT     ? 0
                         : event.button.button == SDL_BUTTON_RIGHT  ? 1
                         : event.button.button == SDL_BUTTON_MIDDLE ? 2
                                                                    : -1;
            // Extra buttons, such as the side ones, have no engine key.
            if (button < 0) break;
            // The pointer moves first so that the press or release happens at the event's own
            // position.
            input.MovePointer(
                screen(static_cast<float>(event.button.x), static_cast<float>(event.button.y)));
            Key key = Input::MouseKey(button);
            event.type == SDL_MOUSEBUTTONDOWN ? input.PressKey(key) : input.ReleaseKey(key);
            break;
        }
        case SDL_MOUSEWHEEL: {
            if (event.wheel.which == SDL_TOUCH_MOUSEID) break;
            // SDL reports flipped scrolling with the signs reversed; multiplying by -1 undoes
            // that.
            float flip = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
            input.ScrollWheel({flip * static_cast<float>(event.wheel.x),
                               flip * static_cast<float>(event.wheel.y)});
            break;
        }
        case SDL_FINGERDOWN:
            // Down, motion and up narrow the finger id in the same way, so the three agree on
            // which touch they mean.
            input.BeginTouch(static_cast<int>(event.tfinger.fingerId), finger(event.tfinger));
            break;
        case SDL_FINGERMOTION:
            input.MoveTouch(static_cast<int>(event.tfinger.fingerId), finger(event.tfinger));
            break;
        case SDL_FINGERUP:
            input.EndTouch(static_cast<int>(event.tfinger.fingerId));
            break;
        case SDL_WINDOWEVENT:
            // Keys released while another window has the focus send no event here and would
            // otherwise stay held.
            if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) input.ReleaseAll();
            break;
        default:
            break;
    }
    return false;
}

}  // namespace engine
