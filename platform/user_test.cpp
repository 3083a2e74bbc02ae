/*
 * Checks the user operations against a FakeService that records requests and lets the test write
 * the reply. A typical test starts an operation, inspects the form that was sent, answers it, and
 * then looks at the callback's result, the local user and the stored credentials. The UserTest
 * fixture gives each test a fresh service and platform, with one slot for the latest result. The
 * Profile and FileCredentialStore tests at the end need no service and work on plain objects and a
 * real file.
 */
#include "platform/user.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/test_support.h"
#include "platform/velmora_platform.h"

namespace Velmora {
namespace {

using ::testing::HasSubstr;
using testkit::FakeService;

// The game's own user class: typed keys over the custom data.
class GameUser : public User {
  public:
    // The base call has to come first: it fills customData, from which gold is read. A record
    // without the key gives 0.
    void FromHashtable(const nlohmann::json& record) override {
        User::FromHashtable(record);
        gold = customData.value("altin", 0);
    }
    int gold = 0;
};

// Derives the GUID and platform id from the name, so expectations can be worked out by hand:
// "ayse" gives "guid-ayse" and "p-ayse".
nlohmann::json Record(std::int64_t id, const std::string& name) {
    return {{"Id", id},
            {"Username", name},
            {"GUID", "guid-" + name},
            {"LastSeen", "2024-05-06 07:08:09"},
            {"Email", name + "@example.org"},
            {"CustomData", {{"altin", 40}}},
            {"AppCustomData", nlohmann::json::object()},
            {"Platforms", {{{"PlatformKey", "gs"}, {"PlatformId", "p-" + name}}}}};
}

nlohmann::json LoginAnswer(const nlohmann::json& record) {
    return {{"success", true}, {"message", record.dump()}};
}

class UserTest : public ::testing::Test {
  protected:
    FakeService service;
    // Declared after the service because it is built on that service's manager, and so also
    // destroyed before it.
    VelmoraPlatform platform{*service.manager};
    std::optional<std::pair<bool, std::string>> result;
    // Overwrites the slot on each call, so a test that repeats an operation has to reset it where
    // a missing callback would otherwise go unnoticed.
    ResultCallback Keep() {
        return [this](bool ok, const std::string& text) { result.emplace(ok, text); };
    }
    CredentialStore& Stored() { return service.manager->credentialStore(); }
};

TEST_F(UserTest, EachOperationSendsItsActionAndFields) {
    // LinkAccount and LinkPlatform raise on a user that is not the local one, so the link cases at
    // the end need this object.
    auto local = std::make_shared<User>(true);
    local->FromHashtable(Record(5, "ayse"));
    platform.SetLocalUser(local);
    // Has no id yet, which makes Update send "create" instead of "update".
    auto fresh = std::make_shared<User>();
    fresh->setUserName("new");
    fresh->password = "pw";
    // Passwords go out as this digest and not as typed, so the expected forms are built from it.
    std::string md5pw = VelmoraManager::EncryptMD5("pw");
    VelmoraManager& m = *service.manager;

    struct Case {
        const char* name;
        std::function<void()> call;
        std::string path;
        nlohmann::json fields;  // every field after "action", and no others
    };
    // Both reset cases pass the name "x": an id of 9 wins and the name is left out, while id 0
    // means no id and sends the name. Empty arguments are likewise not sent, as in the change of
    // one's own password.
    std::vector<Case> cases = {
        {"create", [&] { fresh->Update(m, {}); }, "users.php",
         {{"action", "create"}, {"Password", md5pw}, {"Username", "new"}, {"CustomData", "{}"},
          {"AppCustomData", "{}"}}},
        {"update", [&] { local->Update(m, {}); }, "users.php",
         {{"action", "update"}, {"Id", "5"}, {"Username", "ayse"}, {"Email", "ayse@example.org"},
          {"CustomData", R"({"altin":40})"}, {"AppCustomData", "{}"}}},
        {"guest", [&] { platform.CreateGuest(Keep()); }, "users.php", {{"action", "create_guest"}}},
        {"platform login", [&] { platform.AuthenticatePlatform("gs", "p1", {}); }, "users.php",
         {{"action", "login_platform"}, {"PlatformKey", "gs"}, {"PlatformId", "p1"}}},
        {"delete", [&] { User::Delete(m, "ayse", "pw", {}); }, "users.php",
         {{"action", "delete"}, {"Username", "ayse"}, {"Password", md5pw}}},
        {"reset by id", [&] { User::ResetPassword(m, 9, "x", {}); }, "users.php",
         {{"action", "reset_pwd"}, {"Id", "9"}}},
        {"reset by name", [&] { User::ResetPassword(m, 0, "x", {}); }, "users.php",
         {{"action", "reset_pwd"}, {"Username", "x"}}},
        {"change own password", [&] { User::ChangePassword(m, 5, "", "", "pw", {}); },
         "users.php", {{"action", "change_pwd"}, {"Password", md5pw}}},
        {"change with code", [&] { User::ChangePassword(m, 0, "bob", "C0DE", "pw", {}); },
         "users.php",
         {{"action", "change_pwd"}, {"Password", md5pw}, {"Username", "bob"}, {"Code", "C0DE"}}},
        {"exists", [&] { User::Exists(m, "", "a@b.c", {}); }, "users.php",
         {{"action", "exists"}, {"Email", "a@b.c"}}},
        {"load ids", [&] { User::Load<User>(m, {3, 4}, {}); }, "users.php",
         {{"action", "load"}, {"Ids", "3,4"}}},
        {"load names", [&] { User::LoadByNames<User>(m, {"a", "b"}, {}); }, "users.php",
         {{"action", "load"}, {"Usernames", "a,b"}}},
        {"search", [&] {
             UserSearch search;
             search.userName = "ay";
             search.onlineOnly = true;
             search.page = 2;
             search.limit = 5;
             // The filter with an empty key is dropped, so two filters give a one-element array,
             // with GreaterOrEquals written as ">=".
             search.filters = {{"rutbePoint", eSearchOperator::GreaterOrEquals, "10"},
                               {"", eSearchOperator::Equals, "ignored"}};
             User::Search<User>(m, search, {});
         }, "users.php",
         {{"action", "search"}, {"Limit", "5"}, {"Page", "2"}, {"Online", "1"}, {"Username", "ay"},
          {"CustomData", R"([{"key":"rutbePoint","value":"10","op":">="}])"}}},
        {"search without usable filter", [&] {
             UserSearch search;
             // With no usable filter left, the form has no CustomData at all. The limit of 10 and
             // page 1 are the defaults of UserSearch.
             search.filters = {{"", eSearchOperator::Like, "x"}};
             User::Search<User>(m, search, {});
         }, "users.php", {{"action", "search"}, {"Limit", "10"}, {"Page", "1"}}},
        {"random", [&] { User::Random<User>(m, {}, 3, {}); }, "users.php",
         {{"action", "random"}, {"Count", "3"}}},
        {"platform search", [&] { User::LoadPlatform<User>(m, {"gs", "gs"}, {"1", "2"}, {}); },
         "users.php",
         {{"action", "search_platform"}, {"PlatformKeys", "gs,gs"}, {"PlatformIds", "1,2"}}},
        {"link account", [&] { local->LinkAccount(m, "ayse2", "pw", {}); }, "users.php",
         {{"action", "link_account"}, {"Username", "ayse2"}, {"Password", md5pw}}},
        {"link platform", [&] { local->LinkPlatform(m, "gs", "p9", {}); }, "users.php",
         {{"action", "link_platform"}, {"PlatformKey", "gs"}, {"PlatformId", "p9"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Started() counts over the whole test, so each case compares with the count just before
        // its own call.
        std::size_t before = service.Started();
        c.call();
        ASSERT_EQ(service.Started(), before + 1);
        EXPECT_EQ(service.LastPath(), c.path);
        nlohmann::json form = service.LastForm();
        for (const char* envelope : {"app_id", "app_secret", "sig_time"}) form.erase(envelope);
        EXPECT_EQ(form, c.fields);
        // A refusal ends the request without delivering a record, so the users keep the state that
        // later cases depend on.
        service.Reply(R"({"success":false,"message":"no"})");
    }
}

TEST_F(UserTest, PasswordLoginFillsTheUserAndRemembersTheHashThatWasSent) {
    platform.Authenticate<GameUser>("ayse", "secret", Keep());
    EXPECT_EQ(service.LastForm()["Password"], VelmoraManager::EncryptMD5("secret"));
    service.ReplyJson(LoginAnswer(Record(5, "ayse")));
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->first) << result->second;

    // The cast gives null if the platform had built a plain User, so this also proves that the
    // class asked for was the one created.
    auto local = std::dynamic_pointer_cast<GameUser>(platform.localUser());
    ASSERT_TRUE(local) << "the local user is of the requested class";
    EXPECT_TRUE(local->authenticated());
    EXPECT_EQ(local->idLong(), 5);
    EXPECT_EQ(local->sessionToken(), "guid-ayse");
    EXPECT_EQ(local->gold, 40);
    ASSERT_EQ(local->platforms().size(), 1u);
    EXPECT_EQ(local->platforms()[0].platformId, "p-ayse");
    EXPECT_EQ(Stored().GetString(AUTOLOGIN_USERNAME), "ayse");
    EXPECT_EQ(Stored().GetString(AUTOLOGIN_PASSWORD), VelmoraManager::EncryptMD5("secret"));
    // The hash is enough to log in again, as the auto-login below shows, so it must stay out of
    // the log.
    EXPECT_THAT(service.log.All(), ::testing::Not(HasSubstr(VelmoraManager::EncryptMD5("secret"))));

    // Auto-login sends the stored hash as it is.
    platform.AutoLogin<User>(Keep());
    EXPECT_EQ(service.LastForm()["Username"], "ayse");
    EXPECT_EQ(service.LastForm()["Password"], VelmoraManager::EncryptMD5("secret"));
}

TEST_F(UserTest, RefusedLoginKeepsTheLocalUserAndRemembersNothing) {
    auto before = platform.localUser();
    platform.Authenticate<User>("ayse", "wrong", Keep());
    service.Reply(R"({"success":false,"message":"Wrong user name or password"})");
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, std::make_pair(false, std::string("Wrong user name or password")));
    EXPECT_EQ(platform.localUser(), before);
    EXPECT_FALSE(platform.CanAutoLogin());

    // Four replies that are no valid login: no message, a success flag that is text, a body that
    // is not JSON, and a message holding an array instead of a record.
    for (const std::string& answer :
         {std::string(R"({"success":true})"), std::string(R"({"success":"yes","message":"{}"})"),
          std::string("not json"), std::string(R"({"success":true,"message":"[1]"})")}) {
        // Without the reset, a callback that never ran would pass on the result of the previous
        // round.
        result.reset();
        platform.Authenticate<User>("ayse", "pw", Keep());
        service.Reply(answer);
        ASSERT_TRUE(result) << answer;
        EXPECT_FALSE(result->first) << answer;
        EXPECT_EQ(platform.localUser(), before) << answer;
    }
    result.reset();
    platform.Authenticate<User>("ayse", "pw", Keep());
    service.Reply("", "Connection refused");
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, std::make_pair(false, std::string("Connection refused")));
}

TEST_F(UserTest, GuestIsRememberedWithAnEmptyPasswordAndAutoLoginSendsIt) {
    EXPECT_FALSE(platform.CanAutoLogin());
    std::size_t before = service.Started();
    platform.AutoLogin<User>(Keep());
    EXPECT_EQ(service.Started(), before) << "no request without credentials";
    // The refusal arrives during the call itself, with no reply needed.
    EXPECT_EQ(*result, std::make_pair(false, std::string("Invalid auto-login credentials")));

    platform.CreateGuest<User>(Keep());
    // Records may also arrive as a JSON object instead of JSON text.
    service.ReplyJson({{"success", true}, {"message", Record(8, "Guest_ab12")}});
    EXPECT_TRUE(result->first);
    EXPECT_EQ(platform.localUser()->userName(), "Guest_ab12");
    EXPECT_EQ(Stored().GetString(AUTOLOGIN_USERNAME), "Guest_ab12");
    EXPECT_EQ(Stored().GetString(AUTOLOGIN_PASSWORD), "");
    platform.AutoLogin<User>(Keep());
    // An empty stored password does not block auto-login; the user name is enough for a request to
    // go out.
    EXPECT_EQ(service.LastForm()["Password"], "");
}

TEST_F(UserTest, StoreCredentialsOffRemembersNothing) {
    service.manager->settings().storeCredentials = false;
    platform.Authenticate<User>("ayse", "pw", Keep());
    service.ReplyJson(LoginAnswer(Record(5, "ayse")));
    EXPECT_TRUE(result->first);
    EXPECT_FALSE(platform.CanAutoLogin());
}

TEST_F(UserTest, LogoutForgetsTheUserAndTheCredentials) {
    platform.Authenticate<User>("ayse", "pw", Keep());
    service.ReplyJson(LoginAnswer(Record(5, "ayse")));
    ASSERT_TRUE(platform.CanAutoLogin());
    bool done = false;
    platform.Logout([&] { done = true; });
    // Checked before the reply: forgetting does not wait for the service, and localUser() still
    // returns an object, now unauthenticated.
    EXPECT_FALSE(platform.localUser()->authenticated());
    EXPECT_FALSE(platform.CanAutoLogin());
    EXPECT_EQ(service.LastForm()["action"], "logout");
    // Even a failed request calls `done`, since the local side is already logged out.
    service.Reply("", "Connection reset");
    EXPECT_TRUE(done);
}

TEST_F(UserTest, AnswersForAnotherAccountDoNotReplaceTheLocalUser) {
    platform.Authenticate<User>("ayse", "pw", Keep());
    service.ReplyJson(LoginAnswer(Record(5, "ayse")));
    auto local = platform.localUser();

    // Keep-alive answering another account's record.
    service.manager->Ping(false, {});
    // Id 6 does not match the local user's 5, so the record is ignored although the reply says
    // success.
    service.ReplyJson(LoginAnswer(Record(6, "mallory")));
    EXPECT_EQ(platform.localUser(), local);
    EXPECT_EQ(local->userName(), "ayse");
    // Neither the login nor the other account's record has moved the manager's session; the
    // matching record below does.
    EXPECT_EQ(service.manager->sessionToken(), "session-1");

    // The same account's record refreshes it and moves the session to its GUID.
    service.manager->Ping(false, {});
    service.ReplyJson(LoginAnswer(Record(5, "ayse")));
    EXPECT_EQ(service.manager->sessionToken(), "guid-ayse");

    // An update of this user answered with another record.
    local->Update(*service.manager, Keep());
    service.ReplyJson(LoginAnswer(Record(6, "mallory")));
    // The mismatch turns a reply marked successful into a failed result.
    EXPECT_FALSE(result->first);
    EXPECT_EQ(local->userName(), "ayse");
}

TEST_F(UserTest, MisuseRaises) {
    auto other = std::make_shared<User>();
    EXPECT_THROW(other->LinkAccount(*service.manager, "a", "b", {}), ExceptionOnlyLocalUser);
    EXPECT_THROW(other->LinkPlatform(*service.manager, "a", "b", {}), ExceptionOnlyLocalUser);

    std::size_t before = service.Started();
    // One key against two ids is refused with a log line only, so any callback counts as a
    // failure.
    User::LoadPlatform<User>(*service.manager, {"gs"}, {"1", "2"},
                             [](UserList<User>) { ADD_FAILURE() << "no callback"; });
    EXPECT_EQ(service.Started(), before);
    EXPECT_THAT(service.log.All(), HasSubstr("Platform Key and Id arrays must have the same length"));

    testkit::FakeService down;
    down.manager->SetEnabled(false);
    VelmoraPlatform offline(*down.manager);
    // Caught by hand instead of with EXPECT_THROW because the message is checked too.
    try {
        offline.Authenticate<User>("a", "b", {});
        ADD_FAILURE() << "no exception";
    } catch (const ExceptionVelmoraNotInitialized& e) {
        EXPECT_STREQ(e.what(), "Velmora Manager not initialized");
    }
    EXPECT_THROW(offline.Logout(), ExceptionVelmoraNotInitialized);
    EXPECT_THROW(User::Exists(*down.manager, "a", "", {}), ExceptionVelmoraNotInitialized);
}

TEST_F(UserTest, ListAnswersBuildUsersOfTheRequestedClass) {
    std::optional<UserList<GameUser>> list;
    User::Search<GameUser>(*service.manager, {}, [&](UserList<GameUser> l) { list = std::move(l); });
    // The total and pages come from the service, not from the users built: 12 and 3 against 2
    // users. Pages arrives as text and is still read as a number.
    nlohmann::json answer = {{"results", {Record(1, "a"), Record(2, "b").dump(), 17}},
                             {"total", 12},
                             {"pages", "3"}};
    service.ReplyJson(answer);
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->success);
    ASSERT_EQ(list->users.size(), 2u) << "objects and JSON text are records; 17 is not";
    EXPECT_EQ(list->users[1]->userName(), "b");
    EXPECT_EQ(list->users[1]->gold, 40);
    EXPECT_EQ(list->total, 12);
    EXPECT_EQ(list->pages, 3);

