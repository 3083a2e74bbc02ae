// The platform client against the real vlm-backend program on loopback.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include "backend/backend_process_test_support.h"
#include "backend/postgres_test_support.h"
#include "backend/tls_test_support.h"
#include "platform/http_transport.h"
#include "platform/velmora_manager.h"

namespace backend {
namespace {

using testing::BackendProcess;

// The client's HTTP transport, recording every request it starts.
class RecordingTransport final : public Velmora::HttpTransport {
public:
    RequestId Start(Velmora::HttpRequest request) override {
        // The copy has to be taken before the request is moved into the inner transport. A request
        // is recorded when it starts, so one that later fails or is aborted still counts.
        started.push_back(request);
        return inner_->Start(std::move(request));
    }
    void Pump() override { inner_->Pump(); }
    std::optional<Velmora::HttpResult> TakeResult(RequestId id) override { return inner_->TakeResult(id); }
    void Abort(RequestId id) override { inner_->Abort(id); }
    void Wait(int milliseconds) override { inner_->Wait(milliseconds); }

    int CountTo(std::string_view path) const {
        int count = 0;
        // Matches the end of the URL, so the host, port and any path prefix don't matter.
        for (const auto& request : started) count += request.url.ends_with(path) ? 1 : 0;
        return count;
    }
    int CountAction(std::string_view action) const {
        int count = 0;
        for (const auto& request : started) {
            // Adds one for each matching form field, so this counts requests as long as a request
            // carries a single action field.
            for (const auto& [name, value] : request.fields) count += name == "action" && value == action;
        }
        return count;
    }

    std::vector<Velmora::HttpRequest> started;

private:
    // Does the real network work; the wrapper only adds the record.
    std::unique_ptr<Velmora::HttpTransport> inner_ = Velmora::MakeCurlTransport();
};

// A platform client with a hand-driven clock: each step moves it 20 ms and lets the real
// transfers run for up to 5 ms, so the queue's waits pass quickly while the network stays real.
class Client {
public:
    explicit Client(const std::string& url, std::function<void(Velmora::VelmoraSettings&)> tweak = {}) {
        Velmora::VelmoraSettings settings;
        settings.appId = testing::kAppId;
        settings.appSecret = testing::kAppSecret;
        settings.serverUrl = url;
        settings.autoPingInterval = 0;
        settings.reconnectDelay = 0.5;
        settings.connectTimeout = 2;
        settings.requestTimeout = 5;
        // Runs after the defaults and before the manager is built, so a test can override any
        // setting above.
        if (tweak) tweak(settings);
        manager = std::make_unique<Velmora::VelmoraManager>(
            settings, transport, clock, [this](Velmora::LogLevel, std::string_view line) {
                // The callback keeps a pointer to this Client, so the object must stay where it
                // was built.
                log.emplace_back(line);
            });
    }

    // Steps until `done` holds or `wallSeconds` of real time have passed.
    bool PumpUntil(const std::function<bool()>& done, double wallSeconds = 30) {
        // The deadline uses real time, not the client's clock, so a stuck test ends even though
        // the hand-driven clock runs ahead.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(wallSeconds);
        while (std::chrono::steady_clock::now() < deadline) {
            Step();
            // The condition is checked after each step, so at least one update runs even if it
            // already held on entry.
            if (done()) return true;
        }
        return false;
    }
    // Steps through `seconds` of the client's clock.
    void PumpFor(double seconds) {
        // Counts steps rather than real time: 1.5 seconds is 75 steps of 0.02, which wait at most
        // about 375 ms in the transport.
        for (int i = 0; i < static_cast<int>(seconds / kStep); ++i) Step();
    }
    bool Connect() {
        // Start only begins the handshake; the steps that follow carry it through. The result is
        // false if the manager isn't initialized within 30 real seconds.
        manager->Start();
        return PumpUntil([this] { return manager->isInitialized(); });
    }
    // A ping's result, or nullopt when none came.
    std::optional<bool> Ping() {
        std::optional<bool> result;
        manager->Ping(false, [&](bool success) { result = success; });
        // The callback runs from within the pumping, so the empty optional tells "no answer yet"
        // apart from a ping that failed.
        PumpUntil([&] { return result.has_value(); });
        return result;
    }
    // Lets the request queue drain.
    void Settle() {
        PumpUntil([this] { return !manager->isDownloading(); });
    }

