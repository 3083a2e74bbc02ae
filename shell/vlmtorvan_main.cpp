// vlmtorvan: the game. It opens at the login screen; --practice plays a practice match, and
// --preview-map, --range and --bots show other scenes; --validate-content only checks the
// content. Everything it sees is printed as "vlmtorvan: ..." lines on stderr.
#include <SDL.h>
#include <fmt/format.h>

#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "engine/render/display.h"
#include "engine/world.h"
#include "game/content_loader.h"
#include "game/game_context.h"
#include "game/map_builder.h"
#include "game/server_address.h"
#include "net/client/lobby_pick.h"
#include "net/wire/tools.h"
#include "shell/bot_fight.h"
#include "shell/firing_range.h"
#include "shell/map_preview.h"
#include "shell/options.h"
#include "shell/online_play.h"
#include "shell/practice.h"
#include "shell/screens_app.h"

namespace {

using namespace VlmTorvan;

// The message is formatted first and then passed as an argument, so braces in its text are not
// read as a format again. Using stderr keeps these lines apart from the scene output, which goes
// to stdout.
template <typename... Args>
void Say(fmt::format_string<Args...> format, Args&&... args) {
    fmt::print(stderr, "vlmtorvan: {}\n", fmt::format(format, std::forward<Args>(args)...));
}

// A signal handler may do very little, so it only sets this flag, in the type the language allows
// for that. The running modes look at it and stop in an orderly way.
volatile std::sig_atomic_t gStopRequested = 0;
void RequestStop(int) {
    gStopRequested = 1;
}

// The link names the running executable whatever the current directory is. If it cannot be read,
// argv0 is taken relative to the current directory. Both calls report through ec instead of
// throwing.
std::filesystem::path ProgramDir(const char* argv0) {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) self = std::filesystem::absolute(argv0, ec);
    return self.parent_path();
}

// Edges, boxes and spawn points are summed over the maps; the grenade and melee line is fixed
// text, not a count.
void PrintCounts(const Content& c) {
    size_t edges = 0, boxes = 0, spawns = 0;
    for (const GameMap& m : c.maps) edges += m.edges.size(), boxes += m.boxes.size(), spawns += m.spawnPoints.size();
    Say("characters: {}", c.characters.size());
    Say("weapons: {}", c.weapons.size());
    Say("grenade: 1, melee: 1");
    Say("power-ups: {}", c.powerUps.size());
    Say("cosmetics: {}", c.items.size());
    Say("shop offers: {}", c.shop.size());
    Say("emotes: {}", c.emotes.size());
    Say("bot names: {}", c.bots.names.size());
    Say("multi-kill entries: {}", c.match.killData.size());
    Say("ranks: {}", c.progress.ranks.size());
    Say("sounds: {}", c.sounds.size());
    Say("maps: {} ({} boxes, {} edges, {} spawn points)", c.maps.size(), boxes, edges, spawns);
}

