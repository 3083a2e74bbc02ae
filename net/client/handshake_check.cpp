/*
 * Runs a throwaway client against the server and pumps its packets on the calling thread until a
 * connect or disconnect handler settles the outcome or the deadline passes.
 */
#include "net/client/handshake_check.h"

#include <fmt/format.h>

#include <thread>

#include "net/client/game_client.h"

namespace VlmNET {

HandshakeResult CheckHandshake(const IPEndPoint& server, std::chrono::milliseconds timeout) {
    HandshakeResult result;
    bool decided = false;
    // Declared after the locals its handlers capture by reference, so it is destroyed before them.
    GameClient client;
    client.playerName("check");
    client.onConnect.Add([&](bool ok, const std::string& text) {
        result.answered = ok;
        if (!ok) result.error = text.empty() ? "the connection failed" : text;
        decided = true;
    });
    client.onDisconnect.Add([&] {
        // An outcome already reported by onConnect stands: a refusal's own text is not replaced by
        // this general one.
        if (decided) return;
        result.error = "the connection closed before the game's handshake was answered";
        decided = true;
    });
    client.Connect(server);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!decided && std::chrono::steady_clock::now() < deadline) {
        client.ProcessPackets();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!decided) {
        result.error =
            fmt::format("no answer to the game's handshake within {} ms", timeout.count());
    }
    client.DisconnectNow();
    return result;
}

}  // namespace VlmNET
