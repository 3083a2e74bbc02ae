#include "platform/velmora_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "platform/json_text.h"
#include "platform/log_masking.h"

namespace Velmora {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Holds every started request until the test finishes it.
class FakeTransport final : public HttpTransport {
public:
    RequestId Start(HttpRequest request) override {
        started.push_back(request);
        open[++lastId] = std::move(request);
        return lastId;
    }
    void Pump() override {}
    std::optional<HttpResult> TakeResult(RequestId id) override {
        auto it = results.find(id);
        if (it == results.end()) return std::nullopt;
        HttpResult result = it->second;
        results.erase(it);
        return result;
    }
    void Abort(RequestId id) override {
        aborted.push_back(id);
        open.erase(id);
    }
    void Wait(int) override {}

    void Finish(std::string body, std::string error = {}) {
        ASSERT_FALSE(open.empty());
        results[open.begin()->first] = {std::move(body), std::move(error)};
        open.erase(open.begin());
    }

    std::vector<HttpRequest> started;
    std::map<RequestId, HttpRequest> open;
    std::map<RequestId, HttpResult> results;
    std::vector<RequestId> aborted;
    RequestId lastId = 0;
};

std::map<std::string, std::string> FieldMap(const HttpRequest& request) {
    return {request.fields.begin(), request.fields.end()};
}

class ManagerTest : public ::testing::Test {
protected:
    ManagerTest() {
        settings.appId = "app";
        settings.appSecret = "the-secret";
        settings.serverUrl = "http://127.0.0.1:9/base";
        settings.autoConnect = false;
        settings.autoPingInterval = 0;
    }

    VelmoraManager& Manager() {
        if (!manager) {
            manager = std::make_unique<VelmoraManager>(
                settings, transport, clock, [this](LogLevel, std::string_view line) {
                    log.emplace_back(line);
                });
            manager->Start();
        }
        return *manager;
    }

    // Advances the clock in frames of `step` seconds.
    void RunFor(double seconds, double step = 0.05) {
        for (double t = 0; t < seconds; t += step) {
            clock->Advance(step);
            Manager().Update();
        }
    }

    VelmoraForm Form(const std::string& action) {
        VelmoraForm form = Manager().CreateForm();
        form.AddField("action", action);
        return form;
    }

    VelmoraSettings settings;
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::vector<std::string> log;
    std::unique_ptr<VelmoraManager> manager;
};

TEST_F(ManagerTest, GetUrlResolvesUnderTheNormalisedBase) {
    EXPECT_EQ(Manager().GetUrl("server.php"), "http://127.0.0.1:9/base/server.php");
    EXPECT_EQ(Manager().GetUrl("../x.php"), "http://127.0.0.1:9/x.php");
    EXPECT_EQ(Manager().GetUrl("/root.php"), "http://127.0.0.1:9/root.php");
    Manager().settings().useAlternateServerUrl = true;
    EXPECT_EQ(Manager().GetUrl("server.php"), "") << "alternate URL is empty";
}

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
    auto data = nlohmann::ordered_json::parse(json);
    std::vector<std::string> keys;
    for (const auto& [key, value] : data.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"app_id", "app_secret", "sig_time", "action", "Extra"}));
    EXPECT_EQ(data["Extra"], "ü");
    EXPECT_EQ(data["sig_time"], std::to_string(form.createdTicks()));
}

TEST_F(ManagerTest, LangFieldFollowsTheLanguageSetting) {
    struct Case {
        std::string language;
        std::optional<std::string> lang;
    };
    for (const Case& c : {Case{"en", std::nullopt}, Case{"EN", std::nullopt}, Case{"", "en"},
                          Case{"tr", "tr"}}) {
        Manager().settings().language = c.language;
        Manager().DownloadUrl(Manager().GetUrl("server.php"), Form("ping"), {});
        auto fields = FieldMap(transport->started.back());
        if (c.lang) {
            EXPECT_EQ(fields["lang"], *c.lang) << c.language;
        } else {
            EXPECT_EQ(fields.count("lang"), 0u) << c.language;
        }
        transport->Finish("{}");
        RunFor(1.0);
    }
}

TEST_F(ManagerTest, OneRequestInFlightAndHeldHalfASecondAfterItsCallback) {
    std::vector<std::pair<std::string, double>> calls;
    auto record = [&](const char* name) {
        return [&, name](const std::string& text, const std::string& error) {
            calls.emplace_back(std::string(name) + ":" + text + error, clock->NowSeconds());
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
    for (int frame = 0; frame < 100 && transport->started.size() < 2; ++frame) RunFor(0.05);
    ASSERT_EQ(transport->started.size(), 2u);
    EXPECT_GE(clock->NowSeconds() - firstCallback, 0.5 - 1e-9);
    EXPECT_THAT(transport->started[1].url, HasSubstr("b.php"));
    transport->Finish("B");
    RunFor(1.0);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].first, "b:B");
    EXPECT_FALSE(Manager().isDownloading());
}

