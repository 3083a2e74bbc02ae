// Whether a game server answers at an address: a client connects, the server must answer its
// identification (the RequestID / ResponseID exchange) within the time given. Used by tools and
// scripts that need to know a server is really there, not merely that a port is open.
#pragma once

#include <chrono>
#include <string>

#include "net/wire/tools.h"

namespace VlmNET {

struct HandshakeResult {
    bool answered = false;
    std::string error;  // why not, when not answered
};

// Blocks the calling thread for at most `timeout`.
HandshakeResult CheckHandshake(const IPEndPoint& server, std::chrono::milliseconds timeout);

}  // namespace VlmNET
