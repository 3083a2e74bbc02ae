// The vlmtorvan command line: what each flag means and how a bad one is reported.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
};

struct ShellParse {
    std::optional<ShellOptions> options;
    std::string error;  // names the flag and what is wrong, when options is empty
};

inline constexpr int64_t kDefaultHeadlessFrames = 120;
// A headless range runs until its script is done, within this many frames.
inline constexpr int64_t kRangeHeadlessFrames = 3600;
// Bots of a practice match when --bots does not say.
inline constexpr int kDefaultPracticeBots = 7;

ShellParse ParseShellOptions(const std::vector<std::string_view>& args);

extern const char* const kShellUsage;

}  // namespace VlmTorvan
