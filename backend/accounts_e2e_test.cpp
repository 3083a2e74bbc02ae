// Accounts, leaderboards and news: the platform client against the real vlm-backend program on
// loopback.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "backend/backend_process_test_support.h"
#include "backend/postgres_test_support.h"
#include "backend/platform_app_test_support.h"
#include "platform/leaderboard.h"
#include "platform/news.h"
#include "platform/velmora_platform.h"

namespace backend {
namespace {

using ::testing::HasSubstr;
using testing::BackendProcess;
using testing::RunProgram;
using Velmora::User;

// One player's app with the account operations the tests use.
class Player : public testing::PlatformApp {
public:
    using PlatformApp::PlatformApp;

    // The pair holds the success flag and the message, so a test can check the text of a refusal
    // as well.
    std::pair<bool, std::string> Login(const std::string& name, const std::string& password) {
        return Call([&](auto done) { platform->Authenticate<User>(name, password, done); });
    }
    std::pair<bool, std::string> Register(const std::string& name, const std::string& password,
                                          nlohmann::json customData = nlohmann::json::object()) {
        auto user = std::make_shared<User>();
        user->setUserName(name);
        user->password = password;
        user->email = name + "@example.org";
        user->customData = std::move(customData);
        return Call([&](auto done) { user->Update(*manager, done); });
    }
    // Logs out and waits for the service's answer.
    void LogOut() {
        // Logout's callback takes no argument, so it is wrapped to deliver a true that Await can
        // wait for.
        Await<bool>([&](auto done) { platform->Logout([done] { done(true); }); });
    }
    std::shared_ptr<User> Local() { return manager->localUser(); }
    // If Await has no value the result is a default list, so a test that needs a real answer
    // should check `success` or the expected counts.
    Velmora::UserList<User> Search(Velmora::UserSearch search) {
        return Await<Velmora::UserList<User>>([&](auto done) { User::Search<User>(*manager, search, done); })
            .value_or(Velmora::UserList<User>{});
    }
    Velmora::UserList<User> Load(std::vector<std::int64_t> ids) {
        return Await<Velmora::UserList<User>>([&](auto done) { User::Load<User>(*manager, ids, done); })
            .value_or(Velmora::UserList<User>{});
    }

};

// Holds the database and the reset outbox apart from any one process, so a test can stop the
// backend and start another on the same data. Each Start uses the same basic arguments, with extra
// flags added at the end.
class AccountsEndToEnd : public ::testing::Test {
protected:
    // Members are initialized before the constructor body, so outbox_ already has its path here,
    // and the directory exists before Start names it to the backend.
    AccountsEndToEnd() { std::filesystem::create_directories(outbox_); }

