// Dates shown to players in their language: "5 January 2027", "5 Oca 2027". Month names come
// from the Localization's text tables under the keys "MonthJanuary".."MonthDecember" (full)
// and "MonthShortJan".."MonthShortDec" (short); the engine ships no tables of its own, so the
// app's tables provide them, and a name missing from both the chosen language and English
// shows in English. Any thread, given a Localization nobody changes meanwhile.
//
// Pattern letters (runs of one letter):
//   d     day of the month, 1-31          dd    two digits, 01-31
//   M     month number, 1-12              MM    two digits, 01-12
//   MMM   short month name                MMMM  full month name
//   yy    year in two digits, 00-99       yyyy  year in at least four digits
// Text inside single quotes is copied as it stands ('' is a quote); every other character,
// and a run of a letter longer than listed, is copied too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

class Localization;

struct CalendarDate {
    int year = 1;
    int month = 1;  // 1-12
    int day = 1;    // 1-31
    friend bool operator==(CalendarDate, CalendarDate) = default;
};

// The UTC day of a time in milliseconds since 0001-01-01 00:00 UTC (the networking layer's
// clock; 100-ns ticks divided by 10,000). Times before 0001-01-01 or after 9999-12-31 answer
// those days.
CalendarDate DateFromMilliseconds(int64_t millisecondsSince0001);

// `date` as `pattern` says. A year outside 1-9999, a month outside 1-12 or a day outside its
// month is clamped into range.
std::string FormatDate(const Localization& texts, CalendarDate date, std::string_view pattern);
std::string FormatDate(const Localization& texts, int64_t millisecondsSince0001,
                       std::string_view pattern);

}  // namespace engine
