#pragma once
// Helpers shared by the platform tests: a log that keeps its lines, and an RSA key pair that
// plays the service's part of the handshake.

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/crypto.h"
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

}  // namespace Velmora::testkit
