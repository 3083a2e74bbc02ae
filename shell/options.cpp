/*
 * Turns the command line into ShellOptions, or into a message that says why it was refused. This
 * takes two stages: each flag's handler checks and stores its own value, throwing
 * vlm::cli::Invalid if it is bad, and once all flags are read a chain of checks refuses
 * combinations that do not fit and fills in defaults that depend on the scene. The order of the
 * chain matters, since the first check that fails supplies the message, and online play and
 * practice return early so that the checks after them need not consider those scenes.
 */
#include "shell/options.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <functional>
#include <limits>
#include <utility>

#include "cli/command_line.h"
#include "game/server_address.h"

namespace VlmTorvan {

namespace {

// "T1,T2,..." game times in seconds from 0 to 36000, each with an optional "b" (the scoreboard
// held open for that shot), in any order (kept sorted).
std::vector<ScreenshotAt> ScreenshotTimes(const std::string& list) {
    std::vector<ScreenshotAt> times;
    size_t start = 0;
    // The test is <= so that an empty last item is still looked at. For "2," the second round
    // starts at 2, the length of the list, finds an empty item and refuses it; an empty list fails
    // in the same way.
    while (start <= list.size()) {
        const size_t end = std::min(list.find(',', start), list.size());
        std::string item = list.substr(start, end - start);
        ScreenshotAt shot;
        // For "40b" the letter is taken off and "40" is parsed; a lone "b" leaves an empty item,
        // which is refused below.
        if (!item.empty() && item.back() == 'b') {
            shot.scoreboard = true;
            item.pop_back();
        }
        auto [stop, error] = std::from_chars(item.data(), item.data() + item.size(), shot.time);
        // The number must fill the whole item, so "5x" is refused. The range is tested as a
        // negation because from_chars also reads "nan", which fails both comparisons and so is
        // caught here.
        if (item.empty() || error != std::errc() || stop != item.data() + item.size() ||
            !(shot.time >= 0 && shot.time <= 36000))
            throw vlm::cli::Invalid(
                fmt::format("must list game times in seconds from 0 to 36000, as 2,5.5,40b; not \"{}\"", list));
        times.push_back(shot);
        start = end + 1;
    }
    // The sort is stable, so two entries for the same time, such as 30 and 30b, keep the order
    // they were given in.
    std::stable_sort(times.begin(), times.end(), [](auto& a, auto& b) { return a.time < b.time; });
    return times;
}

}  // namespace

// The limits and defaults in this text are written out by hand, so a change to a range or default
// in the parser has to be repeated here. VLMTORVAN_SERVER_ADDRESS is joined to its neighbours at
// compile time and must therefore be a string literal.
const char* const kShellUsage =
    "usage: vlmtorvan [--headless] [--frames N] [--screenshot FILE.png] [--width PIXELS]\n"
    "                 [--height PIXELS] [--seed N] [--data DIR] [--preview-map N]\n"
    "       vlmtorvan --range [--touch] [--headless] [--seed N] [--frames N] [--screenshot FILE]\n"
    "       vlmtorvan --bots N [--map N] [--headless] [--seed N] [--frames N] [--screenshot FILE]\n"
    "       vlmtorvan --practice [--autoplay] [--map N] [--bots N] [--duration SECONDS]\n"
    "                 [--touch] [--headless] [--seed N] [--screenshot FILE]\n"
    "                 [--screenshots T1,T2,... --out DIR]\n"
    "       vlmtorvan [--platform FILE] [--home DIR] [--dev-tools] [--script FILE] [--headless]\n"
    "                 [--connect HOST:PORT]\n"
    "       vlmtorvan --casual MAP | --ranked MAP [--connect HOST:PORT | --lobby HOST:PORT]\n"
    "                 [--name NAME]\n"
    "                 [--autoplay] [--duration SECONDS] [--headless] [--seed N]\n"
    "       vlmtorvan --casual MAP | --ranked MAP --apps N [--seed N] [--duration SECONDS]\n"
    "                 [--host-leaves SECONDS]\n"
    "       vlmtorvan --validate-content [--data DIR]\n"
    "       vlmtorvan --help\n"
    "  --headless          render off screen (no display needed); runs --frames frames\n"
    "                      (default 120) on a stepped clock, so a run repeats exactly\n"
    "  --frames N          stop after N frames (0: until the window closes)\n"
    "  --screenshot FILE   save the last frame as PNG\n"
    "  --width, --height   the frame size in pixels (default 1280 x 720)\n"
    "  --seed N            seed of the app's random source, for a reproducible run\n"
    "  --data DIR          the content folder (default: beside the program, else the sources)\n"
    "  --preview-map N     show map N with its spawn points, pickups and the characters;\n"
    "                      arrows pan, Esc quits\n"
    "  --range             the firing range: a character to play and three target dummies\n"
    "                      (A/D run, Space/W jump, mouse aims, left button fires, right\n"
    "                      button or F strikes, middle button or G throws, Esc quits);\n"
    "                      with --headless a script fires every weapon, a grenade and a\n"
    "                      melee strike and prints each hit and the dummies' health\n"
    "  --bots N            N bots (2 to 8) fight on a map, each kill printed as a line and\n"
    "                      the scores at the end; the same seed prints the same lines\n"
    "  --map N             the map of the bot fight or practice match (default 0)\n"
    "  --practice          a practice match: you against bots (--bots, 0 to 7, default 7)\n"
    "                      on a private server in the program, with the countdown, the\n"
    "                      match and the game over; A/D run, Space/W jump, mouse aims,\n"
    "                      left button fires, right button or F strikes, middle button or\n"
    "                      G throws, 1-3 emote, Esc quits. With --headless it runs unpaced\n"
    "                      and prints the ranking (place, name, kills, deaths, score) and\n"
    "                      \"draw: true|false\"; the same seed prints the same lines\n"
    "  --autoplay          a bot brain plays your fighter in the practice match\n"
    "  --duration SECONDS  the practice match's length (10 to 3600; default: the map's)\n"
    "  --casual MAP        online: search a casual match on map MAP (up to 8 players, bots\n"
    "                      fill the missing places), play it and print the ranking\n"
    "  --ranked MAP        online: search a ranked match on map MAP (10 players, no bots)\n"
    "  --connect HOST:PORT the game server (default " VLMTORVAN_SERVER_ADDRESS ":27435, a build setting)\n"
    "                      of online play, also the screens' ranked match\n"
    "  --lobby HOST:PORT   a TCP lobby instead of a game server: the lobby's server with room\n"
    "                      and the fewest players is the one to play on (as with --connect)\n"
    "  --name NAME         the player's name online (default Player; 1 to 24 printable\n"
    "                      characters)\n"
    "  --apps N            N autoplaying apps (1 to 100) and a game server in the program,\n"
    "                      stepped together; every app prints its ranking, as NAME: lines;\n"
    "                      with --connect (or --lobby) the N apps play on that server in\n"
    "                      real time\n"
    "  --host-leaves SECONDS  with --apps: the match's host leaves after SECONDS of play;\n"
    "                      the others finish the match under a new host\n"
    "  --touch             on-screen sticks and buttons instead of keyboard and mouse\n"
    "  --screenshots T1,T2,...  save the practice match at these game times (seconds) as\n"
    "                      DIR/shot-<T>s.png; a time ending in b (30b) holds the scoreboard open\n"
    "  --out DIR           the folder of those screenshots (made when missing)\n"
    "  (no scene flag)     the login screen, the main menu, shop, characters, settings and\n"
    "                      practice matches, against the platform service\n"
    "  --platform FILE     the platform client's settings (appId, appSecret, serverUrl, ...;\n"
    "                      VELMORA_* variables override them)\n"
    "  --home DIR          where the stored settings and the remembered login are kept\n"
    "                      (default: nowhere, they last for the run)\n"
    "  --dev-tools         the account tools page in the menu, for developers\n"
    "  --script FILE       run a UI script on the screens (see shell/ui_script.h); the\n"
    "                      status is 0 when every step passed, 1 when not\n"
    "  --validate-content  load and check the content, print what it holds, and exit\n"
    "                      (status 0 when valid, 1 when not)\n";

namespace {

// The number must fill the whole text and lie within min and max. Empty text, "5x", "+5", a
// leading space and a value too large for int64_t all give nullopt. A minus sign is read, so "-1"
// is refused by the range and not by the parsing.
std::optional<int64_t> Whole(std::string_view text, int64_t min, int64_t max) {
    int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < min || value > max)
        return std::nullopt;
    return value;
}

}  // namespace

