/*
 * Tests the platform client's request queue, handshake, sessions, pings, log masking, forms and
 * settings with a fake transport and a manual clock, so nothing touches the network and time moves
 * just when a test says so. A test queues work on the manager, plays the service by finishing the
 * open request, then runs frames in which the manager's Update delivers callbacks and starts what
 * waits. The manager is built on first use, so a test sets its settings before that point.
 * HandshakeTest builds on ManagerTest and scripts the token, authorize and info answers, in that
 * order, before it exercises an initialised session. Plain value classes are tested at the end
 * without either fixture.
 */
#include "platform/velmora_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "platform/protocol/json_text.h"
#include "platform/log_masking.h"
#include "platform/test_support.h"

namespace Velmora {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testkit::TestKey;

using testkit::FakeTransport;
using testkit::FieldMap;

// Owns the manager and the fakes around it. Tests read what was sent from transport->started and
// answer through transport->Finish, then run frames so that the manager reacts.
class ManagerTest : public ::testing::Test {
  protected:
    ManagerTest() {
        settings.appId = "app";
        settings.appSecret = "the-secret";
        settings.serverUrl = "http://127.0.0.1:9/base";
        // Tests count the entries of transport->started. Without autoConnect a test sees just the
        // requests it asked for; those about connecting switch it on or call Connect().
        settings.autoConnect = false;
        settings.autoPingInterval = 0;
    }

    // Builds and starts the manager on the first call, with the settings and transport as they are
    // then. Calling manager.reset(), putting in a new transport and calling this again gives a
    // fresh client within one test.
    VelmoraManager& Manager() {
        if (!manager) {
            // The log callback captures this and copies the text of its string_view into the log
            // vector, so the lines can be read long after the call.
            manager = std::make_unique<VelmoraManager>(
                settings, transport, clock,
                [this](LogLevel, std::string_view line) { log.emplace_back(line); });
            // With autoConnect set, Start already sends the token request, so Manager() alone is
            // enough to begin a handshake.
            manager->Start();
        }
        return *manager;
    }

    // Advances the clock in frames of `step` seconds.
    void RunFor(double seconds, double step = 0.05) {
        // The clock moves before Update, so an Update sees the time at the end of its frame.
        // RunFor(0.1) gives two frames of 0.05, at 0.05 and 0.1 seconds.
        for (double t = 0; t < seconds; t += step) {
            clock->Advance(step);
            Manager().Update();
        }
    }

    // CreateForm supplies app_id, app_secret and sig_time, so "action" lands fourth, which the
    // envelope test relies on.
    VelmoraForm Form(const std::string& action) {
        VelmoraForm form = Manager().CreateForm();
        form.AddField("action", action);
        return form;
    }

    VelmoraSettings settings;
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(0, UtcNowTicks());
    std::vector<std::string> log;
    // Declared last so that it is destroyed first: the manager's log callback writes into the log
    // member, which must still exist while the manager goes away.
    std::unique_ptr<VelmoraManager> manager;
};

// The base counts as a directory although it has no trailing slash: "server.php" goes below it,
// ".." climbs out of it, and a leading slash starts from the host root.
TEST_F(ManagerTest, GetUrlResolvesUnderTheNormalisedBase) {
    EXPECT_EQ(Manager().GetUrl("server.php"), "http://127.0.0.1:9/base/server.php");
    EXPECT_EQ(Manager().GetUrl("../x.php"), "http://127.0.0.1:9/x.php");
    EXPECT_EQ(Manager().GetUrl("/root.php"), "http://127.0.0.1:9/root.php");
    // The alternate URL replaces the normal one even when it is empty; there is no fallback to
    // serverUrl.
    Manager().settings().useAlternateServerUrl = true;
    EXPECT_EQ(Manager().GetUrl("server.php"), "") << "alternate URL is empty";
}

// The form's fields travel as one encrypted JSON text in "data", beside a separate "token" field,
// while binary data goes into the request's file list.
TEST_F(ManagerTest, EnvelopeKeepsFieldOrderAndEncryptsTheForm) {
    VelmoraForm form = Form("ping");
    form.AddField("Extra", "ü");
    form.AddBinaryData("file", {1, 2, 3});
    Manager().DownloadUrl(Manager().GetUrl("server.php"), form, {});
    ASSERT_EQ(transport->started.size(), 1u);
    const HttpRequest& sent = transport->started[0];
    ASSERT_EQ(sent.fields.size(), 2u);
    EXPECT_EQ(sent.fields[0].first, "token");
    EXPECT_EQ(sent.fields[1].first, "data");
    ASSERT_EQ(sent.files.size(), 1u);
    EXPECT_EQ(sent.files[0].name, "file");
    EXPECT_EQ(sent.totalTimeout, settings.requestTimeout);
    EXPECT_EQ(sent.connectTimeout, settings.connectTimeout);

    std::string json = Manager().encryption().DecryptAES(sent.fields[1].second);
    // ordered_json keeps the members in the order of the text. Plain nlohmann::json sorts its
    // keys, so the order check below would fail with it.
    auto data = nlohmann::ordered_json::parse(json);
    std::vector<std::string> keys;
    for (const auto& [key, value] : data.items()) keys.push_back(key);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"app_id", "app_secret", "sig_time", "action", "Extra"}));
    EXPECT_EQ(data["Extra"], "ü");
    EXPECT_EQ(data["sig_time"], std::to_string(form.createdTicks()));
}

