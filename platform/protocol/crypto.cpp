/*
 * Wraps OpenSSL for the client's protocol: AES-256-CBC, RSA-OAEP with a public key, digests,
 * random bytes, and Base64 and hex text. The ciphers and the Base64 decoder return a CryptoResult
 * with either the bytes or an error text, so callers must check it before using the value.
 * RandomBytes throws instead, and a failed digest comes back empty. The functions keep no state of
 * their own between calls.
 */
#include "platform/protocol/crypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <memory>
#include <stdexcept>

namespace Velmora {
namespace {

// Reports the oldest queued OpenSSL error after `what`, or `what` alone when none is queued. The
// queue is then cleared so that a later failure does not report a leftover from this one.
std::string OpenSslError(std::string_view what) {
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return std::string(what);
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    return std::string(what) + ": " + buffer;
}

// These deleters let unique_ptr own the OpenSSL objects, so every early return on an error frees
// what was already created.
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct BnFree {
    void operator()(BIGNUM* bn) const { BN_free(bn); }
};
struct ParamBldFree {
    void operator()(OSSL_PARAM_BLD* bld) const { OSSL_PARAM_BLD_free(bld); }
};
struct ParamFree {
    void operator()(OSSL_PARAM* params) const { OSSL_PARAM_free(params); }
};

// Does the work of both directions; `encrypt` picks one. The key and IV lengths are checked first
// because OpenSSL gets bare pointers and would read 32 and 16 bytes regardless.
CryptoResult<Bytes> AesCbc(bool encrypt, std::span<const std::uint8_t> key,
                           std::span<const std::uint8_t> iv, std::span<const std::uint8_t> input) {
    if (key.size() != 32) return {std::nullopt, "AES key must be 32 bytes"};
    if (iv.size() != 16) return {std::nullopt, "AES IV must be 16 bytes"};
    // The limit of 2^30 bytes keeps the cast to int below in range.
    if (input.size() > (std::size_t{1} << 30)) return {std::nullopt, "input too large"};
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return {std::nullopt, OpenSslError("cipher context")};
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv.data(),
                          encrypt ? 1 : 0) != 1) {
        return {std::nullopt, OpenSslError("cipher init")};
    }
    // Padding adds 1 to 16 bytes, so one spare block is enough. Encrypting 20 bytes reserves 36:
    // the update writes 16, the final step 16 more, and the result is cut to 32.
    Bytes output(input.size() + 16);
    int written = 0;
    int final = 0;
    if (EVP_CipherUpdate(ctx.get(), output.data(), &written, input.data(),
                         static_cast<int>(input.size())) != 1) {
        return {std::nullopt, OpenSslError("cipher update")};
    }
    // The final step writes the last padded block when encrypting, and checks and strips the
    // padding when decrypting. A wrong key usually shows up here rather than in the update.
    if (EVP_CipherFinal_ex(ctx.get(), output.data() + written, &final) != 1) {
        return {std::nullopt, OpenSslError(encrypt ? "cipher final" : "bad padding or length")};
    }
    output.resize(static_cast<std::size_t>(written + final));
    return {std::move(output), {}};
}

Bytes Digest(const EVP_MD* md, std::string_view text) {
    // Starts at the largest digest size OpenSSL has and shrinks to the real one. No digest used
    // here has length 0, so an empty result can only mean failure.
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), out.data(), &size, md, nullptr) != 1) {
        ERR_clear_error();
        return {};
    }
    out.resize(size);
    return out;
}

}  // namespace

std::string Base64Encode(std::span<const std::uint8_t> bytes) {
    // Four characters for each started group of three bytes, plus one for the NUL that
    // EVP_EncodeBlock appends. For 4 bytes that is 9, and the returned count of 8 then cuts the
    // NUL off.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                            static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string Base64Encode(std::string_view text) {
    return Base64Encode(AsBytes(text));
}

// Whitespace is dropped at both ends only; a line break inside the text makes decoding fail.
CryptoResult<Bytes> Base64Decode(std::string_view text) {
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    if (text.size() % 4 != 0) return {std::nullopt, "length is not a multiple of 4"};
    if (text.size() > (std::size_t{1} << 30)) return {std::nullopt, "input too large"};
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') ++padding;
    if (text.size() > 1 && text[text.size() - 2] == '=') ++padding;
    // EVP_DecodeBlock accepts '=' only at the very end, which it checks for us.
    for (std::size_t i = 0; i + padding < text.size(); ++i) {
        if (text[i] == '=') return {std::nullopt, "padding inside the text"};
    }
    Bytes out(text.size() / 4 * 3);
    int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
    if (n < 0) return {std::nullopt, "invalid Base64 character"};
    // EVP_DecodeBlock counts the padded positions as zero bytes, so they are taken off here.
    // "QQ==" decodes to 3 bytes with a padding of 2, leaving the single byte "A".
    out.resize(static_cast<std::size_t>(n) - padding);
    return {std::move(out), {}};
}

