#pragma once
// Translates the stores' SQL (SQLite's dialect, `?` and `?N` parameters) into PostgreSQL's, so
// that each query is written once. Covers what the stores use: parameters, the column types
// and keys of the schema, INSERT OR IGNORE, LIMIT -1, two-argument MIN/MAX, TOTAL, the JSON
// functions on "$.key" paths, case-insensitive LIKE, and BEGIN IMMEDIATE (which becomes a
// transaction holding one advisory lock, so writers take turns as they do on one file).

#include <cstdint>
#include <string>
#include <string_view>

namespace backend {

// The advisory lock every writing transaction holds.
inline constexpr std::int64_t kWriterLockKey = 0x766c6d2d62616b;

std::string ToPostgresSql(std::string_view sql);

}  // namespace backend
