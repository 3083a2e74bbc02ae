/*
 * Checks date formatting against two small text tables, English and Turkish, each with gaps that
 * force the built-in names to show. One test feeds times in milliseconds through the whole path
 * from day count to text; the other passes calendar dates directly, the only way to reach the
 * clamping of impossible months and days. Expected strings are written out in full, so a slip in
 * day arithmetic, padding or name lookup shows as a different text.
 */
#include "engine/date_format.h"

#include <gtest/gtest.h>

#include <limits>

#include "engine/localization.h"
#include "engine/log.h"

namespace engine {
namespace {

// Month names as an app's tables give them; English lacks "MonthMay" to show the fallback.
constexpr std::string_view kEnglish =
    "MonthJanuary\tJanuary\nMonthFebruary\tFebruary\nMonthMarch\tMarch\nMonthApril\tApril\n"
    "MonthJune\tJune\nMonthJuly\tJuly\nMonthAugust\tAugust\nMonthSeptember\tSeptember\n"
    "MonthOctober\tOctober\nMonthNovember\tNovember\nMonthDecember\tDecember\n"
    "MonthShortJan\tJan\nMonthShortFeb\tFeb\nMonthShortMar\tMar\nMonthShortDec\tDec\n";
// Each line is a key, a tab and the text. The short names for April and September are absent here
// and from the English table, so asking for them in Turkish must end at the built-in English ones.
constexpr std::string_view kTurkish =
    "MonthJanuary\tOcak\nMonthFebruary\tŞubat\nMonthMarch\tMart\nMonthApril\tNisan\n"
    "MonthMay\tMayıs\nMonthJune\tHaziran\nMonthJuly\tTemmuz\nMonthAugust\tAğustos\n"
    "MonthSeptember\tEylül\nMonthOctober\tEkim\nMonthNovember\tKasım\nMonthDecember\tAralık\n"
    "MonthShortJan\tOca\nMonthShortFeb\tŞub\nMonthShortMar\tMar\nMonthShortAug\tAğu\n"
    "MonthShortDec\tAra\n";

// Gives each test its own Localization, so the language chosen in one does not reach another.
class DateFormat : public ::testing::Test {
  protected:
    DateFormat() : texts(nullptr, log) {
        texts.AddTable("English", kEnglish);
        texts.AddTable("Turkish", kTurkish);
    }
    // Sets the language on every call, so a row does not depend on the one before it.
    std::string In(std::string_view language, int64_t ms, std::string_view pattern) {
        texts.SetLanguage(language);
        return FormatDate(texts, ms, pattern);
    }