// English is left out of the request in either letter case, an empty setting is sent as "en", and
// another language is sent as it stands.
TEST_F(ManagerTest, LangFieldFollowsTheLanguageSetting) {
    struct Case {
        std::string language;
        std::optional<std::string> lang;
    };
    for (const Case& c :
         {Case{"en", std::nullopt}, Case{"EN", std::nullopt}, Case{"", "en"}, Case{"tr", "tr"}}) {
        Manager().settings().language = c.language;
        Manager().DownloadUrl(Manager().GetUrl("server.php"), Form("ping"), {});
        auto fields = FieldMap(transport->started.back());
        if (c.lang) {
            EXPECT_EQ(fields["lang"], *c.lang) << c.language;
        } else {
            EXPECT_EQ(fields.count("lang"), 0u) << c.language;
        }
        transport->Finish("{}");
        // One second outlasts the half-second hold after a callback, so the next case's request
        // starts as soon as it is queued.
        RunFor(1.0);
    }
}

// Queues two requests, and checks that b starts neither while a runs nor within half a second of
// a's callback. The time is taken inside the callback, not at Finish, because the hold counts from
// there.
TEST_F(ManagerTest, OneRequestInFlightAndHeldHalfASecondAfterItsCallback) {
    std::vector<std::pair<std::string, double>> calls;
    auto record = [&](const char* name) {
        // The name is captured by value because it is a parameter of record, which has returned by
        // the time the callback runs.
        return [&, name](const std::string& text, const std::string& error) {
            // Text and error are joined, so the later match on "b:B" also proves that the error
            // was empty.
            calls.emplace_back(std::string(name) + ":" + text + error, clock->Now());
        };
    };
    Manager().DownloadUrl(Manager().GetUrl("a.php"), Form("a"), record("a"));
    Manager().DownloadUrl(Manager().GetUrl("b.php"), Form("b"), record("b"));
    EXPECT_EQ(transport->started.size(), 1u);
    EXPECT_TRUE(Manager().isDownloading());
    RunFor(1.0);
    EXPECT_EQ(transport->started.size(), 1u) << "second request waits while the first runs";

    transport->Finish("A");
    RunFor(0.05);
    ASSERT_EQ(calls.size(), 1u);
    double firstCallback = calls[0].second;
    // Goes frame by frame to catch the moment the second request starts. The cap of 100 frames, 5
    // simulated seconds, turns a stuck queue into a failed assertion instead of an endless loop.
    for (int frame = 0; frame < 100 && transport->started.size() < 2; ++frame) RunFor(0.05);
    ASSERT_EQ(transport->started.size(), 2u);
    // The clock is a sum of many 0.05 steps, which a double cannot hold exactly; the 1e-9 absorbs
    // the rounding.
    EXPECT_GE(clock->Now() - firstCallback, 0.5 - 1e-9);
    EXPECT_THAT(transport->started[1].url, HasSubstr("b.php"));
    transport->Finish("B");
    RunFor(1.0);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].first, "b:B");
    EXPECT_FALSE(Manager().isDownloading());
}

// Once the transport reports an error, the part of the body that did arrive is withheld, so a
// caller can't mistake it for an answer.
TEST_F(ManagerTest, TransportErrorGivesEmptyTextAndTheError) {
    std::string text = "unset", error;
    Manager().DownloadUrl(Manager().GetUrl("a.php"), Form("a"),
                          [&](const std::string& t, const std::string& e) { text = t, error = e; });
    transport->Finish("partial body", "Operation timed out");
    RunFor(0.1);
    EXPECT_EQ(text, "");
    EXPECT_EQ(error, "Operation timed out");
}

