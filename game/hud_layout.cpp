/*
 * Lays out the match HUD in code and connects it to the manager. BuildHud makes the root with its
 * UIManager, copies the content's sounds and colours into it, and then lets the Build functions
 * create the elements and store pointers to those the UIManager drives. Positions are worked out
 * once from the given canvas size, with y growing upwards, and a child's rectangle is measured
 * from its parent plate. Last, the manager's callbacks are pointed at the UIManager, so both must
 * be alive whenever the manager reports something.
 */
#include "game/hud_layout.h"

#include <string>

#include "engine/audio/audio_source.h"
#include "engine/entity.h"
#include "engine/ui/ui_controls.h"
#include "engine/ui/ui_scroll_list.h"
#include "engine/ui/ui_system.h"
#include "engine/ui/ui_text.h"
#include "engine/world.h"
#include "game/camera_controller.h"
#include "game/controls_manager.h"
#include "game/emote_popup.h"
#include "game/game_manager.h"
#include "game/scoreboard_item.h"
#include "game/sound_clips.h"
#include "game/touch_hud.h"
#include "game/ui_manager.h"

namespace VlmTorvan {

namespace {

constexpr engine::Color kPlate{0.06f, 0.07f, 0.1f, 0.8f};
constexpr engine::Color kSolidPlate{0.1f, 0.11f, 0.15f, 0.96f};  // panels over the play
constexpr engine::Color kMuted{0.75f, 0.78f, 0.85f, 1};

// Shortens the making of UI entities. It keeps only a reference to the world, which owns what is
// made, so a Builder can be dropped once the layout is done.
class Builder {
  public:
    explicit Builder(engine::World& world) : world_(world) {}

    // A group has no rectangle of its own: its children are placed as if they sat directly in the
    // plate or canvas around it. It serves to switch several elements on and off together.
    engine::Entity& Group(const char* name, engine::Entity* parent) { return world_.CreateEntity(name, parent); }

    // A plate (a filled rectangle) that children are placed in.
    engine::Entity& Plate(const char* name, engine::Entity* parent, engine::Rect rect,
                          engine::Color color = kPlate) {
        engine::Entity& e = world_.CreateEntity(name, parent);
        auto& image = e.AddComponent<engine::UIImage>();
        image.rect = rect;
        image.color = color;
        return e;
    }

    engine::UIText& Text(const char* name, engine::Entity* parent, engine::Rect rect, std::string text,
                         float size, engine::TextAlign align = engine::TextAlign::Center,
                         engine::Color color = engine::Color::White()) {
        auto& t = world_.CreateEntity(name, parent).AddComponent<engine::UIText>();
        t.rect = rect;
        t.text = std::move(text);
        t.fontSize = size;
        t.align = align;
        t.color = color;
        return t;
    }

    engine::UIImage& Icon(const char* name, engine::Entity* parent, engine::Rect rect, std::string sprite) {
        auto& image = world_.CreateEntity(name, parent).AddComponent<engine::UIImage>();
        image.rect = rect;
        image.sprite = std::move(sprite);
        return image;
    }

    engine::UIButton& Button(const char* name, engine::Entity* parent, engine::Rect rect, std::string label) {
        engine::Entity& e = world_.CreateEntity(name, parent);
        auto& button = e.AddComponent<engine::UIButton>();
        button.rect = rect;
        // The label starts at 0, 0 because it is a child of the button, and takes the button's
        // full size so that its text is centred on it.
        Text("Label", &e, {0, 0, rect.width, rect.height}, std::move(label), 22);
        return button;
    }

    // The text is looked up while the HUD is built, so the localisation must be loaded before
    // BuildHud is called.
    std::string Tr(const char* key) const { return world_.localization().Get(key); }

