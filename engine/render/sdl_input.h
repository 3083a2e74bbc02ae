// Feeding Input from SDL: keys, mouse, touch fingers, typed text, focus loss and the window's
// close button. Main thread only.
#pragma once

#include <optional>

#include "engine/input/keys.h"
#include "engine/math.h"

union SDL_Event;

namespace engine {

class Input;

// The engine key of an SDL scancode; nothing for keys the engine does not know.
std::optional<Key> KeyFromScancode(int scancode);

// Applies one event to `input`; `view` is the window's size in pixels. Returns true when the
// user asked to close the window.
bool FeedSdlEvent(const SDL_Event& event, Input& input, Vec2 view);

}  // namespace engine
