/*
 * Plays matches of one player against bots on a server that runs inside the program. RunPractice
 * starts the server and one app, connects the two, registers the scenes and then steps frames
 * until something ends the run. Control passes between scenes: the menu joins a channel, writes
 * the settings and loads the match, and the match's hooks add the report, the HUD and the player's
 * controls or bot brain. These parts share one PracticeSession, which outlives the scenes and
 * carries the results and the done flag back to the frame loop.
 */
#include "shell/practice.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <thread>

#include "engine/entity.h"
#include "engine/input/input.h"
#include "engine/render/camera2d.h"
#include "engine/render/display.h"
#include "engine/render/visuals.h"
#include "engine/transform.h"
#include "engine/ui/ui_system.h"
#include "engine/ui/ui_text.h"
#include "engine/world.h"
#include "game/acid.h"
#include "game/ai_controller.h"
#include "game/controls_manager.h"
#include "game/game_context.h"
#include "game/game_manager.h"
#include "game/match_scene.h"
#include "game/pickups.h"
#include "game/player_controller.h"
#include "game/ui_manager.h"
#include "net/objects/in_process_apps.h"
#include "net/objects/vlm_manager.h"
#include "net/server/server_log.h"
#include "shell/map_preview.h"
#include "shell/match_hud.h"

namespace VlmTorvan {

using VlmNET::VlmManager;
namespace K = MatchKeys;

namespace {

// PracticeMenu joins this channel and later asks whether it is in it, so both must use the same
// number.
constexpr int32_t kPracticeChannel = 1;

// State of one run, held on RunPractice's stack. Scene objects come and go with each load and
// point back here, so whatever has to survive from match to menu, such as matchesPlayed and
// joined, belongs here. It keeps references to the content and options, which must outlive it.
struct PracticeSession {
    const Content& content;
    const PracticeOptions& options;
    int matchesPlayed = 0;
    bool joined = false;  // the menu has joined the practice channel
    // Ends the frame loop in RunPractice, and keeps a menu loaded afterwards from joining again.
    bool done = false;
    PracticeResult result;
    size_t nextShot = 0;  // the next of the listed screenshots
    // Empty until a match with visuals has been built, so PrepareScreenshot tests it before use.
    engine::Ref<UIManager> hud;
    bool dressedSaid = false;  // the player's fighter was described
};

// Drops the text when the caller gave no say callback.
void Say(const PracticeSession& session, const std::string& text) {
    if (session.options.say) session.options.say(text);
}

// The stand-in menu: joins the practice channel, writes the match's settings as its host and
// loads the match; after a match it ends the run (headless) or waits for Enter (window).
class PracticeMenu : public engine::Component {
  public:
    PracticeSession* session = nullptr;
    engine::UIText* text = nullptr;

  protected:
    // Runs again for every menu scene that is loaded, so the session, not this component, tells a
    // first visit from a return after a match. The order of the tests matters: done comes first,
    // or a menu loaded at shutdown would go on to join.
    void Start() override {
        if (session->done) return;  // the run is over (a disconnect at shutdown lands here)
        // In the screens' window one match is played: its end, or leaving it, goes back to them.
        if (session->options.sharedWindow && session->joined) {
            // The test above uses joined because matchesPlayed rises only at game over. A match
            // left early would still count 0 and fall through to the automatic join below.
            session->done = true;
            return;
        }
        // The first match starts without a key press, in a window as well as headless.
        if (session->matchesPlayed == 0) {
            Join();
            return;
        }
        // Headless there is nobody to press Enter, so one finished match ends the run.
        if (!session->options.window) {
            session->done = true;
            return;
        }
        // Text left in the GameContext by the match; when there is some, it is put before the
        // prompt.
        const std::string& message = world().Service<GameContext>().dataCarrier.message;
        if (text)
            text->text = (message.empty() ? std::string() : message + "  ") +
                         "Practice over. Enter: another match, Esc: quit";
    }
    void Update() override {
        engine::Input& input = world().Service<engine::Input>();
        if (session->options.window && input.GetKeyDown(engine::Key::Escape)) {
            // Inside the screens' window Esc goes back to them; the window closes the program.
            if (session->options.sharedWindow) session->done = true;
            else world().application().Quit();
        }
        // joining_ keeps a second Enter from joining twice while the first join is still under
        // way.
        if (!joining_ && session->matchesPlayed > 0 && session->options.window &&
            input.GetKeyDown(engine::Key::Return))
            Join();
        // Joining is not taken as finished when JoinChannel returns, so this polls each frame
        // until the app is in the channel and hosts it. loaded_ makes the step happen once, and
        // the settings are written before the level load is asked for.
        if (joining_ && !loaded_ && VlmManager::IsInChannel(kPracticeChannel) && VlmManager::isHosting()) {
            loaded_ = true;
            WriteMatchSettings();
            VlmManager::LoadLevel(kLoadingScene);
        }
    }

