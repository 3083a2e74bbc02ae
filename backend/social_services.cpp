/*
 * Turns command-line settings into the back-end's social data layer and ties its stores to the
 * request service. ExtractSocialOptions runs first and fills the SocialOptions that the
 * SocialServices constructor reads to pick the file folder, upload limit and public URL. The
 * stores share one GameDatabase, and RegisterWith hands them to the individual services.
 * RunSocialAdminCommand stands apart from that path: it opens its own database, adds one
 * achievement and returns an exit code.
 */
#include "backend/social_services.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "backend/achievements_service.h"
#include "backend/contacts_service.h"
#include "backend/groups_service.h"
#include "backend/inventory_service.h"
#include "backend/mail_service.h"
#include "backend/match_service.h"
#include "cli/command_line.h"
#include "platform/protocol/json_text.h"

namespace backend {
namespace {

// Next to the database file; an in-memory database gets a fresh folder of its own, as its
// records die with the process.
std::string FilesFolderFor(const std::string& dbPath, const SocialOptions& options) {
    // An explicit folder is tested first, so it also satisfies the database server case below.
    if (!options.filesDir.empty()) return options.filesDir;
    // Instances on a database server may run on several hosts: their files must go to a
    // folder they all share, which only the operator can name.
    if (IsServerLocation(dbPath)) throw std::runtime_error("a database server needs --files DIR, a folder every instance shares");
    if (dbPath != ":memory:") return dbPath + "-files";
    // mkdtemp replaces the six X characters inside this string, so the same variable afterwards
    // holds the real folder name.
    std::string pattern = (std::filesystem::temp_directory_path() / "vlm-files-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a folder for user files");
    return pattern;
}

}  // namespace

// The handlers write into `options` while Extract runs, so a flag that is absent leaves its field
// at the value the caller passed in.
std::optional<std::string> ExtractSocialOptions(std::vector<std::string>& args, SocialOptions& options) {
    CLI::App app;
    vlm::cli::Prepare(app);
    vlm::cli::Value(app, "--files", [&](const std::string& value) { options.filesDir = value; });
    vlm::cli::Value(app, "--public-url", [&](const std::string& value) {
        if (!value.starts_with("http://") && !value.starts_with("https://"))
            throw vlm::cli::Invalid("--public-url needs an http:// or https:// URL");
        // The stored URL must end in a slash because SetPublicUrl appends "files/" without a
        // separator.
        options.publicUrl = value.ends_with("/") ? value : value + "/";
    });
    vlm::cli::Value(app, "--max-file-bytes", [&](const std::string& value) {
        auto number = Velmora::ParseInt64(value);
        // The empty result is tested before it is dereferenced; both ends of the range are
        // accepted, so 1 and 1073741824 pass while 0 and 1073741825 are refused.
        if (!number || *number < 1 || *number > 1024 * 1024 * 1024)
            throw vlm::cli::Invalid("--max-file-bytes needs a number from 1 to 1073741824");
        options.maxFileBytes = static_cast<std::size_t>(*number);
    });
    return vlm::cli::Extract(app, args, [](const std::string& flag) { return "option " + flag + " needs a value"; });
}

std::string SocialUsage() {
    return "\nUser files:\n"
           "  --files DIR               folder of uploaded files (default: <db>-files)\n"
           "  --max-file-bytes N        largest upload (default 2097152; --max-body\n"
           "                            must leave room for it)\n"
           "  --public-url URL          base URL clients reach this server by, for the files'\n"
           "                            Url (default: the address it listens on)\n"
           "\n"
           "  vlm-backend achievement add --title TEXT [--description TEXT] [--db FILE]\n";
}

// Members are built in declaration order, so contacts_, files_ and folder_ must stay declared
// before userFiles_, which receives them. Construction throws when no file folder can be chosen.
SocialServices::SocialServices(GameDatabase& db, AccountStore& accounts, const std::string& dbPath,
                               const SocialOptions& options)
    : accounts_(accounts),
      contacts_(db),
      groups_(db),
      mail_(db),
      matches_(db),
      tournaments_(db),
      achievements_(db),
      inventory_(db),
      files_(db),
      folder_(FilesFolderFor(dbPath, options)),
      userFiles_(files_, folder_, contacts_, options.maxFileBytes) {
    // Without the option publicUrl_ stays empty until SetPublicUrl is called.
    if (!options.publicUrl.empty()) SetPublicUrl(options.publicUrl);
}

void SocialServices::RegisterWith(PlatformService& service) {
    RegisterContacts(service, contacts_, accounts_);
    RegisterGroups(service, groups_, accounts_);
    RegisterMail(service, {mail_, accounts_, groups_, contacts_});
    RegisterMatches(service, {matches_, tournaments_, accounts_});
    RegisterAchievements(service, achievements_);
    RegisterInventory(service, inventory_);
    userFiles_.RegisterWith(service);
}

// `baseUrl` is used as given and must already end in a slash: "base/" yields "base/files/", but
// "base" would yield "basefiles/".
void SocialServices::SetPublicUrl(const std::string& baseUrl) {
    publicUrl_ = baseUrl;
    userFiles_.SetBaseUrl(baseUrl + "files/");
}

// The record in accounts_ is not touched here. An exception from one call keeps the later ones
// from running.
void SocialServices::DeleteAccount(std::int64_t accountId) {
    contacts_.DeleteAccount(accountId);
    groups_.DeleteAccount(accountId);
    mail_.DeleteAccount(accountId);
    matches_.DeleteAccount(accountId);
    achievements_.DeleteAccount(accountId);
    inventory_.DeleteAccount(accountId);
    userFiles_.DeleteAccount(accountId);
}

std::optional<int> RunSocialAdminCommand(const std::vector<std::string>& args, std::ostream& out,
                                         std::ostream& err) {
    if (args.empty() || args[0] != "achievement") return std::nullopt;
    std::string db = "backend.db", title, description;
    // Kept apart from `title` so that an empty title can be told from a missing flag.
    bool hasTitle = false;
    CLI::App app;
    vlm::cli::Prepare(app);
    vlm::cli::Value(app, "--db", [&](const std::string& value) { db = value; });
    vlm::cli::Value(app, "--title", [&](const std::string& value) {
        title = value;
        hasTitle = true;
    });
    vlm::cli::Value(app, "--description", [&](const std::string& value) { description = value; });
    const auto incomplete = [](const std::string& word) { return "unknown or incomplete option " + word; };
    // Skips the two command words. The min covers a lone "achievement": with one argument the
    // offset is 1, giving an empty range instead of an iterator past the end.
    const vlm::cli::Result parsed =
        vlm::cli::Parse(app, {args.begin() + std::min<std::ptrdiff_t>(2, std::ssize(args)), args.end()},
                        {.unknown = incomplete, .needsValue = incomplete});
    if (parsed.help) {
        out << SocialUsage();
        return 0;
    }
    if (!parsed.ok()) {
        err << "vlm-backend: " << parsed.error << "\n" << SocialUsage();
        return vlm::cli::kUsageStatus;
    }
    // The size test guards args[1]. The second word is checked only now, so a bad option is
    // reported before a wrong subcommand.
    if (args.size() < 2 || args[1] != "add" || !hasTitle) {
        err << "vlm-backend: achievement add needs --title\n" << SocialUsage();
        return 2;
    }
    // Built only after every argument check, so a rejected command never reaches the database.
    GameDatabase database(db);
    AchievementStore store(database);
    out << "achievement " << store.Add(title, description) << " added\n";
    return 0;
}

}  // namespace backend
