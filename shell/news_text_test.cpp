// News as the menu shows it.
#include "shell/news_text.h"

#include <gtest/gtest.h>

#include "engine/log.h"

namespace VlmTorvan {
namespace {

// Pins the exact text: the order of the posts is kept, the day has no leading zero, and the blank
// line stands only between posts.
TEST(NewsText, SubjectDateAndMessagePostsApart) {
    engine::Log log;
    engine::Localization texts(nullptr, log);
    // Both posts are dated in March, so this is the one month name the table needs.
    texts.AddTable("English", "MonthMarch\tMarch\n");
    auto post = [](std::string subject, int year, int month, int day, std::string message) {
        auto news = std::make_shared<Velmora::News>();
        news->subject = std::move(subject);
        Velmora::DateTimeParts parts;
        parts.year = year;
        parts.month = month;
        parts.day = day;
        news->date = Velmora::TicksFromParts(parts);
        news->message = std::move(message);
        return news;
    };
    EXPECT_EQ(NewsText(texts, {post("Season two", 2027, 3, 5, "New maps."), post("Patch", 2027, 3, 1, "Fixes.")}),
              "Season two - 5 March 2027\nNew maps.\n\nPatch - 1 March 2027\nFixes.");
    // No posts give an empty string.
    EXPECT_EQ(NewsText(texts, {}), "");
}

}  // namespace
}  // namespace VlmTorvan
