/*
 * Converts between tick counts, calendar fields and fixed-format text. Parsing checks the text,
 * fills DateTimeParts and hands them to TicksFromParts; formatting runs the other way through
 * PartsFromTicks. Both directions pivot on the day number relative to 1970-01-01, which
 * DaysFromCivil and CivilFromDays compute with integer arithmetic alone. The clock functions add
 * the system time to the same epoch constant, so their ticks compare directly with parsed ones.
 */
#include "platform/protocol/velmora_time.h"

#include <fmt/format.h>

#include <ctime>

namespace Velmora {
namespace {

constexpr Ticks kTicksPerDay = 86'400 * kTicksPerSecond;

// Days from 1970-01-01 to the civil date (H. Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // January and February count as months of the previous year, which puts the leap day at the
    // end of the shifted year. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe
    // 135080, so 4 * 146097 + 135080 - 719468 gives 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
    z += 719468;
    // Division truncates toward zero, so negative values are shifted first to get the floor;
    // otherwise doe would not stay within 0 to 146096.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // mp counts months from March as 0, so 10 and 11 are January and February; the last line then
    // adds back the year that DaysFromCivil took off.
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2));
}

int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // `month` must be 1 to 12, as it indexes the table unchecked.
    return month == 2 && leap ? 29 : kDays[month - 1];
}

bool ReadDigits(std::string_view text, std::size_t at, std::size_t count, int& value) {
    // The caller must make sure that `at + count` lies within the text. On failure `value` may
    // hold the digits read so far.
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

Ticks TicksFromParts(const DateTimeParts& p) {
    std::int64_t days =
        DaysFromCivil(p.year, static_cast<unsigned>(p.month), static_cast<unsigned>(p.day));
    return kUnixEpochTicks + days * kTicksPerDay +
           (static_cast<Ticks>(p.hour) * 3600 + p.minute * 60 + p.second) * kTicksPerSecond;
}

DateTimeParts PartsFromTicks(Ticks ticks) {
    Ticks sinceEpoch = ticks - kUnixEpochTicks;
    std::int64_t days = sinceEpoch / kTicksPerDay;
    Ticks rest = sinceEpoch % kTicksPerDay;
    // Times before 1970 leave a negative remainder. One second before the epoch gives days 0 and
    // rest -10,000,000, which becomes day -1 and 23:59:59.
    if (rest < 0) {
        rest += kTicksPerDay;
        --days;
    }
    DateTimeParts p;
    CivilFromDays(days, p.year, p.month, p.day);
    // Fractions of a second are dropped here, so converting back with TicksFromParts yields whole
    // seconds.
    std::int64_t seconds = rest / kTicksPerSecond;
    p.hour = static_cast<int>(seconds / 3600);
    p.minute = static_cast<int>(seconds / 60 % 60);
    p.second = static_cast<int>(seconds % 60);
    return p;
}

Ticks TicksFromSystemTime(std::chrono::system_clock::time_point time) {
    auto hundredNs =
        std::chrono::duration_cast<std::chrono::duration<Ticks, std::ratio<1, 10'000'000>>>(
            time.time_since_epoch());
    return kUnixEpochTicks + hundredNs.count();
}

Ticks UtcNowTicks() {
    return TicksFromSystemTime(std::chrono::system_clock::now());
}

Ticks LocalNowTicks() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_gmtoff is the number of seconds east of UTC in force now, daylight saving included.
    return UtcNowTicks() + static_cast<Ticks>(local.tm_gmtoff) * kTicksPerSecond;
}

std::optional<Ticks> ParseDateTime(std::string_view text) {
    // yyyy-MM-dd HH:mm:ss
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' ||
        text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    DateTimeParts p;
    if (!ReadDigits(text, 0, 4, p.year) || !ReadDigits(text, 5, 2, p.month) ||
        !ReadDigits(text, 8, 2, p.day) || !ReadDigits(text, 11, 2, p.hour) ||
        !ReadDigits(text, 14, 2, p.minute) || !ReadDigits(text, 17, 2, p.second)) {
        return std::nullopt;
    }
    // The month test must come before DaysInMonth, which relies on it; short-circuit evaluation
    // keeps that order.
    if (p.year < 1 || p.month < 1 || p.month > 12 || p.day < 1 ||
        p.day > DaysInMonth(p.year, p.month) || p.hour > 23 || p.minute > 59 || p.second > 59) {
        return std::nullopt;
    }
    return TicksFromParts(p);
}

std::string FormatDateTime(Ticks ticks) {
    DateTimeParts p = PartsFromTicks(ticks);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", p.year, p.month, p.day, p.hour,
                       p.minute, p.second);
}

std::string FormatDateMinutes(Ticks ticks) {
    DateTimeParts p = PartsFromTicks(ticks);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", p.year, p.month, p.day, p.hour, p.minute);
}

}  // namespace Velmora
