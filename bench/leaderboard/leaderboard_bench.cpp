// leaderboard-bench: a board of one million scores in the back-end's SQLite store; the top-10
// page and one player's rank as the service computes them (over the score indexes), each next
// to the plain SQL one would write first (a window function over the whole board), measured in
// the same run. Prints the ratios at the end.
//
//   leaderboard-bench [--scores N] [google benchmark flags]

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <unistd.h>

#include "backend/leaderboard_store.h"

namespace {

std::int64_t gScores = 1'000'000;
constexpr std::int64_t kPlayers = 100'000;
constexpr std::int64_t kNow = 1'800'000'000;

struct Fixture {
    std::string path;
    std::unique_ptr<backend::GameDatabase> db;
    std::unique_ptr<backend::LeaderboardStore> store;
    std::int64_t board = 0;
    std::int64_t player = 0;  // a player in the middle of the board

    Fixture() {
        path = (std::filesystem::temp_directory_path() /
                ("leaderboard-bench-" + std::to_string(::getpid()) + ".db")).string();
        std::filesystem::remove(path);
        db = std::make_unique<backend::GameDatabase>(path);
        store = std::make_unique<backend::LeaderboardStore>(*db);
        board = store->Resolve("kills", true)->id;
        std::mt19937_64 random(42);
        std::uniform_int_distribution<std::int64_t> account(1, kPlayers);
        std::uniform_real_distribution<double> score(0, 1'000'000);
        std::vector<backend::ScoreRow> rows;
        for (std::int64_t i = 0; i < gScores; ++i) rows.push_back({0, account(random), score(random)});
        store->AddScores(board, rows, kNow);
        db->With([](backend::Database& d) { d.Execute("ANALYZE"); });
        // The player whose best score is nearest to the median best.
        auto page = store->Page({board, 0, {}}, backend::Grouping::Rows, 1, gScores / 2);
        player = page.empty() ? 1 : page[0].account;
    }
    ~Fixture() {
        store.reset();
        db.reset();
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
    }
};

Fixture& Board() {
    static Fixture fixture;
    return fixture;
}

// The same answers in the form one would write first: rank every row with a window function.
std::int64_t NaiveQuery(const std::string& sql, std::int64_t board, std::int64_t account = 0) {
    return Board().db->With([&](backend::Database& db) {
        backend::Statement select = db.Prepare(sql);
        select.Bind(1, board);
        if (account) select.Bind(2, account);
        std::int64_t last = 0;
        while (select.Step()) last = select.ColumnInt(0);
        return last;
    });
}

void TopTen(benchmark::State& state) {
    Fixture& f = Board();
    for (auto _ : state) {
        auto rows = f.store->Page({f.board, 0, {}}, backend::Grouping::Rows, 10, 0);
        benchmark::DoNotOptimize(rows);
    }
}

void TopTenBaseline(benchmark::State& state) {
    Fixture& f = Board();
    const std::string sql =
        "SELECT r FROM (SELECT account_id, score, RANK() OVER (ORDER BY score DESC) AS r "
        "FROM scores WHERE leaderboard_id = ?) ORDER BY r LIMIT 10";
    for (auto _ : state) benchmark::DoNotOptimize(NaiveQuery(sql, f.board));
}

void PlayerRank(benchmark::State& state) {
    Fixture& f = Board();
    for (auto _ : state) {
        auto standing = f.store->Standing({f.board, 0, {}}, backend::Grouping::Rows, f.player);
        benchmark::DoNotOptimize(standing);
    }
}

void PlayerRankBaseline(benchmark::State& state) {
    Fixture& f = Board();
    const std::string sql =
        "SELECT MIN(r) FROM (SELECT account_id, RANK() OVER (ORDER BY score DESC) AS r "
        "FROM scores WHERE leaderboard_id = ?) WHERE account_id = ?";
    for (auto _ : state) benchmark::DoNotOptimize(NaiveQuery(sql, f.board, f.player));
}

BENCHMARK(TopTen)->Unit(benchmark::kMicrosecond);
BENCHMARK(TopTenBaseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlayerRank)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlayerRankBaseline)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--scores") == 0 && i + 1 < argc) {
            gScores = std::max<std::int64_t>(1, std::atoll(argv[++i]));
        } else {
            rest.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    std::printf("loading %lld scores of %lld players...\n", static_cast<long long>(gScores),
                static_cast<long long>(kPlayers));
    Board();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* name, const char* baseline) {
        auto a = reporter.times.find(name);
        auto b = reporter.times.find(baseline);
        if (a == reporter.times.end() || b == reporter.times.end() || a->second <= 0) return;
        std::printf("%s: %.1fx faster than %s\n", name, b->second / a->second, baseline);
    };
    ratio("TopTen", "TopTenBaseline");
    ratio("PlayerRank", "PlayerRankBaseline");
    benchmark::Shutdown();
    return 0;
}
