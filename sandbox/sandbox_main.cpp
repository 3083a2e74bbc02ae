// vlm-sandbox: a small level with a stick figure to run, jump and strike with the keyboard —
// the engine at work. Opens a window; --headless renders off screen without a display.
// Online (--host, --connect) every player's figure is a networked object in one channel;
// --list asks a lobby which servers it knows.
#include <SDL.h>
#include <fmt/format.h>

#include <charconv>
#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "cli/command_line.h"
#include "engine/audio/audio_system.h"
#include "engine/input/input.h"
#include "engine/input/scripted_input.h"
#include "engine/render/display.h"
#include "engine/sandbox/sandbox_level.h"
#include "engine/ui/ui_text.h"
#include "engine/world.h"
#include "net/objects/vlm_manager.h"
#include "net/wire/tools.h"
#include "sandbox/network_session.h"
#include "sandbox/networked_figure.h"
#include "sandbox/server_listing.h"

namespace {

struct HostPort {
    std::string host;
    int32_t port = 0;
};

// The optionals tell an option that was not given from one that was. Parse's checks on which
// options go together depend on that, and so does online().
struct Options {
    bool headless = false;
    bool demo = false;
    int64_t frames = 0;
    int width = 1280;
    int height = 720;
    std::string screenshot;
    bool host = false;
    std::optional<HostPort> connect;
    std::optional<int32_t> port;
    std::optional<HostPort> lobby;
    std::optional<HostPort> list;
    std::string name = "Guest";
    std::string serverName = "vlm-sandbox";
    std::string language = "English";

