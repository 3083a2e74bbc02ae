// The online menu (a minimal one until the screens exist): the matchmaking component with its
// status line, search clocks and player counts, and buttons for both searches and their cancels.
// A search named on the command line starts as the menu opens. Main thread only.
#pragma once

#include <optional>
#include <string>

#include "engine/math.h"
#include "game/server_address.h"

namespace engine {
class World;
}

namespace VlmTorvan {

class SRVSystem;

struct OnlineMenuSetup {
    std::string serverAddress = kDefaultServerAddress;
    int serverPort = kDefaultServerPort;
    bool inProcess = false;  // linked to a server in this process: no sockets
    std::optional<int> casualMap, rankedMap;  // search at once
    bool visuals = false;
    engine::Vec2 pixels{1280, 720};
};

SRVSystem& BuildOnlineMenu(engine::World& world, const OnlineMenuSetup& setup);

}  // namespace VlmTorvan
