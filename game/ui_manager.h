// UIManager: the match's heads-up display. It reads the match (a MatchView, by default from
// the match manager) and the local character each frame and shows the waiting panel, the start
// countdown with its sounds, the clock with its final-seconds warning, the kill feed, the
// multi-kill notice, the respawn counter, the weapon, ammunition and grenade read-outs, the
// rank rows and the scoreboard, the game-over panel and, 5 s later, the reward hand-over.
// The element references are filled by BuildHud (hud_layout.h). Main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/audio/audio_clip.h"
#include "engine/component.h"
#include "engine/ref.h"
#include "engine/ui/ui_types.h"
#include "game/match_view.h"

namespace engine {
class AudioSource;
class Entity;
class UIButton;
class UIImage;
class UIText;
}  // namespace engine

namespace VlmTorvan {

class CameraController;
class EmoteMenu;
class FloatingBar;
class GameManager;
class PlayerController;
class ScoreboardItem;

enum class MessageType { Death = 0, Kill = 1, LeftTheGame = 2, Normal = 3 };

// One of the small rank rows in the corner.
struct LeaderboardItem {
    engine::UIText* playerName = nullptr;
    engine::UIText* score = nullptr;
};

class UIManager : public engine::Component {
  public:
    // --- settings ---------------------------------------------------------------------------
    std::string goText;                          // shown instead of 0
    std::vector<engine::ClipRef> countdownSounds;  // clip i plays when the countdown shows i
    engine::ClipRef killSound;
    float killPitchStep = 0.1f;
    engine::ClipRef deathSound;
    engine::ClipRef tickSound;
    int warningSeconds = 10;
    engine::Color deathColor{1.0f, 0.52f, 0.45f, 1}, killColor{0.3f, 0.85f, 0.3f, 1};
    engine::Color leftColor{0.85f, 0.75f, 0.3f, 1}, normalColor = engine::Color::White();
    engine::Color feedBandColor{0.05f, 0.06f, 0.09f, 0.85f};  // behind each kill-feed line
    engine::Color hurtTint{0.85f, 0.05f, 0.05f, 0.45f};  // the flash at full strength
    float feedLineSeconds = 6;  // a kill-feed line shows this long
    int feedLines = 6;          // the feed keeps this many lines
    float streakSeconds = 2.5f;  // the multi-kill notice shows this long
    float rowWidth = 560;        // of a scoreboard row
    float feedWidth = 520;       // of a kill-feed line

    GameManager* manager = nullptr;
    CameraController* cameraController = nullptr;
    engine::AudioSource* sfxSource = nullptr;
    engine::AudioSource* killSource = nullptr;

    // --- elements (BuildHud) ----------------------------------------------------------------
    engine::Entity* countdownParent = nullptr;
    engine::Entity* hudRoot = nullptr;
    engine::Entity* messageParent = nullptr;
    engine::UIText* clockText = nullptr;
    engine::UIImage* hurtFlash = nullptr;
    engine::Entity* streakNotice = nullptr;
    engine::UIText* streakText = nullptr;
    engine::Entity* gameOverPanel = nullptr;
    engine::UIText* winnerText = nullptr;
    engine::Entity* winnerDecoration = nullptr;
    engine::UIButton* scoreboardToggle = nullptr;
    engine::Entity* weaponPanel = nullptr;
    engine::UIImage* weaponIcon = nullptr;
    engine::UIText* ammoText = nullptr;
    engine::UIText* grenadeText = nullptr;
    std::vector<LeaderboardItem> rankRows;
    engine::Entity* scoreboardPanel = nullptr;
    engine::Entity* rowParent = nullptr;
    engine::Entity* respawnPanel = nullptr;
    engine::UIText* respawnText = nullptr;
    engine::Entity* waitingPanel = nullptr;
    engine::Entity* lagIndicator = nullptr;
    engine::Entity* matchMenu = nullptr;
    engine::Entity* barParent = nullptr;
    EmoteMenu* emoteMenu = nullptr;  // T opens it with keyboard controls
    // The casual and ranked reward panels the hand-over enables.
    engine::Entity* casualRewardPanel = nullptr;
    engine::Entity* rankedRewardPanel = nullptr;

    // --- state ------------------------------------------------------------------------------
    bool menuOpen = false;
    int countdownIndex = 3;
    int warningIndex = 10;
    int lastStreak = 0;
    bool awardShown = false;
    bool holdScoreboard = false;  // shows the board whatever the controls say (a screenshot's view)
    float clockScale = 1;
    float clockFontSize = 34;  // at scale 1

    // Where the match comes from; unset, ReadMatch(*manager).
    std::function<MatchView()> matchSource;
    // The match as read this frame.
    const MatchView& match() const { return match_; }
    // Told of every kill-feed line (the program prints them).
    std::function<void(const std::string& text, MessageType type)> onMessage;
    // The full-screen advert of the hand-over (a desktop build has none).
    std::function<void()> showAdvert;
    // The match menu's leave button.
    std::function<void()> onQuit;

    // --- the Part's calls -------------------------------------------------------------------
    void UpdateBoards();
    void SomeoneKilledSomeone(const std::string& victim, const std::string& killer);
    void DisplayMessage(const std::string& text, MessageType type);
    FloatingBar& SpawnFloatingBar(PlayerController& character);
    void Hurt();
    void ShowMenu(bool shown);
    void MeleeAttack();
    void ThrowGrenade();
    void AwardScreenGo();

    // The clock's text for `remaining` whole seconds: "m:ss", and "0:00" once the match
    // length is reached.
    static std::string ClockText(int remaining, bool ended);

  protected:
    void Start() override;
    void Update() override;

  private:
    MatchView ReadView() const;
    void ShowGameOver();
    void RunCountdown();
    void RunClock(float dt);
    void RunStreakNotice(PlayerController* local);
    void RunReadOuts(PlayerController* local);
    void SpawnMissingBars();
    void TrimFeed();
    void PlayOn(engine::AudioSource* source, const engine::ClipRef& clip, float pitch = 1);
    std::string Text(const std::string& key) const;

    MatchView match_;
    bool gameOverShown_ = false;
    std::vector<PlayersStatitics> shownStats_;
    engine::Ref<PlayerController> hurtWatch_;  // the local character whose health is watched
    int lastHealth_ = 0;
    float streakLeft_ = 0;
    std::vector<engine::Ref<PlayerController>> barred_;
};

}  // namespace VlmTorvan
