/*
 * Builds the back-end's data services over one database, reads their options and runs the operator
 * commands. Options filled by ExtractDataServiceOptions and UseGameRules have to be complete
 * before they reach the DataServices constructor, which takes its own copy. The constructor also
 * connects the services: account deletions and logins seen by the users service reach the other
 * stores through callback lists. RunAdminCommand stands apart, opening the database itself and
 * working on the stores without any service or session.
 */
#include "backend/data_services.h"

#include <algorithm>
#include <charconv>
#include <ostream>
#include <type_traits>

#include "backend/news_service.h"
#include "cli/command_line.h"
#include "platform/protocol/crypto.h"
#include "platform/protocol/json_text.h"

namespace backend {

std::optional<std::string> ExtractDataServiceOptions(std::vector<std::string>& args,
                                                     DataServiceOptions& options) {
    CLI::App app;
    vlm::cli::Prepare(app);
    vlm::cli::Flag(app, "--trust-platform-ids", [&] { options.users.trustPlatformIds = true; });
    vlm::cli::Value(app, "--reset-outbox", [&](const std::string& value) { options.users.resetOutbox = value; });
    // The inner callback runs during Extract, after this helper has returned, so it copies the
    // limits and the message. Only the target is held by reference, and it lives in the caller's
    // options.
    auto number = [&app](const char* flag, std::int64_t low, std::int64_t high, const char* error, auto& to) {
        vlm::cli::Value(app, flag, [=, &to](const std::string& value) {
            auto number = Velmora::ParseInt64(value);
            // The range is checked on the 64-bit number, before the cast to the target's type
            // could cut it down.
            if (!number || *number < low || *number > high) throw vlm::cli::Invalid(error);
            to = static_cast<std::remove_reference_t<decltype(to)>>(*number);
        });
    };
    number("--argon2-memory", static_cast<std::int64_t>(kMinArgon2MemoryKiB),
           static_cast<std::int64_t>(kMaxArgon2MemoryKiB), "--argon2-memory needs a number of KiB from 8 to 1048576",
           options.accounts.passwords.argon2MemoryKiB);
    number("--argon2-passes", 1, static_cast<std::int64_t>(kMaxArgon2Passes),
           "--argon2-passes needs a number from 1 to 64", options.accounts.passwords.argon2Passes);
    // 7 * 86400 is 604800, one week. Both limits are accepted, while 59 and 604801 are refused.
    number("--reset-code-seconds", 60, 7 * 86400, "--reset-code-seconds needs a number from 60 to 604800",
           options.accounts.resetCodeSeconds);
    return vlm::cli::Extract(app, args, [](const std::string& flag) { return "option " + flag + " needs a value"; });
}

std::string DataServiceUsage() {
    return "\nAccounts:\n"
           "  --argon2-memory KIB       Argon2id memory of newly stored passwords (default 19456)\n"
           "  --argon2-passes N         Argon2id passes of newly stored passwords (default 2);\n"
           "                            older records are rehashed at their next login\n"
           "  --reset-outbox DIR        write password-reset codes to DIR/<account id>.txt\n"
           "                            for a mailer to deliver (default: not delivered)\n"
           "  --reset-code-seconds N    lifetime of a reset code (default 3600)\n"
           "  --trust-platform-ids      allow logins by a linked platform id alone\n"
           "\nGame:\n"
           "  --game-rules FILE         prices, rewards, starting values and bot names of the\n"
           "                            game service (default: the rules shipped with it)\n"
           "\n"
           "Operator commands (on the database given by --db, default backend.db):\n"
           "  vlm-backend news add --subject TEXT --message TEXT [--url URL] [--db FILE]\n"
           "  vlm-backend user ban NAME [--reason TEXT] [--db FILE]\n"
           "  vlm-backend user unban NAME [--db FILE]\n";
}

// Members are built in the order the class declares them: the database before the stores that use
// it, and the social services before the leaderboards service, which takes their contacts.
DataServices::DataServices(const std::string& dbPath, SessionStore& sessions,
                           DataServiceOptions options, UsersService::Log log)
    : db_(dbPath),
      accounts_(db_, options.accounts),
      leaderboards_(db_),
      news_(db_),
      users_(accounts_, sessions, options.users, std::move(log)),
      social_(db_, accounts_, dbPath, options.social),
      leaderboardsService_(leaderboards_, accounts_, social_.contacts()) {
    // The callbacks hold this object's address, so it must stay in place for as long as the users
    // service may call them.
    users_.onAccountDeleted.push_back([this](std::int64_t id) { leaderboards_.DeleteAccount(id); });
    users_.onAccountDeleted.push_back([this](std::int64_t id) { social_.DeleteAccount(id); });
    // Without rules game_ stays null. The callbacks that dereference it are therefore added only
    // inside this block, and RegisterWith tests it first.
    if (options.game) {
        game_ = std::make_unique<GameService>(db_, accounts_, leaderboards_, options.game);
        leaderboardsService_.serviceBoards.push_back(options.game->honorBoard);
        users_.onAccountDeleted.push_back([this](std::int64_t id) { game_->progress().DeleteAccount(id); });
        users_.beforeLogin.push_back([this](std::int64_t id, std::int64_t now) { game_->RefreshAccount(id, now); });
    }
}

void UseGameRules(DataServiceOptions& options, std::shared_ptr<const GameRules> rules) {
    // The callback shares ownership of the rules, which keeps them alive as long as the settings.
    // It fills in a fresh copy for each account, leaving the shared registration values unchanged.
    options.accounts.startingData = [rules] {
        nlohmann::json data = rules->registration;
        const auto& characters = rules->startingCharacters;
        // The remainder turns a random byte into an index: with three characters a byte of 200
        // gives 200 % 3 = 2. The list must not be empty, since the remainder would then divide by
        // zero.
        data["character"] = characters[Velmora::RandomBytes(1)[0] % characters.size()];
        return data;
    };
    options.users.reservedName = [rules](std::string_view name) { return rules->IsBotName(name); };
    // The move comes last because both callbacks above still copy the pointer.
    options.game = std::move(rules);
}

void DataServices::RegisterWith(PlatformService& service) {
    users_.RegisterWith(service);
    leaderboardsService_.RegisterWith(service);
    RegisterNews(service, news_);
    social_.RegisterWith(service);
    if (game_) game_->RegisterWith(service);
}

std::optional<int> RunAdminCommand(const std::vector<std::string>& args, std::ostream& out,
                                   std::ostream& err) {
    // No result tells the caller that the arguments are not an operator command, which differs
    // from a command that ran and failed.
    if (args.empty() || (args[0] != "news" && args[0] != "user")) return std::nullopt;
    bool news = args[0] == "news";
    std::string verb = args.size() > 1 ? args[1] : "";
    std::string target;
    std::size_t first = 2;
    // In "user ban NAME --reason TEXT" the name moves the start of the options from 2 to 3. A word
    // starting with "--" is left to the option parser, and the empty target then ends as an
    // unknown command.
    if (!news && args.size() > 2 && !args[2].starts_with("--")) target = args[first++];
    std::string db = "backend.db", subject, message, url, reason;
    // These record that the option was given, so an empty text is not mistaken for a missing one.
    bool hasSubject = false, hasMessage = false;
    CLI::App app;
    vlm::cli::Prepare(app);
    auto text = [&app](const char* flag, std::string& field, bool* given = nullptr) {
        vlm::cli::Value(app, flag, [&field, given](const std::string& value) {
            field = value;
            if (given) *given = true;
        });
    };
    text("--db", db);
    text("--subject", subject, &hasSubject);
    text("--message", message, &hasMessage);
    text("--url", url);
    text("--reason", reason);
    const auto incomplete = [](const std::string& word) { return "unknown or incomplete option " + word; };
    // With "news" alone, first is 2 but there is just one argument. The minimum keeps the range
    // empty instead of starting past the end.
    const vlm::cli::Result parsed =
        vlm::cli::Parse(app, {args.begin() + static_cast<std::ptrdiff_t>(std::min(first, args.size())), args.end()},
                        {.unknown = incomplete, .needsValue = incomplete});
    if (parsed.help) {
        out << DataServiceUsage();
        return 0;
    }
    if (!parsed.ok()) {
        err << "vlm-backend: " << parsed.error << "\n" << DataServiceUsage();
        return vlm::cli::kUsageStatus;
    }
    // Opened only now, so that asking for help or mistyping an option does not touch a database.
    GameDatabase database(db);
    if (news && verb == "add") {
        if (!hasSubject || !hasMessage) {
            err << "vlm-backend: news add needs --subject and --message\n";
            return 2;
        }
        NewsStore store(database);
        // Ticks count from an earlier origin than Unix time, so the epoch is subtracted before
        // dividing down to seconds.
        std::int64_t now = (Velmora::UtcNowTicks() - Velmora::kUnixEpochTicks) / Velmora::kTicksPerSecond;
        out << "news " << store.Add({0, now, subject, message, url}) << " added\n";
        return 0;
    }
    if (!news && (verb == "ban" || verb == "unban") && !target.empty()) {
        AccountStore accounts(database);
        auto account = accounts.FindByName(target);
        if (!account) {
            // A well-formed command for an unknown name returns 1, apart from the 2 of an unknown
            // or incomplete command.
            err << "vlm-backend: no user " << target << "\n";
            return 1;
        }
        bool ban = verb == "ban";
        // Both keys are set on either command: unbanning passes null for the reason as well, and a
        // ban without --reason passes an empty one in place of an earlier text.
        accounts.SetServerKey(account->id, "banAccount", ban ? nlohmann::json(1) : nlohmann::json());
        accounts.SetServerKey(account->id, "banReason", ban ? nlohmann::json(reason) : nlohmann::json());
        out << "user " << target << (ban ? " banned\n" : " unbanned\n");
        return 0;
    }
    err << "vlm-backend: unknown command\n" << DataServiceUsage();
    return 2;
}

}  // namespace backend
