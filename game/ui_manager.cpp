/*
 * Drives the in-match HUD. Each Update takes one snapshot of the match and feeds the countdown,
 * clock, streak notice, read-outs, floating bars and boards from it; once the game is over and
 * rankings exist, it shows the end panel and skips the rest. Start must run first, because it sets
 * the two indices that count down as numbers and ticks are used up, which keeps any of them from
 * coming twice. Kill reports arrive through their own call and redraw the boards from the latest
 * snapshot. Panels and texts may be absent, hence the many null tests.
 */
#include "game/ui_manager.h"

#include <algorithm>
#include <fmt/format.h>

#include "engine/audio/audio_source.h"
#include "engine/audio/audio_system.h"
#include "engine/entity.h"
#include "engine/input/input.h"
#include "engine/ui/ui_controls.h"
#include "engine/ui/ui_text.h"
#include "engine/world.h"
#include "game/camera_controller.h"
#include "game/controls_manager.h"
#include "game/display_name.h"
#include "game/emote_popup.h"
#include "game/fading_text.h"
#include "game/floating_bar.h"
#include "game/game_manager.h"
#include "game/held_weapon.h"
#include "game/player_controller.h"
#include "game/scoreboard_item.h"

namespace VlmTorvan {

namespace {

constexpr engine::Color kYellow{1, 0.85f, 0.2f, 1};

engine::Color Blend(engine::Color a, engine::Color b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// Passing both end iterators makes lists of different length unequal instead of reading past the
// shorter one.
bool SameStats(const std::vector<PlayersStatitics>& a, const std::vector<PlayersStatitics>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const PlayersStatitics& x, const PlayersStatitics& y) {
        return x.PlayerName == y.PlayerName && x.kills == y.kills && x.deaths == y.deaths &&
               x.otherScore == y.otherScore;
    });
}

}  // namespace

// Seconds are padded to two digits: 125 gives 2:05. Zero, negative or ended all give 0:00.
std::string UIManager::ClockText(int remaining, bool ended) {
    if (ended || remaining <= 0) return "0:00";
    return fmt::format("{}:{:02}", remaining / 60, remaining % 60);
}

// A set matchSource wins over the manager; with neither, the view is a default one.
MatchView UIManager::ReadView() const {
    if (matchSource) return matchSource();
    return manager ? ReadMatch(*manager) : MatchView{};
}

std::string UIManager::Text(const std::string& key) const { return world().localization().Get(key); }

void UIManager::Start() {
    // Without a manager the countdown keeps the index it was given beforehand.
    countdownIndex = manager ? manager->startCountdown : countdownIndex;
    warningIndex = warningSeconds;
    match_ = ReadView();
    UpdateBoards();
}

