#pragma once
// The "users.php" actions of the service (accounts, logins, search, password reset, linked
// identities) and the keep-alive ping that answers the logged-in player's own record.
//
// Every action that names an account is checked against the account logged in on the
// request's session. Thread-safe: the stores are.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/account_store.h"
#include "backend/platform_service.h"
#include "backend/service_action.h"
#include "backend/session_store.h"

namespace backend {

struct UsersConfig {
    int onlineSeconds = 120;  // "Online" searches find players seen this recently
    // Reset codes are delivered as files "<account id>.txt" (owner-only) in this folder, for an
    // operator's mailer to pick up; empty: codes are made but not delivered.
    std::string resetOutbox;
    // Platform ids are claims the service cannot check: logins by them only when trusted.
    bool trustPlatformIds = false;
    // Names that no account may take (the game's bot names); they answer as taken.
    std::function<bool(std::string_view)> reservedName;
};

class UsersService {
public:
    using Log = std::function<void(std::string_view)>;

    UsersService(AccountStore& accounts, SessionStore& sessions, UsersConfig config = {},
                 Log log = {});

    // Registers the "users.php" actions and "server.php" "ping".
    void RegisterWith(PlatformService& service);

    // Called with the id of each deleted account, for the stores that keep its rows.
    std::vector<std::function<void(std::int64_t)>> onAccountDeleted;
    // Called with the account's id and the time (Unix seconds) before a login answers, for the
    // services that keep the account's record up to date.
    std::vector<std::function<void(std::int64_t, std::int64_t)>> beforeLogin;

private:
    using Answer = nlohmann::ordered_json;

    Answer Login(const ActionRequest& request);
    Answer CreateGuest(const ActionRequest& request);
    Answer Create(const ActionRequest& request);
    Answer Update(const ActionRequest& request);
    Answer Delete(const ActionRequest& request);
    Answer Load(const ActionRequest& request);
    Answer Search(const ActionRequest& request);
    Answer Random(const ActionRequest& request);
    Answer SearchPlatform(const ActionRequest& request);
    Answer Exists(const ActionRequest& request);
    Answer ResetPassword(const ActionRequest& request);
    Answer ChangePassword(const ActionRequest& request);
    Answer LoginPlatform(const ActionRequest& request);
    Answer LinkAccount(const ActionRequest& request);
    Answer LinkPlatform(const ActionRequest& request);
    Answer Logout(const ActionRequest& request);
    Answer Ping(const ActionRequest& request);

    // Logs the account in on the request's session and answers its own record.
    Answer LogIn(const ActionRequest& request, const Account& account);
    Answer OwnAnswer(const ActionRequest& request, std::int64_t id);
    std::optional<Account> SessionAccount(const ActionRequest& request);
    void Deliver(const Account& account, const std::string& code) const;
    bool Reserved(std::string_view name) const { return config_.reservedName && config_.reservedName(name); }

    AccountStore& accounts_;
    SessionStore& sessions_;
    UsersConfig config_;
    Log log_;
};

}  // namespace backend
