/*
 * Drives the service through Handle with form fields, as its clients do, and judges it by the
 * answer text, which the client opens with its session keys where it is sealed. A fixture holds a
 * database file, a settable clock and the current store and service, so a test can restart the
 * service or move time without waiting. Most envelope tests complete a handshake first, since a
 * session must exist before a request can be accepted or refused for its content. Version
 * comparison and the refusal log are tested without the fixture.
 */
#include "backend/platform_service.h"

#include <gtest/gtest.h>

#include "backend/backend_test_support.h"
#include "platform/protocol/json_text.h"

namespace backend {
namespace {

using testing::ProtocolClient;

constexpr Velmora::Ticks kNow = 638'700'000'000'000'000;  // a fixed instant in 2025

// Text that is not a JSON object becomes a null value. Looking up a member in it yields null, so a
// refusal where an answer was expected fails the comparison instead of crashing the test.
nlohmann::json Json(const std::string& text) {
    return Velmora::ParseJsonObject(text).value_or(nlohmann::json{});
}

// Owns everything a service needs to run. Tests change time through now_ and replace the service
// through Restart, while the database file stays the same for the whole test.
class PlatformServiceTest : public ::testing::Test {
protected:
    // The app credentials are overwritten with the test app's, so a derived fixture chooses the
    // other settings only.
    explicit PlatformServiceTest(ServiceConfig config = {})
        : dbPath_(testing::ScratchPath("sessions.db")) {
        config.app = testing::TestApp();
        config_ = config;
        Restart();
    }

    // A new store and service over the same database file, as after a restart.
    void Restart(const ServerKey& key = testing::SharedKey(), SessionLimits limits = {}) {
        // The service was built over *store_, so it has to go before that store is replaced.
        service_.reset();
        store_ = std::make_unique<SessionStore>(dbPath_, key.storageKey(), limits);
        // The clock reads now_ at each call, so adding to now_ moves time for a service that is
        // already running.
        service_ = std::make_unique<PlatformService>(config_, key, *store_, [this] { return now_; });
    }

    // Looks up service_ at the time of sending, so a client made before a Restart talks to the new
    // service afterwards and keeps its token and keys.
    ProtocolClient::Send Sender() {
        return [this](std::string_view path, const FormFields& fields) {
            return service_->Handle(path, fields);
        };
    }

