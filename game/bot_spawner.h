// BotSpawner: remembers one bot across its deaths. Every app keeps one per bot index; once the
// bot's character is gone, the host asks for a new one after the match's respawn delay through
// the creation call "BotRespawnThisSistem", and every app's spawner follows the character that
// call makes for its index. Main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/math.h"
#include "engine/ref.h"

namespace engine {
class World;
}

namespace VlmTorvan {

class GameManager;
class PlayerController;

inline constexpr const char* kBotRespawnCall = "BotRespawnThisSistem";

// What the creation call carries after its template.
struct BotRespawnArgs {
    engine::Vec3 position{};
    engine::Quat rotation = engine::Quat::Identity();
    int botIndex = 0;
    std::string name{};
    int character = 0;
};

class BotSpawner : public engine::Component {
  public:
    int botIndex = 0;
    GameManager* gameManager = nullptr;
    engine::Ref<PlayerController> bot;
    std::string botName;
    int character = 0;
    bool waiting = false;
    double deathTime = 0;
    // A new character was asked for and has not come yet: the bot is not dead again meanwhile.
    bool requested = false;
    // Asks for the new character (the networked creation in a match; made here by default).
    std::function<void(const BotRespawnArgs&)> instantiate;

    void Initialize(int index, PlayerController* character, std::string name, int characterIndex);
    void Died();
    void Respawn();
    // Follows the character of the manager's list with this bot index and name (the last such).
    void theBotBul(int index, const std::string& name);

  protected:
    void Update() override;
};

// The spawner of a bot index in this world, made (once) when missing.
BotSpawner& SpawnerOfBot(engine::World& world, GameManager& manager, int botIndex);

// A bot character with its brain, as the first creation and the creation call make it.
PlayerController& CreateBot(engine::World& world, GameManager& manager, engine::Vec2 position,
                            int botIndex, const std::string& name, int character);

// The creation call on this app: makes the bot without restoring statistics or marking it
// spawned, and hands it to its index's spawner. A bad index or character is refused (null).
PlayerController* BotRespawnThisSistem(engine::World& world, GameManager& manager,
                                       const BotRespawnArgs& args);

}  // namespace VlmTorvan
