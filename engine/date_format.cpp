/*
 * Turns a millisecond count or a calendar date into text by walking a pattern. A time is first
 * reduced to a whole day and converted by std::chrono; a date given directly is clamped instead,
 * so both routes reach the pattern loop with a real day. Month names are looked up in the caller's
 * Localization, with the English names built in here as the last resort.
 */
#include "engine/date_format.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>

#include "engine/localization.h"

namespace engine {

namespace {

constexpr int64_t kMillisecondsPerDay = 86'400'000;
// Days from 0001-01-01 to 1970-01-01, the epoch of std::chrono's system days.
constexpr int64_t kDaysTo1970 = 719'162;
// Days from 0001-01-01 to 9999-12-31.
constexpr int64_t kLastDay = 3'652'058;

struct MonthNames {
    std::string_view key;
    std::string_view english;
};

// Indexed by month - 1, here and in kShortNames, so both must stay in calendar order.
constexpr std::array<MonthNames, 12> kFullNames{{
    {"MonthJanuary", "January"},   {"MonthFebruary", "February"}, {"MonthMarch", "March"},
    {"MonthApril", "April"},       {"MonthMay", "May"},           {"MonthJune", "June"},
    {"MonthJuly", "July"},         {"MonthAugust", "August"},     {"MonthSeptember", "September"},
    {"MonthOctober", "October"},   {"MonthNovember", "November"}, {"MonthDecember", "December"},
}};

constexpr std::array<MonthNames, 12> kShortNames{{
    {"MonthShortJan", "Jan"}, {"MonthShortFeb", "Feb"}, {"MonthShortMar", "Mar"},
    {"MonthShortApr", "Apr"}, {"MonthShortMay", "May"}, {"MonthShortJun", "Jun"},
    {"MonthShortJul", "Jul"}, {"MonthShortAug", "Aug"}, {"MonthShortSep", "Sep"},
    {"MonthShortOct", "Oct"}, {"MonthShortNov", "Nov"}, {"MonthShortDec", "Dec"},
}};

// Text equal to the key counts as missing, so a table that maps a key to itself also gets the
// English name.
std::string MonthName(const Localization& texts, const MonthNames& names) {
    // Get answers the key itself when no table has it.
    std::string text = texts.Get(names.key);
    return text == names.key ? std::string(names.english) : text;
}

// The order matters: the month must be in range before it indexes kDays, and the last day depends
// on the clamped year and month. For example, 2023-02-29 becomes 2023-02-28, and 2024-13-32
// becomes 2024-12-31.
CalendarDate Clamped(CalendarDate date) {
    date.year = std::clamp(date.year, 1, 9999);
    date.month = std::clamp(date.month, 1, 12);
    const bool leap = (date.year % 4 == 0 && date.year % 100 != 0) || date.year % 400 == 0;
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int last = kDays[date.month - 1] + (date.month == 2 && leap ? 1 : 0);
    date.day = std::clamp(date.day, 1, last);
    return date;
}

}  // namespace

CalendarDate DateFromMilliseconds(int64_t millisecondsSince0001) {
    // Floor division, so that a negative time is a day before the first and clamps to it.
    int64_t days = millisecondsSince0001 / kMillisecondsPerDay;
    // Division truncates toward zero: -1 ms gives day 0 with remainder -1, and this step makes it
    // day -1.
    if (millisecondsSince0001 % kMillisecondsPerDay < 0) --days;
    days = std::clamp<int64_t>(days, 0, kLastDay);
    using namespace std::chrono;
    // Day 0 becomes -719162, which chrono reads as 0001-01-01. Clamping first keeps extreme inputs
    // within the range of its day and year types.
    const year_month_day ymd{sys_days{std::chrono::days{days - kDaysTo1970}}};
    return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
            static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

std::string FormatDate(const Localization& texts, CalendarDate date, std::string_view pattern) {
    date = Clamped(date);
    std::string out;
    size_t i = 0;
    while (i < pattern.size()) {
        const char c = pattern[i];
        if (c == '\'') {
            // Quoted text, where '' is a quote; an unclosed quote runs to the end.
            if (i + 1 < pattern.size() && pattern[i + 1] == '\'') {
                out += '\'';
                i += 2;
                continue;
            }
            // Starts past the opening quote. For `'o''clock'` the doubled quote adds one quote and
            // the scan goes on; the single one ends it.
            for (++i; i < pattern.size(); ++i) {
                if (pattern[i] != '\'') {
                    out += pattern[i];
                } else if (i + 1 < pattern.size() && pattern[i + 1] == '\'') {
                    out += '\'';
                    ++i;
                } else {
                    // `break` skips the loop's own increment, so the closing quote is stepped over
                    // here.
                    ++i;
                    break;
                }
            }
            continue;
        }
        size_t run = 1;
        while (i + run < pattern.size() && pattern[i + run] == c) ++run;
        const std::string_view letters = pattern.substr(i, run);
        i += run;
        if (c == 'd' && run <= 2) {
            // The run length is the minimum width: day 2 gives "2" for `d` and "02" for `dd`,
            // while day 15 gives "15" for both.
            out += fmt::format("{:0{}}", date.day, run);
        } else if (c == 'M' && run <= 2) {
            out += fmt::format("{:0{}}", date.month, run);
        } else if (c == 'M' && run == 3) {
            out += MonthName(texts, kShortNames[date.month - 1]);
        } else if (c == 'M' && run == 4) {
            out += MonthName(texts, kFullNames[date.month - 1]);
        } else if (c == 'y' && run == 2) {
            out += fmt::format("{:02}", date.year % 100);
        } else if (c == 'y' && run == 4) {
            out += fmt::format("{:04}", date.year);
        } else {
            // Takes punctuation, spaces and unlisted runs such as `ddd` or `yyy`. Bytes are copied
            // in order, so multi-byte characters come through whole.
            out += letters;
        }
    }
    return out;
}

std::string FormatDate(const Localization& texts, int64_t millisecondsSince0001,
                       std::string_view pattern) {
    return FormatDate(texts, DateFromMilliseconds(millisecondsSince0001), pattern);
}

}  // namespace engine