void UIManager::Update() {
    match_ = ReadView();
    if (!match_.firstFrameDone) return;
    const float dt = static_cast<float>(world().time().deltaTime());
    PlayerController* local = manager ? manager->localPlayer : nullptr;

    if (countdownParent) countdownParent->SetActive(!match_.gameOver);
    // With no local player or no controls yet, the keyboard counts as in use.
    const bool keyboard = !(local && local->controls && local->controls->touchControls);
    engine::Input& input = world().Service<engine::Input>();
    if (keyboard && input.GetKeyDown(engine::Key::Escape)) ShowMenu(!menuOpen);
    if (keyboard && emoteMenu && input.GetKeyDown(engine::Key::T)) emoteMenu->ToggleMenu();
    // Read back from the panel, so a menu that was closed by other means than ShowMenu is noticed
    // here.
    menuOpen = matchMenu && matchMenu->activeSelf();

    // Waits for the rankings as well, because ShowGameOver takes the first entry and front() on an
    // empty vector is undefined.
    if (match_.gameOver && !match_.rankings.empty()) {
        if (!gameOverShown_) ShowGameOver();
        if (scoreboardPanel && scoreboardToggle)
            scoreboardPanel->SetActive(scoreboardToggle->entity().activeSelf());
        return;
    }

    if (waitingPanel) waitingPanel->SetActive(!match_.countdownStarted);
    if (clockText)
        clockText->text = ClockText(match_.remainingGameTime(), match_.timeElapsed >= match_.matchDuration);
    RunCountdown();
    RunClock(dt);
    RunStreakNotice(local);
    if (hurtFlash) hurtFlash->color = Blend(hurtFlash->color, engine::Color::Clear(), dt);
    if (respawnPanel) respawnPanel->SetActive(match_.respawnPending);
    if (respawnText && match_.respawnPending)
        respawnText->text = std::to_string(static_cast<int>(match_.respawnRemaining + 1));
    if (scoreboardPanel)
        scoreboardPanel->SetActive(holdScoreboard || (local && local->controls && local->controls->showScoreboard));
    RunReadOuts(local);
    // Rebuilding destroys and recreates the scoreboard rows, so it is done only when the sorted
    // statistics differ from those last shown.
    if (!SameStats(SortPlayersByScore(match_.stats), shownStats_)) UpdateBoards();
    SpawnMissingBars();
    if (local) {
        // Health is compared only if this is the same character as in the last frame; otherwise a
        // change to another character with less health would flash as a hit.
        if (local == hurtWatch_.Get() && local->health < lastHealth_ && !local->isDead) Hurt();
        hurtWatch_ = local;
        lastHealth_ = local->health;
    }
}

// Runs once, guarded by gameOverShown_. The menu is closed through ShowMenu so that the manager's
// flag follows, and the reward check comes 5 seconds later.
void UIManager::ShowGameOver() {
    gameOverShown_ = true;
    if (hudRoot) hudRoot->SetActive(false);
    if (barParent) barParent->SetActive(false);
    if (respawnPanel) respawnPanel->SetActive(false);
    if (matchMenu) ShowMenu(false);
    if (gameOverPanel) gameOverPanel->SetActive(true);
    if (winnerText) winnerText->text = match_.isDraw ? "Draw!" : ShownName(match_.rankings.front());
    if (winnerDecoration) winnerDecoration->SetActive(!match_.isDraw);
    Invoke("AwardScreenGo", 5, [this] { AwardScreenGo(); });
}

// Shows at most one number per call and moves the index below it. With the index at 3 and the
// countdown already at 1, the loop steps to 1, shows that and leaves 0 for the next call. After
// the go text the index is -1 and nothing more is shown.
void UIManager::RunCountdown() {
    if (!match_.countdownStarted || countdownIndex < 0 || match_.countdown > countdownIndex) return;
    // The numbers of a late look (a joiner's first frame) all fall in one frame: show the last.
    while (countdownIndex > 0 && match_.countdown <= countdownIndex - 1) --countdownIndex;
    const int shown = countdownIndex;
    if (countdownParent) {
        engine::Entity& e = world().CreateEntity(fmt::format("Countdown {}", shown), countdownParent);
        auto& text = e.AddComponent<engine::UIText>();
        text.rect = {0, 0, 400, 200};
        text.align = engine::TextAlign::Center;
        text.fontSize = 120;
        // Dark numbers and an orange go text read over a light sky.
        text.color = shown == 0 ? engine::Color{0.95f, 0.45f, 0.1f, 1} : engine::Color{0.1f, 0.12f, 0.2f, 1};
        text.text = shown == 0 ? Text(goText) : std::to_string(shown);
        auto& fade = e.AddComponent<FadingText>();
        fade.seconds = 0.95f;
        fade.fade = 0.35f;
        fade.grow = 1.6f;
    }
    if (shown == 0 && hudRoot) hudRoot->SetActive(true);
    // Sounds are indexed by the number shown, so entry 0 belongs to the go text; a shorter list
    // leaves the higher numbers silent.
    if (static_cast<size_t>(shown) < countdownSounds.size() && countdownSounds[shown]) {
        PlayOn(sfxSource, countdownSounds[shown]);
        UpdateBoards();
    }
    --countdownIndex;
}

