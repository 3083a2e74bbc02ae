#pragma once
// Stored form of an account's password: the hash the client sends (an MD5 text) is never kept
// as sent, but as PBKDF2-HMAC-SHA256 of it under a random salt. The record names its cost, so
// a raised cost applies to new passwords while old ones still verify.
//
// Record: "pbkdf2-sha256$" iterations "$" Base64 salt "$" Base64 hash. Thread-safe.

#include <optional>
#include <string>
#include <string_view>

namespace backend {

// The iterations of new records; tests use a low cost to stay fast.
inline constexpr int kDefaultPasswordIterations = 210000;

std::string HashPassword(std::string_view secret, int iterations = kDefaultPasswordIterations);
// False for a wrong secret and for a record that does not parse. Compares in constant time.
bool VerifyPassword(std::string_view secret, std::string_view record);

}  // namespace backend
