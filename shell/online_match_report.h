#pragma once
// An online match as the back-end hears of it: every player's app names the match alike (the
// game server, the channel and the host that made it), a ranked match takes the player's stake
// once its level is ready, and the ranking the app saw becomes the match result it reports.
// One per player's app and match; main thread only.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/velmora_game.h"

namespace VlmTorvan {

class GameManager;

class OnlineMatchReport {
  public:
    using Stake = std::function<void(const std::string& matchKey)>;

    // `server` is "HOST:PORT" as every player names it; `stake` is called once per ranked match.
    OnlineMatchReport(std::string server, bool ranked, Stake stake);
    OnlineMatchReport(const OnlineMatchReport&) = delete;
    OnlineMatchReport& operator=(const OnlineMatchReport&) = delete;

    // The OnlineOptions::onMatch hook of the app: called in the app's own context, as the
    // channel and its host are known then.
    void OnMatch(GameManager& manager);

    // Empty until the app is in a match.
    const std::string& matchKey() const { return matchKey_; }

    // The result of `playerName` from the ranking lines the app printed; none when the app saw
    // no match.
    std::optional<Velmora::MatchResult> Result(const std::vector<std::string>& rankingLines,
                                               const std::string& playerName) const;

  private:
    std::string server_;
    bool ranked_;
    Stake stake_;
    std::string matchKey_;
};

}  // namespace VlmTorvan
