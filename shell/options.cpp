#include "shell/options.h"

#include <fmt/format.h>

#include <charconv>
#include <limits>

namespace VlmTorvan {

const char* const kShellUsage =
    "usage: vlmtorvan [--headless] [--frames N] [--screenshot FILE.png] [--width PIXELS]\n"
    "                 [--height PIXELS] [--seed N] [--data DIR] [--preview-map N]\n"
    "       vlmtorvan --range [--touch] [--headless] [--seed N] [--frames N] [--screenshot FILE]\n"
    "       vlmtorvan --bots N [--map N] [--headless] [--seed N] [--frames N] [--screenshot FILE]\n"
    "       vlmtorvan --validate-content [--data DIR]\n"
    "       vlmtorvan --help\n"
    "  --headless          render off screen (no display needed); runs --frames frames\n"
    "                      (default 120) on a stepped clock, so a run repeats exactly\n"
    "  --frames N          stop after N frames (0: until the window closes)\n"
    "  --screenshot FILE   save the last frame as PNG\n"
    "  --width, --height   the frame size in pixels (default 1280 x 720)\n"
    "  --seed N            seed of the app's random source, for a reproducible run\n"
    "  --data DIR          the content folder (default: beside the program, else the sources)\n"
    "  --preview-map N     show map N with its spawn points, pickups and the characters\n"
    "                      (the default until the menus exist: map 0); arrows pan, Esc quits\n"
    "  --range             the firing range: a character to play and three target dummies\n"
    "                      (A/D run, Space/W jump, mouse aims, left button fires, right\n"
    "                      button or F strikes, middle button or G throws, Esc quits);\n"
    "                      with --headless a script fires every weapon, a grenade and a\n"
    "                      melee strike and prints each hit and the dummies' health\n"
    "  --bots N            N bots (2 to 8) fight on a map, each kill printed as a line and\n"
    "                      the scores at the end; the same seed prints the same lines\n"
    "  --map N             the map of the bot fight (default 0)\n"
    "  --touch             on-screen sticks and buttons instead of keyboard and mouse\n"
    "  --validate-content  load and check the content, print what it holds, and exit\n"
    "                      (status 0 when valid, 1 when not)\n";

namespace {

std::optional<int64_t> Whole(std::string_view text, int64_t min, int64_t max) {
    int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < min || value > max)
        return std::nullopt;
    return value;
}

}  // namespace

ShellParse ParseShellOptions(const std::vector<std::string_view>& args) {
    ShellOptions o;
    bool framesGiven = false;
    bool mapGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        auto fail = [&](std::string what) { return ShellParse{std::nullopt, fmt::format("{} {}", arg, what)}; };
        if (arg == "--help" || arg == "-h") {
            o.help = true;
            return {o, ""};
        }
        if (arg == "--headless") {
            o.headless = true;
            continue;
        }
        if (arg == "--range" || arg == "--touch") {
            (arg == "--range" ? o.range : o.touch) = true;
            continue;
        }
        if (arg == "--validate-content") {
            o.validateContent = true;
            continue;
        }
        if (arg != "--frames" && arg != "--width" && arg != "--height" && arg != "--seed" &&
            arg != "--screenshot" && arg != "--data" && arg != "--preview-map" &&
            arg != "--bots" && arg != "--map")
            return {std::nullopt, fmt::format("{}: unknown option (see --help)", arg)};
        if (i + 1 >= args.size()) return fail("needs a value");
        const std::string_view value = args[++i];
        if (arg == "--frames") {
            auto n = Whole(value, 0, 1'000'000);
            if (!n) return fail(fmt::format("must be a whole number from 0 to 1000000, not \"{}\"", value));
            o.frames = *n;
            framesGiven = true;
        } else if (arg == "--width" || arg == "--height") {
            auto n = Whole(value, 64, 8192);
            if (!n) return fail(fmt::format("must be a whole number of pixels from 64 to 8192, not \"{}\"", value));
            (arg == "--width" ? o.width : o.height) = static_cast<int>(*n);
        } else if (arg == "--seed") {
            uint64_t seed = 0;
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seed);
            if (error != std::errc() || end != value.data() + value.size() || value.empty())
                return fail(fmt::format("must be a whole number from 0 to {}, not \"{}\"",
                                        std::numeric_limits<uint64_t>::max(), value));
            o.seed = seed;
        } else if (arg == "--preview-map") {
            auto n = Whole(value, 0, 1000);
            if (!n) return fail(fmt::format("must be a map number, not \"{}\"", value));
            o.previewMap = static_cast<int>(*n);
        } else if (arg == "--bots") {
            auto n = Whole(value, 2, 8);
            if (!n) return fail(fmt::format("must be a number of bots from 2 to 8, not \"{}\"", value));
            o.bots = static_cast<int>(*n);
        } else if (arg == "--map") {
            auto n = Whole(value, 0, 1000);
            if (!n) return fail(fmt::format("must be a map number, not \"{}\"", value));
            o.fightMap = static_cast<int>(*n);
            mapGiven = true;
        } else if (value.empty()) {
            return fail("needs a non-empty value");
        } else if (arg == "--screenshot") {
            o.screenshot = value;
        } else {
            o.data = value;
        }
    }
    if (o.validateContent && (o.headless || framesGiven || !o.screenshot.empty() || o.previewMap ||
                              o.range || o.bots))
        return {std::nullopt, "--validate-content runs alone (with --data at most)"};
    if (o.range && o.previewMap) return {std::nullopt, "--range and --preview-map show different scenes"};
    if (mapGiven && !o.bots) return {std::nullopt, "--map needs --bots"};
    if (o.bots && (o.range || o.previewMap)) return {std::nullopt, "--bots shows its own scene"};
    if (o.touch && !o.range) return {std::nullopt, "--touch needs --range"};
    if (o.headless && !framesGiven) o.frames = o.range ? kRangeHeadlessFrames : kDefaultHeadlessFrames;
    if (o.headless && o.frames == 0) return {std::nullopt, "--frames 0 with --headless would never end"};
    return {o, ""};
}

}  // namespace VlmTorvan
