// Several app instances and one GameServer in one process, stepped together in lockstep on
// hand-driven clocks, so that a multi-player run is the same every time: tests, headless
// matches, load generators.
//
// InProcessApp is one app instance: an engine World on a ManualClock with its network manager
// and a seed for its random choices. InProcessApps owns the server (no sockets, no world file,
// updated from the caller's thread) and the apps; the first app usually attaches to the server
// directly, as a server's own app does, and the others connect over linked in-memory carriers
// as remote players would. One frame advances the net clock and every app's clock by the same
// step, updates the server, then ticks the apps in the order they were added.
//
// The net clock is the runner's own, given to its server and to every app's network layer, so
// several runners may share a process. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "engine/clock.h"
#include "engine/world.h"
#include "net/objects/vlm_context.h"
#include "net/server/game_server.h"

namespace VlmNET {

class GameClient;

class InProcessApp {
  public:
    // `seed` seeds the app's random choices (VlmContext::random()) before it makes anything;
    // none leaves them to std::random_device. `options.clock` is replaced by `clock`.
    explicit InProcessApp(std::string name, std::optional<uint64_t> seed = std::nullopt,
                          engine::WorldOptions options = {});
    virtual ~InProcessApp();
    InProcessApp(const InProcessApp&) = delete;
    InProcessApp& operator=(const InProcessApp&) = delete;

    // Runs `f` with this app's World current, as facade calls (VlmManager::...) need.
    template <typename F>
    decltype(auto) Run(F&& f) {
        engine::World::Scope scope(*world_);
        return f();
    }
    // One frame of `seconds` engine time.
    void Step(double seconds = 0.02);

    const std::string& name() const { return name_; }
    engine::World& world() { return *world_; }
    VlmContext& context() { return world_->Service<VlmContext>(); }
    GameClient& client();
    // Connected and given a player id by the server.
    bool isConnected();
    // In `channelID` with nothing of the join still pending.
    bool IsInChannel(int32_t channelID);

    engine::ManualClock clock;

  private:
    std::string name_;
    std::unique_ptr<engine::World> world_;
};

class InProcessApps {
  public:
    // Engine and net time of one lockstep frame.
    static constexpr int64_t kFrameMs = 20;
    // Frames the connect and join helpers wait before they give up.
    static constexpr int kDefaultFrames = 100;

    // Apps added get seeds drawn from `seed`, one stream per app in the order they are added.
    explicit InProcessApps(uint64_t seed);
    // Apps go first, newest first (still connected unless Shutdown ran), then the server.
    ~InProcessApps();
    InProcessApps(const InProcessApps&) = delete;
    InProcessApps& operator=(const InProcessApps&) = delete;

    // Starts the server; false when it did not start.
    bool Start();
    GameServer& server() { return server_; }

    // Adds an app of type A (an InProcessApp made from a name and a seed, then `args`).
    template <typename A = InProcessApp, typename... Args>
    A& Add(std::string name, Args&&... args) {
        auto app = std::make_unique<A>(std::move(name), NextAppSeed(), std::forward<Args>(args)...);
        A& added = *app;
        apps_.push_back(std::move(app));
        UseNetClock(added);
        return added;
    }
    const std::vector<std::unique_ptr<InProcessApp>>& apps() const { return apps_; }

    // Attaches `app` to the server without a carrier; true once it has a player id.
    bool ConnectDirect(InProcessApp& app, const std::string& playerName,
                       int frames = kDefaultFrames);
    // Connects `app` over a pipe like a remote player; true once it has a player id.
    bool ConnectOverPipe(InProcessApp& app, const std::string& playerName,
                         int frames = kDefaultFrames);
    // Joins `app` to `channelID`; true once the join (and its level) is complete.
    bool Join(InProcessApp& app, int32_t channelID = 1, int frames = kDefaultFrames);

    // One lockstep frame of the server and every app.
    void Step();
    // Frames until `done` holds (checked after each frame); false after `frames` frames.
    template <typename Done>
    bool PumpUntil(Done&& done, int frames = kDefaultFrames) {
        for (int i = 0; i < frames; ++i) {
            Step();
            if (done()) return true;
        }
        return false;
    }
    void Pump(int frames) {
        PumpUntil([] { return false; }, frames);
    }
    // Every app disconnects, the server sees it go, and stops.
    void Shutdown();

    // Net time in milliseconds since 0001-01-01.
    int64_t netTime() const { return netClock_.UtcMilliseconds(); }

  private:
    uint64_t NextAppSeed();
    // Gives the app's network layer the net clock. Budgets within its packet processing run
    // on net time too, which stands still inside a frame, so how much a frame processes never
    // depends on the machine's speed.
    void UseNetClock(InProcessApp& app);

    // The server's and every app's network time; made before the server.
    vlm::ManualClock netClock_;
    uint64_t nextSeed_;
    GameServer server_;
    std::vector<std::unique_ptr<InProcessApp>> apps_;
};

// Connects `app`'s client to `server` over a fresh pair of pipes, as a remote player's socket
// would; the handshake completes as the two are updated.
void ConnectOverPipe(InProcessApp& app, GameServer& server, const std::string& playerName);

}  // namespace VlmNET
