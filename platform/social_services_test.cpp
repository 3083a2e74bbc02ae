// Contacts, mail, groups, matches, tournaments, achievements, inventory and user files: the
// forms each operation sends and how answers are read, against a fake service.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/inventory.h"
#include "platform/mail.h"
#include "platform/test_support.h"
#include "platform/tournament.h"
#include "platform/user_file.h"
#include "platform/user_group.h"
#include "platform/velmora_platform.h"

namespace Velmora {
namespace {

using testkit::FakeService;

// The smallest user record the tests need. Callers nest it as an object or dump it to text, since
// the service may send either form.
nlohmann::json UserRecord(std::int64_t id, const std::string& name) {
    return {{"Id", id}, {"Username", name}};
}

// Gives each test its own service, platform and signed-in user with id 5. A test starts an
// operation, inspects the request it left in the service, then supplies the answer by hand with
// Reply or ReplyJson, at which point the operation's callback runs.
class SocialServicesTest : public ::testing::Test {
  protected:
    SocialServicesTest() {
        // The flag makes this the local user. AddContact throws for a user without that role, as
        // the contacts test checks. Its id 5 returns in the expected forms of several cases.
        local = std::make_shared<User>(true);
        local->FromHashtable(UserRecord(5, "ayse"));
        platform.SetLocalUser(local);
    }
    // The latest request's own fields (without the envelope's).
    nlohmann::json Fields() {
        // Works on a copy, so the recorded request stays whole. The three envelope names are
        // removed because the cases compare the complete form and would otherwise fail on fields
        // the operation did not set.
        nlohmann::json form = service.LastForm();
        for (const char* envelope : {"app_id", "app_secret", "sig_time"}) form.erase(envelope);
        return form;
    }
    // The callback writes into the fixture, so it must not run after the test has ended. Each call
    // replaces the earlier outcome, and nothing clears it in between.
    ResultCallback Keep() {
        return [this](bool ok, const std::string& text) { result.emplace(ok, text); };
    }

