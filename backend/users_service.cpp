#include "backend/users_service.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "backend/account_record.h"
#include "backend/custom_data_filter.h"
#include "backend/sql_where.h"
#include "platform/protocol/crypto.h"
#include "platform/protocol/json_text.h"

namespace backend {
namespace {

// Also the limit for passwords, platform keys and platform ids. It counts bytes, so a name in a
// non-Latin script reaches it with fewer characters.
constexpr std::size_t kMaxNameLength = 64;
constexpr std::size_t kMaxEmailLength = 254;
constexpr std::size_t kMaxDataLength = 64 * 1024;
constexpr std::size_t kMaxListItems = 100;
// One text serves unknown names and wrong passwords alike, so the answer does not tell which of
// the two was wrong.
constexpr const char* kWrongLogin = "Wrong user name or password";
constexpr const char* kNotLoggedIn = "Not logged in";
constexpr const char* kNotYours = "Not your account";

// Names are shown to other players: printable, no surrounding blanks, and not in the forms
// the service uses for guests.
bool ValidName(std::string_view name) {
    if (name.empty() || name.size() > kMaxNameLength || name.front() == ' ' || name.back() == ' ') {
        return false;
    }
    // The bytes are read as unsigned so that UTF-8 bytes from 0x80 up pass. As a signed char they
    // would be negative, fall below 0x20 and be refused.
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f) return false;
    }
    return !name.starts_with("Guest_") && !name.starts_with("Guest-");
}

bool ValidEmail(std::string_view email) {
    // An empty address is allowed, as the e-mail is optional. Otherwise this tests only length, an
    // '@' and the absence of blanks; it does not show that the address exists.
    return email.empty() || (email.size() <= kMaxEmailLength && email.find('@') != std::string_view::npos &&
                             email.find_first_of(" \t\r\n") == std::string_view::npos);
}

// A custom-data table sent as JSON text; an absent field is an empty table.
std::optional<nlohmann::json> Table(const ActionRequest& request, std::string_view name) {
    if (!request.Has(name)) return nlohmann::json::object();
    std::string text = request.Field(name);
    // The length is tested before parsing, so an oversized text costs no parse. Callers get
    // nullopt both for this and for text that is not a JSON object.
    if (text.size() > kMaxDataLength) return std::nullopt;
    if (text.empty()) return nlohmann::json::object();
    return Velmora::ParseJsonObject(text);
}

std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    // The loop may collect one item more than kMaxListItems, 101 in all, so that callers can
    // notice a list that is too long while the work stays bounded.
    while (start <= text.size() && items.size() <= kMaxListItems) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        // Empty items are dropped: "5,,7" gives "5" and "7". The second comma sits at the start
        // position 2, so nothing is added there and the search goes on from 3.
        if (comma > start) items.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return items;
}

nlohmann::ordered_json Records(const std::vector<Account>& accounts, std::int64_t self,
                               const std::string& token) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Account& account : accounts) {
        // Only the caller's own entry gets the full record with the token; this test keeps both
        // out of the records of other players.
        list.push_back(account.id == self ? OwnRecord(account, token) : PublicRecord(account));
    }
    return list;
}

// Selects ids alone, because AccountStore::Query takes such a statement and returns the accounts.
// The tail holds ordering and limits, which the matching count must not have.
std::string SelectIds(const SqlWhere& where, std::string_view tail = "") {
    return "SELECT id FROM accounts" + where.Sql() + std::string(tail);
}

// Filters of the "CustomData" field; nullopt (and `error`) when they do not pass the checks.
std::optional<std::vector<CustomDataFilter>> RequestFilters(const ActionRequest& request,
                                                            std::string& error) {
    // A missing or empty field means no filters, which is a valid request and differs from the
    // nullopt of a failed check.
    if (!request.Has("CustomData") || request.Field("CustomData").empty()) {
        return std::vector<CustomDataFilter>{};
    }
    return ParseFilters(request.Field("CustomData"), error);
}

}  // namespace

UsersService::UsersService(AccountStore& accounts, SessionStore& sessions, UsersConfig config,
                           Log log)
    : accounts_(accounts), sessions_(sessions), config_(std::move(config)), log_(std::move(log)) {}