  private:
    void Join() {
        joining_ = true;
        session->joined = true;
        if (text) text->text = "Joining the practice match...";
        VlmManager::JoinChannel(kPracticeChannel, false);
    }
    // Builds three parallel lists in which index i is the same bot: name, score and character.
    // They have to keep equal lengths, o.bots entries each.
    void WriteMatchSettings() {
        const PracticeOptions& o = session->options;
        engine::Random& random = world().random();
        // A copy, because names are removed as they are drawn; the shared content stays whole for
        // the next match.
        std::vector<std::string> pool = session->content.bots.names;
        std::vector<std::string> names;
        std::vector<int32_t> characters;
        std::vector<VlmNET::Vector3> scores;
        for (int i = 0; i < o.bots; ++i) {
            // With 3 names and 5 bots, the last two become "Bot 4" and "Bot 5", since the number
            // comes from i and not from the count of missing names.
            if (pool.empty()) {
                names.push_back(fmt::format("Bot {}", i + 1));
            } else {
                // The pick is used directly as an index, so the upper bound has to be exclusive.
                // Erasing the name afterwards keeps it from being drawn again.
                const int pick = random.Range(0, static_cast<int>(pool.size()));
                names.push_back(pool[static_cast<size_t>(pick)]);
                pool.erase(pool.begin() + pick);
            }
            scores.push_back({});
            characters.push_back(random.Range(0, static_cast<int>(session->content.characters.size())));
        }
        VlmManager::SetChannelData(K::kType, std::string(K::kCasual));
        VlmManager::SetChannelData(K::kMap, o.map);
        VlmManager::SetChannelData(K::kBots, o.bots);
        // The player counts too: 7 bots give 8 players.
        VlmManager::SetChannelData(K::kPlayers, o.bots + 1);
        VlmManager::SetChannelData(K::kBotNames, names);
        VlmManager::SetChannelData(K::kBotScores, scores);
        VlmManager::SetChannelData(K::kBotCharacters, characters);
        // The map number also serves as an index into content.maps without a check, so the caller
        // must pass one between 0 and the map count less one.
        Say(*session, fmt::format("practice: map {} \"{}\", {} bots: {}", o.map,
                                  session->content.maps[static_cast<size_t>(o.map)].id, o.bots,
                                  fmt::join(names, ", ")));
    }

    bool joining_ = false;
    bool loaded_ = false;
};

// Follows the match for the run: says when it starts and ends, prints the ranking once, and
// (with visuals) keeps a line of text at the top of the screen.
class PracticeReport : public engine::Component {
  public:
    PracticeSession* session = nullptr;
    GameManager* manager = nullptr;
    engine::UIText* text = nullptr;

