#pragma once
// The screens of the game outside a match, assembled: the login scene with the main menu as
// its logged-in area, the menu's pages (shop, characters, settings, leaderboard, developer
// tools), the reward panel and the loading screen. They survive scene loads, so a practice
// match plays in a scene of its own and comes back to them.

#include "engine/world.h"

namespace VlmTorvan {

class AnaMenuPage;
class GG;
class VelmoraLogin;

inline constexpr const char* kLoginScene = "Login";

struct AccountScreensOptions {
    bool devTools = false;  // the account tools page, for developers
    double handshakeTimeout = 20;
    double practiceSeconds = 20;
};

struct AccountScreens {
    VelmoraLogin* login = nullptr;
    AnaMenuPage* menu = nullptr;
    GG* reward = nullptr;
    engine::Entity* loading = nullptr;
};

// Registers the login scene (and the practice scene) and builds the screens when it loads.
// `built` (may be null) receives them each time.
void RegisterAccountScreens(engine::World& world, AccountScreensOptions options, AccountScreens* built);

}  // namespace VlmTorvan