void UsersService::RegisterWith(PlatformService& service) {
    using Method = Answer (UsersService::*)(const ActionRequest&);
    const std::pair<const char*, Method> actions[] = {
        {"login", &UsersService::Login},
        {"create_guest", &UsersService::CreateGuest},
        {"create", &UsersService::Create},
        {"update", &UsersService::Update},
        {"delete", &UsersService::Delete},
        {"load", &UsersService::Load},
        {"search", &UsersService::Search},
        {"random", &UsersService::Random},
        {"search_platform", &UsersService::SearchPlatform},
        {"exists", &UsersService::Exists},
        {"reset_pwd", &UsersService::ResetPassword},
        {"change_pwd", &UsersService::ChangePassword},
        {"login_platform", &UsersService::LoginPlatform},
        {"link_account", &UsersService::LinkAccount},
        {"link_platform", &UsersService::LinkPlatform},
        {"logout", &UsersService::Logout},
    };
    for (const auto& entry : actions) {
        // The pointer is copied because the registered handler outlives the local table that
        // `entry` refers to.
        Method method = entry.second;
        service.Register("users.php", entry.first, [this, method](const ActionRequest& request) {
            // This notes activity for the account that was logged in when the request came. A
            // login handler touches the new account itself, in LogIn.
            if (request.userId() > 0) accounts_.Touch(request.userId(), request.now);
            return (this->*method)(request);
        });
    }
    // Ping is registered outside the loop, so the wrapper does not touch the account for it and
    // the handler does so itself.
    service.Register("server.php", "ping", [this](const ActionRequest& request) { return Ping(request); });
}

// Gives nullopt when nobody is logged in, and also when the session still holds the id of an
// account that has since been deleted. Handlers that need a login treat the two alike.
std::optional<Account> UsersService::SessionAccount(const ActionRequest& request) {
    if (request.userId() < 1) return std::nullopt;
    return accounts_.Find(request.userId());
}

UsersService::Answer UsersService::LogIn(const ActionRequest& request, const Account& account) {
    sessions_.SetUser(request.envelope.session, account.id);
    accounts_.Touch(account.id, request.now);
    for (const auto& refresh : beforeLogin) refresh(account.id, request.now);
    auto current = accounts_.Find(account.id);
    if (!current) return Failure("Account not found");
    return Success(RecordText(LoginRecord(*current, request.token)));
}

UsersService::Answer UsersService::OwnAnswer(const ActionRequest& request, std::int64_t id) {
    // The account is read again so that the answer shows what the store holds after the caller's
    // change, not the caller's older copy.
    auto account = accounts_.Find(id);
    if (!account) return Failure("Account not found");
    return Success(RecordText(OwnRecord(*account, request.token)));
}

UsersService::Answer UsersService::Login(const ActionRequest& request) {
    std::string name = request.Field("Username");
    // Names longer than any that can be registered are turned away before the store is asked, with
    // the same text as a failed login.
    if (name.empty() || name.size() > kMaxNameLength) return Failure(kWrongLogin);
    auto account = accounts_.CheckLogin(name, request.Field("Password"));
    if (!account) return Failure(kWrongLogin);
    return LogIn(request, *account);
}

UsersService::Answer UsersService::CreateGuest(const ActionRequest& request) {
    // 64 random bits: the name is the guest's only credential.
    std::string name = "Guest_" + Velmora::HexLower(Velmora::RandomBytes(8));
    auto account = accounts_.Create(name, "", "", true, nlohmann::json::object(),
                                    nlohmann::json::object(), request.now);
    if (!account) return Failure("Could not create a guest account");
    return LogIn(request, *account);
}

UsersService::Answer UsersService::Create(const ActionRequest& request) {
    std::string name = request.Field("Username");
    std::string email = request.Field("Email");
    std::string password = request.Field("Password");
    if (!ValidName(name)) return Failure("Invalid user name");
    if (Reserved(name)) return Failure("User name or e-mail already taken");
    if (!ValidEmail(email)) return Failure("Invalid e-mail address");
    if (password.empty() || password.size() > kMaxNameLength) return Failure("Invalid password");
    auto custom = Table(request, "CustomData");
    auto app = Table(request, "AppCustomData");
    if (!custom || !app) return Failure("Custom data must be a JSON object");
    auto account = accounts_.Create(name, email, password, false, *custom, *app, request.now);
    if (!account) return Failure("User name or e-mail already taken");
    nlohmann::ordered_json record = OwnRecord(*account, "");
    record.erase("GUID");  // creating does not log in
    return Success(RecordText(record));
}

