#pragma once
// How many scores of a board lie above a given score, without counting them one by one: each
// board keeps the number of its scores per bucket of score values at two widths (buckets of
// the order-preserving 64-bit key of the score, cut at 16 and at 24 bits). A count sums the
// coarse buckets above, the fine buckets above within the score's coarse bucket, and counts
// the scores of the score's own fine bucket only. Kept in the same transaction as the scores.

#include <cstdint>

#include "backend/storage.h"

namespace backend {

// Creates the table when missing; true when it was just created (and needs filling).
bool CreateScoreHistogram(Database& db);
// Fills the table from the scores (for a file from before it).
void RebuildScoreHistogram(Database& db);
// Counts `delta` (+1 or -1) scores of `score` on `board`.
void CountScore(Database& db, std::int64_t board, double score, std::int64_t delta);
// The number of scores on `board` above `score`.
std::int64_t ScoresAbove(Database& db, std::int64_t board, double score);

}  // namespace backend
