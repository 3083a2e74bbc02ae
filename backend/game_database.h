#pragma once
// The database of the data services (accounts, leaderboards, news): one writer connection
// behind one lock, shared by their stores, and a pool of read-only connections for reads,
// which in WAL mode run beside the writer without waiting. Thread-safe.

#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "backend/sqlite_db.h"

namespace backend {

class GameDatabase {
public:
    explicit GameDatabase(const std::string& path) : path_(path), db_(path) { db_.UseWal(); }

    // Runs `work(Database&)` on the writer inside one transaction, rolled back on a throw.
    // The transaction takes the file's write lock first (waiting for other writers), so a
    // read inside it can never be refused when it turns into a write.
    template <class Work>
    auto With(Work&& work) {
        return InTransaction(std::forward<Work>(work));
    }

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

    // Runs `work(Database&)` on a read-only connection of its own; it sees the last commit.
    template <class Work>
    auto Read(Work&& work) {
        if (path_ == ":memory:") {  // a private database: only its one connection sees it
            std::lock_guard lock(mutex_);
            return std::forward<Work>(work)(db_);
        }
        Lease lease(*this);
        return std::forward<Work>(work)(*lease.db);
    }

private:
    struct Lease {
        explicit Lease(GameDatabase& owner) : owner(owner) {
            {
                std::lock_guard lock(owner.readersMutex_);
                if (!owner.readers_.empty()) {
                    db = std::move(owner.readers_.back());
                    owner.readers_.pop_back();
                }
            }
            if (!db) db = std::make_unique<Database>(owner.path_, true);
        }
        ~Lease() {
            std::lock_guard lock(owner.readersMutex_);
            owner.readers_.push_back(std::move(db));
        }
        GameDatabase& owner;
        std::unique_ptr<Database> db;
    };

    std::string path_;
    std::mutex mutex_;
    Database db_;
    std::mutex readersMutex_;
    std::vector<std::unique_ptr<Database>> readers_;
};

}  // namespace backend