// Cancelling raises a flag at once; frames then abort the transfer, run the callback exactly once
// with an error, and clear the flag as the queue becomes free.
TEST_F(ManagerTest, CancelStopsTheTransferAndFreesTheQueue) {
    std::string error;
    int calls = 0;
    Manager().DownloadUrl(Manager().GetUrl("a.php"), Form("a"),
                          [&](const std::string& text, const std::string& e) {
                              ++calls;
                              error = e;
                              EXPECT_EQ(text, "");
                          });
    Manager().CancelRequest();
    EXPECT_TRUE(Manager().isCancelling());
    RunFor(0.1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(error, "Request cancelled");
    EXPECT_EQ(transport->aborted.size(), 1u);
    RunFor(1.0);
    EXPECT_FALSE(Manager().isDownloading());
    EXPECT_FALSE(Manager().isCancelling());
    Manager().CancelRequest();
    EXPECT_FALSE(Manager().isCancelling()) << "nothing in flight: nothing to cancel";
}

// The error is checked before a frame has run, so here the callback must come from within
// DownloadUrl itself, unlike failures reported by the transport.
TEST_F(ManagerTest, UnencryptableFormFailsLocallyAndIsNeverSent) {
    std::string error;
    VelmoraForm form = Form("a");
    // The bytes 0xFF and 0xFE cannot occur in UTF-8, so the form has no valid JSON text to
    // encrypt. The space after \xfe also ends the hex escape, which would otherwise swallow
    // following hex digits.
    form.AddField("Name", "\xff\xfe not UTF-8");
    Manager().DownloadUrl(Manager().GetUrl("a.php"), form,
                          [&](const std::string&, const std::string& e) { error = e; });
    EXPECT_TRUE(transport->started.empty());
    EXPECT_THAT(error, HasSubstr("could not be encrypted"));
    RunFor(1.0);
    EXPECT_FALSE(Manager().isDownloading());
}

// The exception thrown in the callback must not escape from Update; its text ends up in the log
// and the queue moves on.
TEST_F(ManagerTest, CallbackExceptionDoesNotBlockTheQueue) {
    Manager().DownloadUrl(
        Manager().GetUrl("a.php"), Form("a"),
        [](const std::string&, const std::string&) { throw std::runtime_error("boom"); });
    transport->Finish("{}");
    RunFor(1.0);
    EXPECT_FALSE(Manager().isDownloading());
    EXPECT_THAT(log.back(), HasSubstr("boom"));
}

// Missing credentials can't be cured by trying again, so unlike an unreachable service they end
// the attempt: one log line, and nothing sent over 30 simulated seconds.
TEST_F(ManagerTest, MissingCredentialsStopTheHandshakeWithoutRetry) {
    settings.appSecret.clear();
    settings.autoConnect = true;
    Manager();
    RunFor(30, 1.0);
    EXPECT_TRUE(transport->started.empty());
    EXPECT_THAT(log,
                testing::Contains("Velmora initialization failed: missing App Id or Secret Key"));
}

// Attempts are spaced by reconnectDelay, counted from the failure of the previous one.
TEST_F(ManagerTest, UnreachableServiceIsRetriedEveryReconnectDelay) {
    settings.autoConnect = true;
    settings.reconnectDelay = 10;
    Manager();
    ASSERT_EQ(transport->started.size(), 1u);
    EXPECT_EQ(FieldMap(transport->started[0])["action"], "token");
    EXPECT_EQ(FieldMap(transport->started[0])["version"], "0.4.753");
    EXPECT_EQ(FieldMap(transport->started[0]).count("app_secret"), 0u) << "no secret in clear";
    for (int attempt = 2; attempt <= 4; ++attempt) {
        transport->Finish("", "Couldn't connect to server");
        // Brackets the 10-second delay. After 9 seconds no new attempt may exist. The failure is
        // noticed in the first half-second frame, so the retry may fall due as late as 10.5
        // seconds, where the second run ends.
        RunFor(9.0, 0.5);
        EXPECT_EQ(transport->started.size(), static_cast<std::size_t>(attempt - 1));
        RunFor(1.5, 0.5);
        EXPECT_EQ(transport->started.size(), static_cast<std::size_t>(attempt));
    }
    EXPECT_THAT(
        log, testing::Contains("Failed connection to Velmora server: Couldn't connect to server"));
    EXPECT_FALSE(Manager().isInitialized());
}

// Secrets must stay out of the log whether they are sent or received, raw, in Base64, or inside
// JSON text nested in a JSON string.
TEST_F(ManagerTest, RequestLogMasksEverySecret) {
    settings.logRequests = true;
    Manager().encryption().SetToken("session-token-123");
    VelmoraForm form = Form("login");
    Manager().DownloadUrl(Manager().GetUrl("users.php"), form, {});
    // An answer that echoes the secrets back: the token as an escaped member of the nested
    // "message" text, the AES key under "key" and the app secret under "s".
    transport->Finish(R"({"message":"{\"GUID\":\"session-token-123\",\"Id\":1}","key":")" +
                      Manager().encryption().Key() + R"(","s":"the-secret"})");
    RunFor(0.1);
    std::string all;
    for (const std::string& line : log) all += line + "\n";
    EXPECT_THAT(all, HasSubstr("Sending: http://127.0.0.1:9/base/users.php?token=****&data="));
    // Proves that the answer was logged at all; without it the checks for absent secrets could
    // pass on an empty log.
    EXPECT_THAT(all, HasSubstr("TEXT: "));
    // The Base64 form is searched for as well, since that is how the token field carries the
    // token.
    for (const std::string& secret :
         {std::string("session-token-123"), Base64Encode(std::string_view("session-token-123")),
          std::string("the-secret"), Manager().encryption().Key()}) {
        EXPECT_THAT(all, Not(HasSubstr(secret)));
    }
}

// Plays the service's part of the handshake against the fake transport.
class HandshakeTest : public ManagerTest {
  protected:
    static constexpr const char* kToken = "session-1";

    // Builds the first handshake answer. With xmlKey the public key comes as an XML text,
    // otherwise as modulus and exponent; the client has to accept both.
    std::string TokenAnswer(bool xmlKey) const { return testkit::TokenAnswer(kToken, xmlKey); }

    // Answers the request in flight and lets the queue move on to the next one.
    void Reply(const std::string& body, const std::string& error = {}) {
        transport->Finish(body, error);
        // One second covers both the frame that runs the callback and the half-second hold, so a
        // waiting request is in flight when Reply returns.
        RunFor(1.0);
    }

    // The decrypted JSON form of an enveloped request.
    nlohmann::json Data(const HttpRequest& request) {
        // Decrypts with the manager's current key, so it suits requests made by the present
        // manager that have a "data" field. The authorize request has none.
        return nlohmann::json::parse(Manager().DecryptAES(FieldMap(request)["data"]));
    }

    // The envelope of an encrypted answer: "d" holds the ciphertext and "t" the service's time in
    // clear.
    std::string Encrypted(const std::string& inner, const std::string& time) {
        return nlohmann::json{{"d", Manager().EncryptAES(inner)}, {"t", time}}.dump();
    }

    // Answers token, authorize and info in the order the client asks for them. The info answer is
    // itself plain even when it announces encrypted answers; those begin with the next request.
    void Handshake(bool encryptedAnswers = false, bool xmlKey = true) {
        Manager().Connect();
        Reply(TokenAnswer(xmlKey));
        Reply(R"({"success":true})");
        nlohmann::json info = {{"version", "0.4.753"},
                               {"time", "2020-01-02 03:04:05"},
                               {"responseEncrypted", encryptedAnswers}};
        Reply(info.dump());
        // A failed ASSERT in a helper leaves just the helper, so the calling test would carry on
        // without an initialised manager.
        ASSERT_TRUE(Manager().isInitialized());
    }

    // Puts a user with a non-zero id in place directly. No login request is sent, so counts of
    // started requests are unaffected.
    void SignIn() {
        auto user = std::make_shared<User>(true);
        user->FromJson(R"({"Id":7,"Username":"ayse"})");
        Manager().SetLocalUser(user);
    }

    std::size_t CountStarted(const std::string& path, const std::string& action) {
        std::size_t count = 0;
        for (const HttpRequest& request : transport->started) {
            // The test for "data" comes before Data(), which can't read handshake requests that
            // lack the field.
            if (request.url.ends_with(path) && FieldMap(request).count("data") &&
                Data(request)["action"] == action) {
                ++count;
            }
        }
        return count;
    }
};

// Runs the handshake once per key form and opens the authorize fields with the private test key,
// proving that the service receives the very AES key and IV the manager uses afterwards.
TEST_F(HandshakeTest, HandsTheSessionKeyToTheServiceUnderEitherKeyForm) {
    for (bool xmlKey : {true, false}) {
        SCOPED_TRACE(xmlKey ? "xml key" : "modulus and exponent");
        // The old manager holds the old transport, so both are replaced before Manager() builds
        // the client for this round.
        manager.reset();
        transport = std::make_shared<FakeTransport>();
        log.clear();
        Manager().Connect();
        ASSERT_EQ(transport->started.size(), 1u);
        Reply(TokenAnswer(xmlKey));
        EXPECT_EQ(Manager().sessionToken(), kToken);

        ASSERT_EQ(transport->started.size(), 2u);
        const HttpRequest& authorize = transport->started[1];
        auto fields = FieldMap(authorize);
        std::vector<std::string> names;
        for (const auto& field : authorize.fields) names.push_back(field.first);
        EXPECT_EQ(names,
                  (std::vector<std::string>{"action", "token", "app", "secret", "key", "iv"}));
        EXPECT_EQ(authorize.url, "http://127.0.0.1:9/base/server.php");
        EXPECT_EQ(fields["action"], "authorize");
        EXPECT_EQ(fields["token"], Base64Encode(std::string_view(kToken)));
        const TestKey& key = TestKey::Shared();
        EXPECT_EQ(key.Decrypt(fields["app"]), "app");
        EXPECT_EQ(key.Decrypt(fields["secret"]), "the-secret");
        EXPECT_EQ(key.Decrypt(fields["key"]), Manager().encryption().Key());
        EXPECT_EQ(key.Decrypt(fields["iv"]), Manager().encryption().IV());

        // Success may arrive as the text "True" as well as a JSON boolean, which the Handshake
        // helper uses.
        Reply(R"({"success":"True"})");
        ASSERT_EQ(transport->started.size(), 3u);
        EXPECT_EQ(Data(transport->started[2])["action"], "info");
        EXPECT_FALSE(Manager().isInitialized());
        // A demanded update is recorded and logged but does not prevent initialisation. The log
        // line cuts the time to minutes: 03:04:05 becomes 03:04.
        Reply(R"({"version":"0.4.700","time":"2020-01-02 03:04:05","requireUpdate":true})");
        ASSERT_TRUE(Manager().isInitialized());
        EXPECT_TRUE(Manager().serverInfo()->updateRequired);
        EXPECT_THAT(log,
                    testing::Contains("[Velmora Server Info] Version: 0.4.700 (lower: 0.4.753) "
                                      "| Time: 2020-01-02 03:04 | Update required: True"));
    }
}

// A failure at the token or authorize step logs its reason, leaves the client uninitialised and
// leads to a new handshake that starts again from the token request.
TEST_F(HandshakeTest, FailuresAreLoggedAndRetried) {
    struct Case {
        const char* name;
        std::string tokenBody, tokenError, authorizeBody, authorizeError;
        std::string logged;
    };
    const std::string good = TokenAnswer(true);
    const std::vector<Case> cases = {
        {"token transport error", "", "Connection refused", "", "",
         "Failed connection to Velmora server: Connection refused"},
        {"no token", R"({"xml":"eA=="})", "", "", "", "Failed connection to Velmora server"},
        {"no key", R"({"token":"dA==","modulus":"AQAB"})", "", "", "",
         "Failed connection to Velmora server"},
        {"refused", good, "", R"({"success":false,"message":"Unknown application"})", "",
         "Failed authorization from Velmora server: Unknown application"},
        {"authorize transport error", good, "", "", "HTTP error 502",
         "Failed authorization from Velmora server: HTTP error 502"},
        {"authorize not JSON", good, "", "<html>", "", "Failed authorization from Velmora server"},
    };
    settings.reconnectDelay = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manager.reset();
        transport = std::make_shared<FakeTransport>();
        log.clear();
        Manager().Connect();
        Reply(c.tokenBody, c.tokenError);
        // Cases that fail at the token step leave both authorize columns empty, and for them no
        // second request is expected.
        if (!c.authorizeBody.empty() || !c.authorizeError.empty()) {
            ASSERT_EQ(transport->started.size(), 2u);
            Reply(c.authorizeBody, c.authorizeError);
        }
        EXPECT_THAT(log, testing::Contains(c.logged));
        EXPECT_FALSE(Manager().isInitialized());
        std::size_t sent = transport->started.size();
        // Reply has already used up 1 second, so these 5 carry the clock past the 5-second delay.
        // The new token request stays unanswered, which is why exactly one more is counted.
        RunFor(5.0, 0.25);
        ASSERT_EQ(transport->started.size(), sent + 1) << "a new handshake after reconnectDelay";
        EXPECT_EQ(FieldMap(transport->started.back())["action"], "token");
    }
}

