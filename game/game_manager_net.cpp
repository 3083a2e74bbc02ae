/*
 * Carries the match's calls between apps and builds its characters when a creation call arrives. A
 * Send method names a remote function by string; on arrival the method registered under that name
 * adds the packet's sender and passes the values to the GameManager. The creation functions are
 * static, so they look the match up through the current world. All three share one checked path
 * that makes the entity, then name it, tie it to its statistics row and run the onCharacterCreated
 * hook last.
 */
#include "game/game_manager_net.h"

#include <cmath>

#include "engine/entity.h"
#include "engine/transform.h"
#include "engine/world.h"
#include "game/ai_controller.h"
#include "game/bot_spawner.h"
#include "game/game_context.h"
#include "game/game_manager.h"
#include "game/player_controller.h"
#include "net/objects/engine_values.h"
#include "net/objects/rfc_registry.h"
#include "net/objects/vlm_context.h"
#include "net/objects/vlm_manager.h"
#include "net/objects/vlm_object.h"

namespace VlmTorvan {

using VlmNET::VlmManager;

namespace {

// More bots than a channel holds players is a bad index.
constexpr int32_t kMostBots = 10;

GameManager* LiveManager() {
    engine::World* world = engine::World::Current();
    return world ? world->Service<GameContext>().gameManager : nullptr;
}

const VlmNET::Player* Creator() {
    const VlmNET::VlmContext* context = VlmNET::VlmContext::Current();
    return context ? context->objectOwner : nullptr;
}

// Guards the index before it is stored on a character. With four characters in content, 0 to 3
// pass while -1 and 4 fail; without content nothing passes.
bool ValidCharacter(const GameManager& manager, int32_t character) {
    return manager.content && character >= 0 &&
           static_cast<size_t>(character) < manager.content->characters.size();
}

// The shared part of the three creations: checks, then the entity from the template, placed.
PlayerController* MakeCharacter(const char* call, const engine::Template& prefab, VlmNET::Vector3 position,
                                VlmNET::Quaternion rotation, int32_t character, bool hostOnly) {
    GameManager* manager = LiveManager();
    if (!manager) return nullptr;  // a late creation after the match is gone
    const VlmNET::Player* creator = Creator();
    const int32_t creatorID = creator ? creator->id.load() : 0;
    engine::World& world = manager->world();
    // Without a creator the id is 0 and is compared like any other. Bot creations set hostOnly; a
    // player's own character skips this test.
    if (hostOnly && creatorID != VlmManager::hostID()) {
        if (manager->FirstRejection(creatorID))
            world.log().Warning("{} from player {}, who is not the host, ignored", call, creatorID);
        return nullptr;
    }
    // Checked before OnCreate2, so a refused call leaves no entity behind. A NaN or infinity would
    // otherwise reach the transform and spread through later arithmetic.
    if (!VlmNET::IsFinite(position) || !VlmNET::IsFinite(rotation) || !ValidCharacter(*manager, character)) {
        world.log().Warning("{} with character {} ignored", call, character);
        return nullptr;
    }
    engine::Entity* e = VlmManager::OnCreate2(prefab, position, rotation);
    PlayerController* pc = e ? e->GetComponent<PlayerController>() : nullptr;
    if (!pc) return nullptr;
    pc->manager = manager;
    pc->character = pc->characterIndex = character;
    return pc;
}

// Turns a fresh character into a bot, for its first body and for later ones. The name is moved
// into the controller first, so the spawner and the statistics row must read it from
// pc.playerName.
void MakeBot(PlayerController& pc, int32_t botIndex, std::string name) {
    GameManager& manager = *pc.manager;
    pc.playerName = std::move(name);
    pc.isBot = true;
    pc.botIndex = botIndex;
    auto& brain = pc.entity().AddComponent<AIController>();
    if (manager.content) brain.Configure(manager.content->bots);
    brain.controller = &pc;
    brain.InitializeBot(botIndex);
    BotSpawner& spawner = SpawnerOfBot(pc.world(), manager, botIndex);
    spawner.Initialize(botIndex, &pc, pc.playerName, pc.character);
    // Captures the manager and not the body, since the body may be gone when the respawn falls
    // due; the manager has to outlive this callback. The values must keep the order of
    // BotRespawnThisSistem's parameters after the prefab.
    spawner.instantiate = [&manager](const BotRespawnArgs& args) {
        VlmManager::Instantiate(VlmManager::channelID(), kBotRespawnCall, manager.playerTemplatePath, false,
                                {VlmNET::ToWire(args.position), VlmNET::ToWire(args.rotation), args.botIndex,
                                 args.name, args.character});
    };
    manager.StatsOf(pc.playerName, pc.character, true);
}

// Shared by a bot's first body and its respawns, which differ in the call name and in whether
// totals are restored. An index outside 0 to 9 is dropped without a log line, before anything is
// made.
engine::Entity* BotCharacter(const char* call, const engine::Template& prefab, VlmNET::Vector3 position,
                             VlmNET::Quaternion rotation, int32_t botIndex, std::string name, int32_t character,
                             bool restoreStats) {
    if (botIndex < 0 || botIndex >= kMostBots) return nullptr;
    PlayerController* pc = MakeCharacter(call, prefab, position, rotation, character, true);
    if (!pc) return nullptr;
    MakeBot(*pc, botIndex, std::move(name));
    if (restoreStats) pc->manager->RestoreStats(*pc);
    if (pc->manager->onCharacterCreated) pc->manager->onCharacterCreated(*pc);
    return &pc->entity();
}

}  // namespace

// --- remote functions ----------------------------------------------------------------------

void GameManagerNet::GameStartTFC(double value) {
    // The sender is taken from the packet, not from the arguments, so the manager can compare it
    // with the host. Once the manager is destroyed the Ref yields null and the call is dropped;
    // the other three receivers work alike.
    if (GameManager* m = manager.Get()) m->OnGameStartTFC(VlmManager::packetSourceID(), value);
}
void GameManagerNet::StartTimeTFC(double value) {
    if (GameManager* m = manager.Get()) m->OnStartTimeTFC(VlmManager::packetSourceID(), value);
}
void GameManagerNet::RankingDrawTFC(std::vector<std::string> rankings, bool draw) {
    if (GameManager* m = manager.Get()) m->OnRankingDrawTFC(VlmManager::packetSourceID(), rankings, draw);
}
void GameManagerNet::SomeoneDied(const std::string& victim, const std::string& killer) {
    if (GameManager* m = manager.Get()) m->OnSomeoneDied(VlmManager::packetSourceID(), victim, killer);
}

// The string has to equal a name in DescribeRfcs, and a mismatch would still compile. OthersSaved
// leaves the sender out, so its own manager hears nothing of the start through this call, whereas
// All and AllSaved include the sender.
void GameManagerNet::SendGameStart(double value) { Send("GameStartTFC", VlmNET::Target::OthersSaved, value); }
void GameManagerNet::SendStartTime(double value) { Send("StartTimeTFC", VlmNET::Target::All, value); }
void GameManagerNet::SendRankingDraw(const std::vector<std::string>& rankings, bool draw) {
    Send("RankingDrawTFC", VlmNET::Target::AllSaved, rankings, draw);
}
void GameManagerNet::SendSomeoneDied(const std::string& victim, const std::string& killer) {
    Send("SomeoneDied", VlmNET::Target::AllSaved, victim, killer);
}

void GameManagerNet::DescribeRfcs(VlmNET::TypeBuilder<GameManagerNet>& b) {
    b.Rfc("GameStartTFC", &GameManagerNet::GameStartTFC, {"startsAt"})
        .Rfc("StartTimeTFC", &GameManagerNet::StartTimeTFC, {"startTime"})
        .Rfc("RankingDrawTFC", &GameManagerNet::RankingDrawTFC, {"rankings", "draw"})
        .Rfc("SomeoneDied", &GameManagerNet::SomeoneDied, {"victim", "killer"});
}

// --- creation calls ------------------------------------------------------------------------

engine::Entity* GameManagerNet::CreateThisSistem(const engine::Template& prefab, VlmNET::Vector3 position,
                                                 VlmNET::Quaternion rotation, int32_t character, std::string name,
                                                 int32_t knife, int32_t cape, int32_t helmet) {
    PlayerController* pc = MakeCharacter(kCreateCharacterCall, prefab, position, rotation, character, false);
    if (!pc) return nullptr;
    // A player makes only his own character: it carries the creator's name.
    if (const VlmNET::Player* creator = Creator()) name = creator->name;
    pc->playerName = std::move(name);
    pc->knife = knife;
    pc->cape = cape;
    pc->helmet = helmet;
    GameManager& manager = *pc->manager;
    // Comes after the name is settled, because the row is found by it: a call that says "Bob" from
    // a creator named "Ann" is recorded under "Ann".
    manager.StatsOf(pc->playerName, character);
    manager.RestoreStats(*pc);
    if (manager.onCharacterCreated) manager.onCharacterCreated(*pc);
    return &pc->entity();
}

engine::Entity* GameManagerNet::BotCreateThisSistem(const engine::Template& prefab, VlmNET::Vector3 position,
                                                    VlmNET::Quaternion rotation, int32_t botIndex, std::string name,
                                                    int32_t character) {
    return BotCharacter(kCreateBotCall, prefab, position, rotation, botIndex, std::move(name), character, true);
}

engine::Entity* GameManagerNet::BotRespawnThisSistem(const engine::Template& prefab, VlmNET::Vector3 position,
                                                     VlmNET::Quaternion rotation, int32_t botIndex, std::string name,
                                                     int32_t character) {
    // The row keeps the totals; the new body starts its own count.
    return BotCharacter(kBotRespawnCall, prefab, position, rotation, botIndex, std::move(name), character, false);
}

// The prefab is absent from these lists because callers send only what follows it:
// BotRespawnThisSistem has six parameters, five names here and five values in the spawner's
// Instantiate call. A change to one needs the same change in the others.
void GameManagerNet::DescribeRccs(VlmNET::RccBuilder& b) {
    b.Rcc(kCreateCharacterCall, &GameManagerNet::CreateThisSistem,
          {"position", "rotation", "character", "name", "knife", "cape", "helmet"})
        .Rcc(kCreateBotCall, &GameManagerNet::BotCreateThisSistem,
             {"position", "rotation", "botIndex", "name", "character"})
        .Rcc(kBotRespawnCall, &GameManagerNet::BotRespawnThisSistem,
             {"position", "rotation", "botIndex", "name", "character"});
}

void GameManagerNet::Register() {
    VlmNET::RfcRegistry::Register<GameManagerNet>();
    VlmManager::AddRCCs<GameManagerNet>();
}

GameManager& CreateMatchManager(engine::World& world) {
    engine::Entity& e = world.CreateEntity("GameManager");
    auto& manager = e.AddComponent<GameManager>();
    manager.matchStarted = false;  // until the host's countdown has run out
    manager.match = true;
    // The networked object sits on a child: leaving the channel destroys the channel's objects,
    // while the manager stays until its level goes (the level's spawners, pads and acid use it).
    engine::Entity& link = world.CreateEntity("GameManagerNet", &e);
    link.AddComponent<VlmNET::VlmObject>().mStaticID = kGameManagerObjectID;
    auto& net = link.AddComponent<GameManagerNet>();
    // Both links are needed: incoming calls reach the manager through net.manager and are dropped
    // while it is null, and the manager sends through manager.net, which stays unset outside a
    // match.
    net.manager = &manager;
    manager.net = &net;
    return manager;
}

}  // namespace VlmTorvan
