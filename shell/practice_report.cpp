/*
 * Parses printed ranking lines back into a match result in one pass, starting over at each first
 * place.
 */
#include "shell/practice_report.h"

#include <regex>

namespace VlmTorvan {

Velmora::MatchResult PracticeMatchResult(const std::vector<std::string>& lines, const std::string& playerName,
                                         std::string matchKey) {
    // The name group is greedy, so a name holding double spaces stays whole; the counts are
    // matched from the line's end.
    static const std::regex line(R"(^\d+\. (.+)  (\d+) kills  (\d+) deaths  score -?\d+$)");
    Velmora::MatchResult result;
    result.matchKey = std::move(matchKey);
    result.type = "casual";
    for (const std::string& text : lines) {
        std::smatch m;
        if (!std::regex_match(text, m, line)) continue;
        // After several matches in one run, the last ranking counts.
        if (text.starts_with("1. ")) {
            // The counts go too, so an earlier match's numbers can't linger.
            result.ranking.clear();
            result.kills = result.deaths = 0;
        }
        result.ranking.push_back(m[1]);
        if (m[1] == playerName) {
            result.kills = std::stoll(m[2]);
            result.deaths = std::stoll(m[3]);
        }
    }
    return result;
}

}  // namespace VlmTorvan