    std::string dbPath_;
    ServiceConfig config_;
    Velmora::Ticks now_ = kNow;
    std::unique_ptr<SessionStore> store_;
    // Declared after store_ and therefore destroyed before it, the same order that Restart keeps.
    std::unique_ptr<PlatformService> service_;
};

TEST_F(PlatformServiceTest, HandshakeWithEitherKeyFormThenInfoAndSealedPing) {
    // Each round makes a new client with its own session; the two differ in the form in which the
    // client takes the server's RSA key.
    for (bool useXml : {true, false}) {
        SCOPED_TRACE(useXml ? "xml key" : "modulus and exponent");
        ProtocolClient client(Sender());
        ASSERT_TRUE(client.Handshake(useXml));

        // The info answer stays plain whatever the answers of later requests are.
        nlohmann::json info = Json(service_->Handle("server.php", client.Envelope("info")));
        EXPECT_EQ(info["version"], "0.4.753");
        EXPECT_EQ(info["requireUpdate"], false);
        EXPECT_EQ(info["time"], Velmora::FormatDateTime(kNow));
        EXPECT_EQ(info["settings"], "{}");
        EXPECT_EQ(info["responseEncrypted"], true);

        std::string sealed = service_->Handle("server.php", client.Envelope("ping"));
        // The time stands readable outside the sealed part, while the success flag is found after
        // opening the answer.
        EXPECT_EQ(Json(sealed)["t"], Velmora::FormatDateTime(kNow));
        EXPECT_EQ(Json(client.Open(sealed))["success"], true);
    }
}

TEST_F(PlatformServiceTest, UnknownActionOfAGoodEnvelopeIsAnsweredSealed) {
    ProtocolClient client(Sender());
    ASSERT_TRUE(client.Handshake());
    // The envelope itself is valid, so the client is told what was wrong, under its session key,
    // and does not get the bare refusal.
    std::string sealed = service_->Handle("users.php", client.Envelope("search"));
    EXPECT_TRUE(Json(sealed).contains("d"));
    nlohmann::json answer = Json(client.Open(sealed));
    EXPECT_EQ(answer["success"], false);
    EXPECT_EQ(answer["message"], "Unknown action");
}

TEST_F(PlatformServiceTest, ReplayedRequestIsRefusedButEqualTimesWithOtherDataAreNot) {
    ProtocolClient client(Sender());
    ASSERT_TRUE(client.Handshake());
    // The signature time is fixed here, so the later requests can share it or lie one tick before
    // it.
    FormFields ping = client.Envelope("ping", kNow);
    EXPECT_EQ(Json(client.Open(service_->Handle("server.php", ping)))["success"], true);
    EXPECT_EQ(service_->Handle("server.php", ping), kRefusedAnswer);
    // Same signature time, other content: a different request.
    EXPECT_NE(service_->Handle("server.php", client.Envelope("info", kNow)), kRefusedAnswer);
    // Older requests arriving late are still accepted.
    EXPECT_NE(service_->Handle("server.php", client.Envelope("ping", kNow - 1)), kRefusedAnswer);
    // The service remembers across a restart.
    Restart();
    // The store object is new, so this refusal has to come from what the earlier one wrote to the
    // database file.
    EXPECT_EQ(service_->Handle("server.php", ping), kRefusedAnswer);
}

// A captured request sent again in another spelling that decodes to the same bytes.
TEST_F(PlatformServiceTest, ReplaysInAnotherSpellingOfTheSameDataAreRefused) {
    ProtocolClient client(Sender());
    ASSERT_TRUE(client.Handshake());
    FormFields ping = client.Envelope("ping", kNow);
    EXPECT_EQ(Json(client.Open(service_->Handle("server.php", ping)))["success"], true);
    // ping[1] is the data field. Comparing the text as it was sent would take each of these for a
    // new request, so the replay check has to work on something that added whitespace does not
    // change.
    for (const std::string& variant : {ping[1].second + "  ", " " + ping[1].second, ping[1].second + "\n"}) {
        FormFields again = ping;
        again[1].second = variant;
        EXPECT_EQ(service_->Handle("server.php", again), kRefusedAnswer) << "[" << variant << "]";
    }
}

// What is remembered against replays stays within a window behind the session's newest
// request; older requests are refused, so forgetting them opens no replay.
TEST_F(PlatformServiceTest, RememberedRequestsArePrunedBehindTheReplayWindow) {
    constexpr Velmora::Ticks kWindow = 600 * Velmora::kTicksPerSecond;
    // The service clock stands still at kNow throughout this test; what moves is the signature
    // time of the requests.
    Restart(testing::SharedKey(), SessionLimits{.replayWindowTicks = kWindow});
    ProtocolClient client(Sender());
    ASSERT_TRUE(client.Handshake());
    FormFields first = client.Envelope("ping", kNow);
    EXPECT_NE(service_->Handle("server.php", first), kRefusedAnswer);
    // Signature times advance by a tenth of the window, 60 seconds, so the hundredth request lies
    // 6000 seconds, or ten windows, after the first.
    for (int i = 1; i <= 100; ++i) {
        EXPECT_NE(service_->Handle("server.php", client.Envelope("ping", kNow + i * kWindow / 10)), kRefusedAnswer);
    }
    // With the newest at step 100, steps 90 to 100 lie within one window, which is eleven
    // requests; the bound leaves room for one more.
    EXPECT_LE(store_->SeenCount(), 12) << "only the window's requests are kept";
    EXPECT_EQ(service_->Handle("server.php", first), kRefusedAnswer) << "forgotten, and still refused";
    // Step 80 is 1200 seconds behind the newest, twice the window. The action is info because a
    // ping with this time was already sent, and a refusal would then not show which rule caused
    // it.
    EXPECT_EQ(service_->Handle("server.php", client.Envelope("info", kNow + 80 * kWindow / 10)), kRefusedAnswer)
        << "new, but older than the window";
    // Step 95 is 300 seconds behind the newest, half the window.
    EXPECT_NE(service_->Handle("server.php", client.Envelope("info", kNow + 95 * kWindow / 10)), kRefusedAnswer)
        << "late but within the window";
}

TEST_F(PlatformServiceTest, HostileEnvelopesAllGetTheOneRefusal) {
    ProtocolClient client(Sender());
    ASSERT_TRUE(client.Handshake());
    // This envelope is built but not sent, so the cases that reuse its data cannot be refused as
    // replays.
    FormFields good = client.Envelope("ping");
    std::string token = good[0].second;
    std::string data = good[1].second;
    // Encrypts under the key the service holds for this session, so the content decrypts properly
    // and the checks behind the decryption have to refuse it.
    auto sealedWithSessionKey = [&](const std::string& plain) {
        return client.encryption().EncryptAES(plain);
    };
    // Has a key of its own that the service was never given.
    Velmora::VelmoraEncryption stranger([](Velmora::LogLevel, std::string_view) {});

    struct Case {
        const char* name;
        FormFields fields;
    };
    // The cases range from broken form fields to broken content in a sound envelope. The truncated
    // data is 24 characters, still well-formed Base64 for 18 bytes, so it passes decoding and
    // fails later. The case with a number sends sig_time as a bare 5, where the last case sends a
    // quoted "7".
    const Case cases[] = {
        {"nothing", {}},
        {"no data", {{"token", token}}},
        {"no token", {{"data", data}}},
        {"token not Base64", {{"token", "%%%"}, {"data", data}}},
        {"unknown token", {{"token", Velmora::Base64Encode("no-such-token")}, {"data", data}}},
        {"pending token", {{"token", Json(service_->Handle("server.php", {{"action", "token"}}))["token"]},
                           {"data", data}}},
        {"token twice", {{"token", token}, {"token", token}, {"data", data}}},
        {"data not Base64", {{"token", token}, {"data", "not base64!"}}},
        {"data truncated", {{"token", token}, {"data", data.substr(0, 24)}}},
        {"data under another key", {{"token", token}, {"data", stranger.EncryptAES(R"({"a":"b"})")}}},
        {"data not JSON", {{"token", token}, {"data", sealedWithSessionKey("ping")}}},
        {"data a JSON array", {{"token", token}, {"data", sealedWithSessionKey("[1,2]")}}},
        {"data with a number",
         {{"token", token},
          {"data", sealedWithSessionKey(R"({"app_id":"test-app","app_secret":"test-secret-0123",)"
                                        R"("sig_time":5,"action":"ping"})")}}},
        {"no sig_time",
         {{"token", token},
          {"data", sealedWithSessionKey(
                       R"({"app_id":"test-app","app_secret":"test-secret-0123","action":"ping"})")}}},
        {"sig_time not a number",
         {{"token", token},
          {"data", sealedWithSessionKey(R"({"app_id":"test-app","app_secret":"test-secret-0123",)"
                                        R"("sig_time":"soon","action":"ping"})")}}},
        {"wrong secret", client.Envelope("ping", 0, "guessed")},
        {"no secret",
         {{"token", token},
          {"data", sealedWithSessionKey(R"({"app_id":"test-app","sig_time":"7","action":"ping"})")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case must give the identical text, so the answer does not tell the sender which
        // check failed.
        EXPECT_EQ(service_->Handle("server.php", c.fields), kRefusedAnswer);
    }
    // None of it harmed the session.
    EXPECT_EQ(Json(client.Call("ping"))["success"], true);
}

TEST_F(PlatformServiceTest, HostileAuthorizationsAllGetTheOneRefusal) {
    ProtocolClient client(Sender());
    ASSERT_TRUE(client.Handshake());
    // Fields for a token that the handshake has already turned into a session.
    FormFields used = client.AuthorizeFields();

    ProtocolClient fresh(Sender());
    // This client stops after the token request, so its token stays pending through all the failed
    // attempts below.
    ASSERT_TRUE(fresh.RequestToken());
    // Builds a correct authorisation, lets the caller spoil it and sends it, so each refusal comes
    // from that one change.
    auto authorize = [&](auto change) {
        FormFields fields = fresh.AuthorizeFields();
        change(fields);
        return service_->Handle("server.php", fields);
    };
    // Returns a change that replaces the value of the named field. It copies name and value,
    // because it runs after set has returned.
    auto set = [](const char* name, std::string value) {
        return [=](FormFields& fields) {
            for (auto& field : fields) {
                if (field.first == name) field.second = value;
            }
        };
    };
    EXPECT_EQ(service_->Handle("server.php", used), kRefusedAnswer) << "a token authorises once";
    EXPECT_EQ(authorize(set("secret", fresh.encryption().EncryptRSA("guessed"))), kRefusedAnswer);
    EXPECT_EQ(authorize(set("app", fresh.encryption().EncryptRSA("other-app"))), kRefusedAnswer);
    EXPECT_EQ(authorize(set("app", "bm90IFJTQQ==")), kRefusedAnswer);
    // This decrypts and decodes without trouble but gives five bytes, and the shortest AES key has
    // 16.
    EXPECT_EQ(authorize(set("key", fresh.encryption().EncryptRSA(Velmora::Base64Encode("short")))),
              kRefusedAnswer);
    // Here the RSA layer is sound and the decrypted text is what fails to decode.
    EXPECT_EQ(authorize(set("iv", fresh.encryption().EncryptRSA("not base64!"))), kRefusedAnswer);
    EXPECT_EQ(authorize(set("token", Velmora::Base64Encode("unknown"))), kRefusedAnswer);
    EXPECT_EQ(authorize([](FormFields& fields) { fields.pop_back(); }), kRefusedAnswer);
    // The pending token survived the failed attempts.
    EXPECT_EQ(Json(authorize([](FormFields&) {}))["success"], true);
}

TEST_F(PlatformServiceTest, PendingTokensExpireAndTheOldestMakeWayForNewOnes) {
    // With room for two pending tokens, the third request has to push out the first.
    Restart(testing::SharedKey(), SessionLimits{.pendingSeconds = 60, .idleSeconds = 3600, .maxPending = 2});
    ProtocolClient oldest(Sender());
    ASSERT_TRUE(oldest.RequestToken());
    ProtocolClient middle(Sender());
    ASSERT_TRUE(middle.RequestToken());
    ProtocolClient newest(Sender());
    ASSERT_TRUE(newest.RequestToken()) << "a full table still hands out tokens";
    EXPECT_EQ(service_->Handle("server.php", oldest.AuthorizeFields()), kRefusedAnswer);
    EXPECT_EQ(Json(service_->Handle("server.php", newest.AuthorizeFields()))["success"], true);

    // One second past pendingSeconds. The middle token outlived the eviction, so age is what ends
    // it.
    now_ += 61 * Velmora::kTicksPerSecond;
    EXPECT_EQ(service_->Handle("server.php", middle.AuthorizeFields()), kRefusedAnswer) << "expired";
    // Nothing is left pending: the oldest was evicted, the middle one expired and the newest
    // became a session.
    EXPECT_EQ(store_->PendingCount(), 0) << "pruned";
}

// A flood of token requests from one address evicts its own pending sessions only, and stays
// within its share of the table.
TEST_F(PlatformServiceTest, ATokenFloodFromOneAddressLeavesOtherClientsTheirHandshakes) {
    Restart(testing::SharedKey(),
            SessionLimits{.pendingSeconds = 300, .idleSeconds = 3600, .maxPending = 1000, .maxPendingPerAddress = 8});
    // Sends from an address of its own, passed as the last argument of Handle, so its pending
    // token counts against a different share than the flood's.
    ProtocolClient real([this](std::string_view path, const FormFields& fields) {
        return service_->Handle(path, fields, {}, "10.0.0.2");
    });
    ASSERT_TRUE(real.RequestToken());
    // Twice maxPending: if the oldest token in the whole table made way each time, the real
    // client's would be gone long before the end.
    for (int i = 0; i < 2000; ++i) {
        ASSERT_TRUE(Json(service_->Handle("server.php", {{"action", "token"}}, {}, "10.0.0.1")).contains("token"));
    }
    EXPECT_EQ(store_->PendingCount(), 9) << "eight of the flood and the real client's";
    EXPECT_EQ(Json(service_->Handle("server.php", real.AuthorizeFields()))["success"], true);
    EXPECT_TRUE(real.Handshake()) << "and a new handshake works during the flood";
}

TEST_F(PlatformServiceTest, SessionsSurviveARestartAndExpireWhenIdle) {
    Restart(testing::SharedKey(), SessionLimits{.pendingSeconds = 60, .idleSeconds = 3600, .maxPending = 10});
    ProtocolClient client(Sender());
    ASSERT_TRUE(client.Handshake());
    Restart(testing::SharedKey(), SessionLimits{.pendingSeconds = 60, .idleSeconds = 3600, .maxPending = 10});
    // The client did not shake hands again, so the service must have read the session and its keys
    // back from the file.
    EXPECT_EQ(Json(client.Call("ping"))["success"], true);

    // Still within the 3600 seconds of idleSeconds.
    now_ += 3000 * Velmora::kTicksPerSecond;
    EXPECT_EQ(Json(client.Call("ping"))["success"], true) << "use keeps a session alive";
    // Counted from the ping just above, this is one second more than idleSeconds.
    now_ += 3601 * Velmora::kTicksPerSecond;
    EXPECT_EQ(service_->Handle("server.php", client.Envelope("ping")), kRefusedAnswer);
}

TEST_F(PlatformServiceTest, StoredSessionsAreVoidUnderAnotherServiceKey) {
    ProtocolClient client(Sender());
    ASSERT_TRUE(client.Handshake());
    ServerKey other = ServerKey::Generate(1024);
    // The file, the token and the client's keys are unchanged; the service key differs, and with
    // it the storage key that the store is opened with.
    Restart(other);
    EXPECT_EQ(service_->Handle("server.php", client.Envelope("ping")), kRefusedAnswer);
}

class PlainAnswersTest : public PlatformServiceTest {
protected:
    // PlainConfig is static because it is called before the base class, and so the object, has
    // been constructed.
    PlainAnswersTest() : PlatformServiceTest(PlainConfig()) {}

    static ServiceConfig PlainConfig() {
        ServiceConfig config;
        config.encryptResponses = false;
        // Above 0.4.753, since 5 is greater than 4 in the second place, which is meant to turn
        // requireUpdate on.
        config.minClientVersion = "0.5";
        return config;
    }
};

TEST_F(PlainAnswersTest, AnswersArePlainAndOldClientsAreToldToUpdate) {
    ProtocolClient client(Sender());
    ASSERT_TRUE(client.Handshake());
    nlohmann::json info = Json(service_->Handle("server.php", client.Envelope("info")));
    EXPECT_EQ(info["responseEncrypted"], false);
    EXPECT_EQ(info["requireUpdate"], true);
    // Compared as raw text, so an added member or another member order would fail too.
    EXPECT_EQ(service_->Handle("server.php", client.Envelope("ping")),
              R"({"success":true,"message":""})");
}

TEST(CompareVersionsTest, ComparesNumberByNumber) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // Parts compare as numbers, so 0.10 comes after 0.9, which plain text order would reverse.
    // Missing parts count as zero, making 1 equal to 1.0.0. Parts that are not numbers still have
    // an order, a before b, but an earlier difference decides first, as in 2.0 against 1.x.
    const Case cases[] = {{"0.4.753", "0.4.753", 0}, {"0.4.753", "0.5", -1}, {"0.10", "0.9", 1},
                          {"1", "1.0.0", 0},         {"", "0.1", -1},        {"1.a", "1.b", -1},
                          {"2.0", "1.x", 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(CompareVersions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    }
}

}  // namespace
}  // namespace backend

namespace backend {
namespace {

// Builds its own service because it passes a log function that collects the lines, which the
// fixture does not do.
TEST(RefusalLog, AFloodOfRefusalsLogsABoundedNumberOfLinesAndCountsTheRest) {
    SessionStore store(testing::ScratchPath("log.db"), testing::SharedKey().storageKey());
    Velmora::Ticks now = kNow;
    std::vector<std::string> lines;
    ServiceConfig config;
    config.app = testing::TestApp();
    PlatformService service(config, testing::SharedKey(), store, [&] { return now; },
                            [&](std::string_view line) { lines.emplace_back(line); });
    // The clock does not move during the loop, so all thousand refusals fall in the same instant
    // and share one allowance of 20 lines.
    for (int i = 0; i < 1000; ++i) service.Handle("server.php", {{"action", "authorize"}});
    EXPECT_EQ(lines.size(), 20u);
    // A second later logging resumes, and the next line reports what was held back: 1000 refusals
    // less 20 logged is 980.
    now += Velmora::kTicksPerSecond;
    service.Handle("server.php", {{"action", "authorize"}});
    ASSERT_EQ(lines.size(), 21u);
    EXPECT_NE(lines.back().find("980 similar lines not logged"), std::string::npos) << lines.back();
}

}  // namespace
}  // namespace backend