    // "load" answers the array as JSON text in "message".
    std::optional<UserList<User>> loaded;
    User::Load<User>(*service.manager, {1}, [&](UserList<User> l) { loaded = std::move(l); });
    service.ReplyJson({{"success", true}, {"message", nlohmann::json::array({Record(1, "a")}).dump()}});
    ASSERT_TRUE(loaded && loaded->success);
    ASSERT_EQ(loaded->users.size(), 1u);
    EXPECT_EQ(loaded->users[0]->userName(), "a");

    // Refreshing existing objects copies each record into the user with its id.
    auto mine = std::make_shared<User>();
    // Only the id is set, which is all the refresh needs to find the matching record; the name is
    // then filled from it.
    mine->FromHashtable({{"Id", 2}});
    std::optional<bool> refreshed;
    User::Load(*service.manager, {mine}, [&](bool ok) { refreshed = ok; });
    service.ReplyJson({{"success", true}, {"message", nlohmann::json::array({Record(2, "b")}).dump()}});
    EXPECT_EQ(refreshed, true);
    EXPECT_EQ(mine->userName(), "b");

    std::optional<UserList<User>> refused;
    User::Random<User>(*service.manager, {}, 2, [&](UserList<User> l) { refused = std::move(l); });
    service.Reply(R"({"success":false,"message":"Not logged in"})");
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->success);
    EXPECT_EQ(refused->error, "Not logged in");
}