UsersService::Answer UsersService::Update(const ActionRequest& request) {
    auto account = SessionAccount(request);
    if (!account) return Failure(kNotLoggedIn);
    auto id = Velmora::ParseInt64(request.Field("Id"));
    if (!id || *id != account->id) return Failure(kNotYours);
    std::string name = request.Has("Username") && !request.Field("Username").empty()
                           ? request.Field("Username")
                           : account->userName;
    // A guest keeps its service-made name until it links a login.
    if (name != account->userName && (account->guest || !ValidName(name))) {
        return Failure("Invalid user name");
    }
    if (name != account->userName && Reserved(name)) return Failure("User name or e-mail already taken");
    std::string email = request.Has("Email") ? request.Field("Email") : account->email;
    if (!ValidEmail(email)) return Failure("Invalid e-mail address");
    auto custom = Table(request, "CustomData");
    auto app = Table(request, "AppCustomData");
    if (!custom || !app) return Failure("Custom data must be a JSON object");
    if (!accounts_.Update(account->id, name, email, *custom, *app)) {
        return Failure("User name or e-mail already taken");
    }
    return OwnAnswer(request, account->id);
}

UsersService::Answer UsersService::Delete(const ActionRequest& request) {
    auto account = SessionAccount(request);
    if (!account) return Failure(kNotLoggedIn);
    std::string name = request.Field("Username");
    if (name.size() > kMaxNameLength) return Failure(kWrongLogin);
    // Being logged in is not enough: the login must be given again, so an open session alone
    // cannot delete the account.
    auto checked = accounts_.CheckLogin(name, request.Field("Password"));
    if (!checked) return Failure(kWrongLogin);
    // A correct login for some other account is refused too, so the account deleted is the one in
    // the session.
    if (checked->id != account->id) return Failure(kNotYours);
    accounts_.Delete(account->id);
    sessions_.SetUser(request.envelope.session, 0);
    // The listeners run once the account is gone from the store and the session is released. They
    // get the id only and cannot look the account up any more.
    for (const auto& listener : onAccountDeleted) listener(account->id);
    return Success("Account deleted");
}

UsersService::Answer UsersService::Load(const ActionRequest& request) {
    std::vector<Account> found;
    if (request.Has("Ids")) {
        for (const std::string& item : SplitList(request.Field("Ids"))) {
            // One malformed id fails the whole request, whereas a well-formed id without an
            // account is just left out of the answer.
            auto id = Velmora::ParseInt64(item);
            if (!id) return Failure("Invalid id");
            if (auto account = accounts_.Find(*id)) found.push_back(std::move(*account));
        }
    } else {
        for (const std::string& name : SplitList(request.Field("Usernames"))) {
            auto account = accounts_.FindByName(name);
            // A guest's login name is no public handle.
            if (account && (!account->guest || account->id == request.userId())) {
                found.push_back(std::move(*account));
            }
        }
    }
    // SplitList yields at most 101 items, so this refuses a request once 101 accounts were found.
    if (found.size() > kMaxListItems) return Failure("Too many users");
    return Success(RecordText(Records(found, request.userId(), request.token)));
}

UsersService::Answer UsersService::Search(const ActionRequest& request) {
    auto page = ReadPage(request);
    if (!page) return Failure("Invalid page");
    std::string error;
    auto filters = RequestFilters(request, error);
    if (!filters) return Failure(error);
    SqlWhere where;
    // A player counts as online when last seen within onlineSeconds: with 300 seconds and a time
    // of 1000, from 700 on.
    if (request.Field("Online") == "1") {
        where.And("last_seen >= ?", {request.now - config_.onlineSeconds});
    }
    // EscapeLike works with the ESCAPE clause so that '%' and '_' in the player's text match
    // themselves and do not act as wildcards. The '%' signs added around it make it match anywhere
    // in the name.
    if (std::string name = request.Field("Username"); !name.empty()) {
        // Guests are left out: matching parts of their names would reveal them.
        where.And("guest = 0 AND username LIKE ? ESCAPE '\\'", {"%" + EscapeLike(name) + "%"});
    }
    // The address must match as a whole, so parts of it cannot be used to find out the rest.
    if (std::string email = request.Field("Email"); !email.empty()) where.And("email = ?", {email});
    AddFilters(where, "custom_data", *filters);
    // The page values follow the filter values, so their parameter numbers depend on how many the
    // condition has used.
    auto bind = [&](Statement& statement) {
        int next = where.Bind(statement);
        statement.Bind(next, page->limit).Bind(next + 1, page->offset());
    };
    std::vector<Account> accounts = accounts_.Query(SelectIds(where, " ORDER BY id LIMIT ? OFFSET ?"), bind);
    // The same condition without limit or offset gives the number of all matches, so here only the
    // filter values are bound.
    std::int64_t total = accounts_.Count("SELECT COUNT(*) FROM accounts" + where.Sql(),
                                         [&](Statement& statement) { where.Bind(statement); });
    return PagedList(Records(accounts, request.userId(), request.token), total, page->limit);
}

