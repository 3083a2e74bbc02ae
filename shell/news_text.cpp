/*
 * Joins the posts into one string in the order given, turning each date from ticks into the
 * milliseconds that FormatDate takes.
 */
#include "shell/news_text.h"

#include <fmt/format.h>

#include "engine/date_format.h"
#include "platform/protocol/velmora_time.h"

namespace VlmTorvan {

std::string NewsText(const engine::Localization& texts, const std::vector<std::shared_ptr<Velmora::News>>& posts) {
    // Ticks are 100 ns; the date format counts milliseconds, both from 0001-01-01.
    constexpr Velmora::Ticks kTicksPerMillisecond = Velmora::kTicksPerSecond / 1000;
    std::string shown;
    for (const auto& post : posts) {
        // Added before every post but the first, so the text neither starts nor ends with a gap.
        if (!shown.empty()) shown += "\n\n";
        shown += fmt::format("{} - {}\n{}", post->subject,
                             engine::FormatDate(texts, post->date / kTicksPerMillisecond, "d MMMM yyyy"), post->message);
    }
    return shown;
}

}  // namespace VlmTorvan
