#pragma once
// The screens of the game outside a match, assembled: the login scene with the main menu as
// its logged-in area, the menu's pages (shop, characters, settings, leaderboard, developer
// tools), the reward panel and the loading screen. A practice match plays on its own private
// server and comes back to the reward panel.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include <cstdint>

#include "engine/world.h"
#include "game/server_address.h"

namespace VlmTorvan {

class AnaMenuPage;
class GG;
class VelmoraLogin;

inline constexpr const char* kLoginScene = "Login";

struct AccountScreensOptions {
    bool devTools = false;  // the account tools page, for developers
    double handshakeTimeout = 20;
    // Matches: in the screens' window, played by the person; off screen, on autopilot and as
    // fast as the machine goes.
    bool window = false;
    std::optional<int> practiceSeconds;  // default: the map's
    int practiceBots = 7;
    // The game server of online matches (the build setting, or --connect).
    std::string serverAddress = kDefaultServerAddress;
    int serverPort = kDefaultServerPort;
    std::filesystem::path textFolder;
    std::function<bool()> stopRequested;  // a signal asks the program to end (stops a match too)
    std::function<std::vector<std::uint8_t>()> screenshot;  // the frame as PNG, for the account tools
};

struct AccountScreens {
    VelmoraLogin* login = nullptr;
    AnaMenuPage* menu = nullptr;
    GG* reward = nullptr;
    engine::Entity* loading = nullptr;
};

// Registers the login scene and builds the screens when it loads.
// `built` (may be null) receives them each time.
void RegisterAccountScreens(engine::World& world, AccountScreensOptions options, AccountScreens* built);

}  // namespace VlmTorvan
