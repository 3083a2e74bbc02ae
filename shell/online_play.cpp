/*
 * Runs online matches with one world per app, either in lockstep with a server in this process or
 * paced by the clock against a server elsewhere. SetUpApp registers the menu and match scenes in
 * each world; loading the menu scene sets the app going, and the callbacks registered there later
 * attach the report, the fighter's controls and the HUD. The apps' reports write their rankings
 * into one shared Session, and the run loops read that result to tell when the matches are over.
 */
#include "shell/online_play.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <thread>

#include "engine/entity.h"
#include "engine/input/input.h"
#include "engine/render/camera2d.h"
#include "engine/render/display.h"
#include "engine/world.h"
#include "game/ai_controller.h"
#include "game/controls_manager.h"
#include "game/game_context.h"
#include "game/game_manager.h"
#include "game/match_scene.h"
#include "game/player_controller.h"
#include "game/srv_system.h"
#include "net/objects/in_process_apps.h"
#include "net/objects/vlm_manager.h"
#include "net/server/server_log.h"
#include "shell/online_menu.h"
#include "shell/match_hud.h"
#include "shell/practice.h"

namespace VlmTorvan {

namespace {

// The content and options stay the caller's. Log sinks and scene callbacks hold the session by
// reference, so it must stay in place for as long as the apps live.
struct Session {
    const Content& content;
    const OnlineOptions& options;
    OnlineResult result;
};

void Say(const Session& session, const std::string& text) {
    if (session.options.say) session.options.say(text);
}

// Prints the app's ranking once its match is over.
class OnlineReport : public engine::Component {
  public:
    Session* session = nullptr;
    GameManager* manager = nullptr;
    size_t app = 0;
    std::string name;

  protected:
    // gameOver stays set after the match, so reported_ keeps the ranking from being printed again
    // on each frame. The lines go into the slot of this app, which the run must have sized
    // beforehand; a slot with lines in it is what AllReported takes as done.
    void Update() override {
        if (!manager->gameOver || reported_) return;
        reported_ = true;
        auto& lines = session->result.rankings[app];
        lines = RankingLines(manager->rankings, manager->playerStats, world().Service<GameContext>().isDraw);
        for (const std::string& line : lines)
            if (session->options.print) session->options.print(name + ": " + line);
    }

