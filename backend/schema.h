#pragma once
// The back-end's database schema, in one place: every table and index the stores use, and the
// steps that bring a database made by an older version up to date.

#include "backend/storage.h"

namespace backend {

// Creates what is missing and upgrades what is old; does nothing to a current database. Run it
// inside a writing transaction, so that instances starting at once set it up one at a time.
void CreateSchema(Database& db);

}  // namespace backend