// True needs both a successful reply and a true message, given as a boolean or as text.
TEST_F(UserTest, ExistsReadsTheFlagFromTheMessage) {
    for (auto [answer, expected] : std::vector<std::pair<std::string, bool>>{
             {R"({"success":true,"message":"true"})", true},
             {R"({"success":true,"message":true})", true},
             {R"({"success":true,"message":"false"})", false},
             {R"({"success":false,"message":"true"})", false}}) {
        User::Exists(*service.manager, "ayse", "", Keep());
        service.Reply(answer);
        EXPECT_EQ(result->first, expected) << answer;
    }
}

TEST(Profile, StateFollowsLastSeen) {
    // A fixed present makes the ages exact: 07:08:00 is 120 seconds ago.
    Ticks now = *ParseDateTime("2024-05-06 07:10:00");
    struct Case {
        std::string lastSeen;
        int online, playing;
        ProfileState expected;
    };
    // The playing limit is inclusive and playing outranks online. With limits 120 and 120, an age
    // of 120 seconds is Playing and 121 is Offline; with 300 and 60, an age of 120 is Online. A
    // playing limit of 0 leaves an age of 30 Online. A missing or unreadable date means Offline.
    for (const Case& c : {Case{"", 120, 120, ProfileState::Offline},
                          Case{"garbage", 120, 120, ProfileState::Offline},
                          Case{"2024-05-06 07:08:00", 120, 120, ProfileState::Playing},
                          Case{"2024-05-06 07:07:59", 120, 120, ProfileState::Offline},
                          Case{"2024-05-06 07:08:00", 300, 60, ProfileState::Online},
                          Case{"2024-05-06 07:09:30", 300, 0, ProfileState::Online}}) {
        Profile profile;
        profile.FromHashtable({{"LastSeen", c.lastSeen}});
        EXPECT_EQ(profile.state(c.online, c.playing, now), c.expected) << c.lastSeen;
    }
}