  protected:
    // The three flags make each announcement once a match. A new report is made with each match
    // scene, so they start out false again.
    void Update() override {
        if (!manager) return;  // Esc opens the match menu (the HUD's), whose Leave ends the match
        if (manager->countdownRunning && !countdownSaid_) {
            countdownSaid_ = true;
            Say(*session, fmt::format("countdown: {} s", manager->startCountdown));
        }
        if (manager->matchStarted && !startSaid_) {
            startSaid_ = true;
            Say(*session, fmt::format("match started: {} s", manager->matchDuration));
        }
        if (manager->gameOver && !reported_) {
            reported_ = true;
            // Counted here, while the match scene is still up, so that the next menu's Start sees
            // that a match was finished.
            ++session->matchesPlayed;
            session->result.finished = true;
            session->result.lines =
                RankingLines(manager->rankings, manager->playerStats, world().Service<GameContext>().isDraw);
            for (const std::string& line : session->result.lines)
                if (session->options.print) session->options.print(line);
            // Each started flag adds 0 or 1, summed over the acid objects in the world. A sum of 0
            // leaves the stages out of the message.
            int stages = 0;
            for (const AcidMM* acid : world().FindObjectsOfType<AcidMM>())
                for (bool started : acid->started) stages += started;
            Say(*session, fmt::format("game over: {} weapons and {} power-ups taken{}; the menu in {} s", taken_[0],
                                      taken_[1], stages ? fmt::format(", acid stages {}", stages) : "",
                                      manager->gameOverQuitDelay));
        }
        // Counting stops at game over; otherwise pickups removed with the match would be taken for
        // picked up ones.
        if (!manager->gameOver) CountPickups();
        if (text) text->text = Status();
    }

  private:
    // A pickup that could be taken last frame and now cannot (or is gone) was taken.
    void CountPickups() {
        // The kind is stored beside the pointer because a pickup may no longer exist when the next
        // frame looks at its entry.
        std::vector<std::pair<const Pickup*, PickupKind>> now;
        for (const Pickup* p : world().FindObjectsOfType<Pickup>())
            if (p->canPick && !p->isDestroyed()) now.emplace_back(p, p->kind);
        // Old pointers are compared here but not followed. If last frame offered a weapon and a
        // power-up and this frame offers just the power-up, taken_[0] goes up by one.
        for (const auto& [p, kind] : offered_)
            if (std::find(now.begin(), now.end(), std::pair{p, kind}) == now.end())
                ++taken_[kind == PickupKind::Weapon ? 0 : 1];
        offered_ = std::move(now);
    }

    std::string Status() const {
        if (manager->gameOver) {
            std::string line = "Game over: ";
            for (size_t i = 0; i < manager->rankings.size() && i < 3; ++i)
                line += fmt::format("{}{}. {}", i ? "  " : "", i + 1, manager->rankings[i]);
            return line;
        }
        if (!manager->matchStarted) {
            if (!manager->countdownRunning) return "Waiting for the players...";
            return fmt::format("Starting in {}", std::max(0, static_cast<int>(std::ceil(manager->countdown()))));
        }
        const int left = manager->remainingGameTime();
        std::string line = fmt::format("{}:{:02}", left / 60, left % 60);
        if (const PlayersStatitics* me = manager->FindStats(session->options.playerName))
            line += fmt::format("   kills {}  deaths {}  score {}", me->kills, me->deaths, me->Score());
        if (manager->respawnPending) line += fmt::format("   respawn in {:.0f}", std::ceil(manager->respawnRemaining));
        return line;
    }