    // Port 0 lets the system choose a free port, which the process then reports through port().
    // The small Argon2 settings keep the many logins of these tests quick.
    std::vector<std::string> Args(std::vector<std::string> extra = {}) const {
        std::vector<std::string> args = {"--port", "0", "--db", db_, "--argon2-memory", "8", "--argon2-passes", "1",
                                         "--reset-outbox", outbox_};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    std::unique_ptr<BackendProcess> Start(std::vector<std::string> extra = {}) {
        auto backend = std::make_unique<BackendProcess>(Args(std::move(extra)));
        // EXPECT is used because ASSERT returns without a value, which a function with a result
        // does not allow.
        EXPECT_NE(backend->port(), 0);
        return backend;
    }
    // The code a reset delivered for the account.
    std::string ResetCode(std::int64_t id) const {
        // The delivery for account 3 is the file "3.txt" in the outbox.
        std::ifstream in(std::filesystem::path(outbox_) / (std::to_string(id) + ".txt"));
        std::string line;
        while (std::getline(in, line)) {
            // "Code: " is six characters long, so substr(6) leaves just the code.
            if (line.starts_with("Code: ")) return line.substr(6);
        }
        // A missing file or a file without a code line ends here as an empty string, which a check
        // of the code's length catches.
        return {};
    }

    std::string db_ = testing::TestDatabase("accounts.db");
    std::string outbox_ = testing::ScratchPath("outbox");
};

// Follows one account from registration to logout across a restart of the backend. The steps build
// on each other: each password change decides which of the later logins may succeed.
TEST_F(AccountsEndToEnd, RegisterLoginAutoLoginUpdateRestartResetAndLogout) {
    auto backend = Start();
    auto credentialFile = testing::ScratchPath("login.json");
    // The credentials go to a file so that a second Player can pick up the remembered login, as a
    // restarted game would.
    auto credentials = std::make_shared<Velmora::FileCredentialStore>(credentialFile);
    Player ayse(backend->url(), credentials);
    ASSERT_TRUE(ayse.manager->isInitialized()) << ayse.log;

    EXPECT_TRUE(ayse.Register("ayse", "first-pass").first);
    EXPECT_FALSE(ayse.Register("AYSE", "other").first) << "user names are unique, in any case";
    // Both refusals carry the same text, in line with CheckLogin, which returns nullopt for a
    // wrong password and an unknown name alike.
    EXPECT_EQ(ayse.Login("ayse", "wrong"), std::pair(false, std::string("Wrong user name or password")));
    EXPECT_EQ(ayse.Login("nobody", "x"), std::pair(false, std::string("Wrong user name or password")));
    ASSERT_TRUE(ayse.Login("ayse", "first-pass").first);
    auto local = ayse.Local();
    EXPECT_TRUE(local->authenticated());
    EXPECT_EQ(local->email, "ayse@example.org");
    EXPECT_EQ(local->sessionToken(), ayse.manager->sessionToken()) << "the GUID is the session token";

    // One value is text and the other a number, so the checks after the restart also show that the
    // JSON types survive storage.
    local->customData = {{"missions", "7"}, {"activeMission", 2}};
    ASSERT_TRUE(ayse.Call([&](auto done) { local->Update(*ayse.manager, done); }).first);

    // The success flag is the answer: true when the name or the e-mail is in use. An empty
    // argument leaves that half of the question out.
    auto exists = [&](const std::string& name, const std::string& email) {
        return ayse.Call([&](auto done) { User::Exists(*ayse.manager, name, email, done); }).first;
    };
    EXPECT_TRUE(exists("ayse", ""));
    EXPECT_TRUE(exists("", "ayse@example.org"));
    EXPECT_FALSE(exists("zeynep", ""));

    // A restart keeps accounts, data and the remembered login; auto-login needs no password.
    std::int64_t id = local->idLong();
    // The old process is ended first; a plain assignment would run Start while the old one was
    // still alive.
    backend.reset();
    backend = Start();
    // A new store object on the same file, so the login can only come from what was written to
    // disk.
    Player again(backend->url(), std::make_shared<Velmora::FileCredentialStore>(credentialFile));
    ASSERT_TRUE(again.platform->CanAutoLogin());
    ASSERT_TRUE(again.Call([&](auto done) { again.platform->AutoLogin<User>(done); }).first) << again.log;
    EXPECT_EQ(again.Local()->idLong(), id);
    EXPECT_EQ(again.Local()->customData["missions"], "7");
    EXPECT_EQ(again.Local()->customData["activeMission"], 2);

    // Reset by name: the code changes the password once, and only before it expires.
    ASSERT_TRUE(again.Call([&](auto done) { User::ResetPassword(*again.manager, 0, "ayse", done); }).first);
    // The code reaches the test through the outbox file, as it would reach a player by the
    // delivered message.
    std::string code = ResetCode(id);
    // RandomCode makes eight characters; a delivery that never arrived would give 0 and stop the
    // test here.
    ASSERT_EQ(code.size(), 8u);
    // The id is passed as 0, so the name "ayse" alone has to identify the account.
    auto change = [&](const std::string& withCode, const std::string& password) {
        return again.Call([&](auto done) {
            User::ChangePassword(*again.manager, 0, "ayse", withCode, password, done);
        });
    };
    // Logged out, so the code is what counts.
    again.LogOut();
    // The letter O is not in RandomCode's alphabet, so this text can never equal the real code by
    // chance. The failed try is counted but leaves the real code usable, as the next line shows.
    EXPECT_FALSE(change("WRONGCOD", "second-pass").first);
    EXPECT_TRUE(change(code, "second-pass").first);
    // UseResetCode deleted the row when the code succeeded, so there is nothing left to match.
    EXPECT_FALSE(change(code, "third-pass").first) << "a code works once";
    // The old password has to fail too; otherwise the change would have added a password instead
    // of replacing it.
    EXPECT_FALSE(again.Login("ayse", "first-pass").first);
    ASSERT_TRUE(again.Login("ayse", "second-pass").first);

    // The logged-in player changes the own password without a code.
    EXPECT_TRUE(again.Call([&](auto done) {
        User::ChangePassword(*again.manager, id, "ayse", "", "third-pass", done);
    }).first);
    EXPECT_TRUE(again.Login("ayse", "third-pass").first);

    // Logout forgets the remembered hash and ends the session's login.
    again.LogOut();
    EXPECT_FALSE(again.platform->CanAutoLogin());
    // Read through a fresh store, so the check looks at the file and not at what the running
    // client holds in memory.
    EXPECT_FALSE(Velmora::FileCredentialStore(credentialFile).GetString(Velmora::AUTOLOGIN_PASSWORD).size());
    // The object is put together by hand with the right id and name, which must not be enough:
    // what counts is that the session no longer has a login.
    auto stale = std::make_shared<User>();
    stale->FromHashtable({{"Id", id}, {"Username", "ayse"}});
    EXPECT_EQ(again.Call([&](auto done) { stale->Update(*again.manager, done); }),
              std::pair(false, std::string("Not logged in")));
}

// Takes a guest from creation through a linked login to a linked platform identity. The account id
// stays the same throughout, so guestId serves as the reference to the end, while a second
// account, "mert", supplies the conflicts.
TEST_F(AccountsEndToEnd, GuestsLinkedAccountsAndPlatforms) {
    auto backend = Start();
    Player guest(backend->url());
    ASSERT_TRUE(guest.Call([&](auto done) { guest.platform->CreateGuest<User>(done); }).first) << guest.log;
    std::string guestName = guest.Local()->userName();
    std::int64_t guestId = guest.Local()->idLong();
    // Since a guest's password is empty, this name alone logs the guest in, and so its full length
    // is checked.
    EXPECT_THAT(guestName, ::testing::MatchesRegex("Guest_[0-9a-f]{16}"));

    // The guest logs in again with the remembered empty password.
    Player device(backend->url());
    // Gives a second client the guest's name and the empty password, so its auto-login has to take
    // the guest branch of CheckLogin.
    device.manager->StoreUserCredentials(guestName, "");
    ASSERT_TRUE(device.Call([&](auto done) { device.platform->AutoLogin<User>(done); }).first);
    EXPECT_EQ(device.Local()->idLong(), guestId);

    // An empty password logs nobody else in.
    ASSERT_TRUE(device.Register("mert", "pw").first);
    // "mert" has a stored password record, so an empty password is verified against it like any
    // wrong one.
    EXPECT_FALSE(device.Login("mert", "").first);

    // Others never see a guest's login name.
    Player other(backend->url());
    ASSERT_TRUE(other.Login("mert", "pw").first);
    auto seen = other.Load({guestId});
    ASSERT_EQ(seen.users.size(), 1u);
    // The shown name has a hyphen and the account id, unlike the login name with its underscore
    // and hex digits, so the two cannot be mistaken for each other.
    EXPECT_EQ(seen.users[0]->userName(), "Guest-" + std::to_string(guestId));
    Velmora::UserSearch byName;
    // This is the start of the guest's real login name; a hit would show that searching can reveal
    // it.
    byName.userName = "Guest_";
    EXPECT_EQ(other.Search(byName).total, 0);

    // Linking gives the guest a login; the empty password stops working.
    auto local = guest.Local();
    ASSERT_TRUE(guest.Call([&](auto done) { local->LinkAccount(*guest.manager, "deniz", "pw2", done); }).first);
    EXPECT_EQ(local->userName(), "deniz");
    // The remembered name has to follow the change, or the next auto-login would try a name that
    // no longer exists.
    EXPECT_EQ(guest.manager->credentialStore().GetString(Velmora::AUTOLOGIN_USERNAME), "deniz");
    // The account now goes by "deniz", so the old guest name finds no row at all.
    EXPECT_FALSE(device.Login(guestName, "").first);
    EXPECT_FALSE(guest.Call([&](auto done) { local->LinkAccount(*guest.manager, "mert", "x", done); }).first)
        << "a taken name";

    ASSERT_TRUE(guest.Call([&](auto done) { local->LinkPlatform(*guest.manager, "gs", "g-77", done); }).first);
    ASSERT_EQ(local->platforms().size(), 1u);
    EXPECT_EQ(local->platforms()[0].platformId, "g-77");
    // "g-77" already belongs to the guest's account. LinkPlatform's insert changes nothing, the
    // owner it then reads is not "mert", and the link is refused.
    EXPECT_FALSE(other.Call([&](auto done) { other.Local()->LinkPlatform(*other.manager, "gs", "g-77", done); }).first)
        << "an identity belongs to one account";
    auto found = other.Await<Velmora::UserList<User>>([&](auto done) {
        User::LoadPlatform<User>(*other.manager, {"gs"}, {"g-77"}, done);
    });
    ASSERT_TRUE(found && found->users.size() == 1u);
    // The lookup by platform leads to the same id the guest began with, so linking did not create
    // a second account.
    EXPECT_EQ(found->users[0]->idLong(), guestId);

    // A platform id alone is a claim the service cannot check: no login by it unless trusted.
    EXPECT_EQ(other.Call([&](auto done) { other.platform->AuthenticatePlatform<User>("gs", "g-77", done); }),
              std::pair(false, std::string("Platform login is not enabled")));
    // Start runs before the assignment ends the first process, so both work on the same database
    // for a moment. Players made earlier still point to the old address and are not used from here
    // on.
    backend = Start({"--trust-platform-ids"});
    Player trusted(backend->url());
    ASSERT_TRUE(trusted.Call([&](auto done) { trusted.platform->AuthenticatePlatform<User>("gs", "g-77", done); }).first);
    EXPECT_EQ(trusted.Local()->idLong(), guestId);
    // Platform login comes in addition to the name and password, which still work.
    EXPECT_TRUE(trusted.Login("deniz", "pw2").first);
}

// Runs the search operators over four small accounts, then paging and random picks, and ends with
// what one player must not do to another's record or to the ban keys. The later parts log in as
// the accounts seeded at the start.
TEST_F(AccountsEndToEnd, SearchEachOperatorAndRefusals) {
    auto backend = Start();
    Player admin(backend->url());
    struct Seed {
        const char* name;
        int points;
        const char* title;
    };
    // `points` is stored under "level" as a number and `title` as text, so both kinds of
    // comparison can be tried.
    for (const Seed& seed : {Seed{"ali", 5, "Iron"}, Seed{"bora", 10, "Bronz"}, Seed{"cem", 20, "Silver"}}) {
        ASSERT_TRUE(admin.Register(seed.name, "pw", {{"level", seed.points}, {"title", seed.title}}).first);
    }
    // A level that is text: a number matches it only as "not equal". A flag compares as 1 or 0.
    ASSERT_TRUE(admin.Register("deniz", "pw", {{"level", "high"}, {"title", "Gold"}, {"vip", true}}).first);
    using Velmora::eSearchOperator;
    // The expected names are compared as a list, so their order counts too. The accounts are
    // registered in alphabetical order, which means that sorting by id and sorting by name look
    // the same here.
    struct Case {
        Velmora::SearchCustomData filter;
        std::vector<std::string> names;
    };
    // Filter values are text even for numbers, and "level" greater than "9" shows that they
    // compare as numbers: as text, "10" and "20" would both sort before "9". A missing "vip" does
    // not count as 0, so "vip" below "1" finds nobody. Like looks for a part of the text, "on"
    // being in "Iron" and "Bronz", and takes "%" literally.
    for (const Case& c : std::vector<Case>{
             {{"level", eSearchOperator::Equals, "10"}, {"bora"}},
             {{"level", eSearchOperator::Disequals, "10"}, {"ali", "cem", "deniz"}},
             {{"level", eSearchOperator::Greater, "9"}, {"bora", "cem"}},
             {{"vip", eSearchOperator::Equals, "1"}, {"deniz"}},
             {{"vip", eSearchOperator::Lower, "1"}, {}},
             {{"title", eSearchOperator::Like, "on"}, {"ali", "bora"}},
             {{"title", eSearchOperator::Like, "%"}, {}},
             {{"level", eSearchOperator::Greater, "10"}, {"cem"}},
             {{"level", eSearchOperator::GreaterOrEquals, "10"}, {"bora", "cem"}},
             {{"level", eSearchOperator::Lower, "10"}, {"ali"}},
             {{"level", eSearchOperator::LowerOrEquals, "10"}, {"ali", "bora"}},
             {{"title", eSearchOperator::Equals, "Silver"}, {"cem"}}}) {
        // Adds the filter to a failure's output, as all cases share the same checks below.
        SCOPED_TRACE(c.filter.key + std::string(Velmora::OperatorSymbol(c.filter.op)) + c.filter.value);
        Velmora::UserSearch search;
        search.filters = {c.filter};
        auto list = admin.Search(search);
        ASSERT_TRUE(list.success) << list.error;
        std::vector<std::string> names;
        for (const auto& user : list.users) names.push_back(user->userName());
        EXPECT_EQ(names, c.names);
        // The total counts the matches and not the rows of a page; the two agree because each of
        // these results fits on one page.
        EXPECT_EQ(list.total, static_cast<std::int64_t>(c.names.size()));
    }
    // Four accounts at two to a page make two pages; page numbers start at 1, so page 2 holds the
    // last two.
    Velmora::UserSearch paged;
    paged.limit = 2;
    paged.page = 2;
    auto second = admin.Search(paged);
    EXPECT_EQ(second.total, 4);
    EXPECT_EQ(second.pages, 2);
    ASSERT_EQ(second.users.size(), 2u);

    auto random = admin.Await<Velmora::UserList<User>>([&](auto done) {
        User::Random<User>(*admin.manager, {{"level", eSearchOperator::GreaterOrEquals, "10"}}, 5, done);
    });
    ASSERT_TRUE(random && random->success);
    // Five are asked for, but only "bora" (10) and "cem" (20) reach level 10; the text "high" does
    // not match. The order is random, so only the count is checked.
    EXPECT_EQ(random->users.size(), 2u);
    EXPECT_EQ(random->total, 2);

    // A filter key with SQL in it is refused, and the accounts are still there.
    Velmora::UserSearch injected;
    injected.filters = {{"x') OR 1=1; DROP TABLE accounts; --", eSearchOperator::Equals, "1"}};
    auto refused = admin.Search(injected);
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.error, "Invalid filter key");
    // Still the four seeded accounts, counted by a search without filters.
    EXPECT_EQ(admin.Search({}).total, 4);

