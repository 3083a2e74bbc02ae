/*
 * Runs a small engine world with one lobby client in it, frame by frame, until the client becomes
 * active, reports an error or uses up its frames. The component is only configured here; its state
 * and server list are read back through the static LobbyClient functions. Log text and messages go
 * to stderr, apart from the list in `out`.
 */
#include "sandbox/server_listing.h"

#include <fmt/format.h>

#include "engine/clock.h"
#include "engine/entity.h"
#include "engine/world.h"
#include "net/objects/vlm_tcp_lobby_client.h"

namespace sandbox {

namespace {

// Names come from other machines: a tab or line break in one must not break the line format.
std::string OneLine(std::string text) {
    for (char& c : text) {
        // The cast keeps UTF-8 names intact: where char is signed, bytes from 0x80 up are negative
        // and would all pass as control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    }
    return text;
}

}  // namespace

int ListServers(const std::string& host, int32_t port, double timeoutSeconds, std::FILE* out) {
    using VlmNET::LobbyClient;
    engine::SteadyClock clock;
    engine::World world(engine::WorldOptions{.clock = &clock});
    world.log().SetSink(
        [](engine::LogLevel, std::string_view text) { fmt::print(stderr, "{}\n", text); });
    engine::World::Scope scope(world);

    auto& client = world.CreateEntity("Lobby Client").AddComponent<VlmNET::VlmTcpLobbyClient>();
    client.remoteAddress = host;
    client.remotePort = port;
    bool answered = false;
    // A list arrives only after the lobby accepted us; an error ends the wait at once.
    LobbyClient::onChange([&] { answered = LobbyClient::isActive(); });

    constexpr int kFramesPerSecond = 60;
    world.application().SetTargetFrameRate(kFramesPerSecond);
    // The wait is counted in frames: 2.5 seconds gives 150. The fraction is dropped, so a timeout
    // under 1/60 second runs no frame and returns 1.
    const auto frames = static_cast<int64_t>(timeoutSeconds * kFramesPerSecond);
    for (int64_t i = 0; i < frames && !answered && LobbyClient::errorString().empty(); ++i) {
        world.Run(1);
    }
    if (!answered) {
        const std::string error = LobbyClient::errorString();
        fmt::print(stderr, "vlm-sandbox: no answer from the lobby at {}:{}{}\n", host, port,
                   error.empty() ? "" : " (" + error + ")");
        return 1;
    }
    const auto entries = LobbyClient::knownServers()->entries();
    if (entries.empty()) fmt::print(stderr, "vlm-sandbox: the lobby lists no servers\n");
    for (const auto& e : entries) {
        fmt::print(out, "{}\t{}\t{} player{}\n", OneLine(e.name), e.internalAddress.ToString(),
                   e.playerCount, e.playerCount == 1 ? "" : "s");
    }
    std::fflush(out);
    return 0;
}

}  // namespace sandbox