    bool countdownSaid_ = false, startSaid_ = false, reported_ = false;
    std::vector<std::pair<const Pickup*, PickupKind>> offered_;
    // Index 0 counts weapons, index 1 pickups of other kinds.
    int taken_[2] = {0, 0};
};

// Sets the canvas to the picture's size, so the rectangles here and in BuildMenu are in pixels. At
// 1280 by 720 the band spans x 12 to 780 and y 662 to 706; the text inside it spans 24 to 768 and
// 664 to 704, leaving margins of 12 and 2.
engine::UIText& StatusText(engine::World& world, const PracticeOptions& o) {
    world.Service<engine::UISystem>().canvasSize = {static_cast<float>(o.width), static_cast<float>(o.height)};
    // A light band under the line keeps it readable over the map.
    auto& band = world.CreateEntity("StatusBand").AddComponent<engine::UIImage>();
    band.rect = {12, static_cast<float>(o.height) - 58, static_cast<float>(o.width) * 0.6f, 44};
    band.color = {1, 1, 1, 0.75f};
    auto& text = world.CreateEntity("StatusText").AddComponent<engine::UIText>();
    text.rect = {24, static_cast<float>(o.height) - 56, static_cast<float>(o.width) * 0.6f - 24, 40};
    text.fontSize = 26;
    text.color = {0.08f, 0.08f, 0.12f, 1};
    return text;
}

// Called on every load of the menu scene. The session pointer has to be set before the component's
// Start runs, which reads it at once.
void BuildMenu(engine::World& world, PracticeSession& session) {
    auto& menu = world.CreateEntity("PracticeMenu").AddComponent<PracticeMenu>();
    menu.session = &session;
    const PracticeOptions& o = session.options;
    // Without visuals menu.text stays null, which Start and Join allow for.
    if (!o.visuals) return;
    auto& camera = world.CreateEntity("Camera").AddComponent<engine::Camera2D>();
    camera.background = {0.2f, 0.24f, 0.3f, 1};
    camera.pixelSize = {static_cast<float>(o.width), static_cast<float>(o.height)};
    menu.text = &StatusText(world, o);
    // The last match's ranking, one line a fighter.
    auto& ranking = world.CreateEntity("LastRanking").AddComponent<engine::UIText>();
    ranking.rect = {40, 40, static_cast<float>(o.width) - 80, static_cast<float>(o.height) - 130};
    ranking.fontSize = 24;
    ranking.wrap = true;
    // Blank on the first visit, as result.lines is filled at the first game over.
    ranking.text = fmt::format("{}", fmt::join(session.result.lines, "\n"));
}

// Holds the scoreboard open for a shot that asks for it, from a little before its time.
void PrepareScreenshot(PracticeSession& session, double now) {
    const PracticeOptions& o = session.options;
    UIManager* hud = session.hud.Get();
    // There is no HUD while the menu is up, and nothing to prepare once the list is used up.
    if (!hud || session.nextShot >= o.screenshots.size()) return;
    const ScreenshotAt& shot = o.screenshots[session.nextShot];
    // For a shot at 30 s the scoreboard opens from 29.9 s, about five frames ahead at 50 a second,
    // so it is up when the picture is taken. The flag is set anew each frame, so a following shot
    // without the scoreboard closes it again.
    hud->holdScoreboard = shot.scoreboard && now + 0.1 >= shot.time;
}

// Saves "shot-<T>s.png" in the folder for each listed game time T that has been reached.
void SaveDueScreenshots(PracticeSession& session, engine::Renderer& renderer, double now) {
    const PracticeOptions& o = session.options;
    // A loop, since two listed times can fall due in the same frame. It stops at the first time
    // not yet reached, so the list must be in ascending order.
    while (session.nextShot < o.screenshots.size() && now >= o.screenshots[session.nextShot].time) {
        // The index moves on before the save, so a failed shot is reported once and not tried
        // again every frame.
        const double t = o.screenshots[session.nextShot++].time;
        std::error_code ec;
        // The error_code overload keeps a failure to make the folder from throwing out of the
        // frame loop.
        std::filesystem::create_directories(o.screenshotFolder, ec);
        // The g format drops trailing zeros: 5.5 gives "shot-5.5s.png" and 30 gives
        // "shot-30s.png".
        const std::filesystem::path file = o.screenshotFolder / fmt::format("shot-{:g}s.png", t);
        std::string error;
        if (renderer.SaveScreenshot(file.string(), &error)) {
            Say(session, fmt::format("saved {} at {:.2f} s", file.string(), now));
        } else {
            Say(session, error);
            session.result.ok = false;
        }
    }
}

// The onBuilt hook, run for each match scene. The report is added even without visuals, since it
// counts the match and fills in the result; controls and HUD need a picture and a map.
void BuildMatchExtras(engine::World& world, GameManager& manager, PracticeSession& session) {
    const PracticeOptions& o = session.options;
    // Replaces the manager's own length; the report later announces this value when the match
    // starts.
    if (o.duration) manager.matchDuration = *o.duration;
    auto& report = world.CreateEntity("PracticeReport").AddComponent<PracticeReport>();
    report.session = &session;
    report.manager = &manager;
    if (!o.visuals || !manager.map) return;
    const engine::Vec2 pixels{static_cast<float>(o.width), static_cast<float>(o.height)};
    if (!o.autoplay) manager.controlsManager = &world.CreateEntity("Controls").AddComponent<ControlsManager>();
    // Comes after the controls are made because the HUD is handed the same ControlsManager. The
    // session keeps hold of the HUD for PrepareScreenshot.
    session.hud = &AddMatchHud(world, manager, {.pixels = pixels, .touch = o.touch, .controls = manager.controlsManager, .say = o.say});
}

void PrepareCharacter(PlayerController& pc, PracticeSession& session) {
    const PracticeOptions& o = session.options;
    GameManager& manager = *pc.manager;
    // Bots are left alone; the player's own fighter is recognised by its name.
    if (pc.isBot || pc.playerName != o.playerName) return;
    // The flag lives in the session, so a fighter created again later in the run is not described
    // twice.
    if (!session.dressedSaid) {
        session.dressedSaid = true;
        Say(session, fmt::format("{} plays character {} (knife {}, cape {}, helmet {})", pc.playerName, pc.character,
                                 pc.knife, pc.cape, pc.helmet));
    }
    // The brain gets the same bot settings from the content. Returning here leaves pc.controls
    // alone, so keyboard and brain do not both steer the fighter.
    if (o.autoplay) {
        auto& brain = pc.entity().AddComponent<AIController>();
        brain.Configure(session.content.bots);
        brain.controller = &pc;
        return;
    }
    if (!manager.controlsManager) return;  // headless without autoplay: the player stands by
    pc.controls = manager.controlsManager;
    engine::World* w = &pc.world();
    // Captures the world and looks the main camera up at each call, so no camera pointer is kept
    // that could go stale. With no camera it returns a default Vec2.
    pc.pointerInWorld = [w]() -> engine::Vec2 {
        engine::Camera2D* camera = engine::Camera2D::Main(*w);
        if (!camera) return {};
        return camera->ScreenToWorldPoint(w->Service<engine::Input>().mousePosition());
    };
}

}  // namespace

// Gives one line a ranked name, in ranking order, then a last "draw: true" or "draw: false" line,
// so two names make three lines.
std::vector<std::string> RankingLines(const std::vector<std::string>& rankings,
                                      const std::vector<PlayersStatitics>& rows, bool draw) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < rankings.size(); ++i) {
        // Starts from an empty row that has just the name, so a ranked fighter without statistics
        // still gets a line with default figures.
        PlayersStatitics row{.PlayerName = rankings[i]};
        for (const PlayersStatitics& r : rows)
            if (r.PlayerName == rankings[i]) row = r;
        lines.push_back(fmt::format("{}. {}  {} kills  {} deaths  score {}", i + 1, row.PlayerName, row.kills,
                                    row.deaths, row.Score()));
    }
    lines.push_back(fmt::format("draw: {}", draw));
    return lines;
}

