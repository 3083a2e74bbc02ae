/*
 * Counts the scores above a given one from stored bucket totals plus a scan of one narrow range. A
 * score becomes an integer key that sorts like the number, and the key's top bits name its bucket
 * at both widths. CountScore adjusts the two totals a score belongs to, and ScoresAbove adds up
 * three ranges that do not overlap. The totals stay right only while they change together with the
 * scores table.
 */
#include "backend/score_histogram.h"

#include <bit>
#include <cmath>

namespace backend {
namespace {

constexpr int kCoarseShift = 48;
constexpr int kFineShift = 40;
constexpr std::uint64_t kSign = 1ULL << 63;

// Orders like the doubles themselves (negative below positive, -0 just below +0).
std::uint64_t KeyOf(double score) {
    if (score == 0) score = 0.0;  // SQL holds -0 equal to +0
    std::uint64_t bits = std::bit_cast<std::uint64_t>(score);
    // For 1.0 the bits 0x3FF0000000000000 become key 0xBFF0000000000000, so the coarse bucket is
    // 0xBFF0 and the fine one 0xBFF000. Negative values have all bits flipped because their raw
    // bits grow with magnitude.
    return bits & kSign ? ~bits : bits | kSign;
}

double ScoreOf(std::uint64_t key) { return std::bit_cast<double>(key & kSign ? key & ~kSign : ~key); }

std::int64_t Bucket(double score, int shift) { return static_cast<std::int64_t>(KeyOf(score) >> shift); }

std::int64_t Sum(Statement&& select) { return select.Step() ? select.ColumnInt(0) : 0; }

}  // namespace

bool CreateScoreHistogram(Database& db) {
    if (db.HasTable("score_buckets")) return false;
    db.Execute(
        "CREATE TABLE score_buckets ("
        "  leaderboard_id INTEGER NOT NULL,"
        "  width INTEGER NOT NULL,"  // the shift of the key: 48 coarse, 40 fine
        "  bucket INTEGER NOT NULL,"
        "  rows INTEGER NOT NULL,"
        "  PRIMARY KEY (leaderboard_id, width, bucket)) WITHOUT ROWID;");
    return true;
}

void RebuildScoreHistogram(Database& db) {
    // Clearing first keeps a repeated rebuild from adding the same scores to the old totals.
    db.Execute("DELETE FROM score_buckets");
    Statement select = db.Prepare("SELECT leaderboard_id, score FROM scores");
    while (select.Step()) CountScore(db, select.ColumnInt(0), select.ColumnDouble(1), 1);
}

void CountScore(Database& db, std::int64_t board, double score, std::int64_t delta) {
    Statement upsert = db.Prepare(
        "INSERT INTO score_buckets (leaderboard_id, width, bucket, rows) VALUES (?, ?, ?, ?) "
        "ON CONFLICT (leaderboard_id, width, bucket) DO UPDATE SET rows = score_buckets.rows + excluded.rows");
    for (int shift : {kCoarseShift, kFineShift}) {
        upsert.Bind(1, board).Bind(2, std::int64_t{shift}).Bind(3, Bucket(score, shift)).Bind(4, delta);
        upsert.Step();
        upsert.Reset();
    }
}

std::int64_t ScoresAbove(Database& db, std::int64_t board, double score) {
    std::int64_t coarse = Bucket(score, kCoarseShift);
    std::int64_t fine = Bucket(score, kFineShift);
    constexpr int kFinePerCoarse = kCoarseShift - kFineShift;
    std::int64_t above =
        Sum(std::move(db.Prepare("SELECT TOTAL(rows) FROM score_buckets WHERE leaderboard_id = ? AND width = ? AND bucket > ?")
                          .Bind(1, board)
                          .Bind(2, std::int64_t{kCoarseShift})
                          .Bind(3, coarse)));
    // For 1.0 these are fine buckets 0xBFF001 to 0xBFF0FF; the upper limit 0xBFF100 starts the
    // next coarse bucket, which the first sum already covers.
    above += Sum(std::move(db.Prepare("SELECT TOTAL(rows) FROM score_buckets WHERE leaderboard_id = ? AND width = ? "
                                      "AND bucket > ? AND bucket < ?")
                               .Bind(1, board)
                               .Bind(2, std::int64_t{kFineShift})
                               .Bind(3, fine)
                               .Bind(4, (coarse + 1) << kFinePerCoarse)));
    // The score's own fine bucket ends where the next one starts.
    std::uint64_t nextKey = static_cast<std::uint64_t>(fine + 1) << kFineShift;
    double bound = ScoreOf(nextKey);
    // After the topmost bucket the shift wraps to 0, and after the one holding infinity the key
    // decodes to NaN, which no score compares below. Both cases drop the upper limit.
    bool last = nextKey == 0 || std::isnan(bound);
    Statement own = db.Prepare(last ? "SELECT COUNT(*) FROM scores WHERE leaderboard_id = ? AND score > ?"
                                    : "SELECT COUNT(*) FROM scores WHERE leaderboard_id = ? AND score > ? AND score < ?");
    own.Bind(1, board).BindDouble(2, score);
    if (!last) own.BindDouble(3, bound);
    return above + Sum(std::move(own));
}

}  // namespace backend
