#pragma once
// Stored form of an account's password: the hash the client sends (an MD5 text) is never kept
// as sent, but as Argon2id of it under a random salt, in the usual encoded form
// ("$argon2id$v=19$m=…,t=…,p=1$salt$hash"), which names its own cost. Records of the earlier
// scheme, "pbkdf2-sha256$" iterations "$" Base64 salt "$" Base64 hash, still verify and report
// that they want rehashing, so they are upgraded at the next successful login.
//
// The work runs on a pool of worker threads, one per core, shared by the process: callers wait
// for their result while the pool keeps the number of hashes running at once to the cores.
// Thread-safe.

#include <cstdint>
#include <string>
#include <string_view>

namespace backend {

struct PasswordHashSettings {
    // OWASP's minimum for Argon2id: 19 MiB of memory and two passes, one lane.
    std::uint64_t argon2MemoryKiB = 19456;
    std::uint64_t argon2Passes = 2;
};

// Bounds of the settings (the library's own minimum, and what a record may ask for).
inline constexpr std::uint64_t kMinArgon2MemoryKiB = 8;
inline constexpr std::uint64_t kMaxArgon2MemoryKiB = 1024 * 1024;
inline constexpr std::uint64_t kMaxArgon2Passes = 64;

std::string HashPassword(std::string_view secret, const PasswordHashSettings& settings = {});
// False for a wrong secret and for a record that does not parse or asks for more work than
// the bounds allow. Compares in constant time.
bool VerifyPassword(std::string_view secret, std::string_view record);
// True when the record is of the earlier scheme or of other Argon2id costs than `settings`.
bool NeedsRehash(std::string_view record, const PasswordHashSettings& settings);

// The earlier scheme, kept to read old records (and for tests that make some).
std::string HashPasswordPbkdf2(std::string_view secret, int iterations);

}  // namespace backend
