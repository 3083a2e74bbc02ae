/*
 * Runs the game's screens from start-up to exit status. It reads the UI script and the platform
 * settings first, so that a bad input ends the run before a world or a display exists. Then it
 * builds the world, fills the game context and account session in it, opens the display, registers
 * the screens and loads the login scene. The frame loop drives the rest, with the optional script
 * runner living in the world beside the scenes. Problems are told through the caller's say
 * function and turned into status 1.
 */
#include "shell/screens_app.h"

#include <fmt/format.h>

#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "engine/render/display.h"
#include "engine/ui/ui_system.h"
#include "engine/world.h"
#include "game/game_context.h"
#include "platform/credential_store.h"
#include "platform/velmora_settings.h"
#include "shell/account_screens.h"
#include "shell/account_session.h"
#include "shell/ui_script.h"

namespace VlmTorvan {
namespace {

// The platform client's settings from --platform and the environment; false with the reason
// when the file is unreadable.
bool PlatformSettings(const ShellOptions& options, Velmora::VelmoraSettings& settings, std::string& error) {
    // The environment is read after the file and into the same settings, so it has the last word
    // on whatever it sets. Without a platform file the environment is the sole source.
    if (!options.platform.empty()) {
        if (auto problem = Velmora::LoadSettingsFile(options.platform.string(), settings)) {
            error = *problem;
            return false;
        }
    }
    Velmora::LoadSettingsEnvironment(settings);
    return true;
}

}  // namespace

// Besides the script and display failures, the status is 1 when the script or platform file cannot
// be read, when the script has parse errors, or when the final screenshot cannot be saved.
int RunScreens(const ShellOptions& options, const Content& content, const std::filesystem::path& textFolder,
               const std::function<void(const std::string&)>& say, const volatile std::sig_atomic_t* stopRequested) {
    ParsedScript script;
    if (!options.script.empty()) {
        std::ifstream file(options.script, std::ios::binary);
        if (!file) {
            say(fmt::format("cannot read the script {}", options.script));
            return 1;
        }
        std::stringstream text;
        text << file.rdbuf();
        // RUN gives the script a random value of at least eight hex digits, zero-padded: 42
        // becomes 0000002a. Names a script builds from it can so differ from run to run.
        std::random_device device;
        script = ParseScript(text.str(), {{"RUN", fmt::format("{:08x}", device())}});
        // All parse errors are told before giving up, so a script can be corrected in one go.
        for (const std::string& e : script.errors) say(fmt::format("{}: {}", options.script, e));
        if (!script.errors.empty()) return 1;
    }
    Velmora::VelmoraSettings settings;
    std::string error;
    if (!PlatformSettings(options, settings, error)) {
        say(error);
        return 1;
    }

    // Real time even off screen: the service answers in real time, and so do the waits.
    engine::SteadyClock clock;
    if (!options.home.empty()) std::filesystem::create_directories(options.home);
    // The world keeps the clock's address, so the clock is declared first and is destroyed after
    // the world.
    engine::World world(engine::WorldOptions{&clock, options.home, "settings.txt"});
    world.log().SetSink([&say](engine::LogLevel, std::string_view text) { say(std::string(text)); });
    engine::World::Scope scope(world);
    // The stop flag is polled at the start of a frame, and the loop then ends through Quit with
    // the usual steps after it. A null pointer means that nobody asks for a stop.
    world.AddFrameCallback(engine::FramePhase::FrameStart, [&world, stopRequested] {
        if (stopRequested && *stopRequested) world.application().Quit();
    });
    world.localization().LoadFolder(textFolder);
    GameContext& game = world.Service<GameContext>();
    if (options.seed) game.Seed(*options.seed);
    game.SetContent(std::make_shared<const Content>(content));

    AccountSession& session = world.Service<AccountSession>();
    // A missing app id or server address does not end the run: the session is left unstarted and
    // the screens still open.
    if (settings.appId.empty() || settings.serverUrl.empty()) {
        say("no platform service set (--platform FILE, or VELMORA_APP_ID, VELMORA_APP_SECRET and "
            "VELMORA_SERVER_URL): the login screen cannot connect");
    } else {
        // Without a home folder the store stays null, and the session starts with nowhere given to
        // keep a login.
        std::shared_ptr<Velmora::CredentialStore> credentials;
        if (!options.home.empty())
            credentials = std::make_shared<Velmora::FileCredentialStore>(options.home / "login.json");
        session.Start(settings, credentials);
    }

    engine::Renderer* renderer = nullptr;
    try {
        renderer = &world.Service<engine::Display>().Open(
            {.width = options.width, .height = options.height, .window = !options.headless, .title = "VlmTorvan"});
    } catch (const std::runtime_error& e) {
        say(fmt::format("{} (try --headless)", e.what()));
        return 1;
    }
    world.Service<engine::UISystem>().screenSize = {static_cast<float>(options.width), static_cast<float>(options.height)};

    AccountScreensOptions screens;
    screens.devTools = options.devTools;
    screens.window = !options.headless;
    screens.textFolder = textFolder;
    screens.serverAddress = options.serverAddress;
    screens.serverPort = options.serverPort;
    screens.stopRequested = [stopRequested] { return stopRequested && *stopRequested; };
    if (options.headless) {
        // Off screen the practice match is short, so that a scripted flow stays quick.
        screens.practiceSeconds = 10;
        screens.practiceBots = 3;
    }
    // The renderer saves to a file, so the picture goes through a temporary one that is read back
    // and removed. The process id and two random numbers in its name keep parallel runs apart. A
    // failed save gives an empty vector.
    screens.screenshot = [renderer]() -> std::vector<std::uint8_t> {
        std::random_device random;
        const auto file = std::filesystem::temp_directory_path() /
                          fmt::format("vlmtorvan-{}-{:08x}{:08x}.png", ::getpid(), random(), random());
        if (!renderer->SaveScreenshot(file.string())) return {};
        std::ifstream in(file, std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::filesystem::remove(file);
        return bytes;
    };
    // The screens are registered before the login scene is loaded by name.
    RegisterAccountScreens(world, screens, nullptr);
    world.scenes().LoadScene(kLoginScene);

    UIScriptRunner* runner = nullptr;
    if (!options.script.empty()) {
        engine::Entity& e = world.CreateEntity("UIScript");
        // The runner has to outlive scene changes, since a script goes on from the login to the
        // menus and matches.
        world.DontDestroyOnLoad(e);
        runner = &e.AddComponent<UIScriptRunner>();
        runner->steps = script.steps;
        runner->print = say;
        runner->screenshot = [renderer, &say](const std::string& file, std::string* why) {
            if (!renderer->SaveScreenshot(file, why)) return false;
            say(fmt::format("saved {}", file));
            return true;
        };
    }

    world.application().SetTargetFrameRate(60);
    const int64_t frames = world.Run(options.frames);
    say(fmt::format("ran {} frames", frames));
    if (!options.screenshot.empty()) {
        if (!renderer->SaveScreenshot(options.screenshot, &error)) {
            say(error);
            return 1;
        }
        say(fmt::format("saved {}", options.screenshot));
    }
    // A script cut short, for instance by the frame limit, counts as a failure even if no step has
    // failed so far.
    if (runner && !runner->finished()) {
        say("script: did not finish");
        return 1;
    }
    return runner && runner->failed() ? 1 : 0;
}

}  // namespace VlmTorvan
