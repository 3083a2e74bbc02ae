/*
 * Gives timers fractional seconds from the steady clock, unaffected by wall-clock changes.
 */
#include "platform/velmora_clock.h"

#include <chrono>

namespace Velmora {

double SystemClock::NowSeconds() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace Velmora
