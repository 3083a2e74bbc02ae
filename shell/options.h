// The vlmtorvan command line: what each flag means and how a bad one is reported.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/server_address.h"

namespace VlmTorvan {

// A screenshot at a game time; with `scoreboard`, the scoreboard is held open for it.
struct ScreenshotAt {
    double time = 0;
    bool scoreboard = false;
    friend bool operator==(const ScreenshotAt&, const ScreenshotAt&) = default;
};

struct ShellOptions {
    bool help = false;
    bool headless = false;
    int64_t frames = 0;  // 0: until the window closes
    int width = 1280;
    int height = 720;
    std::string screenshot;
    std::optional<uint64_t> seed;
    bool validateContent = false;
    std::optional<int> previewMap;
    bool range = false;  // the firing range
    bool touch = false;  // on-screen controls
    int bots = 0;        // a bot fight of this many bots (0: none)
    int fightMap = 0;    // the fight's (or the practice match's) map
    bool practice = false;  // one player against bots on a private server
    bool autoplay = false;  // a bot brain plays the practice match's player
    std::optional<int> duration;  // the practice match's length in seconds (default: the map's)
    std::vector<ScreenshotAt> screenshots;  // the practice match's screenshots, by game time
    std::filesystem::path out;         // their folder
    std::filesystem::path data;  // the content folder; empty: found beside the program
    std::string script;            // a UI script to run on the screens
    bool devTools = false;         // the account tools page in the menu
    std::filesystem::path platform;  // the platform client's settings file
    std::filesystem::path home;      // stored settings and the remembered login; empty: in memory
    // Whether the login screen and the menus are shown (no other scene was asked for).
    bool screens() const { return !previewMap && !range && !bots && !practice && !online(); }
    // Online play: the game server, the player's name, the search, and in-process apps.
    std::string serverAddress = kDefaultServerAddress;
    int serverPort = kDefaultServerPort;
    bool connectGiven = false;
    // A TCP lobby that names the game server instead (--lobby).
    std::string lobbyAddress;
    int lobbyPort = 0;
    bool lobbyGiven = false;
    std::string name;
    std::optional<int> casualMap, rankedMap;
    int apps = 0;  // > 0: that many autoplaying apps and a server in the program
    std::optional<int> hostLeaves;  // with apps: the host leaves after this many match seconds
    bool online() const { return casualMap || rankedMap; }
};

struct ShellParse {
    std::optional<ShellOptions> options;
    std::string error;  // names the flag and what is wrong, when options is empty
};

inline constexpr int64_t kDefaultHeadlessFrames = 120;
// A headless range runs until its script is done, within this many frames.
inline constexpr int64_t kRangeHeadlessFrames = 3600;
// A headless script runs until it ends, within this many frames (ten minutes at 60 a second).
inline constexpr int64_t kScriptHeadlessFrames = 36000;
// Bots of a practice match when --bots does not say.
inline constexpr int kDefaultPracticeBots = 7;

ShellParse ParseShellOptions(const std::vector<std::string_view>& args);

extern const char* const kShellUsage;

}  // namespace VlmTorvan
