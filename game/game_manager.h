// GameManager, for now a stand-in for the match: whether it runs, its protection and damage
// rules, the play rectangle and dead zone of the current map, the characters in it, the score
// book, and the way character calls reach the other copies. The full match flow replaces it.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/component.h"
#include "engine/math.h"
#include "game/content.h"
#include "net/wire/value.h"

namespace VlmTorvan {

class PlayerController;
class ObjectPooler;

// Who owns a character: its owner's player id and whether it is a bot (the host owns bots).
struct CharacterOwner {
    int32_t ownerID = 0;
    bool isBot = false;
};

// One character call: its name, its arguments as they travel, and the same call made on a
// copy here with the sender's player id.
struct CharacterCall {
    std::string_view name;
    std::vector<VlmNET::Value> args;
    std::function<void(PlayerController&, int32_t sender)> run;
};

// What a character's owner hands the other copies. A transport delivers each call to the
// character's copy on every app the target names; without one (an app alone: the range, tests)
// calls to "All" run here at once, sent by the local player, and calls to "Others" go nowhere.
class CharacterTransport {
  public:
    virtual ~CharacterTransport() = default;
    enum class Target { All, Others, OthersSaved, AllSaved };
    virtual void Deliver(PlayerController& character, Target target, bool quick,
                         const CharacterCall& call) = 0;
};

struct ScoreLine {
    int kills = 0, deaths = 0, score = 0;
};

class GameManager : public engine::Component {
  public:
    const Content* content = nullptr;
    const GameMap* map = nullptr;  // the current map

    bool matchStarted = true;
    bool gameOver = false;
    bool menuOpen = false;  // the in-match menu is shown
    float spawnProtection = 3;
    bool allowSelfDamage = false;
    bool showDamagePopups = true;
    bool useDeadZone = true;
    float deadZoneY = -10;
    bool respawnPending = false;
    double elapsedTime = 0;  // the match clock: seconds the match has run

    int32_t localPlayerID = 1;
    int32_t hostID = 1;
    std::string localPlayerName;
    CharacterTransport* transport = nullptr;  // null: this app alone

    std::vector<PlayerController*> playerControllers;
    PlayerController* localPlayer = nullptr;
    ObjectPooler* pooler = nullptr;

    // Takes the rules and the map's rectangle and dead zone from content.
    void Configure(const Content& content, const GameMap& map);

    bool isHost() const { return localPlayerID == hostID; }
    // Inside center ± halfSize of the current map (everything is inside without a map).
    bool InsidePlayArea(engine::Vec2 point) const;

    PlayerController* GetPlayerControllerOfPlayer(std::string_view name) const;
    // Who owned the character of this name, also after it died; null for a name never seen.
    const CharacterOwner* OwnerOfName(std::string_view name) const;
    void RememberOwner(const std::string& name, CharacterOwner owner) { owners_[name] = owner; }
    // May `sender` send calls about the character that `owner` describes?
    bool MaySpeakFor(int32_t sender, const CharacterOwner& owner) const {
        return owner.isBot ? sender == hostID : sender == owner.ownerID;
    }
    // True the first time a call from `sender` is refused (each sender is logged once).
    bool FirstRejection(int32_t sender) { return rejected_.insert(sender).second; }

    // The score book: AddScore's bookkeeping.
    void AddScore(const std::string& name, bool addKill, bool addDeath, int bonus);
    const std::map<std::string, ScoreLine>& scores() const { return scores_; }

    // Sounds: plays one clip; an empty id plays nothing. The sink is the audio (or a test).
    std::function<void(std::string_view sound)> soundSink;
    void PlaySound(std::string_view sound);
    // One clip of the list at random; an empty list plays nothing.
    void PlayRandom(const std::vector<std::string>& sounds);

    // Sends a character call (see CharacterTransport).
    void Deliver(PlayerController& character, CharacterTransport::Target target, bool quick,
                 const CharacterCall& call);

  protected:
    void Awake() override;
    void Update() override;
    void OnDestroy() override;

  private:
    std::map<std::string, CharacterOwner, std::less<>> owners_;
    std::map<std::string, ScoreLine> scores_;
    std::set<int32_t> rejected_;
};

}  // namespace VlmTorvan