// Shows one of three scenes: a bot fight, the firing range or a map. Returns 2 for a map number
// past the end, 1 when the display or the screenshot fails, and 0 otherwise.
int Preview(const ShellOptions& options, const ContentLoad& load, const std::filesystem::path& folder) {
    // A bot fight takes its map from --map, the other scenes from --preview-map, or map 0 when
    // that was not given.
    const int mapIndex = options.bots ? options.fightMap : options.previewMap.value_or(0);
    if (mapIndex >= static_cast<int>(load.content.maps.size())) {
        Say("{} {}: there are {} maps (0 to {})", options.bots ? "--map" : "--preview-map", mapIndex, load.content.maps.size(),
            load.content.maps.size() - 1);
        return 2;
    }
    // Both clocks are declared before the world, which gets a pointer to one of them, so they are
    // destroyed after it.
    engine::ManualClock manual;
    engine::SteadyClock steady;
    engine::World world(engine::WorldOptions{
        options.headless ? static_cast<engine::Clock*>(&manual) : &steady, {}, "settings.txt"});
    world.log().SetSink([](engine::LogLevel, std::string_view text) { Say("{}", text); });
    engine::World::Scope scope(world);
    // Turns the signal flag into a normal quit at the start of a frame, so that the code after the
    // loop still prints the scores and saves the screenshot.
    world.AddFrameCallback(engine::FramePhase::FrameStart, [&world] {
        if (gStopRequested) world.application().Quit();
    });
    world.localization().LoadFolder(folder);

    GameContext& game = world.Service<GameContext>();
    if (options.seed) game.Seed(*options.seed);
    // The scene builder below reads game.content(), so this must come before the scene is loaded.
    game.SetContent(std::make_shared<const Content>(load.content));
    if (options.seed) Say("seed {}", *options.seed);

    engine::Renderer* renderer = nullptr;
    // Opening a display can fail on a machine without one, hence the hint to run headless.
    try {
        renderer = &world.Service<engine::Display>().Open({.width = options.width,
                                                           .height = options.height,
                                                           .window = !options.headless,
                                                           .title = "vlmtorvan"});
    } catch (const std::runtime_error& e) {
        Say("{} (try --headless)", e.what());
        return 1;
    }
    const engine::Vec2 pixels{static_cast<float>(options.width), static_cast<float>(options.height)};
    const GameMap rangeMap = RangeMap(game.content());
    // Set by the scene builder for a bot fight and null for the other scenes; it is read after the
    // loop, while the world still exists.
    BotFightReport* fight = nullptr;
    // The first matching option wins: bots, then the range, then the map preview. The scene has to
    // be registered before LoadScene asks for it by name.
    world.scenes().Register(kGameScene, [&](engine::World& w) {
        if (options.bots) {
            const GameMap& map = game.content().maps[mapIndex];
            fight = &BuildBotFight(w, game.content(), map,
                                   {.bots = options.bots, .visuals = true, .pixels = pixels,
                                    .print = [](const std::string& line) { fmt::print("{}\n", line); }});
            Say("bots: {} on map {} \"{}\"", options.bots, mapIndex, map.id);
            return;
        }
        if (options.range) {
            BuildRange(w, game.content(), rangeMap,
                       {.scripted = options.headless, .touch = options.touch, .visuals = true,
                        .pixels = pixels,
                        .print = [](const std::string& line) { fmt::print("{}\n", line); }});
            Say("range: {} weapons, three dummies{}", rangeMap.weapons.size(),
                options.headless ? ", scripted" : options.touch ? ", touch controls" : "");
            return;
        }
        PreviewScene scene = BuildMapPreview(w, game.content(), mapIndex, pixels);
        const GameMap& map = game.content().maps[mapIndex];
        Say("map {} \"{}\": {} geometry, {} jump pads, {} spawn points, {} weapon and {} power-up points{}{}",
            mapIndex, map.id, scene.map.geometry.size(), scene.map.jumpPads.size(),
            scene.map.spawnMarkers.size(), scene.map.weaponPoints.size(),
            scene.map.powerUpPoints.size(), scene.map.deadZone ? ", a dead zone" : "",
            scene.map.acid ? ", acid" : "");
        Say("{} characters stand on spawn points 0 to {}", scene.characters.size(),
            scene.characters.empty() ? 0 : scene.characters.size() - 1);
    });
    world.scenes().LoadScene(kGameScene);

    int64_t frames = 0;
    if (options.headless) {
        // A steady 60 frames a second of engine time, as fast as the machine goes.
        for (; frames < options.frames && !world.application().isQuitRequested(); ++frames) {
            // The clock moves before the tick, so each frame sees a new time. With --frames 300,
            // the scene lives through 300 / 60 = 5 seconds however fast the machine is.
            manual.Advance(1.0 / 60);
            world.Tick();
        }
    } else {
        world.application().SetTargetFrameRate(60);
        frames = world.Run(options.frames);
    }
    Say("ran {} frames", frames);
    if (fight) fight->PrintScores();
    // Taken after the last frame, so the picture shows the state in which the run ended.
    if (!options.screenshot.empty()) {
        std::string error;
        if (!renderer->SaveScreenshot(options.screenshot, &error)) {
            Say("{}", error);
            return 1;
        }
        Say("saved {}", options.screenshot);
    }
    return 0;
}