  private:
    bool reported_ = false;
};

// The local fighter is played by a bot brain (autoplay) or by keyboard and mouse.
void PrepareCharacter(PlayerController& pc, const Session& session, const std::string& self) {
    // Only the character that carries this app's own name is set up; a bot is passed over even if
    // it has the same name.
    if (pc.isBot || pc.playerName != self) return;
    // Without a controls manager there is no keyboard and mouse to follow, so the brain takes over
    // even when autoplay is off.
    if (session.options.autoplay || !pc.manager->controlsManager) {
        auto& brain = pc.entity().AddComponent<AIController>();
        brain.Configure(session.content.bots);
        brain.controller = &pc;
        return;
    }
    pc.controls = pc.manager->controlsManager;
    engine::World* w = &pc.world();
    // The main camera is looked up at each call, so a camera that is replaced or missing does no
    // harm; without one the pointer is at the origin.
    pc.pointerInWorld = [w]() -> engine::Vec2 {
        engine::Camera2D* camera = engine::Camera2D::Main(*w);
        return camera ? camera->ScreenToWorldPoint(w->Service<engine::Input>().mousePosition()) : engine::Vec2{};
    };
}

// The fighter of app `index`: its own look, else the character of its place in the roster.
SpawnProfile LookOf(const Session& session, size_t index, const std::string& name) {
    const std::vector<SpawnProfile>& looks = session.options.looks;
    // The place wraps around: with 4 characters, app 5 gets character 1. The content must hold at
    // least one character, since the modulo is taken even when the app has a look of its own.
    const int place = static_cast<int>(index % session.content.characters.size());
    SpawnProfile look = index < looks.size() ? looks[index] : SpawnProfile{.userName = {}, .character = place};
    look.userName = name;
    return look;
}

void SetUpApp(VlmNET::InProcessApp& app, size_t index, Session& session, bool inProcess) {
    const OnlineOptions& o = session.options;
    const std::string name = app.name();
    engine::World& world = app.world();
    engine::World::Scope scope(world);
    // The name is captured by value because the sink outlives this function.
    world.log().SetSink([&session, name](engine::LogLevel, std::string_view text) {
        Say(session, fmt::format("{}: {}", name, text));
    });
    if (!o.textFolder.empty()) world.localization().LoadFolder(o.textFolder);
    GameContext& game = world.Service<GameContext>();
    // Each app gets a seed of its own: with seed 7, app 0 uses 7 and app 2 uses 9, so the apps do
    // not all draw the same numbers.
    if (o.seed) game.Seed(*o.seed + index);
    game.SetContent(std::make_shared<const Content>(session.content));
    const engine::Vec2 pixels{static_cast<float>(o.width), static_cast<float>(o.height)};
    const OnlineMenuSetup menu{.serverAddress = o.serverAddress, .serverPort = o.serverPort, .inProcess = inProcess,
                               .casualMap = o.casualMap, .rankedMap = o.rankedMap, .visuals = o.visuals,
                               .pixels = pixels};
    // The command line's search runs once; back in the menu after the match, the app waits.
    world.scenes().Register(kMenuScene, [menu, name, first = std::make_shared<bool>(true)](engine::World& w) {
        OnlineMenuSetup setup = menu;
        // The flag sits behind a shared pointer so that copies of this callback agree on whether
        // the search has been used up.
        if (!*first) setup.casualMap = setup.rankedMap = std::nullopt;
        *first = false;
        SRVSystem& srv = BuildOnlineMenu(w, setup);
        srv.userName = [name] { return name; };
    });
    RegisterMatchScenes(
        world, {.visuals = o.visuals,
                .profile = LookOf(session, index, name),
                .onBuilt = [&session, index, name, pixels](engine::World& w, GameManager& m) {
                    // The length is set before the hook runs, so onMatch already sees the one that
                    // was asked for.
                    if (session.options.duration) m.matchDuration = *session.options.duration;
                    if (session.options.onMatch) session.options.onMatch(index, m);
                    auto& report = w.CreateEntity("OnlineReport").AddComponent<OnlineReport>();
                    report.session = &session;
                    report.manager = &m;
                    report.app = index;
                    report.name = name;
                    // The report above is needed in every run, the controls and the HUD only in
                    // one that draws a map.
                    if (!session.options.visuals || !m.map) return;
                    if (!session.options.autoplay && session.options.window)
                        m.controlsManager = &w.CreateEntity("Controls").AddComponent<ControlsManager>();
                    // The HUD is handed the controls manager, so the controls have to be created
                    // first.
                    AddMatchHud(w, m, {.pixels = pixels, .controls = m.controlsManager});
                },
                .onCharacterCreated = [&session, name](PlayerController& pc) { PrepareCharacter(pc, session, name); }});
}

// An app is done when its ranking has lines or when it left on purpose. The index check is needed
// because RunConnected never sizes `left`. With no rankings at all the answer is true, so
// finished() tests for that case itself.
bool AllReported(const OnlineResult& result) {
    for (size_t i = 0; i < result.rankings.size(); ++i)
        if (result.rankings[i].empty() && !(i < result.left.size() && result.left[i])) return false;
    return true;
}

// With --host-leaves: the host of the match disconnects once the match has run that long.
void MaybeLeave(Session& session, VlmNET::InProcessApps& apps) {
    const auto& leaveAt = session.options.hostLeaves;
    // One departure per run: once an app is marked as left, whoever hosts next stays.
    if (!leaveAt || std::find(session.result.left.begin(), session.result.left.end(), true) != session.result.left.end())
        return;
    for (size_t i = 0; i < apps.apps().size(); ++i) {
        VlmNET::InProcessApp& app = *apps.apps()[i];
        const GameManager* manager = app.world().Service<GameContext>().gameManager;
        // Skips apps that are not in the middle of a match. With a value of 20, the host leaves
        // after the first step that finds elapsedTime at 20 or more.
        if (!manager || !manager->matchStarted || manager->gameOver || manager->elapsedTime < *leaveAt) continue;
        // These VlmManager calls are static and name no app, so they go through Run to act on this
        // one.
        if (!app.Run([] { return VlmNET::VlmManager::isHosting(); })) continue;
        Say(session, fmt::format("{}, the host, leaves the match at {} s", app.name(), *leaveAt));
        app.Run([] { VlmNET::VlmManager::Disconnect(); });
        session.result.left[i] = true;
        return;
    }
}

// Bounds the run, so that a match that never ends cannot keep it going. An explicit frame count
// wins; otherwise the length comes from the options, then the map, then the content's default. A
// 300 s match with a 3 s countdown gives 423 s, or 423000 ms divided by the frame length. The map
// number must be a valid index into content.maps.
int64_t FrameCap(const Content& content, const OnlineOptions& o) {
    if (o.frames > 0) return o.frames;
    const int map = o.casualMap.value_or(o.rankedMap.value_or(0));
    const int duration = o.duration.value_or(
        content.maps[static_cast<size_t>(map)].matchDuration.value_or(content.match.matchDuration));
    // The search, the bot fill, the ready wait and the countdown fit in two minutes more.
    return static_cast<int64_t>(duration + content.match.startCountdown + 120) * 1000 / VlmNET::InProcessApps::kFrameMs;
}

// A failed save clears ok but does not stop the run, which still has to disconnect its apps.
void SaveScreenshot(Session& session, engine::Renderer* renderer) {
    if (!renderer || session.options.screenshot.empty()) return;
    std::string error;
    if (renderer->SaveScreenshot(session.options.screenshot, &error)) {
        Say(session, fmt::format("saved {}", session.options.screenshot));
    } else {
        Say(session, error);
        session.result.ok = false;
    }
}

// Null means either that no visuals were wanted or that the display failed to open; the caller
// tells the two apart by looking at o.visuals.
engine::Renderer* OpenDisplay(Session& session, VlmNET::InProcessApp& app) {
    const OnlineOptions& o = session.options;
    if (!o.visuals) return nullptr;
    try {
        engine::World::Scope scope(app.world());
        engine::Display& display = app.world().Service<engine::Display>();
        if (o.sharedWindow) return &display.Share(*o.sharedWindow);
        return &display.Open({.width = o.width, .height = o.height, .window = o.window, .title = "vlmtorvan " + app.name()});
    } catch (const std::runtime_error& e) {
        Say(session, fmt::format("{} (try --headless)", e.what()));
        session.result.ok = false;
        return nullptr;
    }
}

// Many apps and the server in this process, in lockstep.
void RunInProcess(Session& session) {
    const OnlineOptions& o = session.options;
    VlmNET::ServerLog::SetSink([](std::string_view) {});
    VlmNET::InProcessApps apps(o.seed.value_or(std::random_device{}()));
    apps.server().hostOnlyChannelKeys = kHostOnlyChannelKeys;
    // The server draws from a random source of its own, so it needs the seed as well; seeding the
    // apps alone would not make a run repeat.
    if (o.seed) apps.server().SeedRandom(*o.seed);
    if (!apps.Start()) {
        Say(session, "the game server did not start");
        session.result.ok = false;
        return;
    }
    // Sized before any app runs, because the reports and MaybeLeave write by app index.
    session.result.rankings.resize(static_cast<size_t>(o.apps));
    session.result.left.assign(static_cast<size_t>(o.apps), false);
    for (int i = 0; i < o.apps; ++i) {
        VlmNET::InProcessApp& app = apps.Add(fmt::format("{}{}", o.playerName, i + 1));
        // Must come before the menu is loaded below, since it registers that scene.
        SetUpApp(app, static_cast<size_t>(i), session, true);
        if (!apps.ConnectOverPipe(app, app.name())) {
            Say(session, fmt::format("{} could not connect", app.name()));
            session.result.ok = false;
            return;
        }
        app.Run([&app] { app.world().scenes().LoadScene(kMenuScene); });
    }
    const int64_t cap = FrameCap(session.content, o);
    int64_t frame = 0;
    // The cap can end the loop before every app has its ranking; finished() is then false.
    for (; frame < cap && !AllReported(session.result); ++frame) {
        if (o.stopRequested && o.stopRequested()) break;
        apps.Step();
        MaybeLeave(session, apps);
    }
    Say(session, fmt::format("ran {} frames", frame));
    apps.Shutdown();
    VlmNET::ServerLog::SetSink({});
}

// Apps against a game server elsewhere: real time, since the server's clock is its own.
void RunConnected(Session& session) {
    const OnlineOptions& o = session.options;
    const int count = std::max(1, o.apps);
    std::vector<std::unique_ptr<VlmNET::InProcessApp>> apps;
    session.result.rankings.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Without --apps the single player keeps the plain name; with it even one app is numbered,
        // as Player1.
        const std::string name = o.apps > 0 ? fmt::format("{}{}", o.playerName, i + 1) : o.playerName;
        std::optional<uint64_t> seed;
        if (o.seed) seed = *o.seed + static_cast<uint64_t>(i);
        apps.push_back(std::make_unique<VlmNET::InProcessApp>(name, seed));
        SetUpApp(*apps.back(), static_cast<size_t>(i), session, false);
    }
    // Only a lone app gets a display; several run without one even if visuals are on.
    engine::Renderer* renderer = count == 1 ? OpenDisplay(session, *apps[0]) : nullptr;
    if (count == 1 && o.visuals && !renderer) return;
    // With a window and no frame limit there is no cap. A window of its own then stays open after
    // the match until it is closed or the run is told to stop, while a shared one is given back
    // when the match is over.
    const int64_t cap = o.window && o.frames == 0 ? INT64_MAX : FrameCap(session.content, o);
    using Steady = std::chrono::steady_clock;
    auto next = Steady::now();
    int64_t frame = 0;
    for (; frame < cap; ++frame) {
        if ((!o.window || o.sharedWindow) && AllReported(session.result)) break;
        if (o.stopRequested && o.stopRequested()) break;
        if (apps[0]->world().application().isQuitRequested()) {
            session.result.windowClosed = o.window;
            break;
        }
        // One app opens its menu (and connects) per frame: a server admits only so many
        // connections of one address that are still in their handshake.
        if (frame < count) {
            // With 3 apps, frames 0, 1 and 2 load the menus of apps 0, 1 and 2, while all three
            // are stepped from frame 0 on.
            VlmNET::InProcessApp& app = *apps[static_cast<size_t>(frame)];
            app.Run([&app] { app.world().scenes().LoadScene(kMenuScene); });
        }
        for (auto& app : apps) app->Step(VlmNET::InProcessApps::kFrameMs / 1000.0);
        // The deadline moves by a fixed frame length and not from the current time, so a late
        // wake-up is made good on the following frames.
        next += std::chrono::milliseconds(VlmNET::InProcessApps::kFrameMs);
        std::this_thread::sleep_until(next);
        // After a stall of more than 200 ms the backlog is dropped; otherwise the loop would rush
        // through the missed frames without sleeping.
        if (Steady::now() > next + std::chrono::milliseconds(200)) next = Steady::now();
    }
    Say(session, fmt::format("ran {} frames", frame));
    SaveScreenshot(session, renderer);
    if (o.beforeLeaving) o.beforeLeaving();
    for (auto& app : apps) app->Run([] { VlmNET::VlmManager::Disconnect(); });
    // Let the goodbyes leave before the sockets close.
    for (int i = 0; i < 5; ++i)
        for (auto& app : apps) app->Step(VlmNET::InProcessApps::kFrameMs / 1000.0);
}

}  // namespace

