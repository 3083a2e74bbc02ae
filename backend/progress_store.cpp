/*
 * Reads and writes a player's ranked stakes, match reports, payouts and custom data through
 * prepared statements. ProgressStore opens the transaction and hands its database to a
 * ProgressTransaction, whose methods then run as one unit of work. The three game tables share the
 * primary key (match_key, account_id); stakes and reports skip a second insert for the same pair,
 * while payouts let the key refuse it. An expected sequence is a stake, a report, a count of
 * agreeing reports and a payout, but the order is left to the caller.
 */
#include "backend/progress_store.h"

#include "platform/protocol/json_text.h"

namespace backend {

ProgressStore::ProgressStore(GameDatabase& db) : db_(db) {}

// Clears the three game tables in one transaction, so a failure part way does not leave some of
// the account's records behind. The accounts row, with its custom data, is not touched here.
void ProgressStore::DeleteAccount(std::int64_t account) {
    db_.InTransaction([&](Database& db) {
        for (const char* sql : {"DELETE FROM game_stakes WHERE account_id = ?",
                                "DELETE FROM game_reports WHERE account_id = ?",
                                "DELETE FROM game_payouts WHERE account_id = ?"}) {
            db.Prepare(sql).Bind(1, account).Step();
        }
    });
}

// Tells a missing account (nullopt) from one whose text does not parse as an object, which reads
// as an empty object.
std::optional<nlohmann::json> ProgressTransaction::CustomData(std::int64_t account) {
    Statement select = db_.Prepare("SELECT custom_data FROM accounts WHERE id = ?");
    select.Bind(1, account);
    if (!select.Step()) return std::nullopt;
    return Velmora::ParseJsonObject(select.ColumnText(0)).value_or(nlohmann::json::object());
}

void ProgressTransaction::SetCustomData(std::int64_t account, const nlohmann::json& data) {
    // The replace handler writes invalid UTF-8 as the replacement character, where the default
    // dump would throw. An unknown id matches no row and changes nothing.
    db_.Prepare("UPDATE accounts SET custom_data = ? WHERE id = ?")
        .Bind(1, data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
        .Bind(2, account)
        .Step();
}

bool ProgressTransaction::AddStake(const std::string& match, std::int64_t account, std::int64_t now,
                                   std::int64_t taken) {
    db_.Prepare(
           "INSERT INTO game_stakes (match_key, account_id, created, taken) VALUES (?, ?, ?, ?)"
           " ON CONFLICT DO NOTHING")
        .Bind(1, match)
        .Bind(2, account)
        .Bind(3, now)
        .Bind(4, taken)
        .Step();
    // One changed row means the stake was inserted; zero means the key existed and its first
    // `created` and `taken` stand. This must be read before another write changes the count.
    return db_.Changes() == 1;
}

std::vector<PlacedStake> ProgressTransaction::UnreportedStakes(std::int64_t account, std::int64_t before) {
    // The subquery matches on match_key alone, so a report by some other player also keeps a stake
    // out of the list. The time bound is strict: with `before` 1000, a stake made at 999 qualifies
    // and one made at 1000 does not.
    Statement select = db_.Prepare(
        "SELECT match_key, taken FROM game_stakes s WHERE account_id = ? AND created < ?"
        " AND NOT EXISTS (SELECT 1 FROM game_reports r WHERE r.match_key = s.match_key)");
    select.Bind(1, account).Bind(2, before);
    std::vector<PlacedStake> stakes;
    while (select.Step()) stakes.push_back({select.ColumnText(0), select.ColumnInt(1)});
    return stakes;
}

void ProgressTransaction::RemoveStake(const std::string& match, std::int64_t account) {
    db_.Prepare("DELETE FROM game_stakes WHERE match_key = ? AND account_id = ?").Bind(1, match).Bind(2, account).Step();
}

// Equal points share a rank: for 50, 40, 40 and 10 the ranks are 1, 2, 2 and 4. Accounts without
// the key count as 0 points. An unknown id makes the inner SELECT null, so no row compares greater
// and the answer is 1.
std::int64_t ProgressTransaction::HonorRank(std::int64_t account) {
    // Custom data is always stored as JSON, and honour (a server-owned key) as a whole number;
    // the text default keeps the COALESCE of one type on both storages.
    Statement select = db_.Prepare(
        "WITH honour AS (SELECT id,"
        "  CAST(COALESCE(json_extract(custom_data, '$.honorPoint'), '0') AS INTEGER) AS points"
        "  FROM accounts)"
        " SELECT 1 + COUNT(*) FROM honour WHERE points > (SELECT points FROM honour WHERE id = ?)");
    select.Bind(1, account);
    return select.Step() ? select.ColumnInt(0) : 0;
}

bool ProgressTransaction::HasStake(const std::string& match, std::int64_t account) {
    Statement select = db_.Prepare("SELECT 1 FROM game_stakes WHERE match_key = ? AND account_id = ?");
    select.Bind(1, match).Bind(2, account);
    return select.Step();
}

void ProgressTransaction::AddReport(std::int64_t account, const MatchReport& report, std::int64_t now) {
    db_.Prepare(
           "INSERT INTO game_reports (match_key, account_id, match_type, ranking, kills, deaths, created)"
           " VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING")
        .Bind(1, report.match)
        .Bind(2, account)
        .Bind(3, report.type)
        .Bind(4, report.ranking)
        .Bind(5, report.kills)
        .Bind(6, report.deaths)
        .Bind(7, now)
        .Step();
}

std::optional<MatchReport> ProgressTransaction::Report(const std::string& match, std::int64_t account) {
    Statement select = db_.Prepare(
        "SELECT match_type, ranking, kills, deaths FROM game_reports WHERE match_key = ? AND account_id = ?");
    select.Bind(1, match).Bind(2, account);
    if (!select.Step()) return std::nullopt;
    // The match key comes from the argument; the other values follow the order of the SELECT list,
    // which must stay in step with the struct's fields.
    return MatchReport{match, select.ColumnText(0), select.ColumnText(1), select.ColumnInt(2), select.ColumnInt(3)};
}

// Rankings are compared as text, so the same names with different JSON spacing do not agree. The
// primary key allows one report per account, so this counts accounts.
std::int64_t ProgressTransaction::Agreeing(const std::string& match, const std::string& type,
                                           const std::string& ranking) {
    Statement select = db_.Prepare(
        "SELECT COUNT(*) FROM game_reports WHERE match_key = ? AND match_type = ? AND ranking = ?");
    select.Bind(1, match).Bind(2, type).Bind(3, ranking);
    return select.Step() ? select.ColumnInt(0) : 0;
}

std::optional<nlohmann::json> ProgressTransaction::Payout(const std::string& match, std::int64_t account) {
    Statement select = db_.Prepare("SELECT reward FROM game_payouts WHERE match_key = ? AND account_id = ?");
    select.Bind(1, match).Bind(2, account);
    if (!select.Step()) return std::nullopt;
    // A payout whose text does not parse still returns an object, so the match is not taken for an
    // unpaid one.
    return Velmora::ParseJsonObject(select.ColumnText(0)).value_or(nlohmann::json::object());
}

// This insert has no ON CONFLICT clause: a second payout for the same match and account breaks the
// primary key. Check Payout first, in the same transaction.
void ProgressTransaction::AddPayout(const std::string& match, std::int64_t account, const nlohmann::json& reward,
                                    bool againstBots, std::int64_t now) {
    db_.Prepare(
           "INSERT INTO game_payouts (match_key, account_id, reward, against_bots, created) VALUES (?, ?, ?, ?, ?)")
        .Bind(1, match)
        .Bind(2, account)
        .Bind(3, reward.dump())
        .Bind(4, std::int64_t{againstBots ? 1 : 0})
        .Bind(5, now)
        .Step();
}

std::int64_t ProgressTransaction::BotMatchesPaidSince(std::int64_t account, std::int64_t since) {
    // The bound is inclusive. The condition against_bots = 1 matches the partial index
    // game_payouts_bots, which covers account and time.
    Statement select = db_.Prepare(
        "SELECT COUNT(*) FROM game_payouts WHERE account_id = ? AND against_bots = 1 AND created >= ?");
    select.Bind(1, account).Bind(2, since);
    return select.Step() ? select.ColumnInt(0) : 0;
}

}  // namespace backend
