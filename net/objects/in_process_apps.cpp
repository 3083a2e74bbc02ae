/*
 * Plays a server and several apps forward by hand, so that a run follows its seed and not real
 * time. Each connect or join helper issues its request inside the app's world, then steps whole
 * frames until the app reports success or the frame budget runs out. VlmManager calls act on the
 * current world, so they go through Run or a Scope. Within InProcessApps, Step alone moves the net
 * clock and updates the server.
 */
#include "net/objects/in_process_apps.h"

#include "net/client/game_client.h"
#include "net/objects/pipe_connection.h"
#include "net/objects/vlm_manager.h"

namespace VlmNET {

namespace {

// Net time at the start of a run: a fixed day, so runs agree on every time stamp.
constexpr int64_t kStartMs = 63'000'000'000'000;

// SplitMix64: well-spread, independent seeds from consecutive states.
uint64_t SplitMix(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

}  // namespace

// ---- InProcessApp ----

InProcessApp::InProcessApp(std::string name, std::optional<uint64_t> seed,
                           engine::WorldOptions options)
    : name_(std::move(name)) {
    // The world keeps a pointer to this member, which is declared before world_ and so outlives
    // it.
    options.clock = &clock;
    world_ = std::make_unique<engine::World>(std::move(options));
    engine::World::Scope scope(*world_);
    // Seeding comes before the first use of the manager, so anything drawn during its setup
    // already follows the seed.
    if (seed) VlmManager::SetRandomSeed(*seed);
    VlmManager::instance();
}

InProcessApp::~InProcessApp() {
    engine::World::Scope scope(*world_);
    // Reset here, not by the member's destructor, so this world is still current while its
    // contents are torn down.
    world_.reset();
}

void InProcessApp::Step(double seconds) {
    clock.Advance(seconds);
    world_->Tick();
}

GameClient& InProcessApp::client() {
    return *context().client();
}

bool InProcessApp::isConnected() {
    return Run([] { return VlmManager::isConnected() && VlmManager::playerID() != 0; });
}

bool InProcessApp::IsInChannel(int32_t channelID) {
    return Run(
        [&] { return VlmManager::IsInChannel(channelID) && !VlmManager::isJoiningChannel(); });
}

// ---- InProcessApps ----

InProcessApps::InProcessApps(uint64_t seed) : netClock_(0, kStartMs * 10000), nextSeed_(seed) {
    server_.clock = &netClock_;
    server_.runThread = false;
    server_.worldFile.clear();
    uint64_t serverSeed = ~seed;  // a stream of its own: adding the server shifts no app's seed
    server_.SeedRandom(SplitMix(serverSeed));
}

InProcessApps::~InProcessApps() {
    while (!apps_.empty()) apps_.pop_back();
    server_.Stop();
}

uint64_t InProcessApps::NextAppSeed() {
    return SplitMix(nextSeed_);
}

void InProcessApps::UseNetClock(InProcessApp& app) {
    app.Run([&] { app.context().SetClock(netClock_); });
    // The function captures this runner, so the client must not call it once the runner is gone.
    app.client().stopwatchClock = [this] { return netClock_.UtcMilliseconds(); };
}

bool InProcessApps::Start() {
    return server_.Start(0, 0);
}

bool InProcessApps::ConnectDirect(InProcessApp& app, const std::string& playerName, int frames) {
    UseNetClock(app);
    app.Run([&] {
        VlmManager::playerName(playerName);
        VlmManager::Connect(server_);
    });
    // At least one frame runs before the check, so a budget of 0 gives false even for a connected
    // app.
    return PumpUntil([&] { return app.isConnected(); }, frames);
}

bool InProcessApps::ConnectOverPipe(InProcessApp& app, const std::string& playerName, int frames) {
    UseNetClock(app);
    // The qualifier is needed: a plain ConnectOverPipe would find this member and hide the free
    // function.
    VlmNET::ConnectOverPipe(app, server_, playerName);
    return PumpUntil([&] { return app.isConnected(); }, frames);
}

bool InProcessApps::Join(InProcessApp& app, int32_t channelID, int frames) {
    app.Run([&] { VlmManager::JoinChannel(channelID); });
    return PumpUntil([&] { return app.IsInChannel(channelID); }, frames);
}

void InProcessApps::Step() {
    netClock_.AdvanceMilliseconds(kFrameMs);
    server_.Update();
    // Dividing by 1000.0 keeps the fraction: 20 ms becomes 0.02 s, where integer division would
    // give 0.
    for (const auto& app : apps_) app->Step(kFrameMs / 1000.0);
}

void InProcessApps::Shutdown() {
    for (const auto& app : apps_) app->Run([] { VlmManager::Disconnect(); });
    // The disconnects need server updates to be noticed, so frames must run before the server
    // stops.
    Pump(2);
    server_.Stop();
}

void ConnectOverPipe(InProcessApp& app, GameServer& server, const std::string& playerName) {
    // Not a structured binding: the lambda below captures the client's end, which some
    // compilers refuse for bindings.
    const auto ends = PipeEnd::Pair();
    const std::shared_ptr<PipeEnd>& clientEnd = ends.first;
    server.AddConnection(ends.second);
    app.Run([&] {
        VlmManager::playerName(playerName);
        GameClient& c = *VlmManager::client();
        // The carrier must be in place before the ID request, which is the first thing sent over
        // it.
        c.custom(clientEnd);
        c.stage(TcpProtocol::Stage::Verifying);
        c.protocol().SendRequestID();
    });
}

}  // namespace VlmNET
