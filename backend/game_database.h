#pragma once
// The database of the data services (accounts, leaderboards, news): one SQLite connection
// behind one lock, shared by their stores. Thread-safe: every use holds the lock.

#include <mutex>
#include <string>
#include <utility>

#include "backend/sqlite_db.h"

namespace backend {

class GameDatabase {
public:
    explicit GameDatabase(const std::string& path) : db_(path) {
        db_.Execute("PRAGMA journal_mode=WAL;");
    }

    // Runs `work(Database&)` under the lock and returns its result.
    template <class Work>
    auto With(Work&& work) {
        std::lock_guard lock(mutex_);
        return std::forward<Work>(work)(db_);
    }

    // Runs `work(Database&)` under the lock inside one transaction, rolled back on a throw.
    template <class Work>
    auto InTransaction(Work&& work) {
        std::lock_guard lock(mutex_);
        db_.Execute("BEGIN IMMEDIATE");
        try {
            if constexpr (std::is_void_v<decltype(work(db_))>) {
                std::forward<Work>(work)(db_);
                db_.Execute("COMMIT");
            } else {
                auto result = std::forward<Work>(work)(db_);
                db_.Execute("COMMIT");
                return result;
            }
        } catch (...) {
            db_.Execute("ROLLBACK");
            throw;
        }
    }

private:
    std::mutex mutex_;
    Database db_;
};

}  // namespace backend