// Unlike the two steps before it, the info step may fail: the client still initialises, with
// default server info. The three requests are token, authorize and info.
TEST_F(HandshakeTest, FailedInfoStillInitialisesWithEmptyInfo) {
    Manager().Connect();
    Reply(TokenAnswer(true));
    Reply(R"({"success":true})");
    Reply("not json");
    ASSERT_TRUE(Manager().isInitialized());
    EXPECT_FALSE(Manager().serverInfo()->updateRequired);
    EXPECT_EQ(Manager().serverInfo()->version, "");
    EXPECT_THAT(log, testing::Contains("Failed to get Velmora server info"));
    RunFor(30, 1.0);
    EXPECT_EQ(transport->started.size(), 3u) << "initialised: no retry";
}

// A caller's request to another place must get its turn between failing handshakes, and the
// handshakes must go on being retried.
TEST_F(HandshakeTest, QueueStaysUsableWhileTheServiceIsDown) {
    settings.autoConnect = true;
    settings.reconnectDelay = 2;
    Manager();
    std::string answer;
    Manager().DownloadUrl("http://127.0.0.1:9/other/news.php", Form("list"),
                          [&](const std::string& text, const std::string&) { answer = text; });
    int handshakes = 0;
    // Covers 20 simulated seconds. A failed handshake comes round about every 2.5 seconds (a
    // 2-second delay, looked at in half-second steps), so roughly eight fit and the demand for
    // five leaves slack.
    for (int i = 0; i < 40; ++i) {
        RunFor(0.5);
        if (transport->open.empty()) continue;
        if (transport->open.begin()->second.url.ends_with("news.php")) {
            transport->Finish(R"({"results":[]})");
        } else {
            ++handshakes;
            transport->Finish("", "Couldn't connect to server");
        }
    }
    EXPECT_EQ(answer, R"({"results":[]})");
    EXPECT_GE(handshakes, 5) << "handshakes kept being retried";
}

