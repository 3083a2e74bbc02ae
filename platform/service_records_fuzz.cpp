// Arbitrary bytes as the data services' answers: user records and lists, score pages and
// rows, news pages and the standard flag answer. Nothing may crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/protocol/json_text.h"
#include "platform/leaderboard.h"
#include "platform/news.h"
#include "platform/platform_request.h"
#include "platform/user.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Velmora;
    std::string text(reinterpret_cast<const char*>(data), size);
    (void)ReadStandardResult(text, "");
    ListAnswer list = ReadListAnswer(text, "");
    for (const nlohmann::json& record : list.records) {
        User user;
        user.FromHashtable(record);
        (void)user.Refresh(record);
        News news;
        news.FromHashtable(record);
        if (auto score = Score::FromRecord(record)) (void)score->formattedValue();
        Leaderboard board;
        board.FromHashtable(record);
    }
    nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    if (!value.is_discarded()) {
        (void)NestedJson(value);
        (void)Score::FromRecord(value);
    }
    return 0;
}