// A run whose server did not start has no rankings and does not count as finished.
bool OnlineResult::finished() const { return !rankings.empty() && AllReported(*this); }

namespace {

// The rankings of the apps that stayed to the end.
std::vector<const std::vector<std::string>*> Stayed(const OnlineResult& result) {
    // The pointers lead into result.rankings, so they are valid only while the result lives and
    // that vector is not resized.
    std::vector<const std::vector<std::string>*> stayed;
    for (size_t i = 0; i < result.rankings.size(); ++i)
        if (!(i < result.left.size() && result.left[i])) stayed.push_back(&result.rankings[i]);
    return stayed;
}

}  // namespace

OnlineResult RunOnline(const Content& content, const OnlineOptions& options) {
    Session session{.content = content, .options = options, .result = {}};
    if (options.ownServer) {
        RunInProcess(session);
    } else {
        RunConnected(session);
    }
    const auto stayed = Stayed(session.result);
    // Comparing needs complete rankings and at least two of them; an app that left has none and is
    // not counted. A difference is only said and does not clear ok.
    if (options.ownServer && session.result.finished() && stayed.size() > 1) {
        const bool same = std::all_of(stayed.begin(), stayed.end(), [&](const auto* lines) { return *lines == *stayed[0]; });
        Say(session, same ? "every app printed the same ranking" : "the apps' rankings differ");
    }
    return session.result;
}

}  // namespace VlmTorvan