// Any transport failure once initialised ends the session with exactly one logout, even when
// the logout itself fails and other requests fail while it waits.
TEST_F(HandshakeTest, TransportFailureLogsOutOnce) {
    struct Case {
        const char* name;
        // Captures this rather than the transport, so it acts on the transport and manager of the
        // current round, both replaced in the loop before it is called.
        std::function<void()> fail;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"transport error", [this] { transport->Finish("", "Couldn't connect"); },
         "Couldn't connect"},
        {"time-out", [this] { transport->Finish("", "Operation timed out"); },
         "Operation timed out"},
        {"cancel", [this] { Manager().CancelRequest(); }, "Request cancelled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manager.reset();
        transport = std::make_shared<FakeTransport>();
        Handshake();
        SignIn();
        int lost = 0;
        Manager().onSessionLost = [&] { ++lost; };
        std::vector<std::string> errors;
        auto record = [&](const std::string& text, const std::string& error) {
            EXPECT_EQ(text, "");
            errors.push_back(error);
        };
        Manager().DownloadUrl(Manager().GetUrl("users.php"), Form("load"), record);
        Manager().DownloadUrl(Manager().GetUrl("news.php"), Form("list"), record);
        // At this point the "load" request is in flight and the "list" request waits behind it.
        // The failure has to end the session locally within two frames, before the logout has been
        // answered.
        c.fail();
        RunFor(0.1);
        EXPECT_FALSE(Manager().isAuthenticated());
        EXPECT_EQ(Manager().localUser()->idLong(), 0);
        for (int i = 0; i < 20; ++i) {
            RunFor(0.5);
            // Fails whatever is sent next, which includes the waiting request and the logout.
            // Neither failure may start a second logout or report the session lost again.
            if (!transport->open.empty()) transport->Finish("", "Couldn't connect");
        }
        EXPECT_TRUE(transport->open.empty()) << "nothing more is sent";
        EXPECT_EQ(errors, (std::vector<std::string>{c.error, "Couldn't connect"}));
        EXPECT_EQ(CountStarted("users.php", "logout"), 1u);
        EXPECT_EQ(lost, 1);
    }
}

