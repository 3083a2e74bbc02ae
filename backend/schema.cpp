/*
 * Brings a database, new or old, to the layout the stores expect. CreateSchema first creates the
 * missing tables and indexes, then adds columns that came later, then fills the board summaries
 * from the scores where they are absent. The steps look at what the database already holds, so
 * running them on an up-to-date one leaves its rows as they are. The order matters: columns need
 * their tables, the indexes over new columns need those columns, and the summaries need both
 * scores and the board tables.
 */
#include "backend/schema.h"

#include "backend/score_histogram.h"

namespace backend {
namespace {

// Every table of the database as it is now; each statement leaves an existing table alone.
constexpr const char* kTables =
    // Sessions and the requests they have made, against replays.
    "CREATE TABLE IF NOT EXISTS sessions ("
    "  id TEXT PRIMARY KEY,"
    "  sealed_keys BLOB,"
    "  client_version TEXT NOT NULL,"
    "  created INTEGER NOT NULL,"
    "  last_seen INTEGER NOT NULL,"
    "  user_id INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX IF NOT EXISTS sessions_last_seen ON sessions(last_seen);"
    "CREATE TABLE IF NOT EXISTS seen_requests ("
    "  session_id TEXT NOT NULL,"
    "  sig_time INTEGER NOT NULL,"
    "  digest TEXT NOT NULL,"
    "  PRIMARY KEY (session_id, sig_time, digest)) WITHOUT ROWID;"
    // Accounts, their platform identities and password-reset codes.
    "CREATE TABLE IF NOT EXISTS accounts ("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  username TEXT NOT NULL UNIQUE COLLATE NOCASE,"
    "  email TEXT NOT NULL DEFAULT '' COLLATE NOCASE,"
    "  password TEXT,"
    "  guest INTEGER NOT NULL DEFAULT 0,"
    "  custom_data TEXT NOT NULL DEFAULT '{}',"
    "  app_custom_data TEXT NOT NULL DEFAULT '{}',"
    "  created INTEGER NOT NULL,"
    "  last_seen INTEGER NOT NULL);"
    "CREATE UNIQUE INDEX IF NOT EXISTS accounts_email ON accounts(email) WHERE email <> '';"
    "CREATE INDEX IF NOT EXISTS accounts_last_seen ON accounts(last_seen);"
    "CREATE TABLE IF NOT EXISTS account_platforms ("
    "  platform_key TEXT NOT NULL,"
    "  platform_id TEXT NOT NULL,"
    "  account_id INTEGER NOT NULL,"
    "  PRIMARY KEY (platform_key, platform_id)) WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS account_platforms_account ON account_platforms(account_id);"
    "CREATE TABLE IF NOT EXISTS reset_codes ("
    "  account_id INTEGER PRIMARY KEY,"
    "  code_digest TEXT NOT NULL,"
    "  expires INTEGER NOT NULL,"
    "  attempts INTEGER NOT NULL DEFAULT 0);"
    // News.
    "CREATE TABLE IF NOT EXISTS news ("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  published INTEGER NOT NULL,"
    "  subject TEXT NOT NULL,"
    "  message TEXT NOT NULL,"
    "  url TEXT NOT NULL DEFAULT '');"
    "CREATE INDEX IF NOT EXISTS news_published ON news(published DESC, id DESC);"
    // Boards and scores.
    "CREATE TABLE IF NOT EXISTS leaderboards ("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  code TEXT NOT NULL UNIQUE,"
    "  title TEXT NOT NULL DEFAULT '',"
    "  description TEXT NOT NULL DEFAULT '');"
    "CREATE TABLE IF NOT EXISTS scores ("
    "  id INTEGER PRIMARY KEY,"
    "  leaderboard_id INTEGER NOT NULL,"
    "  account_id INTEGER NOT NULL,"
    "  score REAL NOT NULL,"
    "  created INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS scores_rank ON scores(leaderboard_id, score DESC, created);"
    "CREATE INDEX IF NOT EXISTS scores_player ON scores(leaderboard_id, account_id, score DESC);"
    "CREATE INDEX IF NOT EXISTS scores_account ON scores(account_id);"
    "CREATE INDEX IF NOT EXISTS scores_since ON scores(leaderboard_id, created);"
    // Kept with every change of scores, so totals and per-player pages of the whole
    // board never read the whole board.
    "CREATE TABLE IF NOT EXISTS board_totals ("
    "  leaderboard_id INTEGER PRIMARY KEY,"
    "  rows INTEGER NOT NULL,"
    "  players INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS board_players ("
    "  leaderboard_id INTEGER NOT NULL,"
    "  account_id INTEGER NOT NULL,"
    "  best REAL NOT NULL,"
    "  total REAL NOT NULL,"
    "  first INTEGER NOT NULL,"
    "  PRIMARY KEY (leaderboard_id, account_id)) WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS board_players_best ON board_players(leaderboard_id, best DESC, first, account_id);"
    "CREATE INDEX IF NOT EXISTS board_players_total ON board_players(leaderboard_id, total DESC, first, account_id);"
    // Contacts.
    "CREATE TABLE IF NOT EXISTS contacts ("
    "  owner_id INTEGER NOT NULL,"
    "  other_id INTEGER NOT NULL,"
    "  state INTEGER NOT NULL,"
    "  PRIMARY KEY (owner_id, other_id)) WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS contacts_other ON contacts(other_id);"
    // Groups.
    "CREATE TABLE IF NOT EXISTS user_groups ("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  name TEXT NOT NULL,"
    "  owner_id INTEGER NOT NULL,"
    "  custom_data TEXT NOT NULL DEFAULT '{}');"
    "CREATE INDEX IF NOT EXISTS user_groups_owner ON user_groups(owner_id);"
    "CREATE TABLE IF NOT EXISTS group_members ("
    "  group_id INTEGER NOT NULL,"
    "  account_id INTEGER NOT NULL,"
    "  PRIMARY KEY (group_id, account_id)) WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS group_members_account ON group_members(account_id);"
    // Mail.
    "CREATE TABLE IF NOT EXISTS mails ("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  sender_id INTEGER NOT NULL,"
    "  group_id INTEGER NOT NULL DEFAULT 0,"
    "  subject TEXT NOT NULL,"
    "  message TEXT NOT NULL,"
    "  is_public INTEGER NOT NULL DEFAULT 0,"
    "  sent_at INTEGER NOT NULL,"
    "  sender_deleted INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX IF NOT EXISTS mails_sender ON mails(sender_id, sent_at);"
    "CREATE TABLE IF NOT EXISTS mail_deliveries ("
    "  mail_id INTEGER NOT NULL,"
    "  recipient_id INTEGER NOT NULL,"
    "  read_at INTEGER NOT NULL DEFAULT 0,"
    "  deleted INTEGER NOT NULL DEFAULT 0,"
    "  PRIMARY KEY (mail_id, recipient_id)) WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS mail_deliveries_recipient ON mail_deliveries(recipient_id);"
    // Matches.
    "CREATE TABLE IF NOT EXISTS matches ("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  tournament_id INTEGER NOT NULL DEFAULT 0,"
    "  creator_id INTEGER NOT NULL,"
    "  title TEXT NOT NULL DEFAULT '',"
    "  rounds INTEGER NOT NULL,"
    "  created INTEGER NOT NULL,"
    "  expires INTEGER NOT NULL DEFAULT 0,"
    "  finished_at INTEGER NOT NULL DEFAULT 0,"
    "  quick INTEGER NOT NULL DEFAULT 0,"
    "  custom_data TEXT NOT NULL DEFAULT '{}');"
    "CREATE INDEX IF NOT EXISTS matches_tournament ON matches(tournament_id);"
    "CREATE TABLE IF NOT EXISTS match_accounts ("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  match_id INTEGER NOT NULL,"
    "  account_id INTEGER NOT NULL,"
    "  custom_data TEXT NOT NULL DEFAULT '{}',"
    "  UNIQUE (match_id, account_id));"
    "CREATE INDEX IF NOT EXISTS match_accounts_account ON match_accounts(account_id);"
    "CREATE TABLE IF NOT EXISTS match_rounds ("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  match_account_id INTEGER NOT NULL,"
    "  round_no INTEGER NOT NULL,"
    "  score REAL NOT NULL DEFAULT 0,"
    "  score_date INTEGER NOT NULL DEFAULT 0,"
    "  UNIQUE (match_account_id, round_no));"
    // Tournaments.
    "CREATE TABLE IF NOT EXISTS tournaments ("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  owner_id INTEGER NOT NULL,"
    "  title TEXT NOT NULL DEFAULT '',"
    "  created INTEGER NOT NULL,"
    "  custom_data TEXT NOT NULL DEFAULT '{}');"
    // Achievements.
    "CREATE TABLE IF NOT EXISTS achievements ("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  title TEXT NOT NULL,"
    "  description TEXT NOT NULL DEFAULT '');"
    "CREATE TABLE IF NOT EXISTS achievement_progress ("
    "  account_id INTEGER NOT NULL,"
    "  achievement_id INTEGER NOT NULL,"
    "  progress INTEGER NOT NULL DEFAULT 0,"
    "  finished INTEGER NOT NULL DEFAULT 0,"
    "  PRIMARY KEY (account_id, achievement_id)) WITHOUT ROWID;"
    // Inventory.
    "CREATE TABLE IF NOT EXISTS inventory ("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  account_id INTEGER NOT NULL,"
    "  name TEXT NOT NULL,"
    "  quantity INTEGER NOT NULL DEFAULT 0,"
    "  custom_data TEXT NOT NULL DEFAULT '{}');"
    "CREATE INDEX IF NOT EXISTS inventory_account ON inventory(account_id);"
    // Uploaded files.
    "CREATE TABLE IF NOT EXISTS user_files ("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  account_id INTEGER NOT NULL,"
    "  name TEXT NOT NULL,"
    "  stored_name TEXT NOT NULL UNIQUE,"
    "  share_type INTEGER NOT NULL DEFAULT 0,"
    "  views INTEGER NOT NULL DEFAULT 0,"
    "  size INTEGER NOT NULL,"
    "  created INTEGER NOT NULL,"
    "  custom_data TEXT NOT NULL DEFAULT '{}');"
    "CREATE INDEX IF NOT EXISTS user_files_account ON user_files(account_id);"
    "CREATE TABLE IF NOT EXISTS file_likes ("
    "  file_id INTEGER NOT NULL,"
    "  account_id INTEGER NOT NULL,"
    "  PRIMARY KEY (file_id, account_id)) WITHOUT ROWID;"
    // The game's stakes, reports and payouts.
    "CREATE TABLE IF NOT EXISTS game_stakes ("
    "  match_key TEXT NOT NULL,"
    "  account_id INTEGER NOT NULL,"
    "  created INTEGER NOT NULL,"
    "  PRIMARY KEY (match_key, account_id)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS game_reports ("
    "  match_key TEXT NOT NULL,"
    "  account_id INTEGER NOT NULL,"
    "  match_type TEXT NOT NULL,"
    "  ranking TEXT NOT NULL,"
    "  kills INTEGER NOT NULL,"
    "  deaths INTEGER NOT NULL,"
    "  created INTEGER NOT NULL,"
    "  PRIMARY KEY (match_key, account_id)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS game_payouts ("
    "  match_key TEXT NOT NULL,"
    "  account_id INTEGER NOT NULL,"
    "  reward TEXT NOT NULL,"
    "  against_bots INTEGER NOT NULL,"
    "  created INTEGER NOT NULL,"
    "  PRIMARY KEY (match_key, account_id)) WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS game_payouts_bots ON game_payouts(account_id, created)"
    "  WHERE against_bots = 1;";

// Columns the sessions gained since their first version, and the indexes over them.
void AddSessionColumns(Database& db) {
    // The sessions table in kTables does not list this column, so a new database gains it here
    // just as an old one does. The check is needed because adding a column that exists is an
    // error. SQLite accepts a NOT NULL column on an existing table when it has a non-null default;
    // rows already there read as empty text.
    if (!db.HasColumn("sessions", "client_address"))
        db.Execute("ALTER TABLE sessions ADD COLUMN client_address TEXT NOT NULL DEFAULT ''");
    // Checked apart from client_address, so a database that has one column and lacks the other
    // gains just the missing one. Existing sessions start at 0.
    if (!db.HasColumn("sessions", "newest_sig_time"))
        db.Execute("ALTER TABLE sessions ADD COLUMN newest_sig_time INTEGER NOT NULL DEFAULT 0");
    // These stay out of kTables because the second index names client_address, which does not
    // exist until the step above has run. Both are partial: they hold sessions whose sealed_keys
    // is still null, and a session leaves them once its keys are stored. A query has to include
    // that same condition for the planner to use them.
    db.Execute(
        "CREATE INDEX IF NOT EXISTS sessions_pending ON sessions(created) WHERE sealed_keys IS NULL;"
        "CREATE INDEX IF NOT EXISTS sessions_pending_address ON sessions(client_address, created) "
        "WHERE sealed_keys IS NULL;");
}

// What each ranked stake took, for the refund of a match that never took place. Stakes made
// before the column existed took an unknown amount and refund nothing.
void AddStakeAmount(Database& db) {
    // ProgressTransaction::AddStake writes this column and UnreportedStakes reads it, so it must
    // exist before either runs. kTables creates game_stakes without it, so new databases take this
    // path too. The default of 0 is what makes older stakes refund nothing.
    if (!db.HasColumn("game_stakes", "taken"))
        db.Execute("ALTER TABLE game_stakes ADD COLUMN taken INTEGER NOT NULL DEFAULT 0");
}

// A database from before the boards kept their totals and histogram: both built once from the
// scores.
void FillBoardTotals(Database& db) {
    // Yields a single row: the number of boards with totals, and 1 or 0 for whether a score
    // exists. EXISTS can stop at the first score, so a large table is not counted just to learn
    // that it has rows.
    Statement kept = db.Prepare("SELECT (SELECT COUNT(*) FROM board_totals), EXISTS (SELECT 1 FROM scores)");
    kept.Step();
    // Rebuild when there are scores but no totals. Values 0 and 1 mean an older database and
    // rebuild; 0 and 0 mean there is nothing to sum; 3 and 1 mean the totals are already kept and
    // must not be inserted again.
    const bool rebuild = kept.ColumnInt(0) == 0 && kept.ColumnInt(1) != 0;
    // Ends the read before the steps below change the schema and write, so this statement does not
    // stay open on the tables meanwhile.
    kept.Reset();
    // The histogram has its own test, the result of CreateScoreHistogram, and does not depend on
    // `rebuild`. A database that has board totals but gains its histogram now therefore gets that
    // part alone.
    if (CreateScoreHistogram(db)) RebuildScoreHistogram(db);
    if (rebuild) {
        // Neither INSERT names its columns, so the SELECT lists must keep the column order of
        // kTables: best, total, first for players, and rows, players for totals. For one player
        // with scores 10, 30 and 20 made at times 100, 200 and 300 on a board, the player row gets
        // best 30, total 60 and first 100, and the board gets 3 rows and 1 player. A changed
        // column order in either table must be followed here.
        db.Execute(
            "INSERT INTO board_players SELECT leaderboard_id, account_id, MAX(score), SUM(score), MIN(created) "
            "FROM scores GROUP BY leaderboard_id, account_id;"
            "INSERT INTO board_totals SELECT leaderboard_id, COUNT(*), COUNT(DISTINCT account_id) "
            "FROM scores GROUP BY leaderboard_id;");
    }
}

}  // namespace

// Run this before the stores prepare their statements, since those name tables and columns made
// here. A new column for an existing table needs its own guarded ALTER step, because editing the
// CREATE text does not reach databases that already have the table.
void CreateSchema(Database& db) {
    // Runs the whole script in one call. Some of its constraints carry rules the stores lean on:
    // the unique index on email skips empty text, so many accounts can have no address while a
    // given one belongs to a single account regardless of ASCII case. The (match_key, account_id)
    // keys of the game tables are what ON CONFLICT DO NOTHING tests in the progress store.
    db.Execute(kTables);
    AddSessionColumns(db);
    AddStakeAmount(db);
    // Comes last because it reads scores and writes board_players and board_totals, which the
    // first step creates.
    FillBoardTotals(db);
}

}  // namespace backend
