// GameManager: one match of the "Game" scene. It activates the channel's map, marks the local
// player ready, starts a countdown the host shares once everyone is ready (or the ready timeout
// passes), spawns the local character and, on the host, the bots, keeps the match clock from the
// host's start time, keeps the statistics (mirrored into channel data so that a respawned
// character keeps its totals), ends the match on time with the host's ranking, and returns to
// the menu. Outside a match (the firing range, bot fights, tests) it is a plain rule book: the
// match counts as running and its clock follows the World's.
//
// Its remote calls travel through GameManagerNet (game_manager_net.h) on a child entity.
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
#include "engine/ref.h"
#include "game/content.h"
#include "game/match_stats.h"
#include "net/client/vlm_event.h"
#include "net/wire/value_types.h"
#include "net/wire/value.h"

namespace VlmNET {
class ClientChannel;
class DataNode;
struct Player;
}  // namespace VlmNET

namespace VlmTorvan {

class PlayerController;
class ObjectPooler;
class ItemSpawner;
class ControlsManager;
class GameManagerNet;

// Channel-data and player-data keys of the match.
namespace MatchKeys {
inline constexpr const char* kMap = "chMap";
inline constexpr const char* kBots = "chBot";
inline constexpr const char* kPlayers = "chPlayer";
inline constexpr const char* kType = "chType";
inline constexpr const char* kBotNames = "botNames";
inline constexpr const char* kBotScores = "botScores";
inline constexpr const char* kBotCharacters = "botCharacters";
inline constexpr const char* kStarted = "chStarted";
inline constexpr const char* kGameStartsIn = "gameStartsIn";
inline constexpr const char* kCountdownOver = "started";
inline constexpr const char* kGameStartTime = "gameStartTime";
inline constexpr const char* kRankings = "rankings";
inline constexpr const char* kDraw = "draw";
inline constexpr const char* kCharacterCount = "sonPlayer";
inline constexpr const char* kReady = "chScore";  // player data
inline constexpr const char* kCasual = "casual";
inline constexpr const char* kRanked = "mm";
}  // namespace MatchKeys

inline constexpr const char* kMenuScene = "Menu";
inline constexpr const char* kLoadingScene = "LoadingScreenMenu";
inline constexpr const char* kCharacterTemplate = "Character";
inline constexpr const char* kDisconnectedMessage = "You've been disconnected from the game!";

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
    int kills = 0, deaths = 0, score = 0;  // score: the bonus points
};

// The signed-in user as the spawn needs it: the platform is ready when set.
struct SpawnProfile {
    std::string userName;
    int character = 0;
    int charKnife = 0, charCape = 0, charHelmet = 0;
};

class GameManager : public engine::Component {
  public:
    const Content* content = nullptr;
    const GameMap* map = nullptr;  // the current map

    // --- settings (content's match table; a match may override) ---------------------------
    std::string playerTemplatePath = kCharacterTemplate;
    int currentMap = -1;
    bool controlsFlag = false;
    int respawnDelay = 5;
    float spawnProtection = 3;
    int startCountdown = 3;
    int matchDuration = 120;
    bool showDamagePopups = true;
    float killStreakWindow = 3;
    bool allowSelfDamage = false;
    bool useDeadZone = true;
    float deadZoneY = -10;
    // A player whose level never becomes ready does not hold the start for longer than this
    // (seconds of World time after the level started); then the ready players start.
    double readyTimeout = 15;
    // Seconds from the end until the return to the menu.
    double gameOverQuitDelay = 30;

    // --- references -------------------------------------------------------------------------
    ItemSpawner* itemSpawner = nullptr;
    ControlsManager* controlsManager = nullptr;
    ObjectPooler* pooler = nullptr;
    engine::Ref<GameManagerNet> net;  // the match's networked object; none outside a match
    bool match = false;               // this runs a match of the joined channel

    // --- state ------------------------------------------------------------------------------
    int spawnAttempts = 0;
    PlayerController* localPlayer = nullptr;
    std::vector<PlayerController*> playerControllers;
    std::vector<PlayersStatitics> playerStats;  // the rows known so far, in join order
    size_t playerStatsSize = 10;                // rows beyond this are not recorded
    std::vector<std::string> rankings;
    bool gameOver = false;
    bool menuOpen = false;  // the in-match menu is shown
    bool respawnPending = false;
    double respawnAt = 0;
    float respawnRemaining = 0;
    bool hasBots = false;
    bool selfCounted = false;
    std::vector<std::string> botNameArray;
    std::vector<VlmNET::Vector3> botScoreArray;  // the roster's 3-float vectors, as the search writes them
    std::vector<int> botCharacterArray;
    double startTime = 0;
    double elapsedTime = 0;  // the match clock: seconds the match has run
    double remainingTime = 0;
    double startsAt = 0;
    bool retryStartTimer = false;
    bool countdownRunning = false;
    bool startAnnounced = false;
    bool matchStarted = true;

