#pragma once
// A WHERE clause built from fixed SQL fragments, with every outside value kept as a bound
// parameter.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "backend/storage.h"

namespace backend {

class SqlWhere {
public:
    using Value = std::variant<std::int64_t, double, std::string>;

    // `fragment` is fixed SQL with one "?" per value, in order.
    SqlWhere& And(std::string_view fragment, std::vector<Value> values = {});
    // " WHERE a AND b", or empty when there is no condition.
    std::string Sql() const;
    // Binds the values from parameter `first` on; returns the next free index.
    int Bind(Statement& statement, int first = 1) const;

private:
    std::vector<std::string> fragments_;
    std::vector<Value> values_;
};

// `text` with LIKE's wildcards escaped by '\', for "LIKE ? ESCAPE '\'".
std::string EscapeLike(std::string_view text);

}  // namespace backend
