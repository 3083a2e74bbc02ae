/*
 * Brings a bot back after its character has gone. Update sees the empty reference and starts the
 * delay; when it has run out on the host, Respawn picks a spawn point and issues the creation
 * call. That call builds character and brain through CreateBot, which ends in the spawner's
 * Initialize, where both flags are cleared and the cycle can begin again.
 */
#include "game/bot_spawner.h"

#include "engine/entity.h"
#include "engine/random.h"
#include "engine/transform.h"
#include "engine/world.h"
#include "game/ai_controller.h"
#include "game/game_manager.h"
#include "game/player_controller.h"

namespace VlmTorvan {

namespace {

// More bots than a channel holds players is a bad index.
constexpr int kMostBots = 10;

bool ValidBot(const GameManager& manager, int botIndex, int character) {
    return botIndex >= 0 && botIndex < kMostBots && manager.content && character >= 0 &&
           static_cast<size_t>(character) < manager.content->characters.size();
}

}  // namespace

void BotSpawner::Initialize(int index, PlayerController* character_, std::string name, int characterIndex) {
    botIndex = index;
    bot = character_;
    botName = std::move(name);
    character = characterIndex;
    waiting = false;
    requested = false;
}

// Starts the delay from the present moment; another call while waiting starts it over.
void BotSpawner::Died() {
    deathTime = world().time().time();
    waiting = true;
}

void BotSpawner::Update() {
    if (!gameManager) return;
    // Without the requested flag, a creation still under way would look like another death and
    // lead to a second bot. On a client, waiting stays set until Initialize clears it, since only
    // the host passes the next test.
    if (!waiting && !requested && !bot.Get()) Died();
    if (waiting && gameManager->isHost() && gameManager->content &&
        world().time().time() - deathTime >= gameManager->content->match.respawnDelay) {
        waiting = false;
        Respawn();
    }
}

void BotSpawner::Respawn() {
    // A refusal leaves both flags clear, so while the bot is still gone the next Update begins a
    // new delay.
    if (!gameManager || !ValidBot(*gameManager, botIndex, character)) return;
    BotRespawnArgs args{.botIndex = botIndex, .name = botName, .character = character};
    if (gameManager->map && !gameManager->map->spawnPoints.empty()) {
        const auto& points = gameManager->map->spawnPoints;
        const engine::Vec2 at =
            points[static_cast<size_t>(world().random().Range(0, static_cast<int>(points.size())))];
        args.position = {at.x, at.y, 0};
    }
    // Must be set before the call: creation may happen inside it, and Initialize then clears the
    // flag. Set afterwards, it would stay on and the next death would go unnoticed.
    requested = true;
    if (instantiate) {
        instantiate(args);
    } else {
        BotRespawnThisSistem(world(), *gameManager, args);
    }
    // Picks up a character that is already in the manager's list; if there is no match, the
    // reference is left alone.
    theBotBul(botIndex, botName);
}

void BotSpawner::theBotBul(int index, const std::string& name) {
    if (!gameManager) return;
    for (PlayerController* pc : gameManager->playerControllers)
        if (pc && pc->isBot && pc->botIndex == index && pc->playerName == name) bot = pc;
}

BotSpawner& SpawnerOfBot(engine::World& world, GameManager& manager, int botIndex) {
    // The manager is compared too, so two managers in one world keep separate spawners for the
    // same index.
    for (BotSpawner* spawner : world.FindObjectsOfType<BotSpawner>())
        if (spawner->botIndex == botIndex && spawner->gameManager == &manager) return *spawner;
    auto& spawner = world.CreateEntity("BotSpawner").AddComponent<BotSpawner>();
    spawner.botIndex = botIndex;
    spawner.gameManager = &manager;
    return spawner;
}

// The host owns the bot on every app, but it counts as local only where this app is the host.
// Handing it to the spawner comes last, when character and brain are both complete.
PlayerController& CreateBot(engine::World& world, GameManager& manager, engine::Vec2 position,
                            int botIndex, const std::string& name, int character) {
    PlayerController& pc = CreateCharacter(
        world, manager,
        {.character = character, .playerName = name, .isBot = true, .ownerID = manager.hostID,
         .isMine = manager.isHost(), .position = position});
    pc.botIndex = botIndex;
    auto& brain = pc.entity().AddComponent<AIController>();
    if (manager.content) brain.Configure(manager.content->bots);
    brain.controller = &pc;
    brain.InitializeBot(botIndex);
    SpawnerOfBot(world, manager, botIndex).Initialize(botIndex, &pc, name, character);
    return pc;
}

PlayerController* BotRespawnThisSistem(engine::World& world, GameManager& manager, const BotRespawnArgs& args) {
    if (!ValidBot(manager, args.botIndex, args.character)) {
        world.log().Warning("{} for bot {} with character {} refused", kBotRespawnCall, args.botIndex,
                            args.character);
        return nullptr;
    }
    PlayerController& pc =
        CreateBot(world, manager, {args.position.x, args.position.y}, args.botIndex, args.name, args.character);
    pc.transform().SetRotation(args.rotation);
    return &pc;
}

}  // namespace VlmTorvan