    bool online() const { return host || connect; }
};

constexpr double kListTimeoutSeconds = 5;

// Printed to stdout for --help and to stderr after a mistake. The defaults are written out by
// hand, so a changed default must be changed in this text too.
const char* kUsage =
    "usage: vlm-sandbox [--headless] [--demo] [--frames N] [--screenshot FILE.png]\n"
    "                   [--width PIXELS] [--height PIXELS]\n"
    "                   [--host [--port N] [--lobby HOST:PORT] [--server-name TEXT]\n"
    "                    | --connect HOST:PORT] [--name TEXT] [--language English|Turkish]\n"
    "       vlm-sandbox --list HOST:PORT\n"
    "       vlm-sandbox --help\n"
    "  --headless     render off screen (no display needed); runs --frames frames (default 120)\n"
    "  --demo         the figure runs and jumps by itself (online: it also changes colour once)\n"
    "  --frames N     stop after N frames (0: until the window closes)\n"
    "  --screenshot   save the last frame as PNG\n"
    "  --host         run a game server in the app and play on it\n"
    "  --port N       the hosted server's TCP port (default 5127)\n"
    "  --lobby H:P    announce the hosted server to the TCP lobby there\n"
    "  --server-name  the hosted server's name in lobbies (default vlm-sandbox)\n"
    "  --connect H:P  play on the game server there\n"
    "  --name TEXT    the player's name (default Guest)\n"
    "  --language L   the language of the texts on screen: English (default) or Turkish\n"
    "  --list H:P     print the servers the TCP lobby there knows, then exit\n"
    "Online keys: C changes the figure's colour for everyone.\n";

std::optional<int64_t> Number(std::string_view text, int64_t min, int64_t max) {
    int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // std::from_chars stops at the first character that does not fit, so the end test refuses
    // "12x"; a number too large for int64_t comes back as an error. A leading '+' or space is
    // refused as well.
    if (error != std::errc() || end != text.data() + text.size() || value < min || value > max)
        return std::nullopt;
    return value;
}

// "host:port" with a port of 1..65535; a bracketed IPv6 host loses its brackets.
std::optional<HostPort> ParseHostPort(std::string_view text) {
    // Searches from the end because an IPv6 host has colons of its own: "[::1]:5127" splits into
    // "[::1]" and "5127", and the host becomes "::1". In ":5127" the colon comes first, so there
    // is no host and the text is refused.
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    auto port = Number(text.substr(colon + 1), 1, 65535);
    std::string_view host = text.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (!port || host.empty()) return std::nullopt;
    return HostPort{std::string(host), static_cast<int32_t>(*port)};
}

// Says what is wrong with the command line; Parse then answers nothing.
void BadArguments(std::string_view what) {
    fmt::print(stderr, "vlm-sandbox: {}\n", what);
}

// Works in two passes. The handlers registered first check one option each and write into options
// while vlm::cli::Parse runs; the tests after it compare the options with one another, once all
// are known. The first mistake found there is printed and ends the function with nullopt.
std::optional<Options> Parse(int argc, char** argv) {
    Options options;
    // Tells "--frames 0" from no --frames at all, as both leave options.frames at 0: with
    // --headless the first is an error and the second means 120.
    bool framesGiven = false;
    CLI::App app;
    vlm::cli::Prepare(app);
    vlm::cli::Flag(app, "--headless", [&] { options.headless = true; });
    vlm::cli::Flag(app, "--demo", [&] { options.demo = true; });
    vlm::cli::Flag(app, "--host", [&] { options.host = true; });
    // The inner handler runs after this helper has returned, so it captures the flag, the limits
    // and the set function by value.
    auto number = [&app](const char* flag, int64_t min, int64_t max, std::function<void(int64_t)> set) {
        vlm::cli::Value(app, flag, [=](const std::string& text) {
            auto n = Number(text, min, max);
            if (!n)
                throw vlm::cli::Invalid(
                    fmt::format("{} needs a whole number from {} to {}, not '{}'", flag, min, max, text));
            set(*n);
        });
    };
    number("--frames", 0, 1'000'000, [&](int64_t n) {
        options.frames = n;
        framesGiven = true;
    });
    number("--width", 64, 8192, [&](int64_t n) { options.width = static_cast<int>(n); });
    number("--height", 64, 8192, [&](int64_t n) { options.height = static_cast<int>(n); });
    number("--port", 1, 65535, [&](int64_t n) { options.port = static_cast<int32_t>(n); });
    // Pairs each flag with the address of the field it fills. The handler keeps copies of both,
    // because the loop's own variables are gone by the time it runs.
    for (auto [flag, to] : {std::pair{"--connect", &options.connect}, {"--lobby", &options.lobby},
                            {"--list", &options.list}}) {
        vlm::cli::Value(app, flag, [flag, to](const std::string& text) {
            auto target = ParseHostPort(text);
            if (!target)
                throw vlm::cli::Invalid(
                    fmt::format("{} needs HOST:PORT (a port from 1 to 65535), not '{}'", flag, text));
            *to = *target;
        });
    }
    for (auto [flag, to] : {std::pair{"--screenshot", &options.screenshot}, {"--name", &options.name},
                            {"--server-name", &options.serverName}, {"--language", &options.language}}) {
        vlm::cli::Value(app, flag, [flag, to](const std::string& text) {
            // An empty --screenshot would otherwise look as if it had not been given, since Run
            // tests that text for being empty.
            if (text.empty()) throw vlm::cli::Invalid(fmt::format("{} needs a value that is not empty", flag));
            *to = text;
        });
    }
    const vlm::cli::Result result = vlm::cli::Parse(
        app, {argv + 1, argv + argc},
        {.unknown = [](const std::string& word) { return "unknown option " + word; },
         .needsValue = [](const std::string& flag) { return flag + " needs a value"; }});
    if (!result.ok()) {
        BadArguments(result.error);
        return std::nullopt;
    }
    // Options that belong to another mode are mistakes, not silently ignored.
    if (options.host && options.connect) {
        BadArguments("use --host or --connect, not both");
        return std::nullopt;
    }
    if (!options.host && (options.port || options.lobby)) {
        BadArguments(fmt::format("{} goes with --host", options.port ? "--port" : "--lobby"));
        return std::nullopt;
    }
    if (options.list && (options.online() || options.demo || options.headless)) {
        BadArguments("--list runs alone: no --host, --connect, --demo or --headless with it");
        return std::nullopt;
    }
    if (options.language != "English" && options.language != "Turkish") {
        BadArguments(fmt::format("--language is English or Turkish, not '{}'", options.language));
        return std::nullopt;
    }
    // Has to come before the next test, which then catches only an explicit "--frames 0".
    if (options.headless && !framesGiven) options.frames = 120;
    if (options.headless && options.frames == 0) {
        BadArguments("--headless needs --frames above 0 (off screen nothing closes the level)");
        return std::nullopt;
    }
    return options;
}

// The online demo, counted from the moment the player's figure exists: a colour change, then
// runs right and left with a jump and a strike each way, over and over.
void ScriptOnlineDemo(engine::ScriptedInput& script) {
    using engine::Key;
    script.PressAt(20, Key::C);
    script.ReleaseAt(22, Key::C);
    constexpr int64_t kCycle = 200, kCycles = 300;  // an hour at 60 frames a second
    for (int64_t n = 0; n < kCycles; ++n) {
        // Cycle 0 starts at frame 5: RightArrow is held for 70 frames, Space goes down at 35,
        // LeftControl at 85, LeftArrow is held from 105 and Space goes down again at 135. Cycle 1
        // starts at 205, after LeftArrow is up at 175, so the two directions never overlap.
        const int64_t at = 5 + n * kCycle;
        script.HoldAt(at, Key::RightArrow, 70);
        script.HoldAt(at + 30, Key::Space, 3);
        script.HoldAt(at + 80, Key::LeftControl, 2);
        script.HoldAt(at + 100, Key::LeftArrow, 70);
        script.HoldAt(at + 130, Key::Space, 3);
    }
}

// The level online: this player's figure appears once the session has joined (and, with
// --demo, then plays by itself). Null, after a message, when the lobby does not resolve.
sandbox::NetworkSession* StartOnline(engine::World& world, const Options& options,
                                     engine::SandboxScene& scene,
                                     std::optional<engine::ScriptedInput>& script) {
    std::optional<VlmNET::IPEndPoint> lobby;
    if (options.lobby) {
        // Resolved before anything is built, so a name that cannot be found leaves the World
        // without a level or a session.
        lobby = VlmNET::Tools::ResolveEndPoint(options.lobby->host, options.lobby->port);
        if (!lobby) {
            fmt::print(stderr, "vlm-sandbox: cannot resolve the lobby {}\n", options.lobby->host);
            return nullptr;
        }
    }
    // The types come before the template, which lists the synchronised members by the names
    // registered here. This must happen once per process, which holds because main calls Run once.
    sandbox::NetworkedFigure::RegisterTypes();
    sandbox::NetworkedFigure::RegisterTemplate(world);
    // Written into the caller's object, because the session keeps its address after this function
    // has returned.
    scene = engine::BuildSandboxLevel(world);
    if (engine::Entity* hint = world.Find("Hint"))
        hint->GetComponent<engine::UIText>()->text +=
            "   " + world.localization().Get("sandbox.hint.online");
    VlmNET::VlmManager::instance();

    // The fields below must be filled in before the component's Start, which hosts or connects
    // with them.
    auto& session = world.CreateEntity("Network Session").AddComponent<sandbox::NetworkSession>();
    session.scene = &scene;
    sandbox::SessionOptions& o = session.options;
    o.playerName = options.name;
    o.serverName = options.serverName;
    o.lobby = lobby;
    if (options.host) {
        o.mode = sandbox::SessionOptions::Mode::Host;
        o.port = options.port.value_or(VlmNET::VlmManager::kDefaultPort);
    } else {
        // Run comes here only when online() is true, so without host the connect option is set and
        // can be dereferenced.
        o.mode = sandbox::SessionOptions::Mode::Connect;
        o.address = options.connect->host;
        o.port = options.connect->port;
    }
    if (options.demo) {
        // The script is created when the figure appears, not now, so that its frame numbers count
        // from that moment. The captured reference is to Run's variable, which lives until the
        // frames are over.
        session.onLocalFigure = [&world, &script](sandbox::NetworkedFigure&) {
            script.emplace(world.Service<engine::Input>());
            ScriptOnlineDemo(*script);
        };
    }
    return &session;
}

// A signal handler may write to an object of this type; the frame callback in Run reads it at the
// start of each frame and quits from there.
volatile std::sig_atomic_t gStopRequested = 0;

void RequestStop(int) {
    gStopRequested = 1;
}

// Gives the exit status: 1 when the window cannot be opened, the lobby does not resolve, the
// session fails or the screenshot cannot be saved, otherwise 0. Locals are destroyed in reverse
// order, so the clocks, declared first, outlive the World that is given one of them.
int Run(const Options& options) {
    engine::ManualClock manual;
    engine::SteadyClock steady;
    // Offline and headless, frames run as fast as the machine goes; online, a network peer
    // waits in real time, so frames do too.
    const bool paced = !options.headless || options.online();
    engine::World world(engine::WorldOptions{
        paced ? static_cast<engine::Clock*>(&steady) : &manual, {}, "settings.txt"});
    world.log().SetSink(
        [](engine::LogLevel, std::string_view text) { fmt::print(stderr, "{}\n", text); });
    world.localization().SetLanguage(options.language);
    // NetworkedFigure::CreateFigure asks for World::Current(), so this scope has to cover the
    // frames run below.
    engine::World::Scope scope(world);
    world.AddFrameCallback(engine::FramePhase::FrameStart, [&world] {
        if (gStopRequested) world.application().Quit();
    });

    // Null until Open succeeds; a failure returns early, so the screenshot code can use it without
    // a test.
    engine::Renderer* renderer = nullptr;
    try {
        renderer = &world.Service<engine::Display>().Open({.width = options.width,
                                                           .height = options.height,
                                                           .window = !options.headless,
                                                           .title = "vlm-sandbox"});
    } catch (const std::runtime_error& e) {
        fmt::print(stderr, "vlm-sandbox: cannot open a window ({}); --headless plays off screen\n",
                   e.what());
        return 1;
    }
    if (!options.headless) world.Service<engine::AudioSystem>().OpenDevice();
    std::optional<engine::ScriptedInput> script;
    engine::SandboxScene scene;
    // Stays empty offline, which is why the uses below test Get() first.
    engine::Ref<sandbox::NetworkSession> session;
    if (options.online()) {
        session = StartOnline(world, options, scene, script);
        if (!session.Get()) return 1;
    } else {
        script.emplace(world.Service<engine::Input>());
        if (options.demo) engine::ScriptSandboxDemo(*script);
        scene = engine::BuildSandbox(world);
    }

    // Taken by offline headless runs, where Parse has made sure that frames is above 0. The
    // default of 120 frames is two seconds of engine time.
    if (!paced) {
        // A steady 60 frames a second of engine time, as fast as the machine goes.
        for (int64_t i = 0; i < options.frames && !world.application().isQuitRequested(); ++i) {
            // The manual clock moves only here; without this step no time would pass between
            // frames.
            manual.Advance(1.0 / 60);
            world.Tick();
        }
    } else {
        world.application().SetTargetFrameRate(60);
        world.Run(options.frames);
    }
    // A failed session still gets its last frame saved, but the exit status stays 1.
    const bool failed = session.Get() && session.Get()->failed();
    if (!options.screenshot.empty()) {
        std::string error;
        if (!renderer->SaveScreenshot(options.screenshot, &error)) {
            fmt::print(stderr, "vlm-sandbox: {}\n", error);
            return 1;
        }
        fmt::print("vlm-sandbox: saved {}\n", options.screenshot);
    }
    return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Looked for before Parse, so the help is printed even when other arguments are wrong.
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    auto options = Parse(argc, argv);
    if (!options) {
        std::fputs(kUsage, stderr);
        return vlm::cli::kUsageStatus;
    }
    // Handled before the signal handlers below are installed, and without creating a World or a
    // window.
    if (options->list)
        return sandbox::ListServers(options->list->host, options->list->port, kListTimeoutSeconds,
                                    stdout);
    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);
    int status = Run(*options);
    SDL_Quit();  // after the World and its window are gone
    return status;
}
