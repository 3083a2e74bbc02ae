#pragma once
// Authenticated encryption (AES-256-GCM) for secrets the service keeps at rest, so a copy of
// the database alone does not hand out session keys. Output: 12-byte nonce, ciphertext, 16-byte
// tag.

#include <optional>
#include <span>

#include "platform/protocol/crypto.h"

namespace backend {

// `key` must be 32 bytes; throws std::runtime_error when the cipher itself fails.
Velmora::Bytes Seal(std::span<const std::uint8_t> key, std::span<const std::uint8_t> plain);
// nullopt when the box was not sealed under `key` or has been altered.
std::optional<Velmora::Bytes> Open(std::span<const std::uint8_t> key,
                                   std::span<const std::uint8_t> box);

}  // namespace backend
