#pragma once
// Time as the manager sees it: the project's one clock (base/clock.h), whose Now() runs its
// timers and whose wall clock, as local time, goes into request signatures. Tests drive a
// ManualClock by hand.

#include "base/clock.h"
#include "platform/protocol/velmora_time.h"

namespace Velmora {

using vlm::ManualClock;
using vlm::SystemClock;

// The clock's wall time in this machine's time zone.
Ticks LocalTicks(const vlm::Clock& clock);

}  // namespace Velmora