UsersService::Answer UsersService::Random(const ActionRequest& request) {
    std::string error;
    auto filters = RequestFilters(request, error);
    if (!filters) return Failure(error);
    auto count = Velmora::ParseInt64(request.Field("Count"));
    if (!count || *count < 1) return Failure("Invalid count");
    SqlWhere where;
    AddFilters(where, "custom_data", *filters);
    std::vector<Account> accounts = accounts_.Query(
        SelectIds(where, " ORDER BY random() LIMIT ?"), [&](Statement& statement) {
            // A larger count is cut to 100 without an error: a request for 500 gets at most 100
            // accounts. The limit takes the first number after the filters.
            statement.Bind(where.Bind(statement), std::min<std::int64_t>(*count, kMaxListItems));
        });
    std::int64_t total = accounts_.Count("SELECT COUNT(*) FROM accounts" + where.Sql(),
                                         [&](Statement& statement) { where.Bind(statement); });
    // The total is the number of matching accounts, not of those drawn. A random draw has no
    // further pages, so "pages" is dropped and the limit passed is 0.
    nlohmann::ordered_json answer = PagedList(Records(accounts, request.userId(), request.token), total, 0);
    answer.erase("pages");
    return answer;
}

UsersService::Answer UsersService::SearchPlatform(const ActionRequest& request) {
    std::vector<std::string> keys = SplitList(request.Field("PlatformKeys"));
    std::vector<std::string> ids = SplitList(request.Field("PlatformIds"));
    // Keys and ids are used in pairs by position, so both lists must have the same length.
    if (keys.size() != ids.size() || keys.size() > kMaxListItems) return Failure("Invalid platform lists");
    std::vector<Account> found;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (auto account = accounts_.FindByPlatform(keys[i], ids[i])) found.push_back(std::move(*account));
    }
    // Counts the accounts found, which can be fewer than the pairs sent, as unknown pairs are
    // skipped.
    auto total = static_cast<std::int64_t>(found.size());
    return PagedList(Records(found, request.userId(), request.token), total, static_cast<std::int64_t>(kMaxListItems));
}

UsersService::Answer UsersService::Exists(const ActionRequest& request) {
    std::string name = request.Field("Username");
    std::string email = request.Field("Email");
    if (name.empty() && email.empty()) return Failure("Give a user name or an e-mail address");
    // Either match is enough. Empty fields are not looked up, so accounts without an e-mail
    // address do not match a request that gives only a name.
    bool exists = (!name.empty() && accounts_.FindByName(name)) ||
                  (!email.empty() && accounts_.FindByEmail(email));
    return Success(exists);
}

UsersService::Answer UsersService::ResetPassword(const ActionRequest& request) {
    std::optional<Account> account;
    // A valid id wins over the user name. An id that is missing, malformed or below 1 falls
    // through to the name.
    if (auto id = Velmora::ParseInt64(request.Field("Id")); id && *id >= 1) {
        account = accounts_.Find(*id);
    } else if (std::string name = request.Field("Username"); !name.empty()) {
        account = accounts_.FindByName(name);
    } else {
        return Failure("Give an id or a user name");
    }
    // The same answer whether or not the account exists, so nobody learns which names do.
    if (account && !account->guest) Deliver(*account, accounts_.NewResetCode(account->id, request.now));
    return Success("A reset code has been sent");
}