// Before the handshake there is no session to end, so a failed request is simply reported and no
// logout follows it.
TEST_F(HandshakeTest, ErrorsBeforeInitialisationDoNotLogOut) {
    Manager().DownloadUrl(Manager().GetUrl("news.php"), Form("list"), {});
    Reply("", "Couldn't connect");
    RunFor(5.0, 0.25);
    EXPECT_EQ(transport->started.size(), 1u);
}

// The callback receives the decrypted inner text without its envelope, while the envelope's "t"
// becomes the server time.
TEST_F(HandshakeTest, EncryptedAnswersAreUnwrappedAndMoveTheServerTime) {
    Handshake(true);
    std::string text;
    Manager().DownloadUrl(Manager().GetUrl("news.php"), Form("list"),
                          [&](const std::string& t, const std::string&) { text = t; });
    Reply(Encrypted(R"({"results":[1]})", "2021-06-07 08:09:10"));
    EXPECT_EQ(text, R"({"results":[1]})");
    EXPECT_EQ(Manager().serverInfo()->time, *ParseDateTime("2021-06-07 08:09:10"));
}

// Once answers are encrypted, a time that arrives in a plain info answer is ignored, both in the
// result handed over and in the manager's own info.
TEST_F(HandshakeTest, PlainInfoAnswerDoesNotMoveTheServerTimeOnceEncrypted) {
    Handshake(true);
    const Ticks before = Manager().serverInfo()->time;
    std::optional<VelmoraServerInfo> got;
    auto keep = [&](bool, const VelmoraServerInfo& info) { got = info; };

    Manager().GetServerInfo(keep);
    RunFor(1.0);
    Reply(R"({"version":"9.9.9","time":"2035-01-01 00:00:00","responseEncrypted":true})");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->time, before);
    EXPECT_EQ(Manager().serverInfo()->time, before);

    // Emptied so that the result of the first call can't satisfy the check after the second.
    got.reset();
    Manager().GetServerInfo(keep);
    RunFor(1.0);
    Reply(Encrypted(R"({"version":"9.9.9","time":"2035-01-01 00:00:00","responseEncrypted":true})",
                    "2030-01-01 00:00:00"));
    ASSERT_TRUE(got);
    // The two times differ on purpose: the callback gets the 2035 time from inside the info,
    // whereas the manager's clock value follows the envelope's 2030.
    EXPECT_EQ(got->time, *ParseDateTime("2035-01-01 00:00:00"));
    EXPECT_EQ(Manager().serverInfo()->time, *ParseDateTime("2030-01-01 00:00:00"));
}

