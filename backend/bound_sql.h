#pragma once
// Runs one fixed SQL statement whose parameters are all integers (ids and times), for the
// many deletes and updates of the stores that need no result.

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "backend/storage.h"

namespace backend {

inline void RunBound(Database& db, std::string_view sql, std::initializer_list<std::int64_t> values) {
    Statement statement = db.Prepare(sql);
    int index = 1;
    for (std::int64_t value : values) statement.Bind(index++, value);
    statement.Step();
}

}  // namespace backend