    int32_t localPlayerID = 1;
    int32_t hostID = 1;
    std::string localPlayerName;
    CharacterTransport* transport = nullptr;  // null: this app alone
    // The signed-in user; none: the platform is not ready and the spawn waits.
    std::optional<SpawnProfile> profile;
    // The match's characters and bots take visuals (a window or screenshots).
    bool visuals = false;

    // --- hooks for the screens --------------------------------------------------------------
    std::function<double()> sharedClock;  // the shared clock; VlmManager::time() by default
    // A kill-feed line (SomeoneDied) and a UI message such as "Ann left the match".
    std::function<void(const std::string& victim, const std::string& killer)> onKillFeed;
    std::function<void(const std::string& message)> onMessage;
    std::function<void()> onBoardsChanged;  // the scoreboard should refresh
    std::function<void(bool show)> onLagIndicator;
    std::function<void(PlayerController&)> onCharacterCreated;  // looks, labels, controls
    // A ranked match's level is ready: the player's stake (20 rank points) is due.
    std::function<void()> onRankedStake;

    // Takes the rules and the map's rectangle and dead zone from content.
    void Configure(const Content& content, const GameMap& map);

    // --- the match --------------------------------------------------------------------------
    // Runs the level's start as a match of the joined channel (on the first frame after the
    // level has loaded).
    void BeginMatch();
    bool isMatch() const { return match; }
    void Ready();
    void CheckIfAllPlayersReady();
    void StartGamePrepare();
    void StartGameTimer();
    void Spawn();
    void SpawnBot(int index);
    void CheckPlayerCreateBug();
    void QuitMatch();
    void DoEmote(int emote);
    // Ranks the recorded rows (at most "chPlayer" of them): the draw flag and the names.
    Ranking SortPlayersByScore() const;
    // Players in the channel, the local player included (the client's own lists stay as they are).
    int GetReaLPlayerNumber();
    void CheckPlayersLeft();
    void ReadyStatsUpdated();
    void ForceUpdatePlayerControllerList();
    void ToplamOyuncuSayHost();
    void ToplamOyuncuSay();
    void CheckGameOverQuitMenu() { QuitMatch(); }

    // --- properties -------------------------------------------------------------------------
    float countdown() const;
    bool countdownStarted() const { return countdownRunning; }
    double timeElapsed() const { return elapsedTime; }
    int remainingGameTime() const { return static_cast<int>(remainingTime); }
    std::vector<PlayerController*> GetPlayerList() const { return playerControllers; }
    double Now() const;  // the shared clock

    // --- remote calls as they arrive (sender: the sending player's id) ----------------------
    void OnGameStartTFC(int32_t sender, double startsAt);
    void OnStartTimeTFC(int32_t sender, double startTime);
    void OnRankingDrawTFC(int32_t sender, const std::vector<std::string>& names, bool draw);
    void OnSomeoneDied(int32_t sender, const std::string& victim, const std::string& killer);
    // Announces a death to every app's kill feed (the victim's owner sends it).
    void SendSomeoneDied(const std::string& victim, const std::string& killer);

    // --- the network's events while the match runs -----------------------------------------
    void OnSetChannelData(const std::string& key, const VlmNET::DataNode* value);
    void OnDisconnected();
    void OnLeaveChannel();
    void OnPlayerLeave(const std::string& playerName);

    // --- characters and statistics ----------------------------------------------------------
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

    // The row of `name`, made (in join order) when the fighter is first known; null when the
    // table is full.
    PlayersStatitics* StatsOf(const std::string& name, int character = 0, bool isBot = false);
    const PlayersStatitics* FindStats(std::string_view name) const;
    // AddScore's bookkeeping: the row, the living character's totals, and (the host) the
    // "stats_" keys.
    void AddScore(const std::string& name, bool addKill, bool addDeath, int bonus);
    // The totals by name (score: the bonus points).
    std::map<std::string, ScoreLine> scores() const;
    // Restores a new character's totals from the "stats_" keys (0 when missing).
    void RestoreStats(PlayerController& character) const;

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
    void MatchUpdate();
    void EndMatchIfDue();
    void ReadRoster();
    void KnowFighters();
    void Subscribe();
    void Unsubscribe();
    bool FromHost(int32_t sender, std::string_view call);
    int PlayerLimit() const;
    void LoadMenu(std::string message);

    std::map<std::string, CharacterOwner, std::less<>> owners_;
    // Players who left the match: their rows are gone and do not come back (late calls).
    std::set<std::string, std::less<>> departed_;
    std::set<int32_t> rejected_;
    double matchBegan_ = 0;    // World time of BeginMatch
    bool begun_ = false;
    bool respawnCounting_ = false;
    bool startTimeKnown_ = false;
    bool quitScheduled_ = false;
    bool leaving_ = false;
    VlmNET::EventToken dataToken_, disconnectToken_, leaveToken_, playerLeaveToken_;
};

}  // namespace VlmTorvan
