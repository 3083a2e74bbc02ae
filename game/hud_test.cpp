// The match HUD against a view of the match the tests move by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/audio/audio_system.h"
#include "engine/input/input.h"
#include "engine/ui/ui_system.h"
#include "engine/ui/ui_controls.h"
#include "engine/ui/ui_text.h"
#include "game/combat_test_fixture.h"
#include "game/fading_text.h"
#include "game/held_weapon.h"
#include "game/hud_layout.h"
#include "game/scoreboard_item.h"
#include "game/ui_manager.h"

namespace VlmTorvan::testing {
namespace {

// Fixture that builds a HUD in the combat world and feeds it from view_. A test changes view_,
// advances the world with Step, then reads the widgets. matchSource returns the current value of
// view_ at each call, so a change needs no further hand-over.
class HudTest : public CombatTest {
  protected:
    HudTest() {
        // The tests compare shown texts literally, so the localization data is loaded before the
        // HUD is built.
        world().localization().LoadFolder(VLMTORVAN_SOURCE_DATA);
        hud_ = &BuildHud(world(), *manager_, {});
        hud_->matchSource = [this] { return view_; };
    }

    // Clip names in the order they were played since the last ClearRecord. Tests compare the whole
    // list, so an extra or repeated sound fails as well as a missing one.
    std::vector<std::string> Sounds() const {
        std::vector<std::string> out;
        for (const auto& s : const_cast<HudTest*>(this)->world().Service<engine::AudioSystem>().recorded())
            out.push_back(s.clip);
        return out;
    }
    // The texts of the live children (or of their "Text" child).
    std::vector<std::string> Children(engine::Entity* parent) const {
        std::vector<std::string> out;
        for (engine::Entity* e : parent->children()) {
            // A destroyed entity can still be listed under its parent, so it is skipped to count
            // just what is on screen.
            if (e->isDestroyed()) continue;
            // Lines with a backing hold their text in a "Text" child, plain ones on the entity
            // itself. Whichever is chosen must carry a UIText, since the component is used without
            // a null check.
            engine::Entity* holder = e->FindChild("Text") ? e->FindChild("Text") : e;
            out.push_back(holder->GetComponent<engine::UIText>()->text);
        }
        return out;
    }