    // Must stay declared before `texts`: members are built in declaration order, and `texts` is
    // constructed with a reference to this log.
    Log log;
    Localization texts;
};

// Milliseconds since 0001-01-01 00:00 UTC of some days.
constexpr int64_t k2027Jan02 = 63'934'444'800'000;
// Each constant is the first millisecond of its day, so adding kDay - 1 gives the last one;
// k2024Feb29 + kDay equals k2024Mar01.
constexpr int64_t k2024Feb29 = 63'844'761'600'000;
constexpr int64_t k2024Mar01 = 63'844'848'000'000;
constexpr int64_t k2023Dec31 = 63'839'577'600'000;
constexpr int64_t k1970Jan01 = 62'135'596'800'000;
constexpr int64_t k9999Dec31 = 315'537'811'200'000;
constexpr int64_t kDay = 86'400'000;

TEST_F(DateFormat, FormatsInEachLanguage) {
    struct Case {
        const char* language;
        int64_t ms;
        const char* pattern;
        const char* expected;
    };
    // Offsets count days from 1 March 2024: 31 passes March and lands on 1 April, 61 adds the 30
    // days of April for 1 May, and 184 passes March to August (31 + 30 + 31 + 30 + 31 + 31) for 1
    // September.
    const Case cases[] = {
        {"English", k2027Jan02, "d MMMM yyyy", "2 January 2027"},
        {"Turkish", k2027Jan02, "d MMMM yyyy", "2 Ocak 2027"},
        {"English", k2027Jan02, "d MMM yyyy", "2 Jan 2027"},
        {"Turkish", k2027Jan02, "d MMM yyyy", "2 Oca 2027"},
        // The leap day, the last moment before the next month, and the day after.
        {"English", k2024Feb29, "d MMMM yyyy", "29 February 2024"},
        {"Turkish", k2024Feb29, "d MMM yyyy", "29 Şub 2024"},
        {"Turkish", k2024Mar01 - 1, "d MMMM yyyy", "29 Şubat 2024"},
        {"Turkish", k2024Mar01, "d MMMM yyyy", "1 Mart 2024"},
        {"English", k2024Feb29 - kDay, "d MMMM yyyy", "28 February 2024"},
        // The year boundary.
        {"English", k2023Dec31 + kDay - 1, "d MMM yyyy", "31 Dec 2023"},
        {"Turkish", k2023Dec31, "d MMMM yyyy", "31 Aralık 2023"},
        {"Turkish", k2023Dec31 + kDay, "d MMMM yyyy", "1 Ocak 2024"},
        // Numeric forms, two-digit years and quoted text.
        {"English", k2027Jan02, "dd.MM.yyyy", "02.01.2027"},
        {"English", k2024Mar01, "d/M/yy", "1/3/24"},
        {"English", k1970Jan01, "yyyy-MM-dd", "1970-01-01"},
        {"English", k2027Jan02, "'day' d 'of' MMMM", "day 2 of January"},
        {"English", k2027Jan02, "d MMMM 'o''clock' ''", "2 January o'clock '"},
        {"English", k2027Jan02, "ddd yyyyy", "ddd yyyyy"},
        // English lacks May: its built-in name shows; Turkish has one of its own.
        {"English", k2024Mar01 + 61 * kDay, "d MMMM yyyy", "1 May 2024"},
        {"Turkish", k2024Mar01 + 61 * kDay, "d MMMM yyyy", "1 Mayıs 2024"},
        // Short September and April are in neither table: the built-in names.
        {"Turkish", k2024Mar01 + 184 * kDay, "d MMM yyyy", "1 Sep 2024"},
        {"Turkish", k2024Mar01 + 31 * kDay, "d MMM yyyy", "1 Apr 2024"},
        {"English", k2027Jan02, "'unclosed d", "unclosed d"},
        // The ends of the calendar, and times past them.
        {"English", 0, "d MMMM yyyy", "1 January 0001"},
        {"English", -1, "d MMMM yyyy", "1 January 0001"},
        {"English", std::numeric_limits<int64_t>::min(), "d MMM yyyy", "1 Jan 0001"},
        {"English", k9999Dec31 + kDay - 1, "d MMMM yyyy", "31 December 9999"},
        {"English", std::numeric_limits<int64_t>::max(), "d MMMM yyyy", "31 December 9999"},
    };
    for (const Case& c : cases) {
        // Names the failing row, since all rows share one EXPECT_EQ.
        SCOPED_TRACE(::testing::Message() << c.language << " " << c.ms << " " << c.pattern);
        EXPECT_EQ(In(c.language, c.ms, c.pattern), c.expected);
    }
}

TEST_F(DateFormat, CalendarDatesOutOfRangeAreClamped) {
    struct Case {
        CalendarDate date;
        const char* expected;
    };
    // Rows cover each field too low and too high. In the row for year -5, the year rises to 1,
    // April cuts day 31 to 30, and `yyyy` pads the year to "0001".
    const Case cases[] = {
        {{2023, 2, 29}, "28 February 2023"},  // not a leap year
        {{2000, 2, 30}, "29 February 2000"},  // a leap year (divisible by 400)
        {{1900, 2, 29}, "28 February 1900"},  // not one (divisible by 100)
        {{2024, 0, 0}, "1 January 2024"},
        {{2024, 13, 32}, "31 December 2024"},
        {{-5, 4, 31}, "30 April 0001"},
        {{12345, 6, 15}, "15 June 9999"},
    };
    // These calls go straight to FormatDate rather than through In, so the language has to be set
    // here.
    texts.SetLanguage("English");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(FormatDate(texts, c.date, "d MMMM yyyy"), c.expected);
    }
    // The last millisecond of the leap day still belongs to it, because the time within a day is
    // dropped, not rounded.
    EXPECT_EQ(DateFromMilliseconds(k2024Feb29 + kDay - 1), (CalendarDate{2024, 2, 29}));
}

}  // namespace
}  // namespace engine