Bytes RandomBytes(std::size_t count) {
    Bytes out(count);
    // Throws on failure so that no caller goes on with the zero-filled buffer as if it were
    // random.
    if (count > 0 && RAND_bytes(out.data(), static_cast<int>(count)) != 1) {
        throw std::runtime_error(OpenSslError("random source failed"));
    }
    return out;
}

// The result holds the ciphertext alone, so the caller must keep or send the IV for decryption.
CryptoResult<Bytes> AesCbcEncrypt(std::span<const std::uint8_t> key,
                                  std::span<const std::uint8_t> iv,
                                  std::span<const std::uint8_t> plaintext) {
    return AesCbc(true, key, iv, plaintext);
}

// Returns the plaintext without its padding. Ciphertext whose length is no multiple of 16 gives an
// error.
CryptoResult<Bytes> AesCbcDecrypt(std::span<const std::uint8_t> key,
                                  std::span<const std::uint8_t> iv,
                                  std::span<const std::uint8_t> ciphertext) {
    return AesCbc(false, key, iv, ciphertext);
}

// Encrypts for the holder of the private key. Modulus and exponent are unsigned big-endian bytes,
// as BN_bin2bn reads them.
CryptoResult<Bytes> RsaOaepEncrypt(std::span<const std::uint8_t> modulus,
                                   std::span<const std::uint8_t> exponent,
                                   std::span<const std::uint8_t> plaintext) {
    if (modulus.empty() || exponent.empty()) return {std::nullopt, "empty modulus or exponent"};
    if (modulus.size() > 2048) return {std::nullopt, "modulus too large"};
    std::unique_ptr<BIGNUM, BnFree> n(
        BN_bin2bn(modulus.data(), static_cast<int>(modulus.size()), nullptr));
    std::unique_ptr<BIGNUM, BnFree> e(
        BN_bin2bn(exponent.data(), static_cast<int>(exponent.size()), nullptr));
    std::unique_ptr<OSSL_PARAM_BLD, ParamBldFree> bld(OSSL_PARAM_BLD_new());
    if (!n || !e || !bld ||
        OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
        OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1) {
        return {std::nullopt, OpenSslError("key parameters")};
    }
    // The builder refers to the pushed numbers until this call, so n and e must still be alive
    // here.
    std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(bld.get()));
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> fromData(
        EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* raw = nullptr;
    if (!params || !fromData || EVP_PKEY_fromdata_init(fromData.get()) != 1 ||
        EVP_PKEY_fromdata(fromData.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
        return {std::nullopt, OpenSslError("invalid public key")};
    }
    // Takes ownership of the raw key, which is set only once EVP_PKEY_fromdata has succeeded.
    std::unique_ptr<EVP_PKEY, PkeyFree> key(raw);
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    // OAEP and its mask function both use SHA-1, and the decrypting side must be set the same way
    // or it cannot read the result.
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
        EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha1()) != 1 ||
        EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha1()) != 1) {
        return {std::nullopt, OpenSslError("encryption setup")};
    }
    std::size_t size = 0;
    // With no output buffer this call only asks for the size needed; the second one encrypts.
    if (EVP_PKEY_encrypt(ctx.get(), nullptr, &size, plaintext.data(), plaintext.size()) != 1) {
        return {std::nullopt, OpenSslError("encryption")};
    }
    Bytes out(size);
    // OAEP with SHA-1 takes 42 bytes of the modulus length, so a 256-byte modulus fits at most 214
    // bytes of plaintext.
    if (EVP_PKEY_encrypt(ctx.get(), out.data(), &size, plaintext.data(), plaintext.size()) != 1) {
        return {std::nullopt, OpenSslError("message too long for the key")};
    }
    out.resize(size);
    return {std::move(out), {}};
}

std::string HexLower(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        // High half first, and always two digits: byte 10 becomes "0a".
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

Bytes Md5(std::string_view text) {
    return Digest(EVP_md5(), text);
}
Bytes Sha1(std::string_view text) {
    return Digest(EVP_sha1(), text);
}
Bytes Sha256(std::string_view text) {
    return Digest(EVP_sha256(), text);
}

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
    // CRYPTO_memcmp reads a.size() bytes from both sides, so the lengths must match first. For
    // equal lengths the time taken does not depend on where the texts differ, which a plain ==
    // does not promise.
    if (a.size() != b.size()) return false;
    return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace Velmora