    MatchView view_;
    UIManager* hud_ = nullptr;
};

TEST_F(HudTest, CountdownShowsEachNumberAndTheGoTextOneASecondWithItsSound) {
    // The loop length and the expected list below are written for a countdown from 3.
    ASSERT_EQ(content_.match.startCountdown, 3);
    view_.countdownStarted = true;
    std::vector<std::pair<double, std::string>> shown;
    size_t seen = 0;
    for (double t = 0; t <= 3.5; t += 0.05) {
        // The countdown goes below zero for the last half second, which is where the go text has
        // to appear.
        view_.countdown = 3 - t;
        Step(0.05);
        for (const auto& text : Children(hud_->countdownParent)) {
            // A text stays up for many steps, so it is recorded just once, with the time it was
            // first seen.
            if (std::find_if(shown.begin(), shown.end(), [&](auto& p) { return p.second == text; }) == shown.end())
                shown.emplace_back(t, text);
        }
        // The check runs in the step where a new number appears. The go text is left out because
        // the HUD root may be active from then on.
        if (shown.size() > seen && shown.back().second != "GO!") {
            EXPECT_FALSE(hud_->hudRoot->activeSelf()) << "no HUD before the go text";
        }
        seen = shown.size();
    }
    ASSERT_EQ(shown.size(), 4u);
    const char* expected[] = {"3", "2", "1", "GO!"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(shown[i].second, expected[i]);
        // Text number i is due i seconds in. The tolerance is a little more than one 0.05 s step,
        // since a change shows up on a step boundary.
        EXPECT_NEAR(shown[i].first, i, 0.051) << expected[i];
    }
    EXPECT_TRUE(hud_->hudRoot->activeSelf());
    EXPECT_EQ(Sounds(), (std::vector<std::string>{"countdown", "countdown", "countdown", "go"}));
    EXPECT_FALSE(hud_->waitingPanel->activeSelf());
    Steps(40, 0.05);
    EXPECT_TRUE(Children(hud_->countdownParent).empty()) << "the numbers fade away";
}

TEST_F(HudTest, ClockCountsDownTurnsRedAndTicksInTheFinalSecondsAndStopsAtZero) {
    view_.countdownStarted = view_.matchStarted = true;
    view_.matchDuration = 120;
    Step();
    hud_->countdownIndex = -1;  // the countdown is over
    ASSERT_EQ(hud_->warningSeconds, 10);
    // The remaining time is rounded down: 120 - 0.5 = 119.5 s reads 1:59, and 120 - 119.5 = 0.5 s
    // already reads 0:00. At 175 s the remainder would be -55 and the clock must stay at 0:00.
    struct Case {
        double elapsed;
        const char* text;
    } cases[] = {{0.5, "1:59"}, {60, "1:00"}, {119.5, "0:00"}, {120, "0:00"}, {175, "0:00"}};
    std::vector<double> ticks;
    for (double t = 0; t <= 121; t += 0.1) {
        view_.timeElapsed = t;
        view_.gameOver = t >= 120;
        // Comparing the count before and after the step tells whether this very step played a
        // sound, which gives the time of each tick.
        const size_t before = Sounds().size();
        Step(0.1);
        if (Sounds().size() > before) {
            EXPECT_EQ(Sounds().back(), "tick");
            ticks.push_back(t);
            EXPECT_EQ(hud_->clockText->color, (engine::Color{1, 0.2f, 0.15f, 1}));
            // The tick sets the scale to 2 and the same 0.1 s step takes off 5 * 0.1 = 0.5,
            // leaving 1.5 times the normal size.
            EXPECT_FLOAT_EQ(hud_->clockText->fontSize, hud_->clockFontSize * 1.5f) << "scale 2 shrinks at 5 a second";
        }
    }
    // One tick for each shown second from 10 down to 0 makes eleven. The first comes at 109 s,
    // when 11 s remain and the reading is about to become 0:10; the end of the match at 120 s adds
    // none.
    ASSERT_EQ(ticks.size(), 11u) << "109 s to 119 s";
    for (size_t i = 0; i < ticks.size(); ++i) EXPECT_NEAR(ticks[i], 109 + i, 0.11);
    // The loop left the match over, so the flag is cleared before the clock is moved back to
    // earlier times.
    view_.gameOver = false;
    for (const Case& c : cases) {
        view_.timeElapsed = c.elapsed;
        Step();
        EXPECT_EQ(hud_->clockText->text, c.text) << c.elapsed;
    }
    EXPECT_EQ(UIManager::ClockText(75, false), "1:15");
    EXPECT_EQ(UIManager::ClockText(-3, false), "0:00");
}

TEST_F(HudTest, StreakNoticeShowsTheEntryMessageWithTheBonusPlusOne) {
    view_.countdownStarted = view_.matchStarted = true;
    PlayerController& ada = AddCharacter("Ada", {0, 0});
    // The flag must be set before the step, because the manager has to know its local player
    // before the HUD can follow that player's streak.
    ada.isLocal = true;
    Step();
    ASSERT_EQ(manager_->localPlayer, &ada);
    ada.streakCount = 1;  // the first entry does not notify
    Step();
    EXPECT_FALSE(hud_->streakNotice->activeSelf());
    // A streak of n uses entry n - 1, so 2 reads killData[1]. Its bonus of 1 is shown as +2, the
    // bonus plus the point for the kill itself.
    ada.streakCount = 2;
    Step();
    EXPECT_TRUE(hud_->streakNotice->activeSelf());
    EXPECT_EQ(content_.match.killData[1].bonusScore, 1);
    EXPECT_EQ(hud_->streakText->text, "Double kill! (+2)");
    ada.streakCount = 9;  // past the table: its last entry
    Step();
    EXPECT_EQ(hud_->streakText->text, "Rampage! (+6)");
    ada.streakCount = 0;  // the streak ran out: nothing new shows
    Step();
    EXPECT_EQ(hud_->streakText->text, "Rampage! (+6)");
    Steps(150);
    EXPECT_FALSE(hud_->streakNotice->activeSelf()) << "the notice goes after a while";
}

TEST_F(HudTest, GameOverShowsTheWinnerOrDrawAndHandsOverToTheRewardAfterFiveSeconds) {
    // Both cases use the same rankings, so isDraw alone decides between the first name and the
    // draw text.
    struct Case {
        bool draw;
        const char* text;
    };
    for (Case c : {Case{false, "Ada"}, Case{true, "Draw!"}}) {
        SCOPED_TRACE(c.text);
        world().Destroy(hud_->entity());  // a fresh HUD for each case
        Step();
        hud_ = &BuildHud(world(), *manager_, {});
        // A newly built HUD has no source of its own, so the one set in the constructor has to be
        // set again here.
        hud_->matchSource = [this] { return view_; };
        engine::Entity& reward = world().CreateEntity("Reward");
        reward.SetActive(false);
        hud_->casualRewardPanel = &reward;
        // Clears the result left by the previous case. The step that follows shows the HUD a
        // running match first, so that it sees the change to game over.
        view_ = {};
        view_.countdownStarted = view_.matchStarted = true;
        view_.chType = "casual";
        Step();
        view_.gameOver = true;
        view_.rankings = {"Ada", "Bo"};
        view_.isDraw = c.draw;
        Step();
        EXPECT_FALSE(hud_->hudRoot->activeSelf());
        EXPECT_TRUE(hud_->gameOverPanel->activeSelf());
        EXPECT_EQ(hud_->winnerText->text, c.text);
        EXPECT_EQ(hud_->winnerDecoration->activeSelf(), !c.draw);
        EXPECT_TRUE(hud_->scoreboardPanel->activeSelf()) << "the board shows with the panel";
        // The reward is still hidden after 200 steps and shown by 260, which brackets the delay
        // without tying the test to one exact step.
        Steps(4 * 50);
        EXPECT_FALSE(reward.activeSelf());
        Steps(60);
        EXPECT_TRUE(reward.activeSelf());
        EXPECT_TRUE(hud_->awardShown);
        // Click finds the button by its path in the entity tree and reports whether it did, so a
        // renamed button fails here and not in the later check.
        ASSERT_TRUE(world().Service<engine::UISystem>().Click("HUD/GameOver/HideBoard"));
        Step();
        EXPECT_FALSE(hud_->scoreboardPanel->activeSelf());
        world().Destroy(reward);
    }
}

TEST_F(HudTest, BoardsShowOnlyFilledEntriesSortedWithTheOwnRowMarked) {
    view_.countdownStarted = view_.matchStarted = true;
    view_.chPlayer = 8;  // more than the statistics hold
    auto row = [](const char* name, int kills, int deaths, int other) {
        return PlayersStatitics{.kills = kills, .deaths = deaths, .otherScore = other, .PlayerName = name};
    };
    // The rows are deliberately out of order, and the one with an empty name counts as unfilled
    // and must not appear.
    view_.stats = {row("Bo", 1, 2, 0), row("Ada", 3, 1, 1), row("", 0, 0, 0), row("Cy", 2, 0, 0)};
    Step();
    Step();
    std::vector<ScoreboardItem*> rows;
    for (engine::Entity* e : hud_->rowParent->children())
        if (!e->isDestroyed()) rows.push_back(e->GetComponent<ScoreboardItem>());
    ASSERT_EQ(rows.size(), 3u);
    const char* order[] = {"Ada", "Cy", "Bo"};
    // A score is kills - deaths + otherScore: Ada has 3 - 1 + 1 = 3, Cy 2 - 0 + 0 = 2 and Bo 1 - 2
    // + 0 = -1, so scores can be negative.
    const char* scores[] = {"3", "2", "-1"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[i]->nameText->text, order[i]);
        EXPECT_EQ(rows[i]->scoreText->text, scores[i]);
        // Ada's row is marked as the own one although this test adds no character, so the mark
        // must not depend on one.
        EXPECT_EQ(rows[i]->isOwn(), i == 0);
        EXPECT_EQ(rows[i]->background->color, i == 0 ? rows[i]->ownColor : rows[i]->otherColor);
    }
    EXPECT_EQ(rows[0]->killsText->text, "3");
    EXPECT_EQ(rows[0]->deathsText->text, "1");
    ASSERT_EQ(hud_->rankRows.size(), 3u);
    EXPECT_EQ(hud_->rankRows[0].playerName->text, "Ada");
    EXPECT_EQ(hud_->rankRows[0].playerName->color, (engine::Color{1, 0.85f, 0.2f, 1}));
    EXPECT_EQ(hud_->rankRows[1].playerName->color, engine::Color::White());
    view_.chPlayer = 2;
    // Bo now has 5 - 2 + 0 = 3, level with Ada's 3, and is expected ahead of her, so this also
    // pins how the tie is ordered.
    view_.stats[0].kills = 5;  // a change refreshes the boards
    Step();
    Step();
    EXPECT_EQ(hud_->rankRows[0].playerName->text, "Bo");
    // With two players, index 2 is the first row past them. The row object stays in the list and
    // is hidden through zero alpha.
    EXPECT_EQ(hud_->rankRows[2].playerName->color.a, 0) << "rows past the players are hidden";
}

TEST_F(HudTest, KillFeedTextsColoursAndSounds) {
    view_.countdownStarted = view_.matchStarted = true;
    PlayerController& ada = AddCharacter("Ada", {0, 0});
    ada.isLocal = true;
    Step();
    std::vector<std::string> printed;
    hud_->onMessage = [&](const std::string& text, MessageType) { printed.push_back(text); };
    // Each case names the victim first, as SomeoneKilledSomeone takes them. A null sound means
    // silence, which is expected when the local player Ada is neither victim nor killer.
    struct Case {
        const char *victim, *killer, *text;
        engine::Color color;
        const char* sound;
    } cases[] = {
        {"Ada", "Ada", "You've committed suicide!", hud_->deathColor, "death"},
        {"Ada", "Bo", "You've been killed by Bo", hud_->deathColor, "death"},
        {"Bo", "Ada", "You killed Bo!", hud_->killColor, "kill"},
        {"Bo", "Bo", "Bo committed suicide", hud_->normalColor, nullptr},
        {"Bo", "Cy", "Cy killed Bo", hud_->normalColor, nullptr},
    };
    for (const Case& c : cases) {
        // Drops the sounds of the previous case, so the comparison below covers this kill alone.
        world().Service<engine::AudioSystem>().ClearRecord();
        hud_->SomeoneKilledSomeone(c.victim, c.killer);
        ASSERT_FALSE(printed.empty());
        EXPECT_EQ(printed.back(), c.text);
        // New lines are appended, so the last child is the line just printed.
        const auto* line = hud_->messageParent->children().back()->FindChild("Text")->GetComponent<engine::UIText>();
        EXPECT_EQ(line->text, c.text);
        EXPECT_EQ(line->color, c.color) << c.text;
        EXPECT_EQ(Sounds(), c.sound ? std::vector<std::string>{c.sound} : std::vector<std::string>{}) << c.text;
    }
    hud_->DisplayMessage("Bo left the match", MessageType::LeftTheGame);
    EXPECT_EQ(hud_->messageParent->children().back()->FindChild("Text")->GetComponent<engine::UIText>()->color,
              hud_->leftColor);
    Step();
    // Five kills and one message were added above. The surplus is checked after a step, and
    // Children leaves out lines already destroyed.
    EXPECT_EQ(Children(hud_->messageParent).size(), static_cast<size_t>(hud_->feedLines)) << "the oldest lines go";

    // Names from the network are capped and printable.
    hud_->SomeoneKilledSomeone("Bo\x1b[2J\n", std::string(60, 'x'));
    // The escape byte and the newline are dropped while the printable "[2J" stays, and the
    // killer's 60 characters are cut to 24.
    EXPECT_EQ(printed.back(), std::string(24, 'x') + " killed Bo[2J");
}

// Every feed line reads on its band over every map's sky: a contrast of at least 4.5 to 1, the
// usual bar for small text.
TEST_F(HudTest, KillFeedLinesReadOnTheirBandOverEveryMap) {
    // Undoes the sRGB curve, which is linear near black and a power above it. Luminance weights
    // apply to linear light, so using the stored values directly would give a wrong contrast.
    auto linear = [](float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); };
    auto luminance = [&](engine::Color c) {
        return 0.2126f * linear(c.r) + 0.7152f * linear(c.g) + 0.0722f * linear(c.b);
    };
    // Blends a translucent colour over an opaque one: with an alpha of 0.6, each channel is 0.6 of
    // the top plus 0.4 of what lies below. The result is opaque, so it can be measured as a single
    // colour.
    auto over = [](engine::Color top, engine::Color below) {
        auto mix = [&](float a, float b) { return top.a * a + (1 - top.a) * b; };
        return engine::Color{mix(top.r, below.r), mix(top.g, below.g), mix(top.b, below.b), 1};
    };
    const engine::Color band = hud_->feedBandColor;
    // Without any map the loop would check nothing and the test would pass.
    ASSERT_FALSE(content_.maps.empty());
    for (const engine::Color text : {hud_->deathColor, hud_->killColor, hud_->leftColor, hud_->normalColor}) {
        for (const GameMap& map : content_.maps) {
            const float lit = luminance(text), dark = luminance(over(band, map.background));
            // Taking the larger luminance on top makes the ratio at least 1 whether the text is
            // lighter or darker than its band. The 0.05 on both sides keeps it finite on pure
            // black.
            const float contrast = (std::max(lit, dark) + 0.05f) / (std::min(lit, dark) + 0.05f);
            EXPECT_GE(contrast, 4.5f) << "text " << text.r << "," << text.g << "," << text.b << " on map "
                                      << map.nameKey;
        }
    }
}