int Practice(const ShellOptions& options, const ContentLoad& load, const std::filesystem::path& folder) {
    if (options.fightMap >= static_cast<int>(load.content.maps.size())) {
        Say("--map {}: there are {} maps (0 to {})", options.fightMap, load.content.maps.size(),
            load.content.maps.size() - 1);
        return 2;
    }
    if (options.seed) Say("seed {}", *options.seed);
    // A headless match builds its visuals only when a screenshot is asked for; a window always
    // needs them. The stop flag is handed over as a function, so the match can poll it.
    const PracticeResult result = RunPractice(
        load.content,
        {.map = options.fightMap,
         .bots = options.bots,
         .seed = options.seed,
         .autoplay = options.autoplay,
         .window = !options.headless,
         .visuals = !options.headless || !options.screenshot.empty() || !options.screenshots.empty(),
         .duration = options.duration,
         .width = options.width,
         .height = options.height,
         .frames = options.frames,
         .screenshot = options.screenshot,
         .touch = options.touch,
         .screenshots = options.screenshots,
         .screenshotFolder = options.out,
         .textFolder = folder,
         .print = [](const std::string& line) { fmt::print("{}\n", line); },
         .say = [](const std::string& line) { Say("{}", line); },
         .stopRequested = [] { return gStopRequested != 0; }});
    if (!result.ok) return 1;
    // Without a frame limit, a headless match is expected to play to its end, and stopping earlier
    // counts as a failure. With --frames 100 it may stop in mid-match and still return 0.
    if (options.headless && !result.finished && options.frames == 0) {
        Say("the practice match did not end");
        return 1;
    }
    return 0;
}

// --lobby: the lobby's pick becomes the game server, as if --connect had named it.
bool PickFromLobby(ShellOptions& options) {
    // An address that does not resolve gives an empty result; false then ends the online mode with
    // status 1, after the reason has been printed.
    const auto lobby = VlmNET::Tools::ResolveEndPoint(options.lobbyAddress, options.lobbyPort);
    if (!lobby) {
        Say("--lobby {}:{}: the address does not resolve", options.lobbyAddress, options.lobbyPort);
        return false;
    }
    const VlmNET::LobbyPick pick = VlmNET::PickServerFromLobby(*lobby, kGameServerCapacity);
    if (!pick.server) {
        Say("lobby {}: {}", lobby->ToString(), pick.error);
        return false;
    }
    // A server on this machine's subnet is reached at its own address, as the client's
    // two-address connect would choose.
    const bool near = VlmNET::Tools::GetSubnet(VlmNET::Tools::localAddress()) ==
                      VlmNET::Tools::GetSubnet(pick.server->internalAddress.address);
    // Address and port are taken from the same end point, so the two are not mixed between the
    // internal and the external one.
    const VlmNET::IPEndPoint& at = near ? pick.server->internalAddress : pick.server->externalAddress;
    options.serverAddress = at.address.to_string();
    options.serverPort = at.port;
    // Also keeps Online from asking for a server of its own when --apps is used.
    options.connectGiven = true;
    Say("lobby {}: playing on \"{}\" at {} ({} players)", lobby->ToString(), pick.server->name,
        at.ToString(), pick.server->playerCount);
    return true;
}