// Ticks once per warning second. With a duration of 300 and the index at 10, the first tick comes
// when 11 seconds or fewer are left, at 289 elapsed. A late look catches up by one tick per frame,
// and at -1 the ticking ends.
void UIManager::RunClock(float dt) {
    if (!clockText) return;
    // Comes before the warning check, so that a tick in the same frame still turns the clock red.
    if (static_cast<int>(match_.timeElapsed) == 2) clockText->color = engine::Color::White();
    if (match_.running() && warningIndex >= 0 &&
        match_.matchDuration - match_.timeElapsed <= warningIndex + 1) {
        clockText->color = {1, 0.2f, 0.15f, 1};
        clockScale = 2;
        PlayOn(sfxSource, tickSound);
        --warningIndex;
    }
    // The doubled size shrinks by 5 per second, so a tick's pulse is back to normal after 0.2
    // seconds.
    clockScale = std::max(1.0f, clockScale - 5 * dt);
    clockText->fontSize = clockFontSize * clockScale;
}

void UIManager::RunStreakNotice(PlayerController* local) {
    if (streakNotice && streakLeft_ > 0) {
        streakLeft_ -= static_cast<float>(world().time().deltaTime());
        if (streakLeft_ <= 0) streakNotice->SetActive(false);
    }
    // An unchanged streak ends here. A fallen one passes but fails the comparison below, so it
    // only updates lastStreak and the next rise is announced again.
    if (!local || local->streakCount == lastStreak) return;
    const auto* table = manager && manager->content ? &manager->content->match.killData : nullptr;
    if (table && !table->empty() && local->streakCount > lastStreak) {
        const int last = static_cast<int>(table->size()) - 1;
        // Streaks beyond the table use its last entry: with 5 entries, a streak of 7 reads index
        // 4.
        const KillData& entry = (*table)[std::clamp(local->streakCount - 1, 0, last)];
        if (entry.notify) {
            if (streakNotice) {
                streakNotice->SetActive(false);  // re-shown from the start
                streakNotice->SetActive(true);
                streakLeft_ = streakSeconds;
            }
            // The shown number is one above the bonus, so a bonus of 2 reads (+3).
            if (streakText) streakText->text = fmt::format("{} (+{})", Text(entry.message), entry.bonusScore + 1);
        }
    }
    lastStreak = local->streakCount;
}

// Outside a running match the panel and texts keep their last values.
void UIManager::RunReadOuts(PlayerController* local) {
    if (!match_.running() || !local) return;
    const HeldWeapon* weapon = local->weapon.Get();
    if (weaponPanel) weaponPanel->SetActive(weapon != nullptr && weapon->data);
    if (weapon && weapon->data) {
        if (weaponIcon) weaponIcon->sprite = weapon->data->icon;
        if (ammoText) ammoText->text = std::to_string(weapon->ammo);
    }
    if (grenadeText) grenadeText->text = std::to_string(local->grenades);
}

void UIManager::SpawnMissingBars() {
    if (!manager || !barParent) return;
    // References to destroyed characters go first, so the list does not grow with each one. A
    // character that is dead but still exists stays listed and gets no second bar when it lives
    // again.
    std::erase_if(barred_, [](const engine::Ref<PlayerController>& r) { return !r.IsAlive(); });
    for (PlayerController* pc : manager->playerControllers) {
        if (pc->isDead) continue;
        const bool has = std::any_of(barred_.begin(), barred_.end(),
                                     [pc](const engine::Ref<PlayerController>& r) { return r.Get() == pc; });
        if (has) continue;
        SpawnFloatingBar(*pc);
        // The popup is created with the bar unless the character already has one.
        if (!pc->emotePopup) pc->emotePopup = &CreateEmotePopup(world(), *pc, manager);
    }
}

