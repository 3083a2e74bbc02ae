#include "backend/storage.h"

#include "backend/postgres_db.h"
#include "backend/sqlite_db.h"

namespace backend {

bool IsServerLocation(std::string_view location) {
    return location.starts_with("postgresql://") || location.starts_with("postgres://");
}

std::string RedactedLocation(std::string_view location) {
    if (!IsServerLocation(location)) return std::string(location);
    // scheme://user:password@host…: the password goes.
    std::size_t scheme = location.find("://") + 3;
    std::size_t at = location.find('@', scheme);
    std::size_t colon = location.find(':', scheme);
    if (at == std::string_view::npos || colon == std::string_view::npos || colon > at) return std::string(location);
    return std::string(location.substr(0, colon)) + ":***" + std::string(location.substr(at));
}

std::unique_ptr<Database> OpenDatabase(const std::string& location, bool readOnly) {
    if (IsServerLocation(location)) return std::make_unique<PostgresDatabase>(location, readOnly);
    return std::make_unique<SqliteDatabase>(location, readOnly);
}

}  // namespace backend
