#pragma once
// Shared pieces of the back-end tests: one service key per test program (RSA key generation is
// slow under sanitizers), scratch files, and a client that speaks the protocol through the
// platform client's own encryption.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>

#include "backend/form_fields.h"
#include "backend/platform_service.h"
#include "backend/server_key.h"
#include "platform/protocol/json_text.h"
#include "platform/velmora_encryption.h"
#include "platform/velmora_form.h"

namespace backend::testing {

inline constexpr const char* kAppId = "test-app";
inline constexpr const char* kAppSecret = "test-secret-0123";

// A fresh path in the test scratch folder; nothing exists there yet.
inline std::string ScratchPath(const std::string& name) {
    static std::atomic<int> counter{0};
    const char* root = std::getenv("VLM_TEST_TMP");
    std::filesystem::path dir = std::filesystem::path(root ? root : "/tmp") /
                                ("backend-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::path path = dir / (std::to_string(counter++) + "-" + name);
    // An earlier test program with the same process id may have left a folder here.
    std::filesystem::remove_all(path);
    return path.string();
}

// One service key for all test programs of a build (key generation is slow under sanitizers),
// kept in the scratch root for the programs that tests start. Made under a private name and
// linked into place, so concurrent test programs never see a half-written file.
inline const std::string& SharedKeyPath() {
    static const std::string path = [] {
        const char* root = std::getenv("VLM_TEST_TMP");
        std::string shared = (std::filesystem::path(root ? root : "/tmp") / "backend-test-key.pem").string();
        if (!std::filesystem::exists(shared)) {
            std::string mine = ScratchPath("service_key.pem");
            ServerKey::LoadOrCreate(mine);
            ::link(mine.c_str(), shared.c_str());  // loses harmlessly to another program
            std::filesystem::remove(mine);
        }
        return shared;
    }();
    return path;
}
inline const ServerKey& SharedKey() {
    static const ServerKey key = ServerKey::LoadOrCreate(SharedKeyPath());
    return key;
}

inline AppCredentials TestApp() { return {kAppId, kAppSecret}; }

// The client half of the protocol, one form at a time, without HTTP.
class ProtocolClient {
public:
    using Send = std::function<std::string(std::string_view path, const FormFields& fields)>;

    explicit ProtocolClient(Send send)
        : send_(std::move(send)), encryption_([](Velmora::LogLevel, std::string_view) {}) {}

    // Asks for a token and loads the key from the answer; false when there was none.
    bool RequestToken(bool useXml = true) {
        auto answer = Velmora::ParseJsonObject(send_(
            "server.php", {{"action", "token"}, {"version", Velmora::kClientVersion}}));
        if (!answer) return false;
        tokenField_ = Velmora::MemberText(*answer, "token").value_or("");
        if (useXml) {
            encryption_.LoadRSA(tokenField_, Velmora::MemberText(*answer, "xml").value_or(""));
        } else {
            encryption_.LoadRSA(tokenField_, Velmora::MemberText(*answer, "modulus").value_or(""),
                                Velmora::MemberText(*answer, "exponent").value_or(""));
        }
        return !tokenField_.empty();
    }

    // token + authorize; true when the service accepted the keys.
    bool Handshake(bool useXml = true) {
        if (!RequestToken(useXml)) return false;
        auto answer = Velmora::ParseJsonObject(send_("server.php", AuthorizeFields()));
        return answer && Velmora::ParseBool(Velmora::MemberText(*answer, "success").value_or(""))
                             .value_or(false);
    }

    FormFields AuthorizeFields() {
        return {{"action", "authorize"},
                {"token", tokenField_},
                {"app", encryption_.EncryptRSA(kAppId)},
                {"secret", encryption_.EncryptRSA(kAppSecret)},
                {"key", encryption_.EncryptRSA(encryption_.Key())},
                {"iv", encryption_.EncryptRSA(encryption_.IV())}};
    }

    // The enveloped body of a form with `action`, as the client sends it.
    FormFields Envelope(const std::string& action, Velmora::Ticks sigTime = 0,
                        const std::string& secret = kAppSecret) {
        Velmora::VelmoraForm form(kAppId, secret, sigTime ? sigTime : ++sigTime_);
        form.AddField("action", action);
        nlohmann::ordered_json data = nlohmann::ordered_json::object();
        for (const auto& [name, value] : form.fields()) data[name] = value;
        return {{"token", Velmora::Base64Encode(encryption_.Token())},
                {"data", encryption_.EncryptAES(data.dump())}};
    }

    // Sends an enveloped action and returns the answer, decrypted when it is sealed.
    std::string Call(const std::string& action, const std::string& path = "server.php") {
        return Open(send_(path, Envelope(action)));
    }

    std::string Open(const std::string& answer) {
        Velmora::VelmoraServerInfo info;
        info.responseEncrypted = true;
        return encryption_.DecryptResponse(answer, &info);
    }

    Velmora::VelmoraEncryption& encryption() { return encryption_; }
    const std::string& tokenField() const { return tokenField_; }

private:
    Send send_;
    Velmora::VelmoraEncryption encryption_;
    std::string tokenField_;
    Velmora::Ticks sigTime_ = 638'000'000'000'000'000;
};

}  // namespace backend::testing