// Pings begin once a user is signed in. A ping first applies the current language, and its answer
// can renew the session token or end the session.
TEST_F(HandshakeTest, AutoPingKeepsTheSessionAndFollowsTheLanguage) {
    settings.autoPingInterval = 30;
    std::string languageName = "English";
    Manager().currentLanguageName = [&] { return languageName; };
    Handshake();
    std::size_t handshakeRequests = transport->started.size();
    RunFor(40, 0.5);
    EXPECT_EQ(transport->started.size(), handshakeRequests) << "no ping without a signed-in user";

    SignIn();
    languageName = "Turkish";
    RunFor(30, 0.5);
    ASSERT_EQ(transport->started.size(), handshakeRequests + 1);
    EXPECT_EQ(Data(transport->started.back())["action"], "ping");
    EXPECT_EQ(Manager().settings().language, "tr");
    // The "message" member is a user record as JSON text inside the JSON; its GUID replaces the
    // session token, which the next ping then sends.
    Reply(
        R"({"success":true,"message":"{\"Id\":7,\"Username\":\"ayse\",\"GUID\":\"session-2\"}"})");
    EXPECT_EQ(Manager().sessionToken(), "session-2");
    EXPECT_TRUE(Manager().isAuthenticated());

    languageName = "Klingon";
    RunFor(30, 0.5);
    ASSERT_EQ(transport->started.size(), handshakeRequests + 2);
    EXPECT_EQ(FieldMap(transport->started.back())["token"],
              Base64Encode(std::string_view("session-2")));
    EXPECT_EQ(FieldMap(transport->started.back())["lang"], "tr") << "unknown language: unchanged";
    // A refused ping signs the user out locally but leaves the session token as it was.
    Reply(R"({"success":false,"message":"Session expired"})");
    EXPECT_FALSE(Manager().isAuthenticated());
    EXPECT_EQ(Manager().sessionToken(), "session-2");
}

// A successful ping may carry no usable user record: plain text, an Id of 0, or no message. The
// token and user must then stay, so the GUID "x" beside Id 0 is not taken over.
TEST_F(HandshakeTest, PingAnswersThatAreNoUserRecordChangeNothing) {
    Handshake();
    SignIn();
    for (const std::string& answer :
         {std::string(R"({"success":true,"message":"pong"})"),
          std::string(R"({"success":true,"message":"{\"Id\":0,\"GUID\":\"x\"}"})"),
          std::string(R"({"success":true})"), std::string("garbage")}) {
        std::optional<bool> result;
        Manager().Ping(false, [&](bool ok) { result = ok; });
        RunFor(1.0);
        Reply(answer);
        ASSERT_TRUE(result) << answer;
        // The result follows the "success" member, not the record, so just the unparsable answer
        // reports false. Even that one leaves the user signed in, unlike an explicit refusal.
        EXPECT_EQ(*result, answer != "garbage") << answer;
        EXPECT_EQ(Manager().sessionToken(), kToken) << answer;
        EXPECT_EQ(Manager().localUser()->userName(), "ayse") << answer;
    }
}

// The member must be found with plain and with escaped quotes, since answers nest JSON in strings,
// and the name must match whole: "GUIDANCE" stays as it is.
TEST(LogMasking, MasksJsonMembersAlsoInsideJsonText) {
    EXPECT_EQ(MaskJsonMember(R"({"GUID":"abc","x":1})", "GUID"), R"({"GUID":"****","x":1})");
    EXPECT_EQ(MaskJsonMember(R"({"message":"{\"GUID\":\"abc\"}"})", "GUID"),
              R"({"message":"{\"GUID\":\"****\"}"})");
    EXPECT_EQ(MaskJsonMember("GUIDANCE", "GUID"), "GUIDANCE");
    EXPECT_EQ(MaskSecrets("a-s3-b-s3", {"s3", ""}), "a-****-b-****");
}

