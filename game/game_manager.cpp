#include "game/game_manager.h"

#include "engine/entity.h"
#include "engine/world.h"
#include "game/game_context.h"
#include "game/player_controller.h"

namespace VlmTorvan {

void GameManager::Awake() { world().Service<GameContext>().gameManager = this; }

void GameManager::Update() {
    if (matchStarted && !gameOver) elapsedTime += world().time().deltaTime();
}

void GameManager::OnDestroy() {
    GameContext& context = world().Service<GameContext>();
    if (context.gameManager == this) context.gameManager = nullptr;
}

void GameManager::Configure(const Content& c, const GameMap& m) {
    content = &c;
    map = &m;
    spawnProtection = c.match.spawnProtection;
    allowSelfDamage = c.match.allowSelfDamage;
    showDamagePopups = c.match.showDamagePopups;
    useDeadZone = m.useDeadZone;
    deadZoneY = m.deadZoneY;
}

bool GameManager::InsidePlayArea(engine::Vec2 p) const {
    if (!map) return true;
    return std::abs(p.x - map->center.x) <= map->halfSize.x &&
           std::abs(p.y - map->center.y) <= map->halfSize.y;
}

PlayerController* GameManager::GetPlayerControllerOfPlayer(std::string_view name) const {
    for (PlayerController* pc : playerControllers) {
        if (pc->playerName == name) return pc;
    }
    return nullptr;
}

const CharacterOwner* GameManager::OwnerOfName(std::string_view name) const {
    auto it = owners_.find(name);
    return it == owners_.end() ? nullptr : &it->second;
}

void GameManager::AddScore(const std::string& name, bool addKill, bool addDeath, int bonus) {
    ScoreLine& line = scores_[name];
    if (addKill) ++line.kills;
    if (addDeath) ++line.deaths;
    line.score += bonus;
}

void GameManager::PlaySound(std::string_view sound) {
    if (!sound.empty() && soundSink) soundSink(sound);
}

void GameManager::PlayRandom(const std::vector<std::string>& sounds) {
    if (sounds.empty()) return;
    PlaySound(sounds[world().random().Range(0, static_cast<int>(sounds.size()))]);
}

void GameManager::Deliver(PlayerController& character, CharacterTransport::Target target,
                          bool quick, const CharacterCall& call) {
    if (transport) {
        transport->Deliver(character, target, quick, call);
        return;
    }
    using T = CharacterTransport::Target;
    if (target == T::All || target == T::AllSaved) call.run(character, localPlayerID);
}

}  // namespace VlmTorvan
