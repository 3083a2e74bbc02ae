#pragma once
// Cryptographic primitives of the platform protocol over OpenSSL 3 (EVP). Stateless and
// thread-safe; every function reports failure through its result instead of throwing.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Velmora {

using Bytes = std::vector<std::uint8_t>;

// A value or the reason it could not be produced.
template <class T>
struct CryptoResult {
    std::optional<T> value;
    std::string error;

    explicit operator bool() const { return value.has_value(); }
};

std::string Base64Encode(std::span<const std::uint8_t> bytes);
std::string Base64Encode(std::string_view text);
// Standard alphabet with padding; surrounding white space is ignored.
CryptoResult<Bytes> Base64Decode(std::string_view text);

// Bytes from the operating system's strong random source; throws std::runtime_error when it
// fails, since no key may ever be made from weaker randomness.
Bytes RandomBytes(std::size_t count);

// AES-256-CBC with PKCS#7 padding. `key` must be 32 bytes and `iv` 16.
CryptoResult<Bytes> AesCbcEncrypt(std::span<const std::uint8_t> key,
                                  std::span<const std::uint8_t> iv,
                                  std::span<const std::uint8_t> plaintext);
CryptoResult<Bytes> AesCbcDecrypt(std::span<const std::uint8_t> key,
                                  std::span<const std::uint8_t> iv,
                                  std::span<const std::uint8_t> ciphertext);

// RSA-OAEP (SHA-1, MGF1 with SHA-1) under the public key given by its big-endian modulus and
// exponent.
CryptoResult<Bytes> RsaOaepEncrypt(std::span<const std::uint8_t> modulus,
                                   std::span<const std::uint8_t> exponent,
                                   std::span<const std::uint8_t> plaintext);

// Lower-case hexadecimal, two digits a byte.
std::string HexLower(std::span<const std::uint8_t> bytes);
Bytes Md5(std::string_view text);
Bytes Sha1(std::string_view text);
Bytes Sha256(std::string_view text);

// Comparison whose time does not depend on where the inputs differ.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

inline std::span<const std::uint8_t> AsBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
inline std::string AsText(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace Velmora
