/*
 * Collects conditions and their values, then gives out the text through Sql and the values through
 * Bind. Both follow the order of the And calls, which is what pairs each value with its "?".
 */
#include "backend/sql_where.h"

namespace backend {

SqlWhere& SqlWhere::And(std::string_view fragment, std::vector<Value> values) {
    fragments_.emplace_back(fragment);
    for (Value& value : values) values_.push_back(std::move(value));
    return *this;
}

std::string SqlWhere::Sql() const {
    std::string sql;
    for (const std::string& fragment : fragments_) {
        // The brackets keep an OR inside its own fragment: "a = ? OR b = ?" and "c = ?" give "
        // WHERE (a = ? OR b = ?) AND (c = ?)".
        sql += sql.empty() ? " WHERE (" : " AND (";
        sql += fragment + ")";
    }
    return sql;
}

int SqlWhere::Bind(Statement& statement, int first) const {
    int index = first;
    for (const Value& value : values_) {
        if (const auto* number = std::get_if<std::int64_t>(&value)) {
            statement.Bind(index++, *number);
        } else if (const auto* real = std::get_if<double>(&value)) {
            statement.BindDouble(index++, *real);
        } else {
            statement.Bind(index++, std::get<std::string>(value));
        }
    }
    return index;
}

std::string EscapeLike(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace backend
