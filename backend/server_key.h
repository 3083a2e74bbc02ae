#pragma once
// The service's RSA key pair: clients encrypt their credentials and session key to its public
// half during the handshake. Kept in a PEM file readable by its owner only. Thread-safe after
// construction.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/protocol/crypto.h"

typedef struct evp_pkey_st EVP_PKEY;

namespace backend {

class ServerKey {
public:
    // Loads the key from `path`, or generates a 2048-bit key and stores it there (mode 0600)
    // when the file does not exist. Throws std::runtime_error with the reason on failure.
    static ServerKey LoadOrCreate(const std::string& path);
    // A fresh key that lives in memory only.
    static ServerKey Generate(int bits = 2048);

    ServerKey(ServerKey&&) noexcept;
    ServerKey& operator=(ServerKey&&) noexcept;
    ~ServerKey();

    // RSA-OAEP (SHA-1) decryption of Base64 ciphertext; nullopt for anything that is not a
    // valid ciphertext under this key.
    std::optional<Velmora::Bytes> Decrypt(std::string_view base64) const;

    // The public key as the handshake sends it: Base64 of the big-endian modulus and exponent,
    // and Base64 of the XML key description holding those two.
    const std::string& modulusBase64() const { return modulus_; }
    const std::string& exponentBase64() const { return exponent_; }
    std::string XmlBase64() const;

    // 32 bytes derived from the private key, for sealing data the service stores about its
    // sessions; changes whenever the key does.
    const Velmora::Bytes& storageKey() const { return storageKey_; }

private:
    explicit ServerKey(EVP_PKEY* key);

    EVP_PKEY* key_ = nullptr;
    std::string modulus_;
    std::string exponent_;
    Velmora::Bytes storageKey_;
};

}  // namespace backend