void UIManager::UpdateBoards() {
    // The boards stay as they were once the game is over.
    if (match_.gameOver) return;
    const std::vector<PlayersStatitics> sorted = SortPlayersByScore(match_.stats);
    // Remembered even if there are no rows to fill; otherwise Update would find a difference in
    // every frame.
    shownStats_ = sorted;
    // Never past the filled entries, whatever the player count says.
    const int n = std::min(match_.chPlayer, static_cast<int>(sorted.size()));
    // The conditional yields a temporary string, and binding it to a const reference keeps it
    // alive until the end of the function.
    const std::string& own = manager ? manager->localPlayerName : std::string();
    if (rowParent) {
        for (engine::Entity* row : rowParent->children()) world().Destroy(*row);
        const float width = rowWidth;
        for (int i = 0; i < n; ++i)
            CreateScoreboardRow(*rowParent, width).Set(sorted[i], sorted[i].PlayerName == own);
    }
    for (int i = 0; i < static_cast<int>(rankRows.size()); ++i) {
        const LeaderboardItem& row = rankRows[i];
        if (!row.playerName || !row.score) continue;
        if (i < n) {
            row.playerName->text = ShownName(sorted[i].PlayerName);
            row.playerName->color = sorted[i].PlayerName == own ? kYellow : engine::Color::White();
            row.score->text = std::to_string(sorted[i].Score());
            row.score->color = row.playerName->color;
        } else {
            // The rank rows are fixed entities, so the unused ones are made transparent instead of
            // being destroyed.
            row.playerName->color = engine::Color::Clear();
            row.score->color = engine::Color::Clear();
        }
    }
}

void UIManager::SomeoneKilledSomeone(const std::string& victim, const std::string& killer) {
    const std::string& own = manager ? manager->localPlayerName : std::string();
    PlayerController* local = manager ? manager->localPlayer : nullptr;
    const std::string v = ShownName(victim), k = ShownName(killer);
    // Tested before the killer, so a suicide by the local player counts as a death and not as a
    // kill.
    if (victim == own) {
        DisplayMessage(killer == victim ? "You've committed suicide!" : "You've been killed by " + k,
                       MessageType::Death);
        PlayOn(sfxSource, deathSound);
    } else if (killer == own) {
        DisplayMessage("You killed " + v + "!", MessageType::Kill);
        const int streak = local ? local->streakCount : 0;
        const int entries = manager && manager->content ? static_cast<int>(manager->content->match.killData.size()) : 0;
        const int n = std::min(streak, entries);
        // The pitch rises with the square of the streak, capped at the size of the kill table.
        // With a step of 0.2, a streak of 3 gives 9 * 0.2 / 10 + 1 = 1.18. Without a table it
        // stays at 1.
        PlayOn(killSource, killSound, streak < 2 ? 1.0f : n * n * killPitchStep / 10 + 1);
    } else {
        DisplayMessage(killer == victim ? v + " committed suicide" : k + " killed " + v, MessageType::Normal);
    }
    UpdateBoards();
    if (local && manager) {
        manager->Deliver(*local, CharacterTransport::Target::All, false,
                         {"UpdateScoreInBoard", {},
                          [](PlayerController& c, int32_t s) { c.OnUpdateScoreInBoard(s); }});
    }
}

