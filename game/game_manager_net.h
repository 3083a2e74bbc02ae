// GameManagerNet: the match manager's networked script, on a child of the GameManager's entity
// beside its VlmObject (a static id of the "Game" level, so every member's copy is the same
// object). Its
// remote functions hand each call with its sender to the GameManager, which checks that the
// host sent it; its creation calls make the characters of the match on every app. Main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/ref.h"
#include "net/objects/rcc_registry.h"
#include "net/objects/vlm_behaviour.h"

namespace engine {
class Entity;
class Template;
class World;
}  // namespace engine

namespace VlmTorvan {

class GameManager;

inline constexpr const char* kCreateCharacterCall = "CreateThisSistem";
inline constexpr const char* kCreateBotCall = "BotCreateThisSistem";
// The match manager's object id in the "Game" level.
inline constexpr int32_t kGameManagerObjectID = 50;

class GameManagerNet : public VlmNET::VlmBehaviour {
  public:
    engine::Ref<GameManager> manager;

    void GameStartTFC(double startsAt);
    void StartTimeTFC(double startTime);
    void RankingDrawTFC(std::vector<std::string> rankings, bool draw);
    void SomeoneDied(const std::string& victim, const std::string& killer);

    void SendGameStart(double startsAt);
    void SendStartTime(double startTime);
    void SendRankingDraw(const std::vector<std::string>& rankings, bool draw);
    void SendSomeoneDied(const std::string& victim, const std::string& killer);

    static void DescribeRfcs(VlmNET::TypeBuilder<GameManagerNet>& b);

    // The creation calls: a player's own character, a bot's first character, a bot's next one.
    static engine::Entity* CreateThisSistem(const engine::Template& prefab, VlmNET::Vector3 position,
                                            VlmNET::Quaternion rotation, int32_t character, std::string name,
                                            int32_t knife, int32_t cape, int32_t helmet);
    static engine::Entity* BotCreateThisSistem(const engine::Template& prefab, VlmNET::Vector3 position,
                                               VlmNET::Quaternion rotation, int32_t botIndex, std::string name,
                                               int32_t character);
    static engine::Entity* BotRespawnThisSistem(const engine::Template& prefab, VlmNET::Vector3 position,
                                                VlmNET::Quaternion rotation, int32_t botIndex, std::string name,
                                                int32_t character);
    static void DescribeRccs(VlmNET::RccBuilder& b);

    // Registers the remote functions and (in the current app) the creation calls.
    static void Register();
};

// Makes the match manager's entity ("GameManager"): GameManager, its VlmObject and this script.
GameManager& CreateMatchManager(engine::World& world);

}  // namespace VlmTorvan