  private:
    engine::World& world_;
};

void BuildScoreboard(Builder& b, UIManager& hud, engine::Entity* root, float w) {
    constexpr float kWidth = 600, kHeight = 440;
    engine::Entity& panel = b.Plate("Scoreboard", root, {w / 2 - kWidth / 2, 50, kWidth, kHeight}, kSolidPlate);
    b.Text("Title", &panel, {0, kHeight - 48, kWidth, 40}, b.Tr("HudScoreboard"), 28);
    const float rowWidth = kWidth - 40;
    // The header takes its columns from the same function and width as given for the rows, so that
    // titles stand over their numbers. The 20 added to each is the list's left margin in the
    // panel.
    const ScoreColumns columns = ScoreColumnsFor(rowWidth);
    engine::Entity& header = b.Group("Header", &panel);
    const float y = kHeight - 84;
    b.Text("Name", &header, {20 + columns.name, y, 200, 28}, b.Tr("HudName"), 18, engine::TextAlign::Left, kMuted);
    b.Text("Kills", &header, {20 + columns.kills, y, 90, 28}, b.Tr("HudKills"), 18, engine::TextAlign::Center, kMuted);
    b.Text("Deaths", &header, {20 + columns.deaths, y, 90, 28}, b.Tr("HudDeaths"), 18, engine::TextAlign::Center, kMuted);
    b.Text("Score", &header, {20 + columns.score, y, 90, 28}, b.Tr("HudScore"), 18, engine::TextAlign::Center, kMuted);
    engine::Entity& rows = b.Group("Rows", &panel);
    auto& list = rows.AddComponent<engine::UIScrollList>();
    // The list ends at 16 + 336 = 352, just under the header line at 440 - 84 = 356. Changing one
    // of these numbers means checking the other.
    list.rect = {20, 16, rowWidth, kHeight - 104};
    list.spacing = 3;
    hud.scoreboardPanel = &panel;
    hud.rowParent = &rows;
    hud.rowWidth = rowWidth;
    panel.SetActive(false);
}

void BuildInMatch(Builder& b, UIManager& hud, engine::Entity* root, float w, float h) {
    engine::Entity& inMatch = b.Group("InMatch", root);
    hud.hudRoot = &inMatch;

    b.Plate("ClockPlate", &inMatch, {w / 2 - 75, h - 62, 150, 50});
    hud.clockText = &b.Text("Clock", &inMatch, {w / 2 - 100, h - 62, 200, 50}, "", hud.clockFontSize);

    engine::Entity& feed = b.Group("Feed", &inMatch);
    auto& list = feed.AddComponent<engine::UIScrollList>();
    // Hangs from the top right corner: the right and top edges stay 20 from the canvas edges
    // whatever the feed's width, which is the UIManager's own value and is read only here.
    list.rect = {w - 20 - hud.feedWidth, h - 20 - 6 * 28, hud.feedWidth, 6 * 28};
    list.spacing = 2;
    list.raycastTarget = false;  // the feed never takes the pointer (nor stops a shot)
    hud.messageParent = &feed;

    engine::Entity& ranks = b.Plate("Ranks", &inMatch, {16, h - 128, 270, 112});
    for (int i = 0; i < 3; ++i) {
        // Gives 78, 44 and 10, so the first entry of rankRows is the top line and the order of
        // pushing is the order of the ranks.
        const float y = 112 - 34 - i * 34;
        LeaderboardItem row;
        row.playerName = &b.Text("Name", &ranks, {10, y, 190, 30}, "", 20, engine::TextAlign::Left);
        row.score = &b.Text("Score", &ranks, {200, y, 60, 30}, "", 20, engine::TextAlign::Right);
        hud.rankRows.push_back(row);
    }

    engine::Entity& streak = b.Group("Streak", &inMatch);
    hud.streakText = &b.Text("Text", &streak, {w / 2 - 350, h - 190, 700, 64}, "", 44, engine::TextAlign::Center,
                             {1, 0.85f, 0.2f, 1});
    // The group is kept beside its text because hiding the notice means switching the whole group,
    // not emptying the text.
    hud.streakNotice = &streak;
    streak.SetActive(false);

    engine::Entity& weapon = b.Plate("Weapon", &inMatch, {w / 2 - 150, 16, 190, 76});
    hud.weaponIcon = &b.Icon("Icon", &weapon, {8, 6, 100, 64}, "");
    hud.ammoText = &b.Text("Ammo", &weapon, {108, 6, 76, 64}, "", 32);
    hud.weaponPanel = &weapon;
    // This switch is separate from the one on the whole group below: turning the group on still
    // leaves the weapon plate hidden.
    weapon.SetActive(false);  // until a weapon is held
    engine::Entity& grenades = b.Plate("Grenades", &inMatch, {w / 2 + 50, 16, 110, 76});
    b.Icon("Icon", &grenades, {6, 10, 56, 56}, "grenade");
    hud.grenadeText = &b.Text("Count", &grenades, {60, 6, 44, 64}, "", 32);
    inMatch.SetActive(false);
}

// The waiting plate is the only one of these panels with a picture or text that starts visible;
// respawn, game over and lag begin switched off, and the countdown area is on but clear and empty.
void BuildPanels(Builder& b, UIManager& hud, engine::Entity* root, float w, float h) {
    engine::Entity& waiting = b.Plate("Waiting", root, {w / 2 - 260, h / 2 + 60, 520, 80});
    b.Text("Text", &waiting, {0, 0, 520, 80}, b.Tr("HudWaiting"), 32);
    hud.waitingPanel = &waiting;

    engine::Entity& countdown = b.Group("Countdown", root);
    auto& area = countdown.AddComponent<engine::UIImage>();
    area.rect = {w / 2 - 200, h / 2 - 40, 400, 200};
    // The image is there for its rectangle alone, which gives whatever is put under
    // countdownParent a place; a clear colour keeps the area itself unseen.
    area.color = engine::Color::Clear();
    hud.countdownParent = &countdown;

    engine::Entity& respawn = b.Plate("Respawn", root, {w / 2 - 160, h / 2 + 40, 320, 120});
    b.Text("Label", &respawn, {0, 76, 320, 36}, b.Tr("HudRespawnIn"), 24, engine::TextAlign::Center, kMuted);
    hud.respawnText = &b.Text("Seconds", &respawn, {0, 8, 320, 70}, "", 60);
    hud.respawnPanel = &respawn;
    respawn.SetActive(false);

    engine::Entity& over = b.Plate("GameOver", root, {w / 2 - 300, h - 200, 600, 180}, kSolidPlate);
    b.Text("Title", &over, {0, 132, 600, 40}, b.Tr("HudGameOver"), 26, engine::TextAlign::Center, kMuted);
    engine::Entity& decoration = b.Group("Decoration", &over);
    b.Icon("Trophy", &decoration, {24, 24, 96, 96}, "trophy");
    b.Text("Label", &decoration, {140, 92, 300, 30}, b.Tr("HudWinner"), 22, engine::TextAlign::Left, kMuted);
    hud.winnerDecoration = &decoration;
    hud.winnerText = &b.Text("Winner", &over, {140, 30, 440, 64}, "", 48, engine::TextAlign::Left, {1, 0.85f, 0.2f, 1});
    // Pressing it only switches the button itself off. The listener belongs to the button it
    // refers to, so the reference can't outlive it.
    auto& toggle = b.Button("HideBoard", &over, {420, 136, 170, 36}, b.Tr("HudHideBoard"));
    // The board shows with the panel while this button is there.
    toggle.onClick.AddListener([&toggle] { toggle.entity().SetActive(false); });
    hud.scoreboardToggle = &toggle;
    hud.gameOverPanel = &over;
    over.SetActive(false);

    // The text has no plate or group around it, so its own entity is what gets switched.
    auto& lag = b.Text("Lag", root, {w - 300, h - 230, 280, 30}, b.Tr("HudLag"), 20, engine::TextAlign::Right,
                       {1, 0.3f, 0.25f, 1});
    hud.lagIndicator = &lag.entity();
    lag.entity().SetActive(false);
}

void BuildMenu(Builder& b, UIManager& hud, engine::Entity* root, float w, float h) {
    engine::Entity& menu = b.Plate("MatchMenu", root, {w / 2 - 180, h / 2 - 120, 360, 240}, kSolidPlate);
    b.Text("Title", &menu, {0, 186, 360, 44}, b.Tr("HudMenu"), 30);
    UIManager* ui = &hud;
    b.Button("Resume", &menu, {60, 106, 240, 56}, b.Tr("HudResume")).onClick.AddListener([ui] { ui->ShowMenu(false); });
    // The menu closes before onQuit runs, so that nothing here touches the HUD after a handler
    // that may end the match. onQuit is looked up at the click, so it can be set after the HUD is
    // built; left empty, Leave just closes the menu.
    b.Button("Leave", &menu, {60, 30, 240, 56}, b.Tr("HudLeave")).onClick.AddListener([ui] {
        ui->ShowMenu(false);
        if (ui->onQuit) ui->onQuit();
    });
    hud.matchMenu = &menu;
    menu.SetActive(false);
}

}  // namespace

UIManager& BuildHud(engine::World& world, GameManager& manager, const HudOptions& options) {
    // The canvas must have the size the layout is worked out for, or the elements anchored to the
    // right and top edges would miss them.
    world.Service<engine::UISystem>().canvasSize = options.pixels;
    const float w = options.pixels.x, h = options.pixels.y;
    Builder b(world);
    engine::Entity& root = world.CreateEntity("HUD");
    auto& hud = root.AddComponent<UIManager>();
    hud.manager = &manager;
    hud.cameraController = options.camera;
    hud.sfxSource = &root.AddComponent<engine::AudioSource>();
    hud.killSource = &world.CreateEntity("KillSound", &root).AddComponent<engine::AudioSource>();
    // Without content the UIManager keeps its own defaults and gets no clips.
    if (const Content* content = manager.content) {
        const HudSettings& s = content->hud;
        hud.goText = s.goText;
        for (const std::string& id : s.countdownSounds) hud.countdownSounds.push_back(GameClip(*content, id));
        hud.killSound = GameClip(*content, s.killSound);
        hud.deathSound = GameClip(*content, s.deathSound);
        hud.tickSound = GameClip(*content, s.tickSound);
        hud.killPitchStep = s.killPitchStep;
        hud.warningSeconds = s.warningSeconds;
        hud.deathColor = s.deathColor;
        hud.killColor = s.killColor;
        hud.leftColor = s.leftColor;
        hud.normalColor = s.normalColor;
    }

    auto& flash = world.CreateEntity("HurtFlash", &root).AddComponent<engine::UIImage>();
    flash.rect = {0, 0, w, h};
    // The flash covers the whole canvas from the start and is unseen only because its colour is
    // clear.
    flash.color = engine::Color::Clear();
    hud.hurtFlash = &flash;
    hud.barParent = &b.Group("Bars", &root);
    BuildInMatch(b, hud, &root, w, h);
    BuildPanels(b, hud, &root, w, h);
    BuildScoreboard(b, hud, &root, w);

    std::vector<std::string> pictures;
    if (manager.content)
        for (const Emote& emote : manager.content->emotes) pictures.push_back(emote.picture);
    // The callback holds a plain pointer, so the manager must outlive the menu's buttons. The
    // number passed is the emote's place in the content's list, which is why the pictures are
    // collected in that order.
    GameManager* m = &manager;
    hud.emoteMenu = &CreateEmoteMenu(root, pictures, {16, h - 290}, [m](int emote) { m->DoEmote(emote); });
    // Must follow the emote menu, which is handed to the touch controls. Touch play without a
    // ControlsManager gets no on-screen controls, as there would be nothing to steer.
    if (options.touch && options.controls) BuildTouchHud(root, options.pixels, *options.controls, hud, hud.emoteMenu);
    BuildMenu(b, hud, &root, w, h);

    UIManager* ui = &hud;
    // Assigning replaces any callback set before, so a manager reports to the HUD built last.
    manager.onKillFeed = [ui](const std::string& victim, const std::string& killer) {
        ui->SomeoneKilledSomeone(victim, killer);
    };
    // Everything sent through onMessage is shown with the LeftTheGame type, whatever its text
    // says.
    manager.onMessage = [ui](const std::string& text) { ui->DisplayMessage(text, MessageType::LeftTheGame); };
    manager.onBoardsChanged = [ui] { ui->UpdateBoards(); };
    manager.onLagIndicator = [ui](bool show) {
        if (ui->lagIndicator) ui->lagIndicator->SetActive(show);
    };
    return hud;
}

}  // namespace VlmTorvan