void UIManager::DisplayMessage(const std::string& text, MessageType type) {
    engine::Color color = engine::Color::White();
    switch (type) {
        case MessageType::Death: color = deathColor; break;
        case MessageType::Kill: color = killColor; break;
        case MessageType::LeftTheGame: color = leftColor; break;
        case MessageType::Normal: color = normalColor; break;
    }
    // Listeners are told before the null check below, so they get messages even when there is no
    // feed to draw in.
    if (onMessage) onMessage(text, type);
    if (!messageParent) return;
    // A line on a dark band, so that it reads over any sky.
    engine::Entity& e = world().CreateEntity("Message", messageParent);
    auto& band = e.AddComponent<engine::UIImage>();
    band.rect = {0, 0, feedWidth, 26};
    band.color = feedBandColor;
    engine::Entity& textEntity = world().CreateEntity("Text", &e);
    auto& line = textEntity.AddComponent<engine::UIText>();
    line.rect = {0, 0, feedWidth - 6, 26};
    line.text = text;
    line.color = color;
    line.fontSize = 19;
    line.align = engine::TextAlign::Right;
    auto& fade = textEntity.AddComponent<FadingText>();
    fade.seconds = feedLineSeconds;
    fade.fade = 1;
    // The fade sits on the text entity alone; the band is removed as a whole when the same time is
    // up.
    world().Destroy(e, feedLineSeconds);
    TrimFeed();
}

// Destroyed entities can still be among the children, so they are left out; counting them would
// push out lines that should stay.
void UIManager::TrimFeed() {
    std::vector<engine::Entity*> live;
    for (engine::Entity* e : messageParent->children())
        if (!e->isDestroyed()) live.push_back(e);
    // Removes from the front of the child list: with 7 live lines and a limit of 5, entries 0 and
    // 1 go. Adding to i avoids an unsigned subtraction that would wrap when there are fewer lines
    // than the limit.
    for (size_t i = 0; i + feedLines < live.size(); ++i) world().Destroy(*live[i]);
}

// The caller must have checked barParent. Recording the character here is what stops
// SpawnMissingBars from adding a second bar.
FloatingBar& UIManager::SpawnFloatingBar(PlayerController& character) {
    barred_.push_back(&character);
    return CreateFloatingBar(*barParent, character, manager);
}

// The flash needs no manager, but the shake does, since its magnitude and duration come from the
// match content.
void UIManager::Hurt() {
    if (hurtFlash) hurtFlash->color = hurtTint;
    const bool shake = !manager || !manager->content || manager->content->match.shakeOnHurt;
    if (shake && cameraController && manager && manager->content)
        cameraController->DoShake(manager->content->match.shakeMagnitude, manager->content->match.shakeDuration);
}

void UIManager::ShowMenu(bool shown) {
    if (matchMenu) matchMenu->SetActive(shown);
    menuOpen = shown;
    // The manager holds its own copy of the flag, so both must change together.
    if (manager) manager->menuOpen = shown;
}

void UIManager::MeleeAttack() {
    if (PlayerController* local = manager ? manager->localPlayer : nullptr; local && !local->isDead)
        local->OwnerMeleeAttack();
}

void UIManager::ThrowGrenade() {
    if (PlayerController* local = manager ? manager->localPlayer : nullptr; local && !local->isDead)
        local->OwnerThrowGrenade();
}

void UIManager::AwardScreenGo() {
    // The delay leaves time for the end panel to be closed, in which case no reward appears.
    if (!match_.gameOver || awardShown || !gameOverPanel || !gameOverPanel->activeSelf()) return;
    engine::Entity* panel = match_.chType == "casual" ? casualRewardPanel
                            : match_.chType == "mm"   ? rankedRewardPanel
                                                      : nullptr;
    if (panel) {
        panel->SetActive(true);
        if (showAdvert) showAdvert();
    }
    // Set for match types without a reward panel too, so the check is settled after one pass.
    awardShown = true;
}

// The source keeps the pitch it is given, so it is set before every clip; otherwise a raised kill
// pitch would carry over. With no source the audio system plays the clip directly.
void UIManager::PlayOn(engine::AudioSource* source, const engine::ClipRef& clip, float pitch) {
    if (!clip) return;
    if (source) {
        source->pitch = pitch;
        source->PlayOneShot(clip);
    } else {
        world().Service<engine::AudioSystem>().PlayOneShot(clip, 1, pitch);
    }
}

}  // namespace VlmTorvan