TEST_F(HudTest, KillSoundRisesWithTheStreak) {
    PlayerController& ada = AddCharacter("Ada", {0, 0});
    ada.isLocal = true;
    Step();
    const float step = hud_->killPitchStep;
    const int entries = static_cast<int>(content_.match.killData.size());
    // From a streak of 2 the pitch is 1 + n * n * step / 10, so 2 gives 1 + 4 * step / 10. Streaks
    // of 0 and 1 stay at 1, and n is capped at the number of table entries, which 40 exceeds.
    struct Case {
        int streak;
        float pitch;
    } cases[] = {{0, 1}, {1, 1}, {2, 4 * step / 10 + 1}, {3, 9 * step / 10 + 1},
                 {40, entries * entries * step / 10 + 1}};
    for (const Case& c : cases) {
        ada.streakCount = c.streak;
        world().Service<engine::AudioSystem>().ClearRecord();
        hud_->SomeoneKilledSomeone("Bo", "Ada");
        const auto sounds = world().Service<engine::AudioSystem>().recorded();
        ASSERT_EQ(sounds.size(), 1u);
        EXPECT_FLOAT_EQ(sounds[0].pitch, c.pitch) << c.streak;
    }
}

TEST_F(HudTest, RespawnCounterReadOutsAndHurtFlash) {
    view_.countdownStarted = view_.matchStarted = true;
    PlayerController& ada = AddCharacter("Ada", {0, 0});
    ada.isLocal = true;
    Step();
    view_.respawnPending = true;
    // The counter rounds up, so 3.4 s reads 4 and it does not show 0 while time is left.
    view_.respawnRemaining = 3.4;
    Step();
    EXPECT_TRUE(hud_->respawnPanel->activeSelf());
    EXPECT_EQ(hud_->respawnText->text, "4");
    view_.respawnPending = false;
    Step();
    EXPECT_FALSE(hud_->respawnPanel->activeSelf());

    ada.OnGrabWeapon(manager_->hostID, 1, -1);
    Step();
    ASSERT_TRUE(ada.weapon);
    EXPECT_TRUE(hud_->weaponPanel->activeSelf());
    EXPECT_EQ(hud_->weaponIcon->sprite, ada.weapon->data->icon);
    // The read-outs are compared with the weapon's own values and not with fixed numbers, so
    // balancing the content does not break the test.
    EXPECT_EQ(hud_->ammoText->text, std::to_string(ada.weapon->ammo));
    EXPECT_EQ(hud_->grenadeText->text, std::to_string(ada.grenades));

    EXPECT_EQ(hud_->hurtFlash->color.a, 0);
    // The flash starts from zero alpha, checked above, so the rise after this hit can only come
    // from the hit.
    ada.OnHurt(1, "Ada", 10, false);
    Step();
    EXPECT_GT(hud_->hurtFlash->color.a, 0.3f) << "the local player's hit flashes";
    Steps(150);
    EXPECT_LT(hud_->hurtFlash->color.a, 0.05f) << "and fades";
}

TEST_F(HudTest, EscapeOpensTheMatchMenuAndItsButtonsClose) {
    Step();
    // The key is held for one step and released for the next, so the menu must open on the press
    // and stay open after the release.
    world().Service<engine::Input>().PressKey(engine::Key::Escape);
    Step();
    world().Service<engine::Input>().ReleaseKey(engine::Key::Escape);
    Step();
    EXPECT_TRUE(hud_->menuOpen);
    EXPECT_TRUE(manager_->menuOpen);
    bool quit = false;
    hud_->onQuit = [&] { quit = true; };
    ASSERT_TRUE(world().Service<engine::UISystem>().Click("HUD/MatchMenu/Leave"));
    // No step runs after the click, so the button must call onQuit and close the menu within Click
    // itself.
    EXPECT_TRUE(quit);
    EXPECT_FALSE(hud_->menuOpen);
}

}  // namespace
}  // namespace VlmTorvan::testing
