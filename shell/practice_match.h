#pragma once
// A practice match from the menu: the player's character, on autopilot, fights bots on a map
// for a short while; the ranking (by score) becomes the match result that the reward panel
// reports.

#include <functional>
#include <string>

#include "engine/component.h"
#include "platform/velmora_game.h"

namespace VlmTorvan {

class GameManager;

inline constexpr const char* kPracticeScene = "Practice";

class PracticeMatch : public engine::Component {
  public:
    GameManager* manager = nullptr;
    std::string playerName;
    double duration = 20;  // seconds of match time
    std::function<void(Velmora::MatchResult)> onFinished;

  protected:
    void Start() override;
    void Update() override;

  private:
    double startedAt_ = 0;
    bool done_ = false;
};

// The result of the match as the manager scored it: names best first (score, then kills, then
// fewer deaths, then name), and the player's kills and deaths.
Velmora::MatchResult PracticeResult(const GameManager& manager, const std::string& playerName, std::string matchKey);

// Builds the practice scene's content into the current scene.
PracticeMatch& BuildPracticeMatch(engine::World& world, const std::string& playerName, int map,
                                  std::function<void(Velmora::MatchResult)> onFinished);

}  // namespace VlmTorvan
