/*
 * Runs a timed bot fight and turns its scores into a match result. BuildPracticeMatch sets up the
 * fight and ties a PracticeMatch component to its manager; the component notes the world time at
 * its start, compares it on later updates and, once the duration has passed, ranks the scores and
 * hands the result to the callback.
 */
#include "shell/practice_match.h"

#include <fmt/format.h>

#include <algorithm>

#include "engine/world.h"
#include "game/game_context.h"
#include "game/game_manager.h"
#include "shell/bot_fight.h"

namespace VlmTorvan {

Velmora::MatchResult PracticeResult(const GameManager& manager, const std::string& playerName, std::string matchKey) {
    std::vector<std::pair<std::string, ScoreLine>> lines(manager.scores().begin(), manager.scores().end());
    // Equal scores and kills fall through to deaths: at 300 points and 3 kills each, 1 death ranks
    // above 2. Ending on the name gives full ties a fixed order.
    std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) {
        if (a.second.score != b.second.score) return a.second.score > b.second.score;
        if (a.second.kills != b.second.kills) return a.second.kills > b.second.kills;
        if (a.second.deaths != b.second.deaths) return a.second.deaths < b.second.deaths;
        return a.first < b.first;
    });
    Velmora::MatchResult result;
    result.matchKey = std::move(matchKey);
    result.type = "casual";
    for (const auto& [name, line] : lines) {
        result.ranking.push_back(name);
        if (name == playerName) {
            result.kills = line.kills;
            result.deaths = line.deaths;
        }
    }
    // A player who never scored is still in the match, last.
    if (std::find(result.ranking.begin(), result.ranking.end(), playerName) == result.ranking.end())
        result.ranking.push_back(playerName);
    return result;
}

void PracticeMatch::Start() { startedAt_ = world().time().time(); }

void PracticeMatch::Update() {
    if (done_ || !manager || world().time().time() - startedAt_ < duration) return;
    // Set before the callback, so later updates can't report the match twice.
    done_ = true;
    // Drawn anew for each match, as the reward panel reports a key only once. Padded to 16 hex
    // digits: 255 gives practice-00000000000000ff.
    const uint64_t id = world().random().NextU64();
    if (onFinished) onFinished(PracticeResult(*manager, playerName, fmt::format("practice-{:016x}", id)));
}

PracticeMatch& BuildPracticeMatch(engine::World& world, const std::string& playerName, int map,
                                  std::function<void(Velmora::MatchResult)> onFinished) {
    const Content& content = world.Service<GameContext>().content();
    // Wraps large map numbers: 7 with 5 maps picks index 2. The content needs at least one map.
    const GameMap& chosen = content.maps.at(static_cast<size_t>(map) % content.maps.size());
    BotFightOptions options;
    options.firstName = playerName;
    BotFightReport& fight = BuildBotFight(world, content, chosen, options);
    auto& practice = world.CreateEntity("PracticeMatch").AddComponent<PracticeMatch>();
    practice.manager = fight.manager;
    practice.playerName = playerName;
    practice.onFinished = std::move(onFinished);
    return practice;
}

}  // namespace VlmTorvan
