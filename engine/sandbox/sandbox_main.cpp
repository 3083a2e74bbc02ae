// vlm-sandbox: a small level with a stick figure to run, jump and strike with the keyboard —
// the engine at work. Opens a window; --headless renders off screen without a display.
#include <SDL.h>
#include <fmt/format.h>

#include <charconv>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/audio/audio_system.h"
#include "engine/input/input.h"
#include "engine/input/scripted_input.h"
#include "engine/render/display.h"
#include "engine/sandbox/sandbox_level.h"
#include "engine/world.h"

namespace {

// The defaults describe a run without arguments. A `frames` of 0 means no limit, which only a
// windowed run may use.
struct Options {
    bool headless = false;
    bool demo = false;
    int64_t frames = 0;
    int width = 1280;
    int height = 720;
    std::string screenshot;
};

const char* kUsage =
    "usage: vlm-sandbox [--headless] [--demo] [--frames N] [--screenshot FILE.png]\n"
    "                   [--width PIXELS] [--height PIXELS]\n"
    "  --headless    render off screen (no display needed); runs --frames frames (default 120)\n"
    "  --demo        the figure runs and jumps by itself\n"
    "  --frames N    stop after N frames (0: until the window closes)\n"
    "  --screenshot  save the last frame as PNG\n";

// Accepts a whole decimal number from min to max, both included. from_chars stops at the first
// character it can't use, so "12x" yields 12 with `end` at the x, and the comparison with the
// text's end rejects it. Empty text and overflow come back as errors.
std::optional<int64_t> Number(std::string_view text, int64_t min, int64_t max) {
    int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < min || value > max)
        return std::nullopt;
    return value;
}

// Any unknown option, missing value or number out of range gives nullopt, which main answers with
// the usage text.
std::optional<Options> Parse(int argc, char** argv) {
    Options options;
    bool framesGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // Moves `i` on, so the loop does not read the value as an option. Whatever follows is
        // taken: "--frames --demo" fails as a number, but "--screenshot --demo" names a file
        // "--demo".
        auto value = [&]() -> std::optional<std::string_view> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string_view(argv[++i]);
        };
        if (arg == "--headless") {
            options.headless = true;
        } else if (arg == "--demo") {
            options.demo = true;
        } else if (arg == "--frames" || arg == "--width" || arg == "--height") {
            auto text = value();
            auto n = text ? Number(*text, arg == "--frames" ? 0 : 64,
                                   arg == "--frames" ? 1'000'000 : 8192)
                          : std::nullopt;
            if (!n) return std::nullopt;
            if (arg == "--frames") {
                options.frames = *n;
                // Tells a typed 0 from the default 0. Headless alone becomes 120 frames, while
                // headless with "--frames 0" is rejected.
                framesGiven = true;
            } else {
                (arg == "--width" ? options.width : options.height) = static_cast<int>(*n);
            }
        } else if (arg == "--screenshot") {
            auto text = value();
            if (!text || text->empty()) return std::nullopt;
            options.screenshot = *text;
        } else {
            return std::nullopt;
        }
    }
    // Done after the loop, because --frames may come before or after --headless.
    if (options.headless && !framesGiven) options.frames = 120;
    if (options.headless && options.frames == 0) return std::nullopt;  // would never end
    return options;
}

// The declaration order matters: the clocks come before the World that is given a pointer to one
// of them, so they are destroyed after it, and the scope and the script go before the World.
// Returns the exit status of the process.
int Run(const Options& options) {
    engine::ManualClock manual;
    engine::SteadyClock steady;
    // Headless runs use the manual clock, which moves only when the loop below advances it, so
    // engine time does not depend on the machine's speed.
    engine::World world(engine::WorldOptions{
        options.headless ? static_cast<engine::Clock*>(&manual) : &steady, {}, "settings.txt"});
    world.log().SetSink(
        [](engine::LogLevel, std::string_view text) { fmt::print(stderr, "{}\n", text); });
    engine::World::Scope scope(world);

    engine::Renderer* renderer = nullptr;
    try {
        renderer = &world.Service<engine::Display>().Open({.width = options.width,
                                                           .height = options.height,
                                                           .window = !options.headless,
                                                           .title = "vlm-sandbox"});
    } catch (const std::runtime_error& e) {
        fmt::print(stderr, "vlm-sandbox: {} (try --headless)\n", e.what());
        return 1;
    }
    // Headless runs never open a sound device.
    if (!options.headless) world.Service<engine::AudioSystem>().OpenDevice();
    engine::ScriptedInput script(world.Service<engine::Input>());
    if (options.demo) engine::ScriptSandboxDemo(script);
    engine::BuildSandbox(world);

    if (options.headless) {
        // A steady 60 frames a second of engine time, as fast as the machine goes.
        for (int64_t i = 0; i < options.frames && !world.application().isQuitRequested(); ++i) {
            // The clock moves before each tick, so every frame sees 1/60 s. The default 120 frames
            // make 2 s; the demo's last key press starts at frame 130, so a headless demo needs a
            // larger --frames to show it.
            manual.Advance(1.0 / 60);
            world.Tick();
        }
    } else {
        world.application().SetTargetFrameRate(60);
        world.Run(options.frames);
    }
    // Runs after the loop, while the World that provides the renderer is still alive.
    if (!options.screenshot.empty()) {
        std::string error;
        if (!renderer->SaveScreenshot(options.screenshot, &error)) {
            fmt::print(stderr, "vlm-sandbox: {}\n", error);
            return 1;
        }
        fmt::print("vlm-sandbox: saved {}\n", options.screenshot);
    }
    return 0;
}

}  // namespace

// Exit status 2 means bad arguments, 1 that the display or the screenshot failed, 0 success.
int main(int argc, char** argv) {
    auto options = Parse(argc, argv);
    if (!options) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Run is a function of its own so that its World is destroyed by the time it returns.
    int status = Run(*options);
    SDL_Quit();  // after the World and its window are gone
    return status;
}
