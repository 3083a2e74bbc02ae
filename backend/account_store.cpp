/*
 * Reads and writes player accounts through the shared GameDatabase, with one lambda for each unit
 * of database work. The single-account finders go through FindWhere, which selects kAccountColumns
 * and lets Read turn the row into an Account; Query collects ids first and then calls Find for
 * each. Custom data is kept as JSON text, parsed when read and dumped when written. Password
 * hashing stays outside the database lambdas because it is slow. Where a name can be taken,
 * ConstraintError is turned into nullopt or false.
 */
#include "backend/account_store.h"

#include "backend/password_hash.h"
#include "platform/protocol/crypto.h"
#include "platform/protocol/json_text.h"

namespace backend {
namespace {

// The replace handler keeps a client string with broken UTF-8 from throwing in the middle of a
// write.
std::string Dump(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// When the text yields no object the result is {}, so callers can look up string keys without
// checking the type first.
nlohmann::json ParseTable(const std::string& text) {
    return Velmora::ParseJsonObject(text).value_or(nlohmann::json::object());
}

// Reset codes are stored and compared in this form only; the plain code leaves the store just
// once, as NewResetCode's return value.
std::string CodeDigest(std::string_view code) { return Velmora::HexLower(Velmora::Sha256(code)); }

// Codes are typed by hand: no look-alike characters; 8 of 32 symbols give 40 bits, and the
// attempt limit keeps guessing hopeless.
std::string RandomCode() {
    static constexpr char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::string code;
    // 256 is a multiple of 32, so each symbol is hit by exactly 8 byte values and none is
    // favoured; byte 33, for example, gives index 1, "B". An alphabet whose length does not divide
    // 256 would lose that.
    for (std::uint8_t byte : Velmora::RandomBytes(8)) code += kAlphabet[byte % 32];
    return code;
}

}  // namespace

AccountStore::AccountStore(GameDatabase& db, AccountSettings settings)
    : db_(db), settings_(settings) {}

// Steps the statement once, so it yields at most one account. The column numbers follow the order
// of kAccountColumns, and a change to one needs the same change in the other.
std::optional<Account> AccountStore::Read(Database& db, Statement& select) {
    if (!select.Step()) return std::nullopt;
    Account account;
    account.id = select.ColumnInt(0);
    account.userName = select.ColumnText(1);
    account.email = select.ColumnText(2);
    account.guest = select.ColumnInt(3) != 0;
    account.customData = ParseTable(select.ColumnText(4));
    account.appCustomData = ParseTable(select.ColumnText(5));
    account.lastSeen = select.ColumnInt(6);
    // The links need a second statement on the same connection; the ordering makes the list come
    // out the same on each read.
    Statement platforms = db.Prepare(
        "SELECT platform_key, platform_id FROM account_platforms WHERE account_id = ? "
        "ORDER BY platform_key, platform_id");
    platforms.Bind(1, account.id);
    while (platforms.Step()) account.platforms.emplace_back(platforms.ColumnText(0), platforms.ColumnText(1));
    return account;
}

// `where` is pasted into the SQL text, so it must be a fixed condition from this code with a ? for
// each outside value, which `bind` then fills in.
std::optional<Account> AccountStore::FindWhere(std::string_view where,
                                               const std::function<void(Statement&)>& bind) {
    return db_.Read([&](Database& db) {
        Statement select = db.Prepare(std::string("SELECT ") + kAccountColumns +
                                      " FROM accounts WHERE " + std::string(where));
        bind(select);
        return Read(db, select);
    });
}

std::optional<Account> AccountStore::Find(std::int64_t id) {
    return FindWhere("id = ?", [&](Statement& s) { s.Bind(1, id); });
}

std::optional<Account> AccountStore::FindByName(std::string_view userName) {
    return FindWhere("username = ?", [&](Statement& s) { s.Bind(1, userName); });
}

std::optional<Account> AccountStore::FindByEmail(std::string_view email) {
    // Accounts may be stored with an empty e-mail, and without this check an empty search could
    // return one of them.
    if (email.empty()) return std::nullopt;
    return FindWhere("email = ?", [&](Statement& s) { s.Bind(1, email); });
}

std::optional<Account> AccountStore::FindByPlatform(std::string_view key, std::string_view id) {
    // For an identity nobody has linked the subquery gives NULL, and id = NULL matches no row, so
    // the result is nullopt.
    return FindWhere(
        "id = (SELECT account_id FROM account_platforms WHERE platform_key = ? AND platform_id = ?)",
        [&](Statement& s) { s.Bind(1, key).Bind(2, id); });
}

std::optional<Account> AccountStore::Create(const std::string& userName, const std::string& email,
                                            const std::string& passwordHash, bool guest,
                                            const nlohmann::json& customData,
                                            const nlohmann::json& appCustomData,
                                            std::int64_t now) {
    // The slow hash runs outside the lock.
    std::string record = guest ? std::string() : HashPassword(passwordHash, settings_.passwords);
    // The order matters: the client's object is taken, the service's keys are erased from it, and
    // only then are starting values added for keys still absent. If the client sends "altin" 999
    // and the starting data has 100, the account gets 100; a "missions" value from the client
    // stays as sent.
    nlohmann::json data = customData.is_object() ? customData : nlohmann::json::object();
    for (const char* key : kServerOwnedKeys) data.erase(key);
    if (settings_.startingData) {
        // Held in a named variable because items() only refers to the object, and a temporary
        // could be gone before the loop runs.
        nlohmann::json starting = settings_.startingData();
        for (const auto& [key, value] : starting.items()) {
            if (!data.contains(key)) data[key] = value;
        }
    }
    std::optional<std::int64_t> id = db_.With([&](Database& db) -> std::optional<std::int64_t> {
        Statement insert = db.Prepare(
            "INSERT INTO accounts (username, email, password, guest, custom_data, app_custom_data,"
            " created, last_seen) VALUES (?, ?, ?, ?, ?, ?, ?, ?) RETURNING id");
        insert.Bind(1, userName).Bind(2, email);
        // A guest's password is stored as NULL, not as an empty text: CheckLogin recognises a
        // guest by the flag together with that NULL.
        if (guest) {
            insert.BindNull(3);
        } else {
            insert.Bind(3, record);
        }
        insert.Bind(4, std::int64_t{guest ? 1 : 0})
            .Bind(5, Dump(data))
            .Bind(6, Dump(appCustomData.is_object() ? appCustomData : nlohmann::json::object()))
            .Bind(7, now)
            .Bind(8, now);
        try {
            if (!insert.Step()) return std::nullopt;
            return insert.ColumnInt(0);
        } catch (const ConstraintError&) {
            return std::nullopt;
        }
    });
    if (!id) return std::nullopt;
    // The read is a separate database call, so this is also nullopt if the account was deleted in
    // between.
    return Find(*id);
}

// Fetches the stored record in one short read, verifies it outside the database call, and then
// loads the full account by id. The pair's second member tells the cases apart: a value is a
// password record to verify, an empty optional is a guest.
std::optional<Account> AccountStore::CheckLogin(std::string_view userName,
                                                std::string_view passwordHash) {
    auto row = db_.Read([&](Database& db) -> std::optional<std::pair<std::int64_t, std::optional<std::string>>> {
        Statement select = db.Prepare("SELECT id, password, guest FROM accounts WHERE username = ?");
        select.Bind(1, userName);
        if (!select.Step()) return std::nullopt;
        std::optional<std::string> record;
        if (!select.ColumnIsNull(1)) record = select.ColumnText(1);
        bool guest = select.ColumnInt(2) != 0;
        // Guests have no password: the empty hash is theirs alone.
        if (guest && !record) return std::pair(select.ColumnInt(0), std::nullopt);
        // An account that is neither a guest nor has a password record cannot be logged in to, and
        // is treated like an unknown name.
        if (!record) return std::nullopt;
        return std::pair(select.ColumnInt(0), record);
    });
    if (!row) {
        // The same slow work as a real check, so timing tells no names apart.
        (void)HashPassword(passwordHash, settings_.passwords);
        return std::nullopt;
    }
    // With a record, the hash must verify against it. Without one the row is a guest's, and any
    // hash that is not empty is refused.
    if (row->second ? !VerifyPassword(passwordHash, *row->second) : !passwordHash.empty()) {
        return std::nullopt;
    }
    // At this point the given hash is known to be right, so a record made with outdated settings
    // can be replaced without asking the player for anything.
    if (row->second && NeedsRehash(*row->second, settings_.passwords)) {
        std::string record = HashPassword(passwordHash, settings_.passwords);
        // Unless the password was changed meanwhile.
        db_.With([&](Database& db) {
            db.Prepare("UPDATE accounts SET password = ? WHERE id = ? AND password = ?")
                .Bind(1, record)
                .Bind(2, row->first)
                .Bind(3, *row->second)
                .Step();
        });
    }
    return Find(row->first);
}

bool AccountStore::Update(std::int64_t id, const std::string& userName, const std::string& email,
                          nlohmann::json customData, const nlohmann::json& appCustomData) {
    // Reading the stored keys and writing the row share one transaction; otherwise a ban set by
    // SetServerKey between the two could be overwritten with the older value.
    return db_.InTransaction([&](Database& db) {
        Statement select = db.Prepare("SELECT custom_data FROM accounts WHERE id = ?");
        select.Bind(1, id);
        if (!select.Step()) return false;
        nlohmann::json stored = ParseTable(select.ColumnText(0));
        if (!customData.is_object()) customData = nlohmann::json::object();
        // Each service key takes the stored value or none at all. With "banAccount" 1 in the row,
        // a client sending 0 still ends with 1; with no such key in the row, whatever the client
        // sent for it is dropped.
        for (const char* key : kServerOwnedKeys) {
            customData.erase(key);
            if (stored.contains(key)) customData[key] = stored[key];
        }
        try {
            db.Prepare(
                  "UPDATE accounts SET username = ?, email = ?, custom_data = ?, app_custom_data = ?"
                  " WHERE id = ?")
                .Bind(1, userName)
                .Bind(2, email)
                .Bind(3, Dump(customData))
                .Bind(4, Dump(appCustomData.is_object() ? appCustomData : nlohmann::json::object()))
                .Bind(5, id)
                .Step();
        } catch (const ConstraintError&) {
            return false;
        }
        return true;
    });
}

void AccountStore::SetPassword(std::int64_t id, const std::string& passwordHash) {
    std::string record = HashPassword(passwordHash, settings_.passwords);
    db_.With([&](Database& db) {
        // Password and guest flag change in one statement, so no login check meets a row with only
        // one of the two changed.
        db.Prepare("UPDATE accounts SET password = ?, guest = 0 WHERE id = ?").Bind(1, record).Bind(2, id).Step();
    });
}

bool AccountStore::SetLogin(std::int64_t id, const std::string& userName,
                            const std::string& passwordHash) {
    std::string record = HashPassword(passwordHash, settings_.passwords);
    return db_.With([&](Database& db) {
        try {
            db.Prepare("UPDATE accounts SET username = ?, password = ?, guest = 0 WHERE id = ?")
                .Bind(1, userName)
                .Bind(2, record)
                .Bind(3, id)
                .Step();
        } catch (const ConstraintError&) {
            return false;
        }
        // An id that matches no row leaves the count at 0, so false can mean a missing account as
        // well as a taken name.
        return db.Changes() == 1;
    });
}

// Inserts first and then asks who owns the identity. For account 7, a new identity is inserted and
// the answer is true; one already linked to 7 makes the insert do nothing and is still true; one
// held by 9 stays with 9 and gives false.
bool AccountStore::LinkPlatform(std::int64_t id, const std::string& key,
                                const std::string& platformId) {
    return db_.With([&](Database& db) {
        db.Prepare(
              "INSERT INTO account_platforms (platform_key, platform_id, account_id) VALUES (?, ?, ?)"
              " ON CONFLICT DO NOTHING")
            .Bind(1, key)
            .Bind(2, platformId)
            .Bind(3, id)
            .Step();
        Statement owner = db.Prepare(
            "SELECT account_id FROM account_platforms WHERE platform_key = ? AND platform_id = ?");
        owner.Bind(1, key).Bind(2, platformId);
        return owner.Step() && owner.ColumnInt(0) == id;
    });
}

void AccountStore::Delete(std::int64_t id) {
    // Links and reset codes go together with the account in one transaction, so a failure part-way
    // does not leave an account stripped of its links.
    db_.InTransaction([&](Database& db) {
        for (const char* sql : {"DELETE FROM account_platforms WHERE account_id = ?",
                                "DELETE FROM reset_codes WHERE account_id = ?",
                                "DELETE FROM accounts WHERE id = ?"}) {
            db.Prepare(sql).Bind(1, id).Step();
        }
    });
}

void AccountStore::Touch(std::int64_t id, std::int64_t now) {
    db_.With([&](Database& db) {
        db.Prepare("UPDATE accounts SET last_seen = ? WHERE id = ?").Bind(1, now).Bind(2, id).Step();
    });
}

// Changes one key inside the stored JSON with a single SQL statement, so the other keys are not
// read and written back and a parallel change to them is not lost.
void AccountStore::SetServerKey(std::int64_t id, std::string_view key, const nlohmann::json& value) {
    db_.With([&](Database& db) {
        // The key becomes part of a JSON path, "altin" giving "$.altin", so it has to be a plain
        // name; a dot in it would address a nested value.
        std::string path = "$." + std::string(key);
        // Null means removal, so the key disappears instead of staying with a null value.
        if (value.is_null()) {
            db.Prepare("UPDATE accounts SET custom_data = json_remove(custom_data, ?) WHERE id = ?")
                .Bind(1, path)
                .Bind(2, id)
                .Step();
        } else {
            // json(?) makes SQLite take the bound text as JSON; without it the number 5 would be
            // stored as the string "5".
            db.Prepare("UPDATE accounts SET custom_data = json_set(custom_data, ?, json(?)) WHERE id = ?")
                .Bind(1, path)
                .Bind(2, Dump(value))
                .Bind(3, id)
                .Step();
        }
    });
}

std::string AccountStore::NewResetCode(std::int64_t id, std::int64_t now) {
    std::string code = RandomCode();
    db_.With([&](Database& db) {
        // The conflict on account_id turns a second request into an update of the same row.
        // Attempts go back to 0, so the new code gets its full number of tries.
        db.Prepare(
              "INSERT INTO reset_codes (account_id, code_digest, expires, attempts) VALUES (?, ?, ?, 0)"
              " ON CONFLICT (account_id) DO UPDATE SET code_digest = excluded.code_digest,"
              " expires = excluded.expires, attempts = 0")
            .Bind(1, id)
            .Bind(2, CodeDigest(code))
            .Bind(3, now + settings_.resetCodeSeconds)
            .Step();
    });
    return code;
}

bool AccountStore::UseResetCode(std::int64_t id, std::string_view code, std::int64_t now) {
    // Checking and then deleting or counting happen in one transaction, so two requests with the
    // same code cannot both succeed.
    return db_.InTransaction([&](Database& db) {
        Statement select = db.Prepare(
            "SELECT code_digest, expires, attempts FROM reset_codes WHERE account_id = ?");
        select.Bind(1, id);
        if (!select.Step()) return false;
        // The expiry second itself still counts: a code made at 1000 with 3600 seconds works up to
        // 4600. With a limit of 5 the row is usable at 0 to 4 attempts; the fifth wrong code
        // raises it to 5, and after that even the right code fails.
        bool usable = select.ColumnInt(1) >= now && select.ColumnInt(2) < settings_.resetCodeAttempts;
        // The code is hashed exactly as given, so one typed in lower case does not match here.
        bool matches = Velmora::ConstantTimeEquals(select.ColumnText(0), CodeDigest(code));
        if (usable && matches) {
            db.Prepare("DELETE FROM reset_codes WHERE account_id = ?").Bind(1, id).Step();
            return true;
        }
        // An expired or used-up row is deleted, so a later try finds nothing; only a wrong code
        // against a usable row is counted.
        if (!usable) {
            db.Prepare("DELETE FROM reset_codes WHERE account_id = ?").Bind(1, id).Step();
        } else {
            db.Prepare("UPDATE reset_codes SET attempts = attempts + 1 WHERE account_id = ?").Bind(1, id).Step();
        }
        return false;
    });
}

// Collects the ids in one read and loads the accounts afterwards, one read each. `sql` is run as
// it stands, so outside values belong in `bind`.
std::vector<Account> AccountStore::Query(const std::string& sql,
                                         const std::function<void(Statement&)>& bind) {
    std::vector<std::int64_t> ids = db_.Read([&](Database& db) {
        std::vector<std::int64_t> found;
        Statement select = db.Prepare(sql);
        bind(select);
        while (select.Step()) found.push_back(select.ColumnInt(0));
        return found;
    });
    std::vector<Account> accounts;
    for (std::int64_t id : ids) {
        // An account deleted since the ids were read is skipped, so the result can be shorter than
        // the id list but keeps its order.
        if (auto account = Find(id)) accounts.push_back(std::move(*account));
    }
    return accounts;
}

// Takes the first column of the first row as the count; a query that gives no row counts as 0.
std::int64_t AccountStore::Count(const std::string& sql, const std::function<void(Statement&)>& bind) {
    return db_.Read([&](Database& db) {
        Statement select = db.Prepare(sql);
        bind(select);
        return select.Step() ? select.ColumnInt(0) : 0;
    });
}

}  // namespace backend