    // Another user's records: no GUID, no e-mail; and no update of them.
    ASSERT_TRUE(admin.Login("ali", "pw").first);
    std::int64_t ali = admin.Local()->idLong();
    Player bora(backend->url());
    ASSERT_TRUE(bora.Login("bora", "pw").first);
    EXPECT_EQ(bora.Local()->customData["banAccount"], 0) << "a login always says whether the account is banned";
    EXPECT_EQ(bora.Local()->customData["banReason"], "");
    auto others = bora.Load({ali});
    ASSERT_EQ(others.users.size(), 1u);
    EXPECT_EQ(others.users[0]->sessionToken(), "");
    EXPECT_EQ(others.users[0]->email, "");
    // Bora's session sends a record with Ali's id and name, so the service has to decide by who is
    // logged in and not by what the request claims.
    auto forged = std::make_shared<User>();
    forged->FromHashtable({{"Id", ali}, {"Username", "ali"}});
    forged->customData = {{"altin", 999999}};
    EXPECT_EQ(bora.Call([&](auto done) { forged->Update(*bora.manager, done); }),
              std::pair(false, std::string("Not your account")));
    // "pw" is Ali's correct password, so the refusal must come from the session being Bora's and
    // not from a failed password check.
    EXPECT_FALSE(bora.Call([&](auto done) { User::Delete(*bora.manager, "ali", "pw", done); }).first);
    EXPECT_FALSE(bora.Call([&](auto done) { bora.platform->ReportScore(5, "kills", [done](bool ok) { done(ok, ""); }, "ali"); }).first)
        << "a score for another player";