    // Must stay declared before platform, which is built from this service's manager; members are
    // constructed in the order of their declaration.
    FakeService service;
    VelmoraPlatform platform{*service.manager};
    std::shared_ptr<User> local;
    std::optional<std::pair<bool, std::string>> result;
};

// Runs a table of operations, each with the path and the exact form it must send. The objects set
// up first are shared by the cases, whose lambdas capture them by reference.
TEST_F(SocialServicesTest, EachOperationSendsItsActionAndFields) {
    VelmoraManager& m = *service.manager;
    auto bob = std::make_shared<User>();
    bob->FromHashtable(UserRecord(3, "bob"));
    // Has a name but no id. The join case puts it beside a user with an id and expects both to be
    // sent by name in "Username".
    auto named = std::make_shared<User>();
    named->setUserName("cem");
    auto group = std::make_shared<UserGroup>();
    group->id = 7;
    group->name = "clan";
    group->customData = {{"tag", "X"}};
    group->users = {bob};
    auto match = std::make_shared<Match>();
    match->id = 11;
    match->title = "duel";
    match->roundsCount = 3;
    match->AddUser(*local);
    match->AddUser(*bob);
    // Added and removed again before saving: user 9 must be missing from "Users" in the save form
    // and show up in "DeleteUsers" as "[9]".
    auto leaving = std::make_shared<User>();
    leaving->FromHashtable(UserRecord(9, "dan"));
    match->AddUser(*leaving);
    match->RemoveUser(9);
    auto tournament = std::make_shared<Tournament>();
    tournament->title = "cup";
    // A new match inside a new tournament. It is sent within the tournament's "Matches" text
    // without an "Id", with one round and an empty "DateExpire", neither of which is set here.
    auto newMatch = std::make_shared<Match>();
    newMatch->title = "r1";
    newMatch->AddUser(*bob);
    tournament->_matches = {newMatch};
    auto item = std::make_shared<Inventory>();
    item->name = "sword";
    item->quantity = 2;
    auto file = std::make_shared<UserFile>();
    file->name = "shot.png";
    file->sharing = eShareType::Friends;
    Achievement achievement;
    achievement.id = "4";
    // Progress is held in percent here and goes out unchanged as "50", whereas ReportProgress of
    // the platform takes a fraction: 0.999 is expected to be sent as "100".
    achievement._progress = 50;
    std::vector<SearchCustomData> filters = {{"rutbePoint", eSearchOperator::Greater, "3"}};
    // Compared as text, so the member order counts: key, value, op, as FiltersJson writes them.
    std::string filtersJson = R"([{"key":"rutbePoint","value":"3","op":">"}])";
    // Also compared as text. The members stand in alphabetical order, as the plain json type sorts
    // them, and "Id" is 0 for entries made by AddUser, while "IdAccount" holds the user's id.
    const std::string matchUsers =
        R"([{"CustomData":{},"Id":0,"IdAccount":5},{"CustomData":{},"Id":0,"IdAccount":3}])";

    struct Case {
        const char* name;
        std::function<void()> call;
        std::string path;
        nlohmann::json fields;  // every field, and no others
    };
    // Most calls pass an empty callback, so these cases also check that an operation copes with
    // having nobody to report to. Numbers and flags are expected as text: true is "1", and the
    // contact types Friend, Request and Ignore are "0", "1" and "2".
    std::vector<Case> cases = {
        {"friends", [&] { local->LoadFriends<User>(m, eContactType::Request, {}); }, "contacts.php",
         {{"action", "list"}, {"Id", "5"}, {"State", "1"}}},
        {"check", [&] { local->GetContact<User>(m, 3, {}); }, "contacts.php",
         {{"action", "check"}, {"Id", "3"}}},
        {"add by id", [&] { local->AddContact(m, 3, "", eContactType::Ignore, {}); }, "contacts.php",
         {{"action", "save"}, {"Id", "3"}, {"State", "2"}}},
        {"add by name", [&] { local->AddContact(m, 0, "bob", eContactType::Friend, {}); },
         "contacts.php", {{"action", "save"}, {"Username", "bob"}, {"State", "0"}}},
        {"remove", [&] { local->RemoveContact(m, 3, "", {}); }, "contacts.php",
         {{"action", "delete"}, {"Id", "3"}}},
        {"mail list", [&] {
             // The values are positional: the 3 is the sender, then come group 0, page 2 and limit
             // 20. Ids of 0 are still sent.
             Mail::Load<Mail>(m, {eMailList::Unread, 0, 3, 0, 2, 20}, {});
         }, "mail.php",
         {{"action", "list"}, {"Type", "3"}, {"IdRecipient", "0"}, {"IdSender", "3"},
          {"IdGroup", "0"}, {"Limit", "20"}, {"Page", "2"}}},
        {"send to users", [&] { Mail::Send(m, {3, 4}, {"cem"}, 0, "hi", "text", true, {}); },
         "mail.php",
         {{"action", "send"}, {"Id", "3,4"}, {"Username", "cem"}, {"Subject", "hi"},
          {"Message", "text"}, {"IsPublic", "1"}}},
        {"send to group", [&] { Mail::Send(m, {3}, {"cem"}, 7, "hi", "text", false, {}); },
         "mail.php",
         {{"action", "send"}, {"IdGroup", "7"}, {"Subject", "hi"}, {"Message", "text"},
          {"IsPublic", "0"}}},
        {"read one", [&] { Mail::Read(m, 12, {}); }, "mail.php", {{"action", "read"}, {"Id", "12"}}},
        {"read by sender", [&] { Mail::Read(m, {3, 4}, {7}, {}); }, "mail.php",
         {{"action", "read"}, {"IdSender", "3,4"}, {"IdGroup", "7"}}},
        {"unread", [&] { Mail::Unread(m, 12, {}); }, "mail.php", {{"action", "unread"}, {"Id", "12"}}},
        {"mail delete", [&] { Mail::Delete(m, 12, {}); }, "mail.php",
         {{"action", "delete"}, {"Id", "12"}}},
        {"conversations", [&] { Mail::LoadConversations(m, {}); }, "mail.php",
         {{"action", "list_conv"}}},
        {"count", [&] { Mail::Count(m, {3}, {}, {}); }, "mail.php",
         {{"action", "count"}, {"IdSender", "3"}, {"IdGroup", ""}}},
        {"groups owned", [&] { UserGroup::Load<UserGroup>(m, std::int64_t{5}, {}); }, "groups.php",
         {{"action", "list"}, {"IdOwner", "5"}}},
        {"groups joined by name", [&] {
             // The member is given by name, so "UsernameMember" is expected. The numbers after the
             // empty callback are page 2 and limit 5.
             UserGroup::LoadMembership<UserGroup>(m, std::string("bob"), {}, 2, 5);
         }, "groups.php",
         {{"action", "list"}, {"UsernameMember", "bob"}, {"Page", "2"}, {"Limit", "5"}}},
        {"group save", [&] { group->Save(m, {}); }, "groups.php",
         {{"action", "save"}, {"Id", "7"}, {"Name", "clan"}, {"CustomData", R"({"tag":"X"})"},
          {"IdUser", "3"}}},
        {"group join by name", [&] { group->Join(m, {bob, named}, {}); }, "groups.php",
         {{"action", "join"}, {"Id", "7"}, {"Username", "bob,cem"}}},
        {"group leave", [&] { group->Leave(m, {local}, {}); }, "groups.php",
         {{"action", "leave"}, {"Id", "7"}, {"IdUser", "5"}}},
        {"group delete", [&] { group->Delete(m, {}); }, "groups.php",
         {{"action", "delete"}, {"Id", "7"}}},
        {"match list", [&] { Match::Load<Match>(m, true, 0, "", {}); }, "match.php",
         {{"action", "match_list"}, {"Active", "1"}, {"IdTournament", "0"}}},
        {"match load", [&] { Match::Load<Match>(m, std::int64_t{11}, {}); }, "match.php",
         {{"action", "match_load"}, {"Id", "11"}}},
        {"match save", [&] { match->Save(m, {}); }, "match.php",
         {{"action", "match_save"}, {"Id", "11"}, {"IdTournament", "0"}, {"Title", "duel"},
          {"Rounds", "3"}, {"CustomData", "{}"}, {"Users", matchUsers}, {"DeleteUsers", "[9]"}}},
        {"match score", [&] { match->Score(m, 2.5, {{"k", 1}}, {}); }, "match.php",
         {{"action", "match_score"}, {"Id", "11"}, {"Score", "2.5"}, {"CustomData", R"({"k":1})"}}},
        {"match delete", [&] { match->Delete(m, {}); }, "match.php",
         {{"action", "match_delete"}, {"Id", "11"}}},
        {"quick match", [&] { Match::QuickMatch<Match>(m, true, filters, {}); }, "match.php",
         {{"action", "match_quick"}, {"Friends", "1"}, {"CustomData", filtersJson}}},
        {"tournament list", [&] { Tournament::Load<Tournament>(m, false, {}, {}); }, "match.php",
         {{"action", "tournament_list"}, {"Finished", "0"}}},
        {"tournament save", [&] { tournament->Save(m, {}); }, "match.php",
         {{"action", "tournament_save"}, {"Id", "0"}, {"Title", "cup"}, {"CustomData", "{}"},
          {"Matches",
           R"([{"CustomData":{},"DateExpire":"","Rounds":1,"Title":"r1","Users":[{"CustomData":{},"Id":0,"IdAccount":3}]}])"}}},
        {"tournament leave", [&] { Tournament::Leave(m, 8, 5, {}); }, "match.php",
         {{"action", "tournament_leave"}, {"Id", "8"}, {"User", "5"}}},
        {"achievements", [&] { platform.LoadAchievements<Achievement>([](auto) {}); },
         "achievements.php", {{"action", "load"}}},
        {"progress rounds to percent", [&] { platform.ReportProgress("4", 0.999, {}); },
         "achievements.php", {{"action", "progress"}, {"IdAchievement", "4"}, {"Progress", "100"}}},
        {"own progress", [&] { achievement.ReportProgress(m, {}); }, "achievements.php",
         {{"action", "progress"}, {"IdAchievement", "4"}, {"Progress", "50"}}},
        {"reset", [&] { platform.ResetAllAchievements({}); }, "achievements.php",
         {{"action", "reset"}}},
        {"own items", [&] { Inventory::Load<Inventory>(m, 0, {}); }, "inventory.php",
         {{"action", "list"}}},
        {"item save", [&] { item->Update(m, {}); }, "inventory.php",
         {{"action", "save"}, {"Id", "0"}, {"Name", "sword"}, {"Quantity", "2"},
          {"CustomData", "{}"}}},
        {"files of the local user", [&] { UserFile::Load<UserFile>(m, 0, true, 1, 10, {}); },
         "user_files.php",
         {{"action", "list"}, {"Id", "5"}, {"Shared", "1"}, {"Limit", "10"}, {"Page", "1"}}},
        {"file save", [&] { file->Update(m, {1, 2, 3}, {}); }, "user_files.php",
         {{"action", "save"}, {"Id", "0"}, {"Name", "shot.png"}, {"ShareType", "2"},
          {"CustomData", "{}"}}},
        {"file like", [&] { file->Like(m, {}); }, "user_files.php",
         {{"action", "like"}, {"Id", "0"}}},
    };
    for (const Case& c : cases) {
        // Adds the case's name to a failure message, as all cases share the checks below.
        SCOPED_TRACE(c.name);
        std::size_t before = service.Started();
        c.call();
        // Exactly one new request must have started. This is an ASSERT because the path and form
        // read next would otherwise belong to an earlier case.
        ASSERT_EQ(service.Started(), before + 1);
        EXPECT_EQ(service.LastPath(), c.path);
        EXPECT_EQ(Fields(), c.fields);
        // Completes the request before the next case starts. The refusal carries no record, so
        // shared objects such as match and group keep the values that later cases expect.
        service.Reply(R"({"success":false,"message":"no"})");
    }
}

// Follows a file through upload and download: the content goes out as a file part of the request,
// the answered record updates the same object, and a failed download still calls back.
TEST_F(SocialServicesTest, FileContentTravelsAsAnUnencryptedPartAndDownloadFailsToEmpty) {
    auto file = std::make_shared<UserFile>();
    file->Update(*service.manager, {'P', 'N', 'G'}, Keep());
    // Refers to the latest request, so it is used only before Download starts another one.
    const HttpRequest& sent = service.transport->started.back();
    ASSERT_EQ(sent.files.size(), 1u);
    EXPECT_EQ(sent.files[0].name, "File");
    EXPECT_EQ(sent.files[0].bytes, (Bytes{'P', 'N', 'G'}));
    // The record is sent as JSON text inside "message", and "ShareType" as text within it, so both
    // conversions are covered. The id moves from 0 to 4 on the object that was uploaded.
    service.ReplyJson({{"success", true},
                       {"message", R"({"Id":4,"IdAccount":5,"Name":"a","Url":"http://h/f/x","ShareType":"1","Views":2})"}});
    ASSERT_TRUE(result && result->first) << result->second;
    EXPECT_EQ(file->id(), 4);
    EXPECT_EQ(file->sharing, eShareType::Nobody);
    EXPECT_EQ(file->views(), 2);

    // The optional tells a callback that never ran from one that ran with no bytes.
    std::optional<Bytes> downloaded;
    file->Download(*service.manager, [&](Bytes bytes) { downloaded = std::move(bytes); });
    // The download is a plain GET to the "Url" of the record just read, not a form sent to a
    // service path.
    EXPECT_TRUE(service.transport->started.back().get);
    EXPECT_EQ(service.transport->started.back().url, "http://h/f/x");
    service.Reply("", "HTTP 404");
    ASSERT_TRUE(downloaded);
    EXPECT_TRUE(downloaded->empty());
}

// Covers loading the friends, looking up a single contact, and the ways a bad contact call ends: a
// missing user is reported through the callback, a user who is not the local one raises an
// exception.
TEST_F(SocialServicesTest, ContactsReplaceTheListOfTheirTypeAndOnlyTheLocalUserAddsThem) {
    std::optional<bool> loaded;
    local->LoadFriends<User>(*service.manager, eContactType::Friend, [&](bool ok) { loaded = ok; });
    // One row is an object and the other JSON text of one; both must become users. There is no
    // "success" member, which a list answer does not need.
    service.ReplyJson({{"results", {UserRecord(3, "bob"), UserRecord(4, "cem").dump()}},
                       {"total", 2}});
    EXPECT_EQ(loaded, true);
    ASSERT_EQ(local->friends().size(), 2u);
    EXPECT_EQ(local->friends()[1]->userName(), "cem");
    EXPECT_TRUE(platform.IsFriend(*local->friends()[0]));
    // Loading the Friend type must leave the list of requests alone.
    EXPECT_TRUE(local->requests().empty());

    std::optional<eContactType> type;
    std::shared_ptr<User> other;
    local->GetContact<User>(*service.manager, 3,
                            [&](bool, eContactType t, std::shared_ptr<User> u, const std::string&) {
                                type = t;
                                other = std::move(u);
                            });
    // The state -1 stands for a pending request, and the contact's record is read from "User"
    // instead of "message".
    service.ReplyJson({{"success", true}, {"State", -1}, {"User", UserRecord(3, "bob")}});
    EXPECT_EQ(type, eContactType::PendingRequest);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->userName(), "bob");

    // Taken before the two calls without id or name. Both must call back at once, with no reply
    // given, and the count must be the same afterwards.
    std::size_t before = service.Started();
    local->GetContact<User>(*service.manager, 0,
                            [&](bool ok, eContactType, std::shared_ptr<User>, const std::string& text) {
                                result.emplace(ok, text);
                            });
    EXPECT_EQ(*result, std::make_pair(false, std::string("Missing user Id or Username")));
    local->AddContact(*service.manager, 0, "", eContactType::Friend, Keep());
    EXPECT_EQ(*result, std::make_pair(false, std::string("No user")));
    EXPECT_EQ(service.Started(), before);
    EXPECT_THROW(other->AddContact(*service.manager, 5, "", eContactType::Friend, {}),
                 ExceptionOnlyLocalUser);
}

// Reads the three kinds of mail answer: a list of mails, conversations grouped by partner, and
// counts per sender or group.
TEST_F(SocialServicesTest, MailRecordsConversationsAndCounts) {
    std::optional<RecordList<Mail>> mails;
    Mail::Load<Mail>(*service.manager, {}, [&](RecordList<Mail> list) { mails = std::move(list); });
    nlohmann::json group = {{"Id", 7}, {"Name", "clan"}, {"IdOwner", 5}};
    // The first row is well formed. The second has an id that is no number and a date without its
    // time part, and must still become a mail with its group, since a bad field does not drop the
    // row.
    service.ReplyJson({{"results",
                        {{{"Id", 12},
                          {"SendDate", "2024-01-02 03:04:05"},
                          {"Subject", "hi"},
                          {"IsPublic", "true"},
                          {"From", UserRecord(3, "bob")},
                          {"To", UserRecord(5, "ayse")}},
                         {{"Id", "x"}, {"ReadDate", "2024-01-02"}, {"IdGroup", 7}, {"ToGroup", group}}}},
                       {"total", 12},
                       {"pages", 2}});
    ASSERT_TRUE(mails && mails->success) << mails->error;
    ASSERT_EQ(mails->items.size(), 2u);
    const Mail& first = *mails->items[0];
    EXPECT_EQ(first.id, 12);
    EXPECT_EQ(FormatDateTime(first.sendDate), "2024-01-02 03:04:05");
    EXPECT_FALSE(first.isRead()) << "no ReadDate: unread";
    EXPECT_TRUE(first.isPublic);
    EXPECT_EQ(first.fromUser->userName(), "bob");
    const Mail& second = *mails->items[1];
    EXPECT_EQ(second.id, 0) << "a bad id leaves 0";
    EXPECT_FALSE(second.isRead()) << "a bad date is the minimum date";
    ASSERT_TRUE(second.toGroup);
    EXPECT_EQ(second.toGroup->name, "clan");
    EXPECT_EQ(mails->total, 12);
    EXPECT_EQ(mails->pages, 2);

    std::optional<Mail::Conversations> conversations;
    Mail::LoadConversations(*service.manager, [&](Mail::Conversations c) { conversations = std::move(c); });
    // One conversation is with a user and has a mail, the other is with a group and has an empty
    // mail list.
    service.ReplyJson({{"results",
                        {{{"User", UserRecord(3, "bob")}, {"Unread", 1}, {"Mails", {{{"Id", 12}}}}},
                         {{"Group", group}, {"Mails", nlohmann::json::array()}}}},
                       {"total", 2}});
    ASSERT_TRUE(conversations && conversations->success);
    ASSERT_EQ(conversations->conversations.size(), 2u);
    EXPECT_EQ(conversations->conversations[0].user->idLong(), 3);
    EXPECT_EQ(conversations->conversations[0].mails.at(0)->id, 12);
    EXPECT_EQ(conversations->conversations[0].unread, 1);
    EXPECT_EQ(conversations->conversations[1].group->id, 7);

    std::optional<Mail::Counts> counts;
    Mail::Count(*service.manager, {}, {}, [&](Mail::Counts c) { counts = std::move(c); });
    // The extra braces make "results" an array of one object; with one pair fewer it would be an
    // object, which ReadListAnswer takes as an empty list. The counts come once as a number and
    // once as text.
    service.ReplyJson({{"results", {{{"IdSender", 3}, {"IdGroup", 0}, {"Read", 2}, {"Unread", "4"}}}}});
    ASSERT_TRUE(counts && counts->success);
    ASSERT_EQ(counts->counts.size(), 1u);
    EXPECT_EQ(counts->counts[0].unread, 4);
    EXPECT_EQ(counts->counts[0].read, 2);
}

// Checks how round entries are laid out per user, which scores are refused without asking the
// service, and how an answered record replaces the match's state.
TEST_F(SocialServicesTest, MatchRoundsScoresAndTheirRefusals) {
    auto match = std::make_shared<Match>();
    // User 5 has scored the first of two rounds and has an open entry for the second. User 3 has
    // an entry for the first round only.
    match->FromHashtable(nlohmann::json::parse(R"({
        "Id": 11, "Title": "duel", "Rounds": 2, "Finished": 0, "DateCreation": "2024-01-02 03:04:05",
        "Users": [
          {"Id": 1, "IdAccount": 5, "Score": 3, "Rounds": [{"Id": 1, "Score": 3, "DateScore": "2024-01-02 03:05:00"}, {"Id": 2}]},
          {"Id": 2, "IdAccount": 3, "User": {"Id": 3, "Username": "bob"}, "Rounds": [{"Id": 3}]}
        ]})"));
    // The first index is the user, the second the round. Each row is as long as the match's round
    // count, 2, and a round without an entry is an empty optional.
    ASSERT_EQ(match->rounds().size(), 2u);
    ASSERT_EQ(match->rounds()[1].size(), 2u);
    EXPECT_TRUE(match->rounds()[0][0]->hasScore());
    // An entry without a score date exists but counts as not yet scored.
    EXPECT_FALSE(match->rounds()[0][1]->hasScore());
    EXPECT_TRUE(match->rounds()[1][0].has_value());
    EXPECT_FALSE(match->rounds()[1][1].has_value()) << "bob has no second round entry";
    EXPECT_EQ(match->users()[1].user->userName(), "bob");

    // Covers the three refusals that follow, which must all leave this count unchanged.
    std::size_t before = service.Started();
    auto solo = std::make_shared<Match>();
    solo->AddUser(*local);
    solo->Save(*service.manager, Keep());
    EXPECT_EQ(*result, std::make_pair(false, std::string("A match requires at least 2 users")));

    auto finished = std::make_shared<Match>();
    finished->FromHashtable({{"Finished", "1"}});
    finished->Score(*service.manager, 1, {}, Keep());
    EXPECT_EQ(*result, std::make_pair(false, std::string("This Match is already finished")));

    // The local user's only round already has a score date, so no round is left to score.
    auto scored = std::make_shared<Match>();
    scored->FromHashtable({{"Rounds", 1},
                           {"Users", {{{"IdAccount", 5}, {"Rounds", {{{"DateScore", "2024-01-02 03:05:00"}}}}}}}});
    scored->Score(*service.manager, 1, {}, Keep());
    EXPECT_EQ(result->second, "Cannot send score to this Match or it has been already sent");
    EXPECT_EQ(service.Started(), before) << "refused locally, nothing sent";

    // Allowed because user 5 still has the second round open.
    match->Score(*service.manager, 4, {}, Keep());
    // The answer lists a single user, and its values replace those held before: the match is
    // finished and the score is 7.
    service.ReplyJson({{"success", true},
                       {"message", R"({"Id":11,"Rounds":2,"Finished":1,"Users":[{"IdAccount":5,"Score":7}]})"}});
    ASSERT_TRUE(result->first) << result->second;
    EXPECT_TRUE(match->finished());
    EXPECT_EQ(match->users().at(0).score, 7);

    std::shared_ptr<Match> quick;
    Match::QuickMatch<Match>(*service.manager, false, {},
                             [&](bool, std::shared_ptr<Match> m, const std::string&) { quick = m; });
    service.ReplyJson({{"success", true}, {"message", R"({"Id":12,"Rounds":1})"}});
    ASSERT_TRUE(quick);
    // The answer has no member saying so; the mark has to come from the call that created the
    // match.
    EXPECT_TRUE(quick->quickMatch());
    EXPECT_EQ(quick->id, 12);
}

// Covers loading achievements with ids and progress as text or number, their completion, their
// order, and the hook that shows them.
TEST_F(SocialServicesTest, AchievementsReadTheirProgress) {
    // Unlike the operations that accept an empty callback, this one throws.
    EXPECT_THROW(platform.LoadAchievements<Achievement>({}), std::invalid_argument);
    std::vector<std::shared_ptr<Achievement>> loaded;
    platform.LoadAchievements<Achievement>([&](auto list) { loaded = std::move(list); });
    service.ReplyJson({{"results",
                        {{{"Id", "2"}, {"Title", "First blood"}, {"Progress", 99}, {"Finished", 0}},
                         {{"Id", 10}, {"Progress", "100"}, {"Finished", 2}}}}});
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_FALSE(loaded[0]->completed());
    // Percent from the service becomes a fraction: 99 reads as 0.99.
    EXPECT_DOUBLE_EQ(loaded[0]->percentCompleted(), 0.99);
    EXPECT_TRUE(loaded[1]->completed());
    EXPECT_EQ(loaded[1]->finishedCount(), 2);
    EXPECT_LT(Achievement::Compare(*loaded[0], *loaded[1]), 0) << "2 before 10: ids compare as numbers";

    std::string shown;
    platform.achievementsUIMessage = "Open";
    platform.achievementsUI = [&](const std::string& message) { shown = message; };
    // With a handler set, the call passes it the platform's current message.
    platform.ShowAchievementsUI();
    EXPECT_EQ(shown, "Open");
}

// Applies records straight to the objects, without a service, to check nested reading and that a
// later bad record does not wipe earlier values.
TEST(SocialRecordsTest, RecordsReadNestedRecordsAndKeepFieldsOnBadValues) {
    UserGroup group;
    group.FromHashtable(nlohmann::json::parse(
        R"({"Id":7,"Name":"clan","IdOwner":"5","Owner":"{\"Id\":5,\"Username\":\"ayse\"}",
            "CustomData":{"tag":"X"},"Users":[{"Id":3},{"Id":4}]})"));
    EXPECT_EQ(group.idOwner, 5);
    EXPECT_EQ(group.owner->userName(), "ayse");
    EXPECT_EQ(group.users.size(), 2u);
    // "bad" is no number, and "[1]" is valid JSON but an array, so neither may replace what the
    // first record set.
    group.FromHashtable({{"Id", "bad"}, {"CustomData", "[1]"}});
    EXPECT_EQ(group.id, 7);
    EXPECT_EQ(group.customData, (nlohmann::json{{"tag", "X"}}));

    Inventory item;
    item.FromHashtable({{"Id", 2}, {"Name", "sword"}, {"Quantity", "3"}});
    // Leaves out the id and name and gives a quantity that is no number; the 3 read before must
    // stay.
    item.FromHashtable({{"Quantity", "many"}});
    EXPECT_EQ(item.quantity, 3);

    Tournament cup;
    cup.FromHashtable(nlohmann::json::parse(
        R"({"Id":8,"Title":"cup","Owner":{"Id":5},"Finished":"0","DateFinished":"",
            "Matches":[{"Id":11,"Rounds":1,"Users":[]}]})"));
    EXPECT_FALSE(cup.finished());
    // An empty date text reads as no date at all, not as the minimum date.
    EXPECT_FALSE(cup.dateFinished);
    ASSERT_EQ(cup._matches.size(), 1u);
    EXPECT_EQ(cup._matches[0]->id, 11);
    EXPECT_EQ(cup.owner()->idLong(), 5);
}

}  // namespace
}  // namespace Velmora
