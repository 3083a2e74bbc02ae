/*
 * Turns a secret into a self-describing salted record and checks a secret against such a record.
 * Hashing draws a salt, derives the hash and joins the four fields with "$". Verifying splits the
 * record, checks every field, then repeats the derivation with the stored salt and cost.
 */
#include "backend/password_hash.h"

#include <openssl/evp.h>

#include <stdexcept>
#include <vector>

#include "platform/crypto.h"
#include "platform/json_text.h"

namespace backend {
namespace {

constexpr const char* kScheme = "pbkdf2-sha256";
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;
// Bounds for records read back, so a tampered row cannot make a login spin for hours.
constexpr std::int64_t kMinIterations = 1;
// This limit also fits in an int, which makes the narrowing cast in VerifyPassword lossless.
constexpr std::int64_t kMaxIterations = 10'000'000;

std::optional<Velmora::Bytes> Derive(std::string_view secret, const Velmora::Bytes& salt,
                                     int iterations) {
    // The buffer's size sets how many bytes are derived, so it must match the length
    // VerifyPassword demands.
    Velmora::Bytes out(kHashBytes);
    if (PKCS5_PBKDF2_HMAC(secret.data(), static_cast<int>(secret.size()), salt.data(),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(),
                          static_cast<int>(out.size()), out.data()) != 1) {
        return std::nullopt;
    }
    return out;
}

// Returns one part more than there are separators, empty parts included: "a$$b" gives "a", "" and
// "b". The parts are views into the text, which must outlive them.
std::vector<std::string_view> Split(std::string_view text) {
    std::vector<std::string_view> parts;
    while (true) {
        std::size_t at = text.find('$');
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

}  // namespace

std::string HashPassword(std::string_view secret, int iterations) {
    if (iterations < kMinIterations || iterations > kMaxIterations) {
        throw std::invalid_argument("password hash iterations out of range");
    }
    // A new salt per call means that hashing the same secret twice gives different records, so
    // records can't be compared with each other.
    Velmora::Bytes salt = Velmora::RandomBytes(kSaltBytes);
    auto hash = Derive(secret, salt, iterations);
    if (!hash) throw std::runtime_error("password hashing failed");
    return std::string(kScheme) + "$" + std::to_string(iterations) + "$" +
           Velmora::Base64Encode(salt) + "$" + Velmora::Base64Encode(*hash);
}

bool VerifyPassword(std::string_view secret, std::string_view record) {
    auto parts = Split(record);
    if (parts.size() != 4 || parts[0] != kScheme) return false;
    auto iterations = Velmora::ParseInt64(parts[1]);
    auto salt = Velmora::Base64Decode(parts[2]);
    auto expected = Velmora::Base64Decode(parts[3]);
    // These checks come before the derivation, so a malformed record or an excessive cost is
    // rejected without any hashing work.
    if (!iterations || *iterations < kMinIterations || *iterations > kMaxIterations || !salt ||
        !expected || expected.value->size() != kHashBytes) {
        return false;
    }
    auto hash = Derive(secret, *salt.value, static_cast<int>(*iterations));
    return hash && Velmora::ConstantTimeEquals(Velmora::AsText(*hash), Velmora::AsText(*expected.value));
}

}  // namespace backend