// Runs the whole session and returns once it has ended. A failure to start the server, open the
// display or join returns early with ok false, after saying why.
PracticeResult RunPractice(const Content& content, const PracticeOptions& options) {
    // Declared before apps on purpose: locals are destroyed in reverse order, so the session is
    // still there while the worlds pointing at it are torn down.
    PracticeSession session{.content = content, .options = options, .result = {}, .hud = {}};
    // Without a given seed each run draws its own. The same value seeds the apps and the game
    // context, so passing one fixes both.
    const uint64_t seed = options.seed.value_or(std::random_device{}());
    VlmNET::ServerLog::SetSink([](std::string_view) {});
    VlmNET::InProcessApps apps(seed);
    if (!apps.Start()) {
        Say(session, "the practice server did not start");
        session.result.ok = false;
        return session.result;
    }
    VlmNET::InProcessApp& app = apps.Add("practice");
    engine::World& world = app.world();
    {
        engine::World::Scope scope(world);
        // The sink holds a reference to the local session, which sends the world's log through the
        // caller's say callback.
        world.log().SetSink([&session](engine::LogLevel, std::string_view text) { Say(session, std::string(text)); });
        if (!options.textFolder.empty()) world.localization().LoadFolder(options.textFolder);
        GameContext& game = world.Service<GameContext>();
        game.Seed(seed);
        // Puts a copy of the content in the GameContext, while the session goes on using the
        // caller's.
        game.SetContent(std::make_shared<const Content>(content));
    }
    engine::Renderer* renderer = nullptr;
    if (options.visuals) {
        try {
            engine::World::Scope scope(world);
            engine::Display& display = world.Service<engine::Display>();
            // Draws into the caller's window when one is shared, otherwise opens a display of its
            // own. A runtime_error from either is turned into a message and a failed result.
            renderer = options.sharedWindow ? &display.Share(*options.sharedWindow)
                                            : &display.Open({.width = options.width, .height = options.height,
                                                             .window = options.window, .title = "vlmtorvan"});
        } catch (const std::runtime_error& e) {
            Say(session, fmt::format("{} (try --headless)", e.what()));
            session.result.ok = false;
            return session.result;
        }
    }
    if (!apps.ConnectDirect(app, options.playerName)) {
        Say(session, "could not join the practice server");
        session.result.ok = false;
        return session.result;
    }
    app.Run([&] {
        // The menu builder must be registered before LoadScene below asks for it by name. It is
        // kept and runs again at each return to the menu.
        world.scenes().Register(kMenuScene, [&session](engine::World& w) { BuildMenu(w, session); });
        RegisterMatchScenes(world, {.visuals = options.visuals,
                                    .profile = SpawnProfile{.userName = options.playerName,
                                                            .character = options.character,
                                                            .charKnife = options.charKnife,
                                                            .charCape = options.charCape,
                                                            .charHelmet = options.charHelmet},
                                    .onBuilt = [&session](engine::World& w, GameManager& m) {
                                        BuildMatchExtras(w, m, session);
                                    },
                                    .onCharacterCreated = [&session](PlayerController& pc) {
                                        PrepareCharacter(pc, session);
                                    }});
        world.scenes().LoadScene(kMenuScene);
    });

    // Headless: at most the whole match with every wait, then stop; a window runs until closed.
    const int duration = options.duration.value_or(
        content.maps[static_cast<size_t>(options.map)].matchDuration.value_or(content.match.matchDuration));
    // An explicit frame count wins, then a window has no limit. Headless, a 60 s match with a
    // countdown of 5 s, say, gets (60 + 5 + 120) * 50 = 9250 frames; the 120 s leave room for the
    // other waits, and the limit stops a match that never finishes.
    const int64_t cap = options.frames > 0 ? options.frames
                        : options.window   ? std::numeric_limits<int64_t>::max()
                                           : static_cast<int64_t>(duration + content.match.startCountdown + 120) * 50;
    using Steady = std::chrono::steady_clock;
    auto next = Steady::now();
    int64_t frame = 0;
    for (; frame < cap; ++frame) {
        // done is set by the menu during a step, so the loop sees it before starting the next one.
        if (session.done || world.application().isQuitRequested()) break;
        if (options.stopRequested && options.stopRequested()) break;
        // Goes before the step so the scoreboard is already held in the frame about to be drawn;
        // saving follows the step, with the time read again.
        if (renderer) PrepareScreenshot(session, world.time().time());
        apps.Step();
        if (renderer) SaveDueScreenshots(session, *renderer, world.time().time());
        if (options.window) {
            // Sleeps until a fixed point in time instead of for a fixed span, so the time spent in
            // Step does not add up into drift. Headless skips this and runs as fast as it can.
            next += std::chrono::milliseconds(VlmNET::InProcessApps::kFrameMs);
            std::this_thread::sleep_until(next);
            // After a stall of more than 200 ms the schedule starts afresh; otherwise the missed
            // frames would run back to back to catch up.
            if (Steady::now() > next + std::chrono::milliseconds(200)) next = Steady::now();
        }
    }
    // Lets the caller tell a closed window from a match that ended or was left.
    session.result.windowClosed = options.window && world.application().isQuitRequested();
    // Has to be set before Shutdown, whose disconnect loads the menu again; Start then returns
    // without joining.
    session.done = true;
    // Counts completed steps, as a break leaves the loop before the counter is raised.
    session.result.frames = frame;
    Say(session, fmt::format("ran {} frames", frame));
    if (renderer && !options.screenshot.empty()) {
        std::string error;
        if (renderer->SaveScreenshot(options.screenshot, &error)) {
            Say(session, fmt::format("saved {}", options.screenshot));
        } else {
            Say(session, error);
            session.result.ok = false;
        }
    }
    apps.Shutdown();
    // Follows Shutdown so that lines the server logs while closing still go to the silent sink.
    VlmNET::ServerLog::SetSink({});
    return session.result;
}

}  // namespace VlmTorvan
