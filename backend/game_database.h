#pragma once
// The database of the data services (accounts, leaderboards, news): one writer connection
// behind one lock, shared by their stores, and a pool of read-only connections for reads,
// which in WAL mode run beside the writer without waiting. Opening it sets up the schema
// (backend/schema.h), so stores find their tables. Thread-safe.

#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "backend/schema.h"
#include "backend/storage.h"

namespace backend {

class GameDatabase {
public:
    explicit GameDatabase(const std::string& location) : location_(location), db_(OpenDatabase(location)) {
        db_->UseWal();
        backend::InTransaction(*db_, [this] { CreateSchema(*db_); });
    }

    // Runs `work(Database&)` on the writer inside one transaction (see backend::InTransaction).
    template <class Work>
    auto With(Work&& work) {
        return InTransaction(std::forward<Work>(work));
    }

    template <class Work>
    auto InTransaction(Work&& work) {
        std::lock_guard lock(mutex_);
        return backend::InTransaction(*db_, [&] { return std::forward<Work>(work)(*db_); });
    }

    // Runs `work(Database&)` on a read-only connection of its own; it sees the last commit.
    template <class Work>
    auto Read(Work&& work) {
        if (!db_->Shared()) {  // a private database: only its one connection sees it
            std::lock_guard lock(mutex_);
            return std::forward<Work>(work)(*db_);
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
            if (!db) db = OpenDatabase(owner.location_, true);
        }
        ~Lease() {
            std::lock_guard lock(owner.readersMutex_);
            owner.readers_.push_back(std::move(db));
        }
        GameDatabase& owner;
        std::unique_ptr<Database> db;
    };

    std::string location_;
    std::mutex mutex_;
    std::unique_ptr<Database> db_;
    std::mutex readersMutex_;
    std::vector<std::unique_ptr<Database>> readers_;
};

}  // namespace backend