    // The ban keys belong to the service: an update cannot clear or forge them.
    ASSERT_EQ(RunProgram({"user", "ban", "bora", "--reason", "cheating", "--db", db_}), 0);
    ASSERT_TRUE(bora.Login("bora", "pw").first);
    auto banned = bora.Local();
    EXPECT_EQ(banned->customData["banAccount"], 1);
    // Sends forged ban keys together with an ordinary one. After the update the local object holds
    // the service's answer: the ban is back at 1 with its reason, while "missions" is kept.
    banned->customData = {{"banAccount", 0}, {"banReason", ""}, {"missions", "1"}};
    ASSERT_TRUE(bora.Call([&](auto done) { banned->Update(*bora.manager, done); }).first);
    EXPECT_EQ(banned->customData["banAccount"], 1);
    EXPECT_EQ(banned->customData["banReason"], "cheating");
    EXPECT_EQ(banned->customData["missions"], "1");
    ASSERT_EQ(RunProgram({"user", "unban", "bora", "--db", db_}), 0);
    Player again(backend->url());
    ASSERT_TRUE(again.Login("bora", "pw").first);
    EXPECT_EQ(again.Local()->customData["banAccount"], 0) << "unbanned";
    EXPECT_EQ(again.Local()->customData["banReason"], "");
    // admin has been logged in as "ali" since the check of other players' records, so this is a
    // player trying to set a service key on the own account.
    auto self = admin.Local();
    self->customData = {{"banAccount", 1}};
    ASSERT_TRUE(admin.Call([&](auto done) { self->Update(*admin.manager, done); }).first);
    EXPECT_EQ(self->customData["banAccount"], 0) << "nor set by a player";
}

// Three players report one score each, and an old score is added for one of them, so that the time
// and friend limits change the list. Everything is then loaded as "fatih", whose rank and best
// score depend on the scope.
TEST_F(AccountsEndToEnd, ScoresByIntervalAndScopeWithTheLocalScore) {
    auto backend = Start();
    std::vector<std::unique_ptr<Player>> players;
    std::vector<std::int64_t> ids;
    // The order fixes the indexes used below: 0 is ece, 1 is fatih and 2 is gul, in `players` and
    // `ids` alike.
    for (const auto& [name, score] : std::vector<std::pair<std::string, int>>{{"ece", 300}, {"fatih", 100}, {"gul", 200}}) {
        // Players are held by pointer, so references to them stay valid when the vector grows.
        players.push_back(std::make_unique<Player>(backend->url()));
        Player& p = *players.back();
        ASSERT_TRUE(p.Register(name, "pw").first);
        ASSERT_TRUE(p.Login(name, "pw").first);
        ids.push_back(p.Local()->idLong());
        auto reported = p.Await<bool>([&](auto done) { p.platform->ReportScore(score, "kills", done); });
        // Comparing the optional with true makes a report that was never answered fail as well as
        // a refused one.
        EXPECT_EQ(reported, true) << name;
    }
    Player& fatih = *players[1];
    // fatih and gul are friends; ece is not.
    Player& gul = *players[2];
    using Velmora::eContactType;
    // One side names the contact by user name with id 0, the other by id with an empty name, so
    // both forms are used. Each adds the other, which makes the friendship mutual.
    ASSERT_TRUE(fatih.Call([&](auto done) { fatih.Local()->AddContact(*fatih.manager, 0, "gul", eContactType::Friend, done); }).first);
    ASSERT_TRUE(gul.Call([&](auto done) { gul.Local()->AddContact(*gul.manager, ids[1], "", eContactType::Friend, done); }).first);
    // fatih's best is one old score, outside this month.
    testing::RunSql(db_, "INSERT INTO scores (leaderboard_id, account_id, score, created) SELECT id, " +
                             std::to_string(ids[1]) + ", 500, " + std::to_string(std::time(nullptr) - 40 * 86400) +
                             " FROM leaderboards WHERE code = 'kills'");

    // Loads the "kills" board as fatih, so localUserScore is fatih's standing in whatever scope
    // was asked for.
    auto load = [&](Velmora::TimeScope scope, Velmora::eLeaderboardTimeScope custom, Velmora::UserScope users) {
        auto board = std::make_shared<Velmora::Leaderboard>();
        board->code = "kills";
        board->timeScope = scope;
        board->customTimeScope = custom;
        board->userScope = users;
        auto ok = fatih.Await<bool>([&](auto done) { board->LoadScores(*fatih.manager, done); });
        EXPECT_EQ(ok, true);
        return board;
    };
    using Velmora::eLeaderboardTimeScope;
    using Velmora::TimeScope;
    using Velmora::UserScope;
    struct Case {
        const char* name;
        TimeScope scope;
        eLeaderboardTimeScope custom;
        UserScope users;
        std::vector<int> scores;
        int localRank;
        double localScore;
    };
    // A board lists scores, not players: all time shows both of fatih's, 500 and 100, and the
    // local score is the better one at rank 1. The 500 is 40 days old, longer than any month, so
    // for today, week and month it drops out and the 100 ranks third behind 300 and 200. Friends
    // leaves out ece's 300 but keeps fatih's own scores.
    for (const Case& c : std::vector<Case>{
             {"all time", TimeScope::AllTime, eLeaderboardTimeScope::None, UserScope::Global, {500, 300, 200, 100}, 1, 500},
             {"today", TimeScope::Today, eLeaderboardTimeScope::None, UserScope::Global, {300, 200, 100}, 3, 100},
             {"week", TimeScope::Week, eLeaderboardTimeScope::None, UserScope::Global, {300, 200, 100}, 3, 100},
             {"month", TimeScope::AllTime, eLeaderboardTimeScope::Month, UserScope::Global, {300, 200, 100}, 3, 100},
             {"friends", TimeScope::AllTime, eLeaderboardTimeScope::None, UserScope::FriendsOnly, {500, 200, 100}, 1, 500}}) {
        SCOPED_TRACE(c.name);
        auto board = load(c.scope, c.custom, c.users);
        std::vector<int> scores;
        for (const auto& score : board->scores()) scores.push_back(static_cast<int>(score.value()));
        EXPECT_EQ(scores, c.scores);
        // Stops here if there is no local score, because the next lines dereference it.
        ASSERT_TRUE(board->localUserScore());
        EXPECT_EQ(board->localUserScore()->rank, c.localRank);
        EXPECT_EQ(board->localUserScore()->valueDouble(), c.localScore);
        EXPECT_EQ(board->maxRange(), 1u);
    }
    auto week = load(TimeScope::Week, eLeaderboardTimeScope::None, UserScope::Global);
    ASSERT_FALSE(week->scores().empty());
    EXPECT_EQ(week->scores()[0].user->userName(), "ece");
    EXPECT_EQ(week->scores()[0].rank, 1);
    EXPECT_EQ(week->scores()[0].user->sessionToken(), "") << "no GUID in score rows";

    // One player's standing with the page it is on.
    std::optional<Velmora::Score> standing;
    int page = 0;
    fatih.Pump([&] { return true; });
    // A separate flag is needed because an answer may come without a score, and an empty
    // `standing` would then look like no answer. The callback writes to these locals by reference,
    // so the test has to wait for it before reading them.
    bool answered = false;
    Velmora::Leaderboard::LoadScoresByUser(*fatih.manager, "kills", 0, "gul", Velmora::eLeaderboardInterval::Week, 1,
                                           [&](std::optional<Velmora::Score> s, int p, const std::string&) {
                                               standing = s;
                                               page = p;
                                               answered = true;
                                           });
    fatih.Pump([&] { return answered; });
    ASSERT_TRUE(standing);
    // This week's order is ece 300, gul 200, fatih 100, so gul is second; with one score to a
    // page, second place is on page 2.
    EXPECT_EQ(standing->rank, 2);
    EXPECT_EQ(page, 2);
    EXPECT_EQ(standing->user->userName(), "gul");
}

// A command without its name must end with code 2 before it opens a database, or a typing mistake
// would leave a new, empty file behind.
TEST_F(AccountsEndToEnd, UserCommandsWithoutANameMakeNoDatabase) {
    // A path of its own, which nothing else in the test uses, so the file can only exist if one of
    // the two commands made it.
    const std::string untouched = db_ + "-untouched.db";
    EXPECT_EQ(RunProgram({"user", "ban", "--db", untouched}), 2);
    EXPECT_EQ(RunProgram({"user", "unban", "--db", untouched}), 2);
    EXPECT_FALSE(std::filesystem::exists(untouched));
}

// Adds five items by command before the backend starts, so the pages it serves come from the
// database alone. The numbers in the subjects show the order in which they were added.
TEST_F(AccountsEndToEnd, NewsAddedByCommandArePagedNewestFirst) {
    for (int i = 1; i <= 5; ++i) {
        ASSERT_EQ(RunProgram({"news", "add", "--db", db_, "--subject", "Patch " + std::to_string(i), "--message",
                              "Notes " + std::to_string(i), "--url", "https://example.org/" + std::to_string(i)}),
                  0);
    }
    // An item without a message is refused with code 2 and leaves nothing behind: the total
    // further down is still 5.
    EXPECT_EQ(RunProgram({"news", "add", "--db", db_, "--subject", "no message"}), 2);
    auto backend = Start();
    Player reader(backend->url());
    // Three items to a page turn the five into two pages: 5, 4, 3 on the first and 2, 1 on the
    // second.
    auto page = [&](int number) {
        return reader.Await<Velmora::NewsList<Velmora::News>>([&](auto done) {
            Velmora::News::Load<Velmora::News>(*reader.manager, number, 3, done);
        }).value_or(Velmora::NewsList<Velmora::News>{});
    };
    auto first = page(1);
    ASSERT_TRUE(first.success) << first.error;
    ASSERT_EQ(first.items.size(), 3u);
    EXPECT_EQ(first.items[0]->subject, "Patch 5");
    EXPECT_EQ(first.items[2]->subject, "Patch 3");
    EXPECT_EQ(first.items[0]->url, "https://example.org/5");
    EXPECT_GT(first.items[0]->date, 0);
    EXPECT_EQ(first.total, 5);
    EXPECT_EQ(first.pages, 2);
    auto second = page(2);
    ASSERT_EQ(second.items.size(), 2u);
    EXPECT_EQ(second.items[1]->subject, "Patch 1");
    // Page 3 would begin after six items, and there are only five, so it is empty.
    EXPECT_EQ(page(3).items.size(), 0u);
}

}  // namespace
}  // namespace backend