// On success the options are set and the error is empty; on refusal the options are nullopt and
// the error says why. The handlers capture the locals by reference and run inside vlm::cli::Parse,
// so the locals have to be declared before them and hold final values only after that call.
ShellParse ParseShellOptions(const std::vector<std::string_view>& args) {
    ShellOptions o;
    bool framesGiven = false;
    bool connectGiven = false;
    bool mapGiven = false;
    CLI::App app;
    vlm::cli::Prepare(app);
    // Each check throws its complaint; the flag's name goes in front of it.
    auto value = [&app](const char* flag, std::function<void(const std::string&)> set) {
        // A complaint such as "must be a map number" for --map reaches the user as "--map must be
        // a map number". The setter is moved into the handler because it is called later, during
        // Parse.
        vlm::cli::Value(app, flag, [flag, set = std::move(set)](const std::string& value) {
            try {
                set(value);
            } catch (const vlm::cli::Invalid& e) {
                throw vlm::cli::Invalid(fmt::format("{} {}", flag, e.what()));
            }
        });
    };
    // The text in `what` completes the phrase "must be ...". Nothing ties it to min and max, so
    // change them together.
    auto whole = [](const std::string& value, int64_t min, int64_t max, const char* what) {
        auto n = Whole(value, min, max);
        if (!n) throw vlm::cli::Invalid(fmt::format("must be {}, not \"{}\"", what, value));
        return *n;
    };
    auto nonEmpty = [](const std::string& value) {
        if (value.empty()) throw vlm::cli::Invalid("needs a non-empty value");
        return value;
    };
    vlm::cli::Flag(app, "--headless", [&] { o.headless = true; });
    vlm::cli::Flag(app, "--range", [&] { o.range = true; });
    vlm::cli::Flag(app, "--practice", [&] { o.practice = true; });
    vlm::cli::Flag(app, "--autoplay", [&] { o.autoplay = true; });
    // Kept apart from o.bots because --bots 0 is a real choice in practice and must not look like
    // a missing flag.
    bool botsGiven = false;
    vlm::cli::Flag(app, "--touch", [&] { o.touch = true; });
    vlm::cli::Flag(app, "--validate-content", [&] { o.validateContent = true; });
    vlm::cli::Flag(app, "--dev-tools", [&] { o.devTools = true; });
    value("--script", [&](const std::string& v) { o.script = nonEmpty(v); });
    value("--platform", [&](const std::string& v) { o.platform = nonEmpty(v); });
    value("--home", [&](const std::string& v) { o.home = nonEmpty(v); });
    value("--frames", [&](const std::string& v) {
        o.frames = whole(v, 0, 1'000'000, "a whole number from 0 to 1000000");
        framesGiven = true;
    });
    // The pointer `to` is captured by value because the loop variable is gone when the handler
    // runs; `whole` lives as long as the function, so a reference is enough.
    for (auto [side, to] : {std::pair{"--width", &o.width}, {"--height", &o.height}}) {
        value(side, [to, &whole](const std::string& v) {
            *to = static_cast<int>(whole(v, 64, 8192, "a whole number of pixels from 64 to 8192"));
        });
    }
    value("--seed", [&](const std::string& v) {
        // Parsed here and not with Whole, which works in int64_t: a seed may use the full range of
        // uint64_t. A minus sign is refused, since from_chars does not read one for an unsigned
        // type.
        uint64_t seed = 0;
        auto [end, error] = std::from_chars(v.data(), v.data() + v.size(), seed);
        if (error != std::errc() || end != v.data() + v.size() || v.empty())
            throw vlm::cli::Invalid(fmt::format("must be a whole number from 0 to {}, not \"{}\"",
                                                std::numeric_limits<uint64_t>::max(), v));
        o.seed = seed;
    });
    value("--preview-map", [&](const std::string& v) {
        o.previewMap = static_cast<int>(whole(v, 0, 1000, "a map number"));
    });
    value("--bots", [&](const std::string& v) {
        // This range covers both scenes that take bots. Which scene is meant is known only after
        // all flags are read, so the narrower limits, 0 to 7 in practice and 2 to 8 in a bot
        // fight, are checked further down.
        o.bots = static_cast<int>(whole(v, 0, 8, "a number of bots from 2 to 8 (0 to 7 in practice)"));
        botsGiven = true;
    });
    value("--duration", [&](const std::string& v) {
        o.duration = static_cast<int>(whole(v, 10, 3600, "a number of seconds from 10 to 3600"));
    });
    value("--map", [&](const std::string& v) {
        o.fightMap = static_cast<int>(whole(v, 0, 1000, "a map number"));
        mapGiven = true;
    });
    value("--casual", [&](const std::string& v) { o.casualMap = static_cast<int>(whole(v, 0, 1000, "a map number")); });
    value("--ranked", [&](const std::string& v) { o.rankedMap = static_cast<int>(whole(v, 0, 1000, "a map number")); });
    value("--apps", [&](const std::string& v) { o.apps = static_cast<int>(whole(v, 1, 100, "a number of apps from 1 to 100")); });
    value("--host-leaves", [&](const std::string& v) {
        o.hostLeaves = static_cast<int>(whole(v, 0, 3600, "a number of seconds from 0 to 3600"));
    });
    // Splits at the last colon, so a host that contains colons keeps them: "::1:80" gives the host
    // "::1" and port 80. A missing colon, an empty host or a port outside 1 to 65535 is refused
    // before host or port is written.
    const auto hostPort = [](const std::string& v, std::string& host, int& port) {
        const size_t colon = v.rfind(':');
        const auto number = colon == std::string::npos ? std::nullopt : Whole(std::string_view(v).substr(colon + 1), 1, 65535);
        if (!number || colon == 0) throw vlm::cli::Invalid(fmt::format("must be HOST:PORT, not \"{}\"", v));
        host = v.substr(0, colon);
        port = static_cast<int>(*number);
    };
    value("--connect", [&](const std::string& v) {
        hostPort(v, o.serverAddress, o.serverPort);
        o.connectGiven = connectGiven = true;
    });
    value("--lobby", [&](const std::string& v) {
        hostPort(v, o.lobbyAddress, o.lobbyPort);
        o.lobbyGiven = true;
    });
    value("--name", [&](const std::string& v) {
        // Works on bytes: those from 0x80 up pass, so UTF-8 names are accepted, but a letter of
        // two bytes takes two of the 24. The cast is needed because char may be signed, and such
        // bytes would then compare as less than 0x20.
        const bool printable = std::all_of(v.begin(), v.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x20 && c != 0x7f; });
        if (v.empty() || v.size() > 24 || !printable)
            throw vlm::cli::Invalid(fmt::format("must be 1 to 24 printable characters, not \"{}\"", v));
        o.name = v;
    });
    value("--screenshot", [&](const std::string& v) { o.screenshot = nonEmpty(v); });
    value("--data", [&](const std::string& v) { o.data = nonEmpty(v); });
    // ScreenshotTimes throws the same exception type as the other checks, so its message gets the
    // flag's name in front too.
    value("--screenshots", [&](const std::string& v) { o.screenshots = ScreenshotTimes(v); });
    value("--out", [&](const std::string& v) { o.out = nonEmpty(v); });

    const vlm::cli::Result result = vlm::cli::Parse(
        app, {args.begin(), args.end()},
        {.unknown = [](const std::string& word) { return fmt::format("{}: unknown option (see --help)", word); },
         .needsValue = [](const std::string& flag) { return fmt::format("{} needs a value", flag); }});
    if (!result.ok()) return {std::nullopt, result.error};
    // Returns ahead of the combination checks, so help is shown even beside flags that would be
    // refused together.
    if (result.help) {
        o.help = true;
        return {o, ""};
    }
    if ((!o.script.empty() || o.devTools || !o.platform.empty() || !o.home.empty()) && !o.screens())
        return {std::nullopt, "--script, --dev-tools, --platform and --home belong to the screens, not to another scene"};
    if (o.casualMap && o.rankedMap) return {std::nullopt, "--casual and --ranked are two searches; choose one"};
    // Without a search the screens can still use --connect, because their ranked match plays on
    // that server. The other three flags would have nothing to act on.
    if (!o.online() && (o.apps || (connectGiven && !o.screens()) || o.lobbyGiven || !o.name.empty()))
        return {std::nullopt, "--apps, --lobby and --name need --casual or --ranked, and --connect the screens or one of them"};
    if (connectGiven && o.lobbyGiven)
        return {std::nullopt, "--connect names the game server and --lobby the lobby that picks one; choose one"};
    if (o.online()) {
        if (o.practice || o.range || o.previewMap || o.validateContent || o.touch || o.bots)
            return {std::nullopt, "online play shows its own scenes"};
        // The host can be made to leave only on the server this program runs itself, and a second
        // app has to be there to take over, so --apps 1 is refused.
        if (o.hostLeaves && (o.apps < 2 || connectGiven || o.lobbyGiven))
            return {std::nullopt, "--host-leaves needs --apps 2 or more on the program's own server"};
        if (framesGiven && o.frames == 0 && o.headless) return {std::nullopt, "--frames 0 with --headless would never end"};
        // In online play 0 means that the run ends with the match, so it replaces whatever default
        // the options began with. This has to follow the check above, which refuses only a 0 that
        // the user typed.
        if (!framesGiven) o.frames = 0;
        if (o.apps) o.autoplay = o.headless = true;
        return {o, ""};
    }
    if (o.practice) {
        if (o.range || o.previewMap || o.validateContent)
            return {std::nullopt, "--practice shows its own scene"};
        // The two sides differ exactly when one of the flags is given without the other.
        if (o.screenshots.empty() != o.out.empty())
            return {std::nullopt, o.out.empty() ? "--screenshots needs --out DIR" : "--out needs --screenshots"};
        // --bots 0 stays as it is and gives a practice match without bots; only a missing flag
        // brings in the default.
        if (!botsGiven) o.bots = kDefaultPracticeBots;
        if (o.bots > 7) return {std::nullopt, fmt::format("--bots must be from 0 to 7 in practice, not {}", o.bots)};
        return {o, ""};
    }
    // From here on neither online play nor practice is chosen, so the flags that belong to them
    // are refused.
    if (!o.screenshots.empty() || !o.out.empty()) return {std::nullopt, "--screenshots needs --practice"};
    if (o.autoplay || o.duration) return {std::nullopt, o.autoplay ? "--autoplay needs --practice, --casual or --ranked" : "--duration needs --practice, --casual or --ranked"};
    // Asks botsGiven, because with --bots 0 the count alone would read as no bot fight at all. A
    // count of 0 or 1 passes in practice but is refused here.
    if (botsGiven && (o.bots < 2 || o.bots > 8))
        return {std::nullopt, fmt::format("--bots must be a number of bots from 2 to 8, not \"{}\"", o.bots)};
    if (o.validateContent && (o.headless || framesGiven || !o.screenshot.empty() || o.previewMap ||
                              o.range || o.bots))
        return {std::nullopt, "--validate-content runs alone (with --data at most)"};
    if (o.range && o.previewMap) return {std::nullopt, "--range and --preview-map show different scenes"};
    // Tests whether the flag was given and not its value, since 0 is a valid map number.
    if (mapGiven && !o.bots) return {std::nullopt, "--map needs --bots"};
    if (o.bots && (o.range || o.previewMap)) return {std::nullopt, "--bots shows its own scene"};
    // Practice has already returned with its own --touch, so the range is the one scene left that
    // can use it.
    if (o.touch && !o.range) return {std::nullopt, "--touch needs --range or --practice"};
    // A headless run has no window to close, so it needs a frame count. The range has its own,
    // then comes a script, then the general default: --headless with --script takes
    // kScriptHeadlessFrames. A typed --frames 0 is left alone here and refused by the next check.
    if (o.headless && !framesGiven)
        o.frames = o.range ? kRangeHeadlessFrames : !o.script.empty() ? kScriptHeadlessFrames : kDefaultHeadlessFrames;
    if (o.headless && o.frames == 0) return {std::nullopt, "--frames 0 with --headless would never end"};
    return {o, ""};
}

}  // namespace VlmTorvan
