#pragma once
// Helpers shared by the platform tests: a log that keeps its lines, an RSA key pair that plays
// the service's part of the handshake, a transport that holds requests until the test answers
// them, and a manager signed on to such a fake service.

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <map>
#include <stdexcept>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/protocol/crypto.h"
#include "platform/http_transport.h"
#include "platform/velmora_manager.h"
#include "platform/velmora_log.h"

namespace Velmora::testkit {

struct LogCapture {
    std::vector<std::string> lines;
    LogSink Sink() {
        return [this](LogLevel, std::string_view line) { lines.emplace_back(line); };
    }
    std::string All() const {
        std::string all;
        for (const std::string& line : lines) all += line + "\n";
        return all;
    }
};

// A private key and RSA-OAEP (SHA-1) decryption under it.
class TestKey {
  public:
    TestKey() : key_(EVP_RSA_gen(1024)) {}
    ~TestKey() { EVP_PKEY_free(key_); }
    TestKey(const TestKey&) = delete;
    TestKey& operator=(const TestKey&) = delete;

    std::string Modulus() const { return Part(OSSL_PKEY_PARAM_RSA_N); }
    std::string Exponent() const { return Part(OSSL_PKEY_PARAM_RSA_E); }
    std::string Xml() const {
        return "<RSAKeyValue><Modulus>" + Modulus() + "</Modulus><Exponent>" + Exponent() +
               "</Exponent></RSAKeyValue>";
    }

    std::string Decrypt(const std::string& base64) const {
        auto cipher = Base64Decode(base64);
        if (!cipher) return "<bad base64>";
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key_, nullptr);
        EVP_PKEY_decrypt_init(ctx);
        EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING);
        EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha1());
        std::size_t size = 512;
        Bytes out(size);
        int ok =
            EVP_PKEY_decrypt(ctx, out.data(), &size, cipher.value->data(), cipher.value->size());
        EVP_PKEY_CTX_free(ctx);
        if (ok != 1) return "<decrypt failed>";
        out.resize(size);
        return AsText(out);
    }

    // One key for the whole test program: generating keys is slow.
    static const TestKey& Shared() {
        static const TestKey key;
        return key;
    }

  private:
    std::string Part(const char* name) const {
        BIGNUM* bn = nullptr;
        EVP_PKEY_get_bn_param(key_, name, &bn);
        Bytes bytes(static_cast<std::size_t>(BN_num_bytes(bn)));
        BN_bn2bin(bn, bytes.data());
        BN_free(bn);
        return Base64Encode(bytes);
    }

    EVP_PKEY* key_;
};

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
        if (open.empty()) throw std::logic_error("no request is open");
        results[open.begin()->first] = {std::move(body), std::move(error)};
        open.erase(open.begin());
    }

    std::vector<HttpRequest> started;
    std::map<RequestId, HttpRequest> open;
    std::map<RequestId, HttpResult> results;
    std::vector<RequestId> aborted;
    RequestId lastId = 0;
};

inline std::map<std::string, std::string> FieldMap(const HttpRequest& request) {
    return {request.fields.begin(), request.fields.end()};
}

// A "token" answer handing out `token` and the shared test key.
inline std::string TokenAnswer(std::string_view token, bool xmlKey = true) {
    const TestKey& key = TestKey::Shared();
    nlohmann::json answer = {{"token", Base64Encode(token)}};
    if (xmlKey) {
        answer["xml"] = Base64Encode(key.Xml());
    } else {
        answer["modulus"] = " " + key.Modulus() + "\n";
        answer["exponent"] = key.Exponent();
    }
    return answer.dump();
}

// A manager that has finished its handshake with a fake service; the test reads each request
// and answers it.
class FakeService {
  public:
    FakeService() {
        VelmoraSettings settings;
        settings.appId = "app";
        settings.appSecret = "secret";
        settings.serverUrl = "http://127.0.0.1:9/";
        settings.autoConnect = false;
        settings.autoPingInterval = 0;
        manager = std::make_unique<VelmoraManager>(settings, transport, clock, log.Sink());
        manager->Start();
        manager->Connect();
        Reply(TokenAnswer("session-1"));
        Reply(R"({"success":true})");
        Reply(R"({"version":"0.4.753","time":"2020-01-02 03:04:05"})");
    }

    // Lets the frames run (bounded) until the queue is free again.
    void Run(double seconds = 1.0) {
        for (double t = 0; t < seconds; t += 0.05) {
            clock->Advance(0.05);
            manager->Update();
        }
    }
    // Answers the request in flight.
    void Reply(const std::string& body, const std::string& error = {}) {
        transport->Finish(body, error);
        Run();
    }
    void ReplyJson(const nlohmann::json& body) { Reply(body.dump()); }

    // The path and the decrypted form of the latest request.
    std::string LastPath() const {
        const std::string& url = transport->started.back().url;
        return url.substr(url.rfind('/') + 1);
    }
    nlohmann::json LastForm() const {
        auto fields = FieldMap(transport->started.back());
        return nlohmann::json::parse(manager->DecryptAES(fields["data"]), nullptr, false);
    }
    std::size_t Started() const { return transport->started.size(); }

    // A user record as the service answers it inside "message".
    static std::string Message(const nlohmann::json& record) { return record.dump(); }

    LogCapture log;
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(0, UtcNowTicks());
    std::unique_ptr<VelmoraManager> manager;
};

}  // namespace Velmora::testkit
