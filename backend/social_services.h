#pragma once
// The social data services of the back-end (contacts, mail, groups, matches and tournaments,
// achievements, inventory, user files) over the accounts' database, their command-line options
// and the operator command that defines achievements.

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "backend/account_store.h"
#include "backend/achievement_store.h"
#include "backend/contact_store.h"
#include "backend/file_folder.h"
#include "backend/game_database.h"
#include "backend/group_store.h"
#include "backend/inventory_store.h"
#include "backend/mail_store.h"
#include "backend/match_store.h"
#include "backend/platform_service.h"
#include "backend/tournament_store.h"
#include "backend/user_file_store.h"
#include "backend/user_files_service.h"

namespace backend {

struct SocialOptions {
    std::string filesDir;  // empty: the database path + "-files"
    std::size_t maxFileBytes = 2 * 1024 * 1024;
    std::string publicUrl;  // how clients reach this server; empty: the address it listens on
};

// Takes the social services' options out of `args`, leaving the others; an error text when one
// of them is malformed.
std::optional<std::string> ExtractSocialOptions(std::vector<std::string>& args, SocialOptions& options);
std::string SocialUsage();

class SocialServices {
public:
    // `db` and `accounts` outlive the services; `dbPath` places the default file folder.
    SocialServices(GameDatabase& db, AccountStore& accounts, const std::string& dbPath,
                   const SocialOptions& options);

    void RegisterWith(PlatformService& service);
    // Sets where the files are served ("<base>files/<name>"); call before serving.
    void SetPublicUrl(const std::string& baseUrl);
    // The content of a stored file, for the GET route; thread-safe.
    std::optional<std::string> FileContent(const std::string& storedName) const {
        return userFiles_.Content(storedName);
    }
    const std::string& publicUrl() const { return publicUrl_; }
    ContactStore& contacts() { return contacts_; }

    // Drops everything the account owns, for account deletion.
    void DeleteAccount(std::int64_t accountId);

    AchievementStore& achievements() { return achievements_; }

private:
    AccountStore& accounts_;
    ContactStore contacts_;
    GroupStore groups_;
    MailStore mail_;
    MatchStore matches_;
    TournamentStore tournaments_;
    AchievementStore achievements_;
    InventoryStore inventory_;
    UserFileStore files_;
    FileFolder folder_;
    UserFilesService userFiles_;
    std::string publicUrl_;
};

// Runs "achievement add" when `args` starts with "achievement"; nullopt otherwise, else the
// exit code.
std::optional<int> RunSocialAdminCommand(const std::vector<std::string>& args, std::ostream& out,
                                         std::ostream& err);

}  // namespace backend