TEST(Profile, FromHashtableKeepsFieldsWhoseValuesDoNotFit) {
    Profile profile;
    profile.FromHashtable({{"Id", 4}, {"CustomData", {{"a", 1}}}});
    // Each value has the wrong type for its field: text for a number, null for a name, text of an
    // array for an object, text for a list. The id and custom data set before must survive.
    profile.FromHashtable({{"Id", "x"}, {"Username", nullptr}, {"CustomData", "[1,2]"},
                           {"Platforms", "not a list"}});
    EXPECT_EQ(profile.idLong(), 4);
    EXPECT_EQ(profile.customData, nlohmann::json({{"a", 1}}));
    profile.FromHashtable({{"CustomData", R"({"b":2})"}});
    EXPECT_EQ(profile.customData, nlohmann::json({{"b", 2}})) << "JSON text of an object";
}

TEST(FileCredentialStore, OwnerOnlyAndKeptAcrossRuns) {
    const char* root = std::getenv("VLM_TEST_TMP");
    // The process id in the name keeps parallel runs apart.
    std::filesystem::path dir = std::filesystem::path(root ? root : "/tmp") /
                                ("credentials-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::path file = dir / "login.json";
    // A leftover file could bring its own permissions and hide how the store creates one.
    std::filesystem::remove(file);
    {
        FileCredentialStore store(file);
        store.SetString(AUTOLOGIN_USERNAME, "ayse");
        store.SetString(AUTOLOGIN_PASSWORD, "hash");
    }
    // The first store is gone by now, as after a program exit, so the rest depends on the file
    // alone. The word `struct` is needed because stat is also a function's name.
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file type bits; 0600 is read and write for the owner and nothing for
    // others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    FileCredentialStore again(file);
    EXPECT_EQ(again.GetString(AUTOLOGIN_PASSWORD), "hash");
    again.DeleteKey(AUTOLOGIN_PASSWORD);
    // A new store reads the file while `again` still exists, so the deletion must already be
    // written and the other key kept.
    EXPECT_EQ(FileCredentialStore(file).GetString(AUTOLOGIN_PASSWORD), "");
    EXPECT_EQ(FileCredentialStore(file).GetString(AUTOLOGIN_USERNAME), "ayse");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace Velmora
