// The manager over the real HTTP transport, against a loopback peer that plays the service.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/test_support.h"
#include "platform/velmora_manager.h"

namespace Velmora {
namespace {

using ::testing::HasSubstr;
using testkit::LogCapture;
using testkit::TestKey;

// Plays the service on a thread of its own. The handler given to it runs on the server's threads
// while the test drives the manager, so whatever the two share needs a lock or an atomic, and
// whatever the handler captures must be declared before this object to outlive it.
class LoopbackService {
  public:
    explicit LoopbackService(
        std::function<void(const httplib::Request&, httplib::Response&)> handler) {
        server_.Post("/api/server.php", std::move(handler));
        // Binding happens before the thread starts, so the port the system picked is known when
        // the constructor returns and BaseUrl() is usable at once.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~LoopbackService() {
        // stop() makes listen_after_bind() return. Without it the join would wait for ever, and
        // destroying a thread that is still joinable ends the process.
        server_.stop();
        thread_.join();
    }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/api"; }

  private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

VelmoraSettings Settings(const std::string& url) {
    VelmoraSettings settings;
    settings.appId = "app";
    settings.appSecret = "secret";
    settings.serverUrl = url;
    // With autoConnect off, Start() sends nothing by itself, so the test begins the handshake
    // through InitializeServer and gets its result in a callback.
    settings.autoConnect = false;
    settings.autoPingInterval = 0;
    settings.reconnectDelay = 0;
    return settings;
}

// Runs frames until `done` holds, for at most `seconds`.
template <class Done>
bool RunFrames(VelmoraManager& manager, Done done, double seconds) {
    // Real time is used here, since the transfers take real time; the steady clock keeps a change
    // of the system time from moving the deadline.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        manager.Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Asks once more, so a condition met in the very last frame still counts as success.
    return done();
}

TEST(VelmoraManagerOverHttp, CompletesTheHandshake) {
    const TestKey& key = TestKey::Shared();
    std::mutex mutex;
    std::vector<std::string> actions;
    std::string appSeen;
    LoopbackService service([&](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(mutex);
        // The two plain handshake requests carry their action in clear. An enveloped one has it
        // inside the encrypted data, so no such parameter is found and it is recorded as
        // "enveloped".
        std::string action = request.has_param("action") ? request.get_param_value("action") : "";
        actions.push_back(action.empty() ? "enveloped" : action);
        if (action == "token") {
            response.set_content(nlohmann::json{{"token", Base64Encode(std::string_view("t1"))},
                                                {"xml", Base64Encode(key.Xml())}}
                                     .dump(),
                                 "application/json");
        } else if (action == "authorize") {
            // The app id arrives encrypted under the public key from the token answer, so reading
            // it back as "app" shows that the client used that key.
            appSeen = key.Decrypt(request.get_param_value("app"));
            response.set_content(R"({"success":true})", "application/json");
        } else {
            response.set_content(R"({"version":"0.4.753","time":"2024-05-06 07:08:09"})",
                                 "application/json");
        }
    });
    LogCapture log;
    VelmoraManager manager(Settings(service.BaseUrl()), MakeCurlTransport(),
                           std::make_shared<SystemClock>(), log.Sink());
    manager.Start();
    std::optional<bool> result;
    manager.InitializeServer([&](bool success) { result = success; });
    ASSERT_TRUE(RunFrames(
        manager, [&] { return result.has_value(); }, 20))
        << log.All();
    EXPECT_TRUE(*result) << log.All();
    EXPECT_TRUE(manager.isInitialized());
    EXPECT_EQ(manager.serverInfo()->time, *ParseDateTime("2024-05-06 07:08:09"));
    // The handler writes these two on a server thread, so the test takes the same lock to read
    // them.
    std::lock_guard lock(mutex);
    EXPECT_EQ(actions, (std::vector<std::string>{"token", "authorize", "enveloped"}));
    EXPECT_EQ(appSeen, "app");
}

TEST(VelmoraManagerOverHttp, ASilentServiceTimesOut) {
    // Declared before the service, so it is still alive while the service's destructor waits for
    // the handler that reads it.
    std::atomic<bool> release = false;
    LoopbackService service([&](const httplib::Request&, httplib::Response& response) {
        // Hold the answer past the client's time-out, but never long.
        for (int i = 0; i < 200 && !release; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        response.set_content("{}", "application/json");
    });
    VelmoraSettings settings = Settings(service.BaseUrl());
    // The handler holds its answer for at most 200 waits of 10 ms, about 2 s, so a limit of 0.3 s
    // runs out well before that.
    settings.requestTimeout = 0.3;
    LogCapture log;
    VelmoraManager manager(settings, MakeCurlTransport(), std::make_shared<SystemClock>(),
                           log.Sink());
    manager.Start();
    std::optional<bool> result;
    manager.InitializeServer([&](bool success) { result = success; });
    bool finished = RunFrames(
        manager, [&] { return result.has_value(); }, 10);
    // Set before the assertion, because a failed ASSERT returns at once and the service's
    // destructor would then wait out the rest of the hold.
    release = true;
    ASSERT_TRUE(finished);
    EXPECT_FALSE(*result);
    EXPECT_THAT(log.All(), HasSubstr("Failed connection to Velmora server: "));
    // The first letter is left out so that both "Timed out" and "timed out" match.
    EXPECT_THAT(log.All(), HasSubstr("imed out"));
}

}  // namespace
}  // namespace Velmora
