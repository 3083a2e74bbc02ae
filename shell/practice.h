// Practice: one player against bots on a private game server inside the program, through the
// same levels, channel data and remote calls as an online match. A stand-in "Menu" joins the
// channel, writes the match's settings (map, bots and their roster) as its host and loads the
// match; after the game over the match returns to it. Headless, the run steps every clock
// together, unpaced, and prints the ranking once the host has it; in a window it runs in real
// time. Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/math.h"
#include "game/content.h"
#include "game/match_stats.h"
#include "shell/options.h"

namespace engine {
class Renderer;
}

namespace VlmTorvan {

struct PracticeOptions {
    int map = 0;
    int bots = 7;
    std::optional<uint64_t> seed{};
    bool autoplay = false;
    bool window = false;  // a real-time window, else off screen and unpaced
    bool visuals = false;  // draw (a window or a screenshot)
    // The window of the program's screens to play in (it keeps drawing the match instead of
    // freezing behind a second window); the run ends with the match. None: a window of its own.
    engine::Renderer* sharedWindow = nullptr;
    std::optional<int> duration{};
    int width = 1280, height = 720;
    int64_t frames = 0;  // stop after this many frames (0: when the match is over)
    std::string playerName = "Player";
    // The player's fighter: the selected character and the worn cosmetics (item ids).
    int character = 0;
    int charKnife = 0, charCape = 0, charHelmet = 0;
    std::string screenshot{};  // the last frame, as PNG
    bool touch = false;        // on-screen controls
    std::vector<ScreenshotAt> screenshots{};   // game times (sorted) to save a frame at
    std::filesystem::path screenshotFolder{};  // where they go
    std::filesystem::path textFolder{};  // the text tables
    std::function<void(const std::string&)> print{};  // the ranking lines (standard output)
    std::function<void(const std::string&)> say{};    // what the run sees (standard error)
    std::function<bool()> stopRequested{};
};

struct PracticeResult {
    bool finished = false;  // the match ended with a ranking
    std::vector<std::string> lines;  // as printed
    int64_t frames = 0;
    bool ok = true;  // false: a display or screenshot failed (said)
    bool windowClosed = false;  // the player closed the window (or quit with Esc in its own)
};

// "N. Name  K kills  D deaths  score S" for each ranked fighter, then "draw: true|false".
std::vector<std::string> RankingLines(const std::vector<std::string>& rankings,
                                      const std::vector<PlayersStatitics>& rows, bool draw);

PracticeResult RunPractice(const Content& content, const PracticeOptions& options);

}  // namespace VlmTorvan
