// Where the engine's time comes from: the project's one clock (base/clock.h). A World reads its
// Clock once per frame; the run loop also asks it to wait for the next frame. ManualClock is for
// tests (time moves only when told), SteadyClock (the system clock) for programs.
#pragma once

#include "base/clock.h"

namespace engine {

using Clock = vlm::Clock;
using ManualClock = vlm::ManualClock;
using SteadyClock = vlm::SystemClock;

}  // namespace engine