    static constexpr double kStep = 0.02;
    std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();
    std::shared_ptr<Velmora::ManualClock> clock = std::make_shared<Velmora::ManualClock>(0, Velmora::UtcNowTicks());
    std::vector<std::string> log;
    // Declared last so that it is destroyed first, while the transport, clock and log it uses
    // still exist.
    std::unique_ptr<Velmora::VelmoraManager> manager;

private:
    void Step() {
        // Time moves first, then the network, then the manager, so each update sees both the new
        // time and whatever arrived during the wait.
        clock->Advance(kStep);
        transport->Wait(5);
        manager->Update();
    }
};

std::vector<std::string> Args(std::vector<std::string> extra = {}) {
    // Port 0 lets the system pick a free port, which the process object then reports. Extra
    // arguments come after these, so a test passing its own --port or --db relies on the later one
    // winning.
    std::vector<std::string> args = {"--port", "0", "--db", testing::TestDatabase("e2e.db")};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

TEST(BackendEndToEndTest, HandshakeWithBothKeyFormsAndBothAnswerKinds) {
    struct Case {
        const char* keyForm;
        bool plain;
    };
    for (const Case& c : {Case{"xml", false}, Case{"modulus", false}, Case{"xml", true},
                          Case{"modulus", true}}) {
        SCOPED_TRACE(std::string(c.keyForm) + (c.plain ? ", plain answers" : ", encrypted answers"));
        std::vector<std::string> extra = {"--key-form", c.keyForm};
        if (c.plain) extra.push_back("--plain-responses");
        // A new process for each case, because the key form and the answer kind are fixed on its
        // command line.
        BackendProcess backend(Args(extra));
        ASSERT_NE(backend.port(), 0);
        Client client(backend.url());
        ASSERT_TRUE(client.Connect());

        const auto& info = *client.manager->serverInfo();
        EXPECT_EQ(info.version, "0.4.753");
        EXPECT_EQ(info.responseEncrypted, !c.plain);
        EXPECT_GT(info.time, 0);
        // The XML text of the key is present only when the server sent it in that form; with the
        // modulus form it stays empty.
        EXPECT_EQ(client.manager->encryption().publicKeyXml().empty(), std::string(c.keyForm) == "modulus");
        EXPECT_EQ(client.Ping(), true);
        EXPECT_EQ(client.transport->CountTo("users.php"), 0) << "no session was lost";
    }
}

TEST(BackendEndToEndTest, AutoPingKeepsASignedInPlayerSignedIn) {
    BackendProcess backend(Args());
    ASSERT_NE(backend.port(), 0);
    Client client(backend.url(), [](Velmora::VelmoraSettings& s) { s.autoPingInterval = 1; });
    ASSERT_TRUE(client.Connect());
    client.manager->SetLocalUser(std::make_shared<Velmora::User>(true));
    // Taken after the handshake, so its requests don't count towards the three rounds. The list
    // only grows, so the unsigned subtraction below can't wrap.
    const size_t before = client.transport->started.size();
    // Three keep-alive rounds; a loaded machine may need longer than three seconds for them.
    EXPECT_TRUE(client.PumpUntil([&] { return client.transport->started.size() - before >= 3; }));
    client.Settle();
    EXPECT_TRUE(client.manager->isAuthenticated());
}

TEST(BackendEndToEndTest, CancelAndTimeOutFailTheRequestAndEachLogsOutOnce) {
    BackendProcess backend(Args());
    ASSERT_NE(backend.port(), 0);
    // Requests go here instead of to the back end, so they stay open until they are cancelled or
    // time out.
    testing::SilentListener silent;
    Client client(backend.url(), [](Velmora::VelmoraSettings& s) { s.requestTimeout = 1; });
    ASSERT_TRUE(client.Connect());

    struct Outcome {
        bool done = false;
        std::string text, error;
    };
    auto send = [&](Outcome& outcome) {
        Velmora::VelmoraForm form = client.manager->CreateForm();
        form.AddField("action", "ping");
        client.manager->DownloadUrl(silent.url(), form, [&](const std::string& text, const std::string& error) {
            outcome = {true, text, error};
        });
    };

    Outcome cancelled;
    // Empties the queue first, so that the cancel below hits this request and not an earlier one.
    client.Settle();
    send(cancelled);
    // Five steps give the request time to get going before it is cancelled.
    client.PumpFor(0.1);
    client.manager->CancelRequest();
    ASSERT_TRUE(client.PumpUntil([&] { return cancelled.done; }));
    EXPECT_EQ(cancelled.error, "Request cancelled");
    EXPECT_EQ(cancelled.text, "");
    // Leaves time for the logout to go out, and for a second one to show itself if the client
    // wrongly sent it.
    client.PumpFor(1.5);
    client.Settle();
    EXPECT_EQ(client.transport->CountTo("users.php"), 1);

    Outcome timedOut;
    client.Settle();
    send(timedOut);
    ASSERT_TRUE(client.PumpUntil([&] { return timedOut.done; }, 20));
    EXPECT_FALSE(timedOut.error.empty());
    // A timeout must be told apart from a cancel by its error text.
    EXPECT_NE(timedOut.error, "Request cancelled");
    client.PumpFor(1.5);
    client.Settle();
    // The count runs over the whole test: one logout from the cancel and one from the timeout.
    EXPECT_EQ(client.transport->CountTo("users.php"), 2);
    EXPECT_TRUE(client.manager->isInitialized()) << "the session ends, the manager stays usable";
    EXPECT_EQ(client.Ping(), true);
}

TEST(BackendEndToEndTest, ABackEndDownAtStartIsRetriedUntilItComesUp) {
    int port = testing::FreePort();
    ASSERT_NE(port, 0);
    Client client("http://127.0.0.1:" + std::to_string(port) + "/");
    client.manager->Start();
    // Two token requests prove a retry. Connect isn't used here because it would wait for a
    // success that can't come yet.
    ASSERT_TRUE(client.PumpUntil([&] { return client.transport->CountAction("token") >= 2; }));
    EXPECT_FALSE(client.manager->isInitialized());

    BackendProcess backend(Args({"--port", std::to_string(port)}));
    // The client is still trying the address it was given, so the back end has to come up on that
    // very port.
    ASSERT_EQ(backend.port(), port);
    ASSERT_TRUE(client.PumpUntil([&] { return client.manager->isInitialized(); }));
    EXPECT_TRUE(client.manager->serverInfo()->responseEncrypted);
    EXPECT_EQ(client.Ping(), true);
}

TEST(BackendEndToEndTest, ABackEndKilledMidSessionCostsExactlyOneLogout) {
    auto backend = std::make_unique<BackendProcess>(Args());
    ASSERT_NE(backend->port(), 0);
    Client client(backend->url());
    ASSERT_TRUE(client.Connect());
    client.manager->SetLocalUser(std::make_shared<Velmora::User>(true));
    // SIGKILL can't be caught, so the back end gets no chance to shut down in order.
    backend->Stop(SIGKILL);

    EXPECT_EQ(client.Ping(), false);
    EXPECT_FALSE(client.manager->isAuthenticated());
    // Ten times the 0.5 second reconnect delay, long enough for a repeated logout to appear. The
    // logout is counted when it starts, so it doesn't matter that nobody answers it.
    client.PumpFor(5);
    client.Settle();
    EXPECT_EQ(client.transport->CountTo("users.php"), 1);
}

TEST(BackendEndToEndTest, ARestartKeepsTheSession) {
    std::string db = testing::TestDatabase("restart.db");
    auto backend = std::make_unique<BackendProcess>(Args({"--db", db}));
    int port = backend->port();
    ASSERT_NE(port, 0);
    Client client(backend->url());
    ASSERT_TRUE(client.Connect());
    // The old process must be gone before the next one is built, because the assignment below
    // constructs the new process before it destroys the old object, and both use the same port and
    // database.
    backend->Stop(SIGTERM);

    backend = std::make_unique<BackendProcess>(Args({"--db", db, "--port", std::to_string(port)}));
    ASSERT_EQ(backend->port(), port);
    EXPECT_EQ(client.Ping(), true);
    // The one token request is from the first connect, so the ping went through on the session
    // kept in the database.
    EXPECT_EQ(client.transport->CountAction("token"), 1) << "no new handshake";
}

TEST(BackendEndToEndTest, HandshakeOverHttps) {
    std::string cert = testing::ScratchPath("cert.pem");
    std::string key = testing::ScratchPath("cert_key.pem");
    ASSERT_TRUE(testing::WriteSelfSignedCertificate(cert, key));
    BackendProcess backend(Args({"--tls-cert", cert, "--tls-key", key}));
    ASSERT_NE(backend.port(), 0);
    std::string url = "https://127.0.0.1:" + std::to_string(backend.port()) + "/";
    // The self-signed certificate serves as its own authority, so the client is told to trust that
    // file.
    Client client(url, [&](Velmora::VelmoraSettings& s) { s.caCertFile = cert; });
    ASSERT_TRUE(client.Connect());
    EXPECT_EQ(client.Ping(), true);

    // Without trusting the certificate the handshake never gets through.
    Client stranger(url, [](Velmora::VelmoraSettings& s) { s.reconnectDelay = 0; });
    stranger.manager->Start();
    stranger.Settle();
    EXPECT_FALSE(stranger.manager->isInitialized());
}

TEST(BackendEndToEndTest, HostileAndOversizedBodiesOverHttp) {
    BackendProcess backend(Args({"--max-body", "4096"}));
    ASSERT_NE(backend.port(), 0);
    RecordingTransport transport;
    // Drives the transport directly, without a manager, so the bodies arrive exactly as written
    // here. The request is taken by value, which lets one prepared request be sent to several
    // paths.
    auto post = [&](std::string path, Velmora::HttpRequest request) {
        request.url = backend.url() + path;
        auto id = transport.Start(std::move(request));
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            transport.Wait(10);
            transport.Pump();
            if (auto result = transport.TakeResult(id)) return *result;
        }
        return Velmora::HttpResult{{}, "no answer"};
    };
    Velmora::HttpRequest garbage;
    garbage.fields = {{"token", "\x01\xff"}, {"data", std::string(100, '%')}};
    Velmora::HttpResult refused = post("server.php", garbage);
    // A refusal is an ordinary HTTP answer: no transport error, with the reason in the body.
    EXPECT_EQ(refused.error, "");
    EXPECT_EQ(refused.body, kRefusedAnswer);

    Velmora::HttpRequest multipart = garbage;
    multipart.files = {{"upload", Velmora::Bytes(64, 0)}};
    // Attaching a file changes how the body is encoded, and the path carries a leading directory;
    // the answer must be the same.
    EXPECT_EQ(post("prefix/users.php", multipart).body, kRefusedAnswer);

    Velmora::HttpRequest huge;
    huge.fields = {{"data", std::string(8192, 'A')}};
    // 8192 bytes exceed the 4096 set by --max-body, so this fails at the HTTP level instead of
    // getting the refusal body.
    EXPECT_FALSE(post("server.php", huge).error.empty());
    EXPECT_FALSE(post("nothing.php", garbage).error.empty()) << "unknown paths are not served";
}

}  // namespace
}  // namespace backend