// The options are taken by value because the lobby's pick writes the server's address into them;
// the caller's copy stays unchanged.
int Online(ShellOptions options, const ContentLoad& load, const std::filesystem::path& folder) {
    if (options.lobbyGiven && !PickFromLobby(options)) return 1;
    // A casual map goes before a ranked one, and 0 stands in when neither is given: casual 2 with
    // ranked 1 checks map 2.
    const int map = options.casualMap.value_or(options.rankedMap.value_or(0));
    if (map >= static_cast<int>(load.content.maps.size())) {
        Say("--{} {}: there are {} maps (0 to {})", options.casualMap ? "casual" : "ranked", map,
            load.content.maps.size(), load.content.maps.size() - 1);
        return 2;
    }
    if (options.seed) Say("seed {}", *options.seed);
    // An own server is asked for only with --apps and no server named by --connect or the lobby.
    // An empty name becomes "Player".
    const OnlineResult result = RunOnline(
        load.content,
        {.serverAddress = options.serverAddress, .serverPort = options.serverPort,
         .playerName = options.name.empty() ? "Player" : options.name, .looks = {},
         .casualMap = options.casualMap, .rankedMap = options.rankedMap, .autoplay = options.autoplay,
         .apps = options.apps, .ownServer = options.apps > 0 && !options.connectGiven, .seed = options.seed, .duration = options.duration, .hostLeaves = options.hostLeaves,
         .window = !options.headless, .visuals = !options.headless || !options.screenshot.empty(),
         .width = options.width, .height = options.height, .frames = options.frames,
         .screenshot = options.screenshot, .textFolder = folder,
         .print = [](const std::string& line) { fmt::print("{}\n", line); },
         .say = [](const std::string& line) { Say("{}", line); },
         .stopRequested = [] { return gStopRequested != 0; },
         .beforeLeaving = {}, .onMatch = {}});
    if (!result.ok) return 1;
    // Only an unlimited headless run has to reach the end of its match; a window may be closed
    // early without an error.
    if (options.headless && options.frames == 0 && !result.finished()) {
        Say("the match did not end");
        return 1;
    }
    return 0;
}

// Finds and loads the content, then hands over to one mode. No mode starts on content that loaded
// with errors.
int Run(const ShellOptions& options, const char* argv0) {
    const std::filesystem::path folder = FindContentFolder(options.data, ProgramDir(argv0));
    if (folder.empty()) {
        Say("no content found beside the program or in the sources (use --data DIR)");
        return 1;
    }
    ContentLoad load = LoadContent(folder);
    if (!load.ok()) {
        // All errors are printed, so several mistakes can be mended after one run.
        for (const ContentError& e : load.errors) Say("{}", e.ToString());
        Say("the content in {} is broken ({} errors); nothing started", folder.string(), load.errors.size());
        return 1;
    }
    // Returns before any mode is chosen, so checking the content needs no display.
    if (options.validateContent) {
        PrintCounts(load.content);
        Say("texts: {} English, {} Turkish", load.texts.english.size(), load.texts.turkish.size());
        Say("the content in {} is valid", folder.string());
        return 0;
    }
    // The order decides when several modes apply: practice, online, the screens, and the preview
    // for what is left.
    if (options.practice) return Practice(options, load, folder);
    if (options.online()) return Online(options, load, folder);
    // This mode gets the address of the stop flag itself, where the others poll it or wrap it in a
    // function.
    if (options.screens())
        return RunScreens(options, load.content, folder, [](const std::string& line) { Say("{}", line); },
                          &gStopRequested);
    return Preview(options, load, folder);
}

}  // namespace

int main(int argc, char** argv) {
    // Leaves out the program's own name. The views point into argv, which lasts as long as the
    // program runs.
    std::vector<std::string_view> args(argv + 1, argv + argc);
    const ShellParse parse = ParseShellOptions(args);
    if (!parse.options) {
        Say("{}", parse.error);
        return vlm::cli::kUsageStatus;
    }
    // Help that was asked for is a normal result: it goes to stdout with status 0, while a mistake
    // in the options goes to stderr with the usage status.
    if (parse.options->help) {
        std::fputs(kShellUsage, stdout);
        return 0;
    }
    // Installed before Run, so an interrupt or a termination request sets the flag instead of
    // killing the process, and the world is torn down normally.
    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);
    const int status = Run(*parse.options, argv[0]);
    SDL_Quit();  // after the World and its window are gone
    return status;
}
