/*
 * Sets up a fight of bots only and reports on it. BuildBotFight makes the map first, then the
 * combat objects, the bots with their respawn hooks, an optional camera, and last the report
 * component that holds the manager and the bot names. From then on each fixed step looks for fresh
 * deaths and prints them, while scores are read from the manager only when PrintScores is called.
 */
#include "shell/bot_fight.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "engine/entity.h"
#include "engine/render/camera2d.h"
#include "engine/render/visuals.h"
#include "engine/transform.h"
#include "engine/world.h"
#include "game/bot_spawner.h"
#include "game/character_look.h"
#include "game/combat_setup.h"
#include "game/game_manager.h"
#include "game/map_builder.h"
#include "game/player_controller.h"
#include "shell/map_preview.h"

namespace VlmTorvan {

void BotFightReport::FixedUpdate() {
    if (!manager || !print) return;
    for (const PlayerController* pc : manager->playerControllers) {
        // reported_ holds the controllers already printed; a dead one can stay in the manager's
        // list across steps and would otherwise be printed again.
        if (!pc->isDead || std::find(reported_.begin(), reported_.end(), pc) != reported_.end()) continue;
        reported_.push_back(pc);
        if (pc->lastAttacker.empty() || pc->lastAttacker == pc->playerName) {
            print(fmt::format("kill: {} died", pc->playerName));
        } else {
            print(fmt::format("kill: {} killed {}", pc->lastAttacker, pc->playerName));
        }
    }
    // A destroyed character's address may come back for a new one.
    std::erase_if(reported_, [this](const PlayerController* pc) {
        // Compares addresses only, because pc may point to a controller that no longer exists.
        return std::find(manager->playerControllers.begin(), manager->playerControllers.end(), pc) ==
               manager->playerControllers.end();
    });
}

void BotFightReport::PrintScores() const {
    if (!manager || !print) return;
    std::map<std::string, ScoreLine> lines;
    for (const std::string& name : bots) lines[name];  // a bot nobody hit and who hit nobody: zeros
    // Scored entries replace the zeros, and the map's key order gives the sorted output.
    for (const auto& [name, line] : manager->scores()) lines[name] = line;
    for (const auto& [name, line] : lines)
        print(fmt::format("score: {} {} kills {} deaths {}", name, line.kills, line.deaths, line.score));
}

BotFightReport& BuildBotFight(engine::World& world, const Content& content, const GameMap& map,
                              const BotFightOptions& options) {
    BuildMap(world, content, map);
    GameManager& manager = SetUpCombat(world, content, map, options.visuals);
    manager.localPlayerName = "";  // nobody plays: every character is a bot of this host
    std::vector<std::string> names;
    for (int i = 0; i < options.bots; ++i) {
        // With two configured names, bot i = 2 falls past the list and becomes "Bot 3".
        const std::string name = i < static_cast<int>(content.bots.names.size())
                                     ? content.bots.names[static_cast<size_t>(i)]
                                     : fmt::format("Bot {}", i + 1);
        // Bots share points once these run out: with three points, i = 3 gives 3 % 3 = 0, the
        // first again.
        const engine::Vec2 at = map.spawnPoints.empty()
                                    ? map.center
                                    : map.spawnPoints[static_cast<size_t>(i) % map.spawnPoints.size()];
        // The empty check also keeps the modulo from dividing by zero.
        const int character = content.characters.empty() ? 0 : i % static_cast<int>(content.characters.size());
        PlayerController& pc = CreateBot(world, manager, at, i, name, character);
        names.push_back(name);
        if (options.visuals) AddCharacterLook(pc, content);
        // The hook can run long after this function returns: visuals is copied out of options,
        // while content is captured by reference and must outlive the respawns.
        SpawnerOfBot(world, manager, i).instantiate = [&world, &manager, &content,
                                                       visuals = options.visuals](const BotRespawnArgs& args) {
            PlayerController* bot = BotRespawnThisSistem(world, manager, args);
            if (bot && visuals) AddCharacterLook(*bot, content);
        };
    }
    if (options.visuals) {
        engine::Entity& camera = world.CreateEntity("Camera");
        const Framing framing = FrameMap(map, options.pixels, 0);
        camera.transform().SetPosition({framing.center.x, framing.center.y, -10});
        auto& view = camera.AddComponent<engine::Camera2D>();
        view.orthographicSize = framing.size;
        view.background = map.background;
        view.pixelSize = options.pixels;
    }
    auto& report = world.CreateEntity("BotFightReport").AddComponent<BotFightReport>();
    report.manager = &manager;
    report.print = options.print;
    report.bots = std::move(names);
    return report;
}

}  // namespace VlmTorvan
