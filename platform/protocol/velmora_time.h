#pragma once
// Date-times as the platform protocol counts them: 100-ns ticks since 0001-01-01 00:00:00,
// proleptic Gregorian, with no time zone attached (the caller knows whether it is UTC or local).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Velmora {

using Ticks = std::int64_t;

inline constexpr Ticks kTicksPerSecond = 10'000'000;
// Ticks of 1970-01-01 00:00:00.
inline constexpr Ticks kUnixEpochTicks = 621'355'968'000'000'000;

struct DateTimeParts {
    int year = 1, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

Ticks TicksFromParts(const DateTimeParts& parts);
DateTimeParts PartsFromTicks(Ticks ticks);

Ticks TicksFromSystemTime(std::chrono::system_clock::time_point time);
// The wall clock as UTC ticks, and as ticks of the machine's local time zone.
Ticks UtcNowTicks();
Ticks LocalNowTicks();

// Exactly "yyyy-MM-dd HH:mm:ss": two-digit fields, a blank between date and time, nothing else.
std::optional<Ticks> ParseDateTime(std::string_view text);
std::string FormatDateTime(Ticks ticks);     // "yyyy-MM-dd HH:mm:ss"
std::string FormatDateMinutes(Ticks ticks);  // "yyyy-MM-dd HH:mm"

}  // namespace Velmora
