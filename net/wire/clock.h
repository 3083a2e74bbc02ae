// Time of the networking layer: int64 milliseconds of UTC since 0001-01-01 (100-ns ticks
// divided by 10,000). The source is injectable so tests can drive time by hand; it is shared
// by every thread of the process, so set it before starting clients and servers.
#pragma once

#include <cstdint>
#include <functional>

namespace VlmNET::Clock {

// 100-ns ticks between 0001-01-01 and 1970-01-01.
inline constexpr int64_t kUnixEpochTicks = 621355968000000000LL;

// UTC now in 100-ns ticks since 0001-01-01.
int64_t UtcTicks();
// UTC now in milliseconds since 0001-01-01.
inline int64_t UtcMilliseconds() {
    return UtcTicks() / 10000;
}
// Milliseconds from a steady clock, for measuring intervals.
int64_t SteadyMilliseconds();

// Replaces the UTC source (ticks); an empty function restores the system clock.
void SetSource(std::function<int64_t()> utcTicks);

}  // namespace VlmNET::Clock
