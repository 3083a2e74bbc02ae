/*
 * Shifts the clock's UTC ticks by the machine's zone offset at that moment, keeping the part below
 * a second.
 */
#include "platform/velmora_clock.h"

#include <ctime>

namespace Velmora {

Ticks LocalTicks(const vlm::Clock& clock) {
    const Ticks utc = clock.UtcTicks();
    const std::time_t seconds = static_cast<std::time_t>((utc - kUnixEpochTicks) / kTicksPerSecond);
    std::tm local{};
    localtime_r(&seconds, &local);
    return utc + static_cast<Ticks>(local.tm_gmtoff) * kTicksPerSecond;
}

}  // namespace Velmora
