// GameContext: the game's state of one app instance, owned by its engine::World as a service
// (world.Service<GameContext>()). What a single-app game would keep class-wide lives here, so
// that several apps (tests, headless bots, a match of many apps) run in one process without
// sharing it. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/ref.h"
#include "game/content.h"

namespace engine {
class Entity;
class World;
}  // namespace engine

namespace VlmTorvan {

class GameManager;  // the match manager of the "Game" scene

// What the screens hand each other: a message and the scene to show it in (loading through the
// carrier always lands in "Menu"), and the character list with the selected index.
struct DataCarrier {
    static constexpr const char* kScene = "Menu";
    std::string message;
    std::string scene;
    std::vector<const CharacterData*> characters;
    int selected = 0;
};

// Options the app was started with that the game reads.
struct GameOptions {
    std::optional<uint64_t> seed;  // a reproducible run when set
};

class GameContext {
  public:
    // Registers the game's icons in the world's icon registry.
    explicit GameContext(engine::World& world);
    GameContext(const GameContext&) = delete;
    GameContext& operator=(const GameContext&) = delete;

    engine::World& world() const { return world_; }

    // The loaded catalogues; empty until SetContent.
    const Content& content() const { return *content_; }
    bool hasContent() const { return loaded_; }
    // Shares an already validated catalogue (apps of one process may share one read-only copy).
    void SetContent(std::shared_ptr<const Content> content);

    // Makes the run reproducible: seeds the World's random source and, from it, the app's
    // network layer, and keeps the seed in `options`.
    void Seed(uint64_t seed);

    GameOptions options;
    GameManager* gameManager = nullptr;  // the live match manager, or null outside a match
    bool isDraw = false;                 // the finished match is a draw
    DataCarrier dataCarrier;
    // The pickup standing on each weapon and power-up point of the current map, or none.
    std::vector<engine::Ref<engine::Entity>> weaponSlots, powerUpSlots;
    // Bot names, which are also the names no player may register (BTPrefix).
    std::vector<std::string> botNames;

    // Loads the scene the carrier leads to, which is always "Menu"; the menu shows its message.
    void LoadThroughCarrier();

    // True when `name` is a bot's (reserved) name, ignoring case.
    bool IsReservedName(std::string_view name) const;

  private:
    engine::World& world_;
    std::shared_ptr<const Content> content_ = std::make_shared<const Content>();
    bool loaded_ = false;
};

}  // namespace VlmTorvan
