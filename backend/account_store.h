#pragma once
// Player accounts in SQLite: unique user names, the stored password records, guest flags,
// custom data, linked sign-in identities and password-reset codes. Thread-safe through the
// shared GameDatabase.

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/game_database.h"

namespace backend {

struct Account {
    std::int64_t id = 0;
    std::string userName;
    std::string email;
    bool guest = false;
    nlohmann::json customData = nlohmann::json::object();
    nlohmann::json appCustomData = nlohmann::json::object();
    std::int64_t lastSeen = 0;  // Unix seconds
    std::vector<std::pair<std::string, std::string>> platforms;  // (key, id)
};

// Custom-data keys that belong to the service: an update can neither set nor clear them. The
// player's progress is among them; only the game service's actions change it.
inline constexpr const char* kServerOwnedKeys[] = {
    "banAccount", "banReason", "altin", "elmas", "rutbePoint", "honorPoint", "wins", "loses",
    "stars", "toplamMac", "toplamSiralama", "kills", "deaths", "characters", "haveItems",
    "character", "charHair", "charHelmet", "charGlass", "charArmor", "charCape", "charBack",
    "charKnife", "charBoots"};

struct AccountSettings {
    int passwordIterations = 210000;
    std::int64_t resetCodeSeconds = 3600;  // a reset code expires after this
    int resetCodeAttempts = 5;             // wrong codes before it is void
    // Custom data every new account starts with: its service-owned keys whatever the client
    // sent, the others where the client sent none.
    std::function<nlohmann::json()> startingData;
};

class AccountStore {
public:
    AccountStore(GameDatabase& db, AccountSettings settings = {});

    // A new account; nullopt when the user name (or a non-empty e-mail) is taken.
    std::optional<Account> Create(const std::string& userName, const std::string& email,
                                  const std::string& passwordHash, bool guest,
                                  const nlohmann::json& customData,
                                  const nlohmann::json& appCustomData, std::int64_t now);
    std::optional<Account> Find(std::int64_t id);
    std::optional<Account> FindByName(std::string_view userName);
    std::optional<Account> FindByEmail(std::string_view email);
    std::optional<Account> FindByPlatform(std::string_view key, std::string_view id);
    // The account when `passwordHash` logs it in: its stored record verifies, or it is a guest
    // and the hash is empty.
    std::optional<Account> CheckLogin(std::string_view userName, std::string_view passwordHash);

    // Replaces name, e-mail and custom data, keeping the service's own keys; false when the
    // name or e-mail is taken by another account.
    bool Update(std::int64_t id, const std::string& userName, const std::string& email,
                nlohmann::json customData, const nlohmann::json& appCustomData);
    // Sets the password (the account stops being a guest).
    void SetPassword(std::int64_t id, const std::string& passwordHash);
    // Gives the account a name and password; false when the name is taken.
    bool SetLogin(std::int64_t id, const std::string& userName, const std::string& passwordHash);
    // False when the identity belongs to another account.
    bool LinkPlatform(std::int64_t id, const std::string& key, const std::string& platformId);
    void Delete(std::int64_t id);
    void Touch(std::int64_t id, std::int64_t now);
    // Sets or clears one of the service's own custom-data keys.
    void SetServerKey(std::int64_t id, std::string_view key, const nlohmann::json& value);

    // A new single-use reset code for the account, replacing any earlier one.
    std::string NewResetCode(std::int64_t id, std::int64_t now);
    // Consumes the code when it is the account's, unexpired and unused; wrong codes count
    // towards the attempt limit.
    bool UseResetCode(std::int64_t id, std::string_view code, std::int64_t now);

    // Accounts of a query whose first column is the account id, in the query's order.
    std::vector<Account> Query(const std::string& sql,
                               const std::function<void(Statement&)>& bind);
    std::int64_t Count(const std::string& sql, const std::function<void(Statement&)>& bind);

private:
    static std::optional<Account> Read(Database& db, Statement& select);
    std::optional<Account> FindWhere(std::string_view where,
                                     const std::function<void(Statement&)>& bind);

    GameDatabase& db_;
    AccountSettings settings_;
};

// The columns Read expects, for queries that select accounts.
inline constexpr const char* kAccountColumns =
    "accounts.id, accounts.username, accounts.email, accounts.guest, accounts.custom_data, "
    "accounts.app_custom_data, accounts.last_seen";

}  // namespace backend
