/*
 * Seals bytes into a self-contained box and opens them again with AES-256-GCM through OpenSSL.
 * Seal draws a new random nonce for each box and stores it in front, so Open needs just the key
 * and the box. Both work through a chain of calls in which the first failure skips the rest.
 */
#include "backend/sealed_box.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace backend {
namespace {

constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

}  // namespace

Velmora::Bytes Seal(std::span<const std::uint8_t> key, std::span<const std::uint8_t> plain) {
    if (key.size() != 32) throw std::invalid_argument("sealing key must be 32 bytes");
    Velmora::Bytes box = Velmora::RandomBytes(kNonceSize);
    // The nonce stays at the front while room is added behind it. A 32-byte secret gives a box of
    // 12 + 32 + 16 = 60 bytes.
    box.resize(kNonceSize + plain.size() + kTagSize);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int written = 0;
    int final = 0;
    // The tag can be fetched only after EncryptFinal has finished the message.
    bool ok = ctx &&
              EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), box.data()) == 1 &&
              EVP_EncryptUpdate(ctx.get(), box.data() + kNonceSize, &written, plain.data(),
                                static_cast<int>(plain.size())) == 1 &&
              EVP_EncryptFinal_ex(ctx.get(), box.data() + kNonceSize + written, &final) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize,
                                  box.data() + kNonceSize + plain.size()) == 1;
    if (!ok) {
        ERR_clear_error();
        throw std::runtime_error("sealing failed");
    }
    return box;
}

std::optional<Velmora::Bytes> Open(std::span<const std::uint8_t> key,
                                   std::span<const std::uint8_t> box) {
    // A box below 28 bytes would make the subtraction wrap around; exactly 28 is an empty secret.
    if (key.size() != 32 || box.size() < kNonceSize + kTagSize) return std::nullopt;
    std::size_t size = box.size() - kNonceSize - kTagSize;
    // The 16 spare bytes give the buffer a real address even when size is 0, and are cut off at
    // the end.
    Velmora::Bytes plain(size + 16);
    // A copy, because the control call takes a pointer to writable memory.
    Velmora::Bytes tag(box.end() - kTagSize, box.end());
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int written = 0;
    int final = 0;
    bool ok = ctx &&
              EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), box.data()) == 1 &&
              EVP_DecryptUpdate(ctx.get(), plain.data(), &written, box.data() + kNonceSize,
                                static_cast<int>(size)) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
              EVP_DecryptFinal_ex(ctx.get(), plain.data() + written, &final) == 1;
    ERR_clear_error();
    // Text is already in plain by now, but it counts only if DecryptFinal matched the tag.
    if (!ok) return std::nullopt;
    plain.resize(static_cast<std::size_t>(written + final));
    return plain;
}

}  // namespace backend
