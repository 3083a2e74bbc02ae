// Online play: the menu's matchmaking against a game server, then the match, then the menu
// again. Two ways to run it:
// - one app (a window or headless) or several headless ones against a game server at
//   HOST:PORT, on a real-time clock, since the server is another process;
// - autoplaying apps and a game server inside the program, stepped together in lockstep on
//   manual clocks, so the same seed prints the same lines.
// Every app that sees its match end prints its ranking (one block of lines per app). Main
// thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "game/content.h"
#include "game/game_manager.h"
#include "game/server_address.h"

namespace engine {
class Renderer;
}

namespace VlmTorvan {

struct OnlineOptions {
    std::string serverAddress = kDefaultServerAddress;
    int serverPort = kDefaultServerPort;
    std::string playerName = "Player";
    // Each app's fighter by app: its character and what it wears (the name is the app's own).
    // An app past the list plays the character of its place in the roster (app i: character
    // i modulo their number), bare.
    std::vector<SpawnProfile> looks;
    std::optional<int> casualMap, rankedMap;
    bool autoplay = false;
    int apps = 0;  // > 0: that many autoplaying apps (named playerName1, playerName2, ...)
    bool ownServer = false;  // the apps play on a game server in this process, in lockstep
    std::optional<uint64_t> seed;
    std::optional<int> duration;  // the match's length in seconds (default: the map's)
    // In-process apps: the channel's host leaves after this many seconds of the match.
    std::optional<int> hostLeaves;
    bool window = false;
    bool visuals = false;
    // The window of the program's screens to play in (one app, against a server elsewhere); the
    // run ends with the match. None: a window of its own.
    engine::Renderer* sharedWindow = nullptr;
    int width = 1280, height = 720;
    int64_t frames = 0;  // stop after this many frames (0: when every app has its ranking)
    std::string screenshot;
    std::filesystem::path textFolder;
    std::function<void(const std::string&)> print;  // ranking lines (standard output)
    std::function<void(const std::string&)> say;    // what the run sees (standard error)
    std::function<bool()> stopRequested;
    std::function<void()> beforeLeaving;  // called while the apps are still connected, at the end
    // Each app's match manager when its level is built, with the app's index (the screens hook
    // the ranked stake here).
    std::function<void(size_t app, GameManager&)> onMatch;
};

struct OnlineResult {
    // Each app's ranking lines, in the order the apps were made; empty for an app whose match
    // did not end (or that left it).
    std::vector<std::vector<std::string>> rankings;
    std::vector<bool> left;  // the app left its match on purpose
    bool ok = true;  // false: the server, a connection, the display or a screenshot failed (said)
    bool windowClosed = false;  // the player closed the window
    bool finished() const;  // every app has its ranking
};

OnlineResult RunOnline(const Content& content, const OnlineOptions& options);

}  // namespace VlmTorvan