TEST_F(ManagerTest, TransportErrorGivesEmptyTextAndTheError) {
    std::string text = "unset", error;
    Manager().DownloadUrl(Manager().GetUrl("a.php"), Form("a"),
                          [&](const std::string& t, const std::string& e) { text = t, error = e; });
    transport->Finish("partial body", "Operation timed out");
    RunFor(0.1);
    EXPECT_EQ(text, "");
    EXPECT_EQ(error, "Operation timed out");
}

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

TEST_F(ManagerTest, UnencryptableFormFailsLocallyAndIsNeverSent) {
    std::string error;
    VelmoraForm form = Form("a");
    form.AddField("Name", "\xff\xfe not UTF-8");
    Manager().DownloadUrl(Manager().GetUrl("a.php"), form,
                          [&](const std::string&, const std::string& e) { error = e; });
    EXPECT_TRUE(transport->started.empty());
    EXPECT_THAT(error, HasSubstr("could not be encrypted"));
    RunFor(1.0);
    EXPECT_FALSE(Manager().isDownloading());
}

TEST_F(ManagerTest, CallbackExceptionDoesNotBlockTheQueue) {
    Manager().DownloadUrl(Manager().GetUrl("a.php"), Form("a"),
                          [](const std::string&, const std::string&) {
                              throw std::runtime_error("boom");
                          });
    transport->Finish("{}");
    RunFor(1.0);
    EXPECT_FALSE(Manager().isDownloading());
    EXPECT_THAT(log.back(), HasSubstr("boom"));
}

TEST_F(ManagerTest, MissingCredentialsStopTheHandshakeWithoutRetry) {
    settings.appSecret.clear();
    settings.autoConnect = true;
    Manager();
    RunFor(30, 1.0);
    EXPECT_TRUE(transport->started.empty());
    EXPECT_THAT(log, testing::Contains("Velmora initialization failed: missing App Id or Secret Key"));
}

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
        RunFor(9.0, 0.5);
        EXPECT_EQ(transport->started.size(), static_cast<std::size_t>(attempt - 1));
        RunFor(1.5, 0.5);
        EXPECT_EQ(transport->started.size(), static_cast<std::size_t>(attempt));
    }
    EXPECT_THAT(log, testing::Contains("Failed connection to Velmora server: Couldn't connect to server"));
    EXPECT_FALSE(Manager().isInitialized());
}

TEST_F(ManagerTest, RequestLogMasksEverySecret) {
    settings.logRequests = true;
    Manager().encryption().SetToken("session-token-123");
    VelmoraForm form = Form("login");
    Manager().DownloadUrl(Manager().GetUrl("users.php"), form, {});
    transport->Finish(R"({"message":"{\"GUID\":\"session-token-123\",\"Id\":1}","key":")" +
                      Manager().encryption().Key() + R"(","s":"the-secret"})");
    RunFor(0.1);
    std::string all;
    for (const std::string& line : log) all += line + "\n";
    EXPECT_THAT(all, HasSubstr("Sending: http://127.0.0.1:9/base/users.php?token=****&data="));
    EXPECT_THAT(all, HasSubstr("TEXT: "));
    for (const std::string& secret :
         {std::string("session-token-123"), Base64Encode(std::string_view("session-token-123")),
          std::string("the-secret"), Manager().encryption().Key()}) {
        EXPECT_THAT(all, Not(HasSubstr(secret)));
    }
}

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
    EXPECT_EQ(info.time, 637135310450000000);
    EXPECT_EQ(info.settings["motd"], "hi");
    EXPECT_TRUE(info.responseEncrypted);
    EXPECT_EQ(info.ToString(),
              "[Velmora Server Info] Version: 0.4.800 (greater: 0.4.753) | Time: 2020-01-02 03:04 | "
              "Update required: True");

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
    std::string path = std::string(std::getenv("VLM_TEST_TMP") ? std::getenv("VLM_TEST_TMP") : "/tmp") +
                       "/velmora_settings_test.conf";
    {
        std::ofstream out(path);
        out << "# platform\nappId = game\nappSecret=s # trailing comment\nreconnectDelay = 2.5\n"
               "logRequests = TRUE\n";
    }
    VelmoraSettings settings;
    EXPECT_EQ(LoadSettingsFile(path, settings), std::nullopt);
    EXPECT_EQ(settings.appId, "game");
    EXPECT_EQ(settings.appSecret, "s");
    EXPECT_EQ(settings.reconnectDelay, 2.5);
    EXPECT_TRUE(settings.logRequests);

    setenv("VELMORA_APP_SECRET", "from-env", 1);
    LoadSettingsEnvironment(settings);
    unsetenv("VELMORA_APP_SECRET");
    EXPECT_EQ(settings.appSecret, "from-env");
    EXPECT_EQ(settings.appId, "game");

    for (const char* bad : {"nonsense\n", "unknown = 1\n", "reconnectDelay = soon\n"}) {
        std::ofstream(path) << bad;
        EXPECT_NE(LoadSettingsFile(path, settings), std::nullopt) << bad;
    }
    EXPECT_NE(LoadSettingsFile(path + ".missing", settings), std::nullopt);
}

}  // namespace
}  // namespace Velmora
