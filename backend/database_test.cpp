// The database files under concurrent use from several threads and connections, and their
// modes on disk.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "backend/backend_test_support.h"
#include "backend/game_database.h"
#include "backend/session_store.h"

namespace backend {
namespace {

// Sessions and game data share one file through separate connections, as in the service:
// every call of every thread succeeds, none is refused because another one is running.
TEST(Database, ConcurrentSessionsWritesAndReadsNeverFailOnALock) {
    std::string path = testing::ScratchPath("shared.db");
    SessionStore sessions(path, testing::SharedKey().storageKey());
    GameDatabase game(path);
    game.With([](Database& db) { db.Execute("CREATE TABLE counts (thread INTEGER, n INTEGER)"); });

    constexpr int kThreads = 4;
    constexpr int kRounds = 150;
    // Eight threads raise this, two for each t, so it is atomic; the assertions wait for the main
    // thread.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            try {
                SessionKeys keys{Velmora::Bytes(32, static_cast<std::uint8_t>(t)), Velmora::Bytes(16, 1)};
                for (int i = 0; i < kRounds; ++i) {
                    std::int64_t now = 1'000'000 + i;
                    auto token = sessions.CreatePending("1.0", now, "10.0.0." + std::to_string(t));
                    if (!token || !sessions.Authorize(*token, keys, now)) ++failures;
                    auto session = sessions.Find(*token, now + 61);
                    // Each round records on the session it has just created, so the constant
                    // digest is used once per session.
                    if (!session || !sessions.RecordRequest(*session, i + 1, "digest")) ++failures;
                }
            } catch (const std::exception&) {
                // An exception leaving a thread's function would end the whole program, so it is
                // counted here instead; it also ends that thread's remaining rounds.
                ++failures;
            }
        });
        threads.emplace_back([&, t] {
            try {
                for (int i = 0; i < kRounds; ++i) {
                    // A read and a write in one unit of work, then a read beside the writer.
                    game.With([&](Database& db) {
                        // Only this thread inserts rows with its own t, so the count taken before
                        // the insert runs 0, 1, 2 up to 149 and becomes the n of the new row.
                        Statement count = db.Prepare("SELECT COUNT(*) FROM counts WHERE thread = ?");
                        count.Bind(1, t).Step();
                        db.Prepare("INSERT INTO counts VALUES (?, ?)").Bind(1, t).Bind(2, count.ColumnInt(0)).Step();
                    });
                    std::int64_t seen = game.Read([&](Database& db) {
                        Statement count = db.Prepare("SELECT COUNT(*) FROM counts WHERE thread = ?");
                        count.Bind(1, t).Step();
                        return count.ColumnInt(0);
                    });
                    // With has committed by the time Read starts, so the thread must see its own
                    // latest row: in round i = 0 it stores n = 0 and then has to count 1.
                    if (seen != i + 1) ++failures;
                }
            } catch (const std::exception&) {
                ++failures;
            }
        });
    }
    // Joining comes before the checks, and before the locals that the threads captured by
    // reference go away.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures, 0);
    // 4 threads of 150 rounds leave 600 rows; a lost insert would show here.
    EXPECT_EQ(game.Read([](Database& db) {
        Statement count = db.Prepare("SELECT COUNT(*) FROM counts");
        count.Step();
        return count.ColumnInt(0);
    }), kThreads * kRounds);
}

TEST(Database, ReadConnectionsRefuseWrites) {
    GameDatabase game(testing::ScratchPath("readonly.db"));
    // The table is created through the writer first, so a missing table cannot be what makes the
    // INSERT throw.
    game.With([](Database& db) { db.Execute("CREATE TABLE t (a INTEGER)"); });
    EXPECT_THROW(game.Read([](Database& db) { db.Execute("INSERT INTO t VALUES (1)"); }), DatabaseError);
}

// The mask drops the file type bits and keeps the permissions. A failed stat gives 0, which never
// equals 0600, so a missing file fails the expectation.
mode_t ModeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

TEST(Database, FilesAreOwnerOnlyWhateverTheUmaskAndOlderOnesAreTightened) {
    // Under this umask a file created with 0666 would end up as 0644, so 0600 has to come from the
    // code under test. The umask belongs to the whole process and is put back at the end.
    mode_t old = ::umask(022);
    std::string path = testing::ScratchPath("modes.db");
    {
        // The inner scope closes this connection before the mode is loosened and the file
        // reopened. SQLite normally deletes the side files when the last connection closes, so
        // they are checked while it is open.
        SessionStore sessions(path, testing::SharedKey().storageKey());
        sessions.CreatePending("1.0", 1000);
        EXPECT_EQ(ModeOf(path), 0600u);
        for (const char* suffix : {"-wal", "-shm"}) {
            if (std::filesystem::exists(path + suffix)) {
                EXPECT_EQ(ModeOf(path + suffix), 0600u) << suffix;
            }
        }
    }
    ::chmod(path.c_str(), 0644);
    // The file now exists with 0644, so this covers tightening on open rather than creation.
    GameDatabase game(path);
    EXPECT_EQ(ModeOf(path), 0600u);
    ::umask(old);
}

}  // namespace
}  // namespace backend