void UsersService::Deliver(const Account& account, const std::string& code) const {
    // Without an outbox the code goes nowhere, and the log line names the account but leaves the
    // code out.
    if (config_.resetOutbox.empty()) {
        if (log_) log_("reset code for account " + std::to_string(account.id) + " not delivered: no outbox");
        return;
    }
    // The file name is made from the numeric id, so no text chosen by a player becomes part of the
    // path. A later code for the same account replaces the earlier file.
    std::filesystem::path file = std::filesystem::path(config_.resetOutbox) / (std::to_string(account.id) + ".txt");
    // A new file is readable and writable by its owner only, because it holds a working code.
    // O_NOFOLLOW makes the open fail when the name is a symbolic link, so the code is not written
    // to the link's target.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (log_) log_("reset code for account " + std::to_string(account.id) + " not delivered");
        return;
    }
    std::string text = "Username: " + account.userName + "\nEmail: " + account.email + "\nCode: " + code + "\n";
    // A short write counts as a failure, since a cut-off text could lack the code at its end.
    bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!written && log_) log_("reset code for account " + std::to_string(account.id) + " not delivered");
}

UsersService::Answer UsersService::ChangePassword(const ActionRequest& request) {
    std::string password = request.Field("Password");
    if (password.empty() || password.size() > kMaxNameLength) return Failure("Invalid password");
    // Once a request names an account, it does not fall back to the session's own. A name that
    // finds nothing therefore fails and does not change the caller's password.
    bool named = request.Has("Id") || request.Has("Username");
    std::optional<Account> target;
    if (auto id = Velmora::ParseInt64(request.Field("Id")); id && *id >= 1) {
        target = accounts_.Find(*id);
    } else if (named) {
        target = accounts_.FindByName(request.Field("Username"));
    } else {
        target = SessionAccount(request);
        if (!target) return Failure(kNotLoggedIn);
    }
    constexpr const char* kBadCode = "Invalid or expired reset code";
    // An unknown account gets the same text as a wrong code, so the answer does not show which
    // accounts exist.
    if (!target) return Failure(kBadCode);
    bool ownAccount = target->id == request.userId();
    // A logged-in player may change its own password without a code. Any other account needs one,
    // and a code that is sent is checked even for the own account.
    if (!ownAccount || request.Has("Code")) {
        std::string code = request.Field("Code");
        if (code.empty() || !accounts_.UseResetCode(target->id, code, request.now)) return Failure(kBadCode);
    }
    accounts_.SetPassword(target->id, password);
    return Success("Password changed");
}

UsersService::Answer UsersService::LoginPlatform(const ActionRequest& request) {
    // The platform key and id alone select the account, with no password, so the action works only
    // when the configuration allows it.
    if (!config_.trustPlatformIds) return Failure("Platform login is not enabled");
    auto account = accounts_.FindByPlatform(request.Field("PlatformKey"), request.Field("PlatformId"));
    if (!account) return Failure("No account is linked to this platform id");
    return LogIn(request, *account);
}

UsersService::Answer UsersService::LinkAccount(const ActionRequest& request) {
    auto account = SessionAccount(request);
    if (!account) return Failure(kNotLoggedIn);
    std::string name = request.Field("Username");
    std::string password = request.Field("Password");
    if (!ValidName(name)) return Failure("Invalid user name");
    if (Reserved(name)) return Failure("User name already taken");
    if (password.empty() || password.size() > kMaxNameLength) return Failure("Invalid password");
    if (!accounts_.SetLogin(account->id, name, password)) return Failure("User name already taken");
    return OwnAnswer(request, account->id);
}

UsersService::Answer UsersService::LinkPlatform(const ActionRequest& request) {
    auto account = SessionAccount(request);
    if (!account) return Failure(kNotLoggedIn);
    std::string key = request.Field("PlatformKey");
    std::string id = request.Field("PlatformId");
    // Empty values must not be linked: LoginPlatform passes its fields to the lookup unchecked,
    // and a request without them could then match such an account.
    if (key.empty() || id.empty() || key.size() > kMaxNameLength || id.size() > kMaxNameLength) {
        return Failure("Invalid platform id");
    }
    if (!accounts_.LinkPlatform(account->id, key, id)) return Failure("Platform id linked to another account");
    return OwnAnswer(request, account->id);
}

UsersService::Answer UsersService::Logout(const ActionRequest& request) {
    // Works without a login as well, since setting 0 on a session that has no user leaves it
    // without one.
    sessions_.SetUser(request.envelope.session, 0);
    return Success("");
}

UsersService::Answer UsersService::Ping(const ActionRequest& request) {
    auto account = SessionAccount(request);
    // A ping without a login still succeeds, with an empty text in place of the record, so a
    // client can tell the two cases apart.
    if (!account) return Success("");
    accounts_.Touch(account->id, request.now);
    return OwnAnswer(request, account->id);
}

}  // namespace backend
