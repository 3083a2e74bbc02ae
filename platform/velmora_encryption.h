#pragma once
// The per-session cryptographic state of the platform client: session token, the service's RSA
// public key, and the session AES key and IV that the client makes and hands to the service
// during the handshake. Owned by VelmoraManager; main thread only.

#include <string>
#include <string_view>

#include "platform/protocol/crypto.h"
#include "platform/velmora_log.h"
#include "platform/velmora_server_info.h"

namespace Velmora {

class VelmoraEncryption {
  public:
    // Generates the session AES key and IV at once.
    explicit VelmoraEncryption(LogSink log = LogToStderr);

    // A fresh random 32-byte key and 16-byte IV.
    void GenerateAES();
    void SetToken(std::string token) { token_ = std::move(token); }

    // Token and public key, each in Base64 as the service sends them; the key is an XML key
    // description. Failures are logged as warnings and leave the affected fields empty.
    void LoadRSA(std::string_view tokenBase64, std::string_view publicKeyBase64);
    // Token in Base64, and the key as Base64 modulus and exponent.
    void LoadRSA(std::string_view tokenBase64, std::string modulusBase64,
                 std::string exponentBase64);

    // Base64 of RSA-OAEP (SHA-1) of the UTF-8 text under the loaded key; empty on failure.
    std::string EncryptRSA(std::string_view text) const;
    // Base64 of AES-256-CBC/PKCS#7 of the text under the session key and IV; empty on failure.
    std::string EncryptAES(std::string_view text) const;
    // The inverse of EncryptAES; empty on failure (logged).
    std::string DecryptAES(std::string_view base64) const;

    // Unwraps an encrypted answer {"d": ciphertext, "t": server time} when `info` says answers
    // are encrypted, moving `info->time` to "t"; anything it cannot unwrap is returned as it is.
    // `decrypted` (when given) tells whether the text was unwrapped.
    std::string DecryptResponse(const std::string& text, VelmoraServerInfo* info,
                                bool* decrypted = nullptr) const;

    static std::string EncryptMD5(std::string_view text);
    static std::string EncryptSHA1(std::string_view text);
    static std::string HashToString(std::span<const std::uint8_t> hash) { return HexLower(hash); }

    const std::string& Token() const { return token_; }
    std::string Key() const { return Base64Encode(aesKey_); }
    std::string IV() const { return Base64Encode(aesIV_); }
    const std::string& publicKeyXml() const { return publicKeyXml_; }
    const std::string& modulus() const { return modulus_; }
    const std::string& exponent() const { return exponent_; }

    // For fixed test vectors and for a service that hands out its own key; sizes are checked.
    bool SetAES(Bytes key, Bytes iv);

  private:
    LogSink log_;
    std::string token_;
    std::string publicKeyXml_;
    std::string modulus_;
    std::string exponent_;
    Bytes aesKey_;
    Bytes aesIV_;
};

}  // namespace Velmora