TEST(VelmoraServerInfo, ReadsItsMembersWithDefaults) {
    auto info = VelmoraServerInfo::FromJson(nlohmann::json::parse(
        R"({"version":"0.4.800","requireUpdate":"TRUE","time":"2020-01-02 03:04:05",
            "settings":"{\"motd\":\"hi\"}","responseEncrypted":true})"));
    EXPECT_EQ(info.version, "0.4.800");
    EXPECT_TRUE(info.updateRequired);
    // Ticks of 100 nanoseconds counted from 0001-01-01. Midnight of 2020-01-02 is
    // 637135200000000000, and 03:04:05 adds 11045 seconds, or 110450000000 ticks.
    EXPECT_EQ(info.time, 637135310450000000);
    EXPECT_EQ(info.settings["motd"], "hi");
    EXPECT_TRUE(info.responseEncrypted);
    EXPECT_EQ(
        info.ToString(),
        "[Velmora Server Info] Version: 0.4.800 (greater: 0.4.753) | Time: 2020-01-02 03:04 | "
        "Update required: True");

    // Unsuitable values fall back to defaults instead of failing: a null version becomes empty,
    // "yes" is not true, a time with "T" between date and clock is not read, and settings that
    // hold an array are dropped.
    auto defaults = VelmoraServerInfo::FromJson(nlohmann::json::parse(
        R"({"version":null,"requireUpdate":"yes","time":"2020-01-02T03:04:05","settings":"[1]"})"));
    EXPECT_EQ(defaults.version, "");
    EXPECT_FALSE(defaults.updateRequired);
    EXPECT_EQ(defaults.time, 0);
    EXPECT_TRUE(defaults.settings.empty());
    EXPECT_EQ(defaults.ToString(),
              "[Velmora Server Info] Version:  (lower: 0.4.753) | Time: 0001-01-01 00:00 | "
              "Update required: False");
    VelmoraServerInfo same;
    same.version = "0.4.753";
    EXPECT_THAT(same.ToString(), HasSubstr("(match)"));
}

// Adding a field under an existing name replaces the value where it stands, and a nameless field
// is ignored. That leaves app_id, app_secret, sig_time and action, four in all.
TEST(VelmoraForm, FieldsKeepTheirFirstPlace) {
    VelmoraForm form("id", "secret", 42);
    form.AddField("action", "x");
    form.AddField("", "ignored");
    form.AddField("app_id", "other");
    EXPECT_EQ(form.fields().size(), 4u);
    EXPECT_EQ(form.fields()[0], (VelmoraForm::Field{"app_id", "other"}));
    EXPECT_EQ(form.GetField("sig_time"), "42");
    EXPECT_EQ(form.GetField("missing"), "");
    form.AddBinaryData("", {1});
    form.AddBinaryData("b", {});
    EXPECT_EQ(form.binaryFields().size(), 1u);
    EXPECT_TRUE(form.GetBinaryField("missing").empty());
}

TEST(VelmoraSettings, ConfigFileThenEnvironment) {
    std::string path =
        std::string(std::getenv("VLM_TEST_TMP") ? std::getenv("VLM_TEST_TMP") : "/tmp") +
        "/velmora_settings_test.conf";
    {
        // The stream lives in its own block so that it is closed and flushed before the file is
        // read back.
        std::ofstream out(path);
        // Covers the accepted forms: a comment line, an equals sign with or without spaces, a
        // comment after a value, a fraction and a boolean in capitals.
        out << "# platform\nappId = game\nappSecret=s # trailing comment\nreconnectDelay = 2.5\n"
               "logRequests = TRUE\n";
    }
    VelmoraSettings settings;
    // An empty optional means success; a value reports what went wrong.
    EXPECT_EQ(LoadSettingsFile(path, settings), std::nullopt);
    EXPECT_EQ(settings.appId, "game");
    EXPECT_EQ(settings.appSecret, "s");
    EXPECT_EQ(settings.reconnectDelay, 2.5);
    EXPECT_TRUE(settings.logRequests);

    setenv("VELMORA_APP_SECRET", "from-env", 1);
    // Applied after the file, the environment wins for the variable that is set, while appId keeps
    // the file's value. The variable is removed straight afterwards so that it can't leak into
    // other tests.
    LoadSettingsEnvironment(settings);
    unsetenv("VELMORA_APP_SECRET");
    EXPECT_EQ(settings.appSecret, "from-env");
    EXPECT_EQ(settings.appId, "game");

    for (const char* bad : {"nonsense\n", "unknown = 1\n", "reconnectDelay = soon\n"}) {
        // The temporary stream empties the file, writes the bad line and closes at the end of this
        // statement, so the load below reads just that line.
        std::ofstream(path) << bad;
        EXPECT_NE(LoadSettingsFile(path, settings), std::nullopt) << bad;
    }
    EXPECT_NE(LoadSettingsFile(path + ".missing", settings), std::nullopt);
}

}  // namespace
}  // namespace Velmora
