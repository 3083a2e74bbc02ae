// The bot fight: bots alone on one of the game's maps, for watching the brains and for a
// reproducible headless check. Each kill is printed as "kill: <killer> killed <victim>" (or
// "kill: <victim> died" without a killer), and the score table on request.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/component.h"
#include "game/content.h"

namespace engine {
class World;
}

namespace VlmTorvan {

class GameManager;
class PlayerController;

struct BotFightOptions {
    int bots = 4;
    bool visuals = true;
    engine::Vec2 pixels{1280, 720};
    std::function<void(const std::string&)> print{};
};

// Watches the characters and prints each death once.
class BotFightReport : public engine::Component {
  public:
    GameManager* manager = nullptr;
    std::function<void(const std::string&)> print;
    std::vector<std::string> bots;  // every bot of the fight, scored or not
    // "score: <name> <kills> kills <deaths> deaths <score>" per bot, in name order.
    void PrintScores() const;

  protected:
    void FixedUpdate() override;

  private:
    std::vector<const PlayerController*> reported_;
};

// Builds the fight on `map` (which must outlive the world's use of it).
BotFightReport& BuildBotFight(engine::World& world, const Content& content, const GameMap& map,
                              const BotFightOptions& options);

}  // namespace VlmTorvan
