// Contacts, mail, groups, matches, tournaments, achievements, inventory and user files: the
// platform client against the real vlm-backend program on loopback, with the refusals of
// acting on what belongs to someone else.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "backend/backend_process_test_support.h"
#include "backend/postgres_test_support.h"
#include "backend/platform_app_test_support.h"
#include "backend/social_services.h"
#include "platform/inventory.h"
#include "platform/mail.h"
#include "platform/tournament.h"
#include "platform/user_file.h"
#include "platform/user_group.h"
#include "platform/velmora_platform.h"

namespace backend {
namespace {

using testing::BackendProcess;
using Velmora::RecordList;
using Velmora::User;
using Flag = std::pair<bool, std::string>;

// One signed-in player's app.
class Client : public testing::PlatformApp {
public:
    // Registers the account and then signs in with the same derived password. Only the result of
    // the sign-in is kept, in signedIn, because a constructor cannot return from a failed gtest
    // assertion; Player() checks the flag afterwards.
    Client(const std::string& url, const std::string& name) : PlatformApp(url) {
        auto user = std::make_shared<User>();
        user->setUserName(name);
        user->password = "pw-" + name;
        Call([&](auto done) { user->Update(*manager, done); });
        signedIn = Call([&](auto done) { platform->Authenticate<User>(name, "pw-" + name, done); }).first;
    }

    // Starts an operation and waits for the value its callback gets (a default one when none came).
    template <class Result>
    Result Await(const std::function<void(std::function<void(Result)>)>& start) {
        // When no callback comes, a bool reads as false, a pointer as null and a byte buffer as
        // empty, so a test that expects success fails on its own check instead of on an absent
        // value.
        return PlatformApp::Await<Result>(start).value_or(Result{});
    }
    template <class T>
    std::pair<bool, std::shared_ptr<T>> Single(const std::function<void(Velmora::RecordCallback<T>)>& start) {
        // Await handles callbacks with one value, so the three arguments of a record callback are
        // packed into a pair and the error text is dropped. `done` is captured by copy because the
        // callback may run after `start` has returned.
        return Await<std::pair<bool, std::shared_ptr<T>>>([&](auto done) {
            start([done](bool ok, std::shared_ptr<T> item, const std::string&) { done({ok, std::move(item)}); });
        });
    }

    std::int64_t id() const { return manager->localUser()->idLong(); }
    const std::shared_ptr<User>& me() const { return manager->localUser(); }
    Velmora::VelmoraManager& m() { return *manager; }

    bool signedIn = false;
};

// All tests of the suite share one backend process and one database, so rows left by one test are
// visible to the next. Tests stay apart by creating new players and by querying through those
// players' ids, names or own lists. A new test that counts something global has to allow for what
// the others leave behind.
class SocialEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        db_ = new std::string(testing::TestDatabase("social.db"));
        std::ostringstream out, err;
        // Written straight to the database before the server starts. The achievement test expects
        // exactly these two, with "First win" at index 0, so adding a title or changing the order
        // here breaks it.
        for (const char* title : {"First win", "Ten wins"}) {
            RunSocialAdminCommand({"achievement", "add", "--title", title, "--description", "Win", "--db", *db_},
                                  out, err);
        }
        // Port 0 lets the system pick a free port, which the tests then learn through
        // backend_->url(). The low Argon2 cost keeps password hashing cheap, as each player
        // registers and signs in. The limit of 1000 bytes is what the file test exceeds with its
        // upload of 1001.
        std::vector<std::string> args = {"--port", "0", "--db", *db_, "--argon2-memory", "8", "--argon2-passes", "1",
                                         "--max-file-bytes", "1000"};
        backend_ = new BackendProcess(args);
    }
    static void TearDownTestSuite() {
        delete backend_;
        delete db_;
    }

    // A new signed-in player; names are unique across the suite.
    std::unique_ptr<Client> Player(const std::string& name) {
        // The counter lives as long as the program, so a first test's players become ayse1, bob2
        // and cem3 and the next test starts at 4. Tests must therefore take a player's name from
        // me()->userName() and not assume the one they passed in.
        static int count = 0;
        auto client = std::make_unique<Client>(backend_->url(), name + std::to_string(++count));
        // EXPECT and not ASSERT, because gtest's fatal assertions work only in functions that
        // return void.
        EXPECT_TRUE(client->signedIn) << name;
        return client;
    }
    // Another player's profile as seen from `client`.
    static std::shared_ptr<User> Other(const Client& other) {
        // Built from id and name alone, so what a test sends about another player carries none of
        // the private fields of that player's own record.
        auto user = std::make_shared<User>();
        user->FromHashtable({{"Id", other.id()}, {"Username", other.me()->userName()}});
        return user;
    }

    static std::string* db_;
    static BackendProcess* backend_;
};

std::string* SocialEndToEnd::db_ = nullptr;
BackendProcess* SocialEndToEnd::backend_ = nullptr;

TEST_F(SocialEndToEnd, ContactsRequestsAcceptIgnoreAndRemove) {
    // The backend was started with port 0, so any other value means that the port it really
    // listens on is known.
    ASSERT_NE(backend_->port(), 0);
    auto ayse = Player("ayse");
    auto bob = Player("bob");
    auto cem = Player("cem");
    using Velmora::eContactType;
    // Fetches one kind of contact into the client's own user record. The lists read after it are
    // as old as the last load of that kind, which is why the checks below load again after each
    // change.
    auto load = [](Client& c, eContactType type) {
        return c.Await<bool>([&](auto done) { c.me()->LoadFriends<User>(c.m(), type, done); });
    };

    // The contact is named by user name with id 0 here, while the calls further down pass an id
    // and an empty name, so both ways of addressing a player are covered.
    EXPECT_TRUE(ayse->Call([&](auto done) {
        ayse->me()->AddContact(ayse->m(), 0, bob->me()->userName(), eContactType::Friend, done);
    }).first);
    // The same request has two sides: the sender finds it among pending requests, and the receiver
    // finds it among requests.
    ASSERT_TRUE(load(*ayse, eContactType::PendingRequest));
    ASSERT_EQ(ayse->me()->pendingRequests().size(), 1u);
    EXPECT_EQ(ayse->me()->pendingRequests()[0]->idLong(), bob->id());
    ASSERT_TRUE(load(*bob, eContactType::Request));
    ASSERT_EQ(bob->me()->requests().size(), 1u);
    EXPECT_EQ(bob->me()->requests()[0]->idLong(), ayse->id());
    EXPECT_TRUE(bob->me()->requests()[0]->sessionToken().empty()) << "no other player's secrets";

    // Accepting makes both friends.
    EXPECT_TRUE(bob->Call([&](auto done) {
        bob->me()->AddContact(bob->m(), ayse->id(), "", eContactType::Friend, done);
    }).first);
    for (Client* c : {ayse.get(), bob.get()}) {
        ASSERT_TRUE(load(*c, eContactType::Friend));
        EXPECT_EQ(c->me()->friends().size(), 1u);
    }
    // The contact type is cast to int so that the answer fits a plain pair. A default pair also
    // holds 0 as its type, so it is the bool that tells an answer from a missing callback.
    auto check = ayse->Await<std::pair<bool, int>>([&](auto done) {
        ayse->me()->GetContact<User>(ayse->m(), bob->id(),
                                     [done](bool ok, eContactType type, std::shared_ptr<User>, const std::string&) {
                                         done({ok, static_cast<int>(type)});
                                     });
    });
    EXPECT_EQ(check, std::pair(true, 0));

    // Someone else's contacts cannot be listed.
    auto bobSeenByCem = Other(*bob);
    // The record names bob but the call goes through cem's manager, so the server sees cem's
    // session asking for bob's list.
    EXPECT_FALSE(cem->Await<bool>([&](auto done) {
        bobSeenByCem->LoadFriends<User>(cem->m(), eContactType::Friend, done);
    }));

    // An ignored player's request never arrives; removing ends the friendship on both sides.
    EXPECT_TRUE(bob->Call([&](auto done) {
        bob->me()->AddContact(bob->m(), cem->id(), "", eContactType::Ignore, done);
    }).first);
    // The call is expected to succeed although bob ignores cem: the sender is not told, and only
    // bob's empty request list shows the effect.
    EXPECT_TRUE(cem->Call([&](auto done) {
        cem->me()->AddContact(cem->m(), bob->id(), "", eContactType::Friend, done);
    }).first);
    ASSERT_TRUE(load(*bob, eContactType::Request));
    EXPECT_TRUE(bob->me()->requests().empty());
    ASSERT_TRUE(load(*bob, eContactType::Ignore));
    EXPECT_EQ(bob->me()->ignored().size(), 1u);
    // Ayse removes the contact and bob's list is loaded afterwards, which shows that the removal
    // reaches the side that did nothing.
    EXPECT_TRUE(ayse->Call([&](auto done) { ayse->me()->RemoveContact(ayse->m(), bob->id(), "", done); }).first);
    ASSERT_TRUE(load(*bob, eContactType::Friend));
    EXPECT_TRUE(bob->me()->friends().empty());
    // A player cannot become their own contact.
    EXPECT_FALSE(ayse->Call([&](auto done) {
        ayse->me()->AddContact(ayse->m(), ayse->id(), "", eContactType::Friend, done);
    }).first);
}

TEST_F(SocialEndToEnd, MailBoxesPagingReadMarksConversationsCountsAndRefusals) {
    auto ayse = Player("ayse");
    auto bob = Player("bob");
    auto cem = Player("cem");
    using Velmora::Mail;
    using Velmora::MailQuery;
    using Velmora::eMailList;
    // Only the third mail is public (i == 3). The checks on what a stranger may see depend on
    // that.
    for (int i = 1; i <= 3; ++i) {
        EXPECT_TRUE(ayse->Call([&](auto done) {
            Mail::Send(ayse->m(), {bob->id()}, {}, 0, "hi " + std::to_string(i), "text", i == 3, done);
        }).first);
    }
    // As the queries below use them, the numbers after the list kind are recipient, sender, group,
    // page and limit. A 0 in one of the first three leaves that filter out, and the box is then
    // the caller's own.
    auto list = [](Client& c, MailQuery query) {
        return c.Await<RecordList<Mail>>([&](auto done) { Mail::Load<Mail>(c.m(), query, done); });
    };
    auto page1 = list(*bob, {eMailList::Received, 0, 0, 0, 1, 2});
    ASSERT_TRUE(page1.success) << page1.error;
    EXPECT_EQ(page1.total, 3);
    // Three mails at two a page make two pages: "hi 3" and "hi 2" on the first, "hi 1" on the
    // second.
    EXPECT_EQ(page1.pages, 2);
    ASSERT_EQ(page1.items.size(), 2u);
    EXPECT_EQ(page1.items[0]->subject, "hi 3") << "newest first";
    EXPECT_EQ(page1.items[0]->fromUser->idLong(), ayse->id());
    EXPECT_EQ(page1.items[0]->toUser->idLong(), bob->id());
    EXPECT_FALSE(page1.items[0]->isRead());
    auto page2 = list(*bob, {eMailList::Received, 0, 0, 0, 2, 2});
    ASSERT_EQ(page2.items.size(), 1u);
    EXPECT_EQ(page2.items[0]->subject, "hi 1");
    // The three mails are in ayse's sent list and not in her received one, so the two lists are
    // told apart by the caller's role in the mail.
    EXPECT_EQ(list(*ayse, {eMailList::Sent, 0, 0, 0, 1, 10}).total, 3);
    EXPECT_EQ(list(*ayse, {eMailList::Received, 0, 0, 0, 1, 10}).total, 0);

    // This is "hi 1", which is not public, so the refusals below test a mail that cem has no right
    // to see at all.
    std::int64_t first = page2.items[0]->id;
    // Another player's mail can be neither read, marked nor deleted, and only public mail of
    // another box shows.
    EXPECT_EQ(cem->Call([&](auto done) { Mail::Read(cem->m(), first, done); }), Flag(false, "No such mail"));
    EXPECT_FALSE(cem->Call([&](auto done) { Mail::Delete(cem->m(), first, done); }).first);
    // Cem asks for bob's box by id and gets "hi 3" alone out of the three.
    auto publicOnly = list(*cem, {eMailList::Received, bob->id(), 0, 0, 1, 10});
    ASSERT_EQ(publicOnly.items.size(), 1u);
    EXPECT_TRUE(publicOnly.items[0]->isPublic);

    EXPECT_TRUE(bob->Call([&](auto done) { Mail::Read(bob->m(), first, done); }).first);
    // One of three mails was marked read, which leaves two unread; the counts per sender below
    // must agree with 1 read and 2 unread.
    EXPECT_EQ(list(*bob, {eMailList::Unread, 0, 0, 0, 1, 10}).total, 2);
    auto counts = bob->Await<Mail::Counts>([&](auto done) { Mail::Count(bob->m(), {ayse->id()}, {}, done); });
    ASSERT_EQ(counts.counts.size(), 1u);
    EXPECT_EQ(counts.counts[0].idSender, ayse->id());
    EXPECT_EQ(counts.counts[0].read, 1);
    EXPECT_EQ(counts.counts[0].unread, 2);
    EXPECT_TRUE(bob->Call([&](auto done) { Mail::Unread(bob->m(), first, done); }).first);
    // This overload takes senders instead of a mail id. The line before made "hi 1" unread again,
    // so all three mails have to be marked here for the unread total to reach 0.
    EXPECT_TRUE(bob->Call([&](auto done) { Mail::Read(bob->m(), {ayse->id()}, {}, done); }).first);
    EXPECT_EQ(list(*bob, {eMailList::Unread, 0, 0, 0, 1, 10}).total, 0);

    // Group mail reaches the members; a stranger cannot write to the group.
    auto group = std::make_shared<Velmora::UserGroup>();
    group->name = "clan";
    // Bob is the only listed member. Ayse can write to the group as its owner, while cem is
    // neither owner nor member and is refused.
    group->users = {Other(*bob)};
    ASSERT_TRUE(ayse->Call([&](auto done) { group->Save(ayse->m(), done); }).first);
    EXPECT_TRUE(ayse->Call([&](auto done) { Mail::SendMailToGroup(ayse->m(), group->id, "all", "come", done); }).first);
    EXPECT_EQ(cem->Call([&](auto done) { Mail::SendMailToGroup(cem->m(), group->id, "x", "y", done); }),
              Flag(false, "You are not in this group"));
    // The group filter leaves out the three direct mails, so just the one sent to the clan
    // remains.
    auto grouped = list(*bob, {eMailList::Received, 0, 0, group->id, 1, 10});
    ASSERT_EQ(grouped.items.size(), 1u);
    ASSERT_TRUE(grouped.items[0]->toGroup);
    EXPECT_EQ(grouped.items[0]->toGroup->name, "clan");

    auto conversations = bob->Await<Mail::Conversations>([&](auto done) { Mail::LoadConversations(bob->m(), done); });
    ASSERT_TRUE(conversations.success) << conversations.error;
    // The group mail and the direct mails from ayse form separate conversations, even though she
    // sent all of them.
    ASSERT_EQ(conversations.conversations.size(), 2u);
    EXPECT_TRUE(conversations.conversations[0].group) << "the group mail is the newest";
    // The group mail was sent after bob marked ayse's mails as read, so it is the one still
    // unread.
    EXPECT_EQ(conversations.conversations[0].unread, 1);
    ASSERT_TRUE(conversations.conversations[1].user);
    EXPECT_EQ(conversations.conversations[1].user->idLong(), ayse->id());
    // The three direct mails; the group mail is not counted here a second time.
    EXPECT_EQ(conversations.conversations[1].mails.size(), 3u);

    // Deleting is per side: the sender's copy stays.
    EXPECT_EQ(list(*bob, {eMailList::Received, 0, ayse->id(), 0, 1, 10}).total, 4);
    EXPECT_TRUE(bob->Call([&](auto done) { Mail::Delete(bob->m(), first, done); }).first);
    // Filtering by sender gives three direct mails and one group mail, so 4 before the delete and
    // 3 after it. Ayse's sent list keeps all 4.
    EXPECT_EQ(list(*bob, {eMailList::Received, 0, ayse->id(), 0, 1, 10}).total, 3);
    EXPECT_EQ(list(*ayse, {eMailList::Sent, bob->id(), 0, 0, 1, 10}).total, 4);
    // Recipients can also be given by name, in the second list. With no id given and one name that
    // matches nobody, the send is refused.
    EXPECT_EQ(ayse->Call([&](auto done) { Mail::Send(ayse->m(), {}, {"nobody-at-all"}, 0, "s", "m", false, done); }),
              Flag(false, "Unknown recipient"));
}

TEST_F(SocialEndToEnd, GroupsSaveListPageJoinLeaveAndOwnerOnlyChanges) {
    auto ayse = Player("ayse");
    auto bob = Player("bob");
    auto cem = Player("cem");
    using Velmora::UserGroup;
    // Both groups are kept, because the first is used for the ownership checks and the second must
    // still be there at the end.
    std::vector<std::shared_ptr<UserGroup>> groups;
    for (const char* name : {"red", "blue"}) {
        auto group = std::make_shared<UserGroup>();
        group->name = name;
        group->customData = {{"tag", name}};
        group->users = {Other(*bob)};
        // Save writes the server's answer back into the same object, which is how the id and owner
        // checked below get their values.
        ASSERT_TRUE(ayse->Call([&](auto done) { group->Save(ayse->m(), done); }).first);
        EXPECT_GT(group->id, 0) << "the saved record comes back";
        EXPECT_EQ(group->idOwner, ayse->id());
        groups.push_back(group);
    }
    // Lists the groups owned by `owner` as seen by client `c`, so that one player can page through
    // another's groups.
    auto owned = [&](Client& c, std::int64_t owner, int page, int limit) {
        return c.Await<RecordList<UserGroup>>([&](auto done) { UserGroup::Load<UserGroup>(c.m(), owner, done, page, limit); });
    };
    // Cem neither owns nor belongs to these groups and may still list them. Page 2 with one group
    // a page holds "blue", so the order is that of creation and not of the name.
    auto page = owned(*cem, ayse->id(), 2, 1);
    EXPECT_EQ(page.total, 2);
    EXPECT_EQ(page.pages, 2);
    ASSERT_EQ(page.items.size(), 1u);
    EXPECT_EQ(page.items[0]->name, "blue");
    ASSERT_EQ(page.items[0]->users.size(), 1u);
    EXPECT_EQ(page.items[0]->users[0]->idLong(), bob->id());
    EXPECT_EQ(page.items[0]->owner->idLong(), ayse->id());
    // Membership is looked up by user name, unlike the list by owner above, and finds bob in both
    // groups.
    auto joined = bob->Await<RecordList<UserGroup>>([&](auto done) {
        UserGroup::LoadMembership<UserGroup>(bob->m(), bob->me()->userName(), done);
    });
    EXPECT_EQ(joined.total, 2);

    // Only the owner saves, deletes or adds others.
    auto stolen = std::make_shared<UserGroup>(*groups[0]);
    stolen->name = "mine now";
    EXPECT_EQ(bob->Call([&](auto done) { stolen->Save(bob->m(), done); }),
              Flag(false, "Only the owner may change this group"));
    EXPECT_FALSE(bob->Call([&](auto done) { stolen->Delete(bob->m(), done); }).first);
    // Bob is a member, yet he may not add somebody else. Cem adding himself is allowed in the next
    // step.
    EXPECT_EQ(bob->Call([&](auto done) { groups[0]->Join(bob->m(), {Other(*cem)}, done); }),
              Flag(false, "Only the owner may add or remove other players"));
    EXPECT_TRUE(cem->Call([&](auto done) { groups[0]->Join(cem->m(), {cem->me()}, done); }).first);
    EXPECT_TRUE(ayse->Call([&](auto done) { groups[0]->Leave(ayse->m(), {Other(*bob)}, done); }).first);
    // The server's state is loaded again, since groups[0] is a local record. Bob was taken out and
    // cem joined, so cem is the one member left. at(0) throws on an empty list and so fails the
    // test cleanly.
    auto red = owned(*ayse, ayse->id(), 1, 1).items.at(0);
    ASSERT_EQ(red->users.size(), 1u);
    EXPECT_EQ(red->users[0]->idLong(), cem->id());
    EXPECT_EQ(red->name, "red") << "the refused save changed nothing";

    EXPECT_TRUE(ayse->Call([&](auto done) { groups[0]->Delete(ayse->m(), done); }).first);
    // "red" is deleted, so "blue" is the one group left.
    EXPECT_EQ(owned(*ayse, ayse->id(), 1, 10).total, 1);
}

TEST_F(SocialEndToEnd, MatchesScoreInTurnsUntilFinishedAndTournaments) {
    auto ayse = Player("ayse");
    auto bob = Player("bob");
    auto cem = Player("cem");
    using Velmora::Match;
    auto match = std::make_shared<Match>();
    match->title = "duel";
    // Two rounds with two players mean four scores before the match is finished.
    match->roundsCount = 2;
    match->AddUser(*ayse->me());
    match->AddUser(*bob->me());
    ASSERT_TRUE(ayse->Call([&](auto done) { match->Save(ayse->m(), done); }).first);
    ASSERT_GT(match->id, 0);
    ASSERT_EQ(match->rounds().size(), 2u);
    ASSERT_EQ(match->users().size(), 2u);

    // Bob works on a record of his own, loaded before any score is sent. It is used again below as
    // `bobs`.
    auto loaded = bob->Single<Match>([&](auto done) { Match::Load<Match>(bob->m(), match->id, done); });
    ASSERT_TRUE(loaded.first);
    EXPECT_EQ(loaded.second->title, "duel");
    EXPECT_FALSE(cem->Single<Match>([&](auto done) { Match::Load<Match>(cem->m(), match->id, done); }).first)
        << "another pair's match is not shown";
    // The text "du" is a part of the title "duel", so the list finds the match without its full
    // name.
    auto mine = bob->Await<RecordList<Match>>([&](auto done) { Match::Load<Match>(bob->m(), true, 0, "du", done); });
    EXPECT_EQ(mine.total, 1);

    // Sends one score as client `c` on that client's own record. The round is not passed, so
    // successive calls by one player fill successive rounds.
    auto score = [&](Client& c, std::shared_ptr<Match>& m, double value) {
        return c.Call([&](auto done) { m->Score(c.m(), value, {{"kills", 3}}, done); });
    };
    EXPECT_TRUE(score(*ayse, match, 2.5).first);
    EXPECT_TRUE(score(*ayse, match, 1).first);
    // Ayse has used both of her rounds, so a third score is refused even though bob has not played
    // yet.
    EXPECT_EQ(score(*ayse, match, 1), Flag(false, "Cannot send score to this Match or it has been already sent"));
    std::shared_ptr<Match> bobs = loaded.second;
    EXPECT_TRUE(score(*bob, bobs, 4).first);
    // Three of the four scores are in at this point; bob's second one completes the match.
    EXPECT_FALSE(bobs->finished());
    EXPECT_TRUE(score(*bob, bobs, 4).first);
    EXPECT_TRUE(bobs->finished());
    // Ayse's total is 2.5 + 1 = 3.5. Bob's record was loaded before she scored, so this also shows
    // that the answer to his own score brings the other player's results along.
    EXPECT_DOUBLE_EQ(bobs->users()[0].score, 3.5);
    // Second round, second player: the score bob sent last.
    EXPECT_TRUE(bobs->rounds()[1][1]->hasScore());

    // Only the creator deletes; nobody else changes a finished match.
    EXPECT_FALSE(bob->Call([&](auto done) { bobs->Delete(bob->m(), done); }).first);
    // Bob plays in the match and cem does not, and both are refused. Ayse, who created it, can
    // delete it even after it has finished.
    EXPECT_FALSE(cem->Call([&](auto done) { match->Delete(cem->m(), done); }).first);
    EXPECT_TRUE(ayse->Call([&](auto done) { match->Delete(ayse->m(), done); }).first);

    // A quick match against a friend.
    using Velmora::eContactType;
    ASSERT_TRUE(ayse->Call([&](auto done) { ayse->me()->AddContact(ayse->m(), cem->id(), "", eContactType::Friend, done); }).first);
    // Asking back accepts the request, so these two calls make ayse and cem friends.
    ASSERT_TRUE(cem->Call([&](auto done) { cem->me()->AddContact(cem->m(), ayse->id(), "", eContactType::Friend, done); }).first);
    // Cem is the only friend this new player has, so the opponent is certain and the test can
    // check his id.
    auto quick = ayse->Single<Match>([&](auto done) { Match::QuickMatch<Match>(ayse->m(), true, {}, done); });
    ASSERT_TRUE(quick.first);
    EXPECT_TRUE(quick.second->quickMatch());
    ASSERT_EQ(quick.second->users().size(), 2u);
    EXPECT_EQ(quick.second->users()[1].idAccount, cem->id());

    // Tournaments: the owner's, visible to all, left by a player.
    using Velmora::Tournament;
    auto cup = std::make_shared<Tournament>();
    cup->title = "cup";
    cup->customData = {{"season", 3}};
    // `final` is a keyword only in certain places in C++ and is a valid variable name here.
    auto final = std::make_shared<Match>();
    final->title = "final";
    final->AddUser(*bob->me());
    final->AddUser(*cem->me());
    // The match has not been saved by itself; saving the tournament stores it too, and one match
    // must come back.
    cup->_matches = {final};
    ASSERT_TRUE(ayse->Call([&](auto done) { cup->Save(ayse->m(), done); }).first);
    ASSERT_GT(cup->id, 0);
    ASSERT_EQ(cup->_matches.size(), 1u);
    // The season was stored as the number 3 and is searched for as the text "3". Cem does not own
    // the tournament and still finds it, and the total of 1 relies on no other test storing one
    // with this season.
    auto open = cem->Await<RecordList<Tournament>>([&](auto done) {
        Tournament::Load<Tournament>(cem->m(), false, {{"season", Velmora::eSearchOperator::Equals, "3"}}, done);
    });
    ASSERT_EQ(open.total, 1);
    EXPECT_EQ(open.items[0]->owner()->idLong(), ayse->id());
    auto moved = cem->Single<Tournament>([&](auto done) { Tournament::Load<Tournament>(cem->m(), cup->id, done); }).second;
    ASSERT_TRUE(moved && moved->_matches.size() == 1u);
    // Clearing the id would take the match out of the tournament. Cem plays in that match, so the
    // refusal shows that being a player is not enough to move it.
    moved->_matches[0]->idTournament = 0;
    EXPECT_EQ(cem->Call([&](auto done) { moved->_matches[0]->Save(cem->m(), done); }),
              Flag(false, "You do not own this tournament")) << "a player cannot take a match out of it";
    // Bob may not take cem out, but the same call with his own id succeeds below.
    EXPECT_EQ(bob->Call([&](auto done) { Tournament::Leave(bob->m(), cup->id, cem->id(), done); }),
              Flag(false, "Only the owner may take other players out"));
    EXPECT_FALSE(bob->Call([&](auto done) { cup->Delete(bob->m(), done); }).first);
    EXPECT_TRUE(bob->Call([&](auto done) { Tournament::Leave(bob->m(), cup->id, bob->id(), done); }).first);
    auto after = cem->Single<Tournament>([&](auto done) { Tournament::Load<Tournament>(cem->m(), cup->id, done); });
    ASSERT_TRUE(after.first);
    // Leaving removes the player and not the match, so the final remains with cem alone in it.
    ASSERT_EQ(after.second->_matches.size(), 1u);
    EXPECT_EQ(after.second->_matches[0]->users().size(), 1u);
    EXPECT_TRUE(ayse->Call([&](auto done) { cup->Delete(ayse->m(), done); }).first);
}

TEST_F(SocialEndToEnd, AchievementsProgressCompletionAndReset) {
    auto ayse = Player("ayse");
    // Each call fetches new records, so reported progress is read from the server and not from the
    // objects already held.
    auto load = [&] {
        return ayse->Await<std::vector<std::shared_ptr<Velmora::Achievement>>>(
            [&](auto done) { ayse->platform->LoadAchievements<Velmora::Achievement>(done); });
    };
    auto all = load();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]->title(), "First win");
    auto report = [&](const std::string& id, double progress) {
        return ayse->Await<bool>([&](auto done) { ayse->platform->ReportProgress(id, progress, done); });
    };
    EXPECT_TRUE(report(all[0]->id, 0.5));
    // 0.999 is expected to count as completed, so the threshold lies below a full 1. The other
    // achievement stays at 0.5, which a double holds exactly and which can be compared without a
    // tolerance.
    EXPECT_TRUE(report(all[1]->id, 0.999));
    // The two seeded achievements do not reach this id, so it must be refused and not create a
    // progress row.
    EXPECT_FALSE(report("999", 1)) << "no such achievement";
    all = load();
    EXPECT_EQ(all[0]->percentCompleted(), 0.5);
    EXPECT_TRUE(all[1]->completed());
    EXPECT_EQ(all[1]->finishedCount(), 1);
    auto bob = Player("bob");
    auto theirs = bob->Await<std::vector<std::shared_ptr<Velmora::Achievement>>>(
        [&](auto done) { bob->platform->LoadAchievements<Velmora::Achievement>(done); });
    EXPECT_EQ(theirs.at(1)->percentCompleted(), 0) << "progress is per player";
    EXPECT_TRUE(ayse->Await<bool>([&](auto done) { ayse->platform->ResetAllAchievements(done); }));
    // Index 1 was the completed one, so it shows whether the reset took effect.
    EXPECT_FALSE(load().at(1)->completed());
}

TEST_F(SocialEndToEnd, InventoryIsListedByAnyoneAndChangedByItsOwner) {
    auto ayse = Player("ayse");
    auto bob = Player("bob");
    using Velmora::Inventory;
    auto sword = std::make_shared<Inventory>();
    sword->name = "sword";
    sword->quantity = 1;
    sword->customData = {{"level", 2}};
    // Without an id, Update creates the item and fills the id in. The second Update on the same
    // object then changes the stored item, and the single entry in the list below shows that no
    // second one was made.
    ASSERT_TRUE(ayse->Call([&](auto done) { sword->Update(ayse->m(), done); }).first);
    ASSERT_GT(sword->id(), 0);
    sword->quantity = 3;
    ASSERT_TRUE(ayse->Call([&](auto done) { sword->Update(ayse->m(), done); }).first);
    auto items = bob->Await<RecordList<Inventory>>([&](auto done) { Inventory::Load<Inventory>(bob->m(), ayse->id(), done); });
    ASSERT_EQ(items.items.size(), 1u);
    EXPECT_EQ(items.items[0]->quantity, 3);
    EXPECT_EQ(items.items[0]->customData["level"], 2);

    // The same object as the list entry and not a copy. The new quantity stays local, because the
    // server refuses the update.
    auto theft = items.items[0];
    theft->quantity = 99;
    // Another player's item gets the same answer as one that does not exist, so a refusal does not
    // reveal that the id is in use.
    EXPECT_EQ(bob->Call([&](auto done) { theft->Update(bob->m(), done); }), Flag(false, "No such item"));
    EXPECT_EQ(bob->Call([&](auto done) { theft->Delete(bob->m(), done); }), Flag(false, "No such item"));
    // Owner 0 means the caller. Bob's own inventory is empty, so neither refused call gave him the
    // item.
    EXPECT_TRUE(bob->Await<RecordList<Inventory>>([&](auto done) { Inventory::Load<Inventory>(bob->m(), 0, done); }).items.empty());
    EXPECT_TRUE(ayse->Call([&](auto done) { sword->Delete(ayse->m(), done); }).first);
    EXPECT_EQ(ayse->Await<RecordList<Inventory>>([&](auto done) { Inventory::Load<Inventory>(ayse->m(), 0, done); }).total, 0);
}

TEST_F(SocialEndToEnd, UserFilesUploadServeShareViewLikeAndOwnerOnlyDelete) {
    auto ayse = Player("ayse");
    auto bob = Player("bob");
    using Velmora::UserFile;
    using Velmora::eShareType;
    // The zero byte and 255 make the comparison fail if the content is cut at a terminator or
    // handled as text on the way.
    Velmora::Bytes png = {0x89, 'P', 'N', 'G', 0, 1, 2, 255};
    auto file = std::make_shared<UserFile>();
    file->name = "../../etc/passwd";
    file->sharing = eShareType::Nobody;
    ASSERT_TRUE(ayse->Call([&](auto done) { file->Update(ayse->m(), png, done); }).first);
    ASSERT_GT(file->id(), 0);
    EXPECT_EQ(file->name, "../../etc/passwd") << "only a name, never a path";
    // The server's url already ends in a slash, which is why "files/" is added without one.
    EXPECT_THAT(file->url, ::testing::StartsWith(backend_->url() + "files/"));
    // Downloads as client `c`, whichever player owns the file, so the sharing rules can be tried
    // from both sides.
    auto download = [](Client& c, const UserFile& f) {
        return c.Await<Velmora::Bytes>([&](auto done) { f.Download(c.m(), done); });
    };
    EXPECT_EQ(download(*ayse, *file), png);

    auto list = [](Client& c, std::int64_t owner, bool shared, int page, int limit) {
        return c.Await<RecordList<UserFile>>([&](auto done) { UserFile::Load<UserFile>(c.m(), owner, shared, page, limit, done); });
    };
    EXPECT_FALSE(bob->Single<UserFile>([&](auto done) { UserFile::Load<UserFile>(bob->m(), file->id(), done); }).first);
    EXPECT_EQ(list(*bob, ayse->id(), false, 1, 10).total, 0) << "an unshared file is not listed to others";
    // Owner 0 is the caller's own list. It holds the file, but asking for shared files alone
    // leaves out one shared with nobody.
    EXPECT_EQ(list(*ayse, 0, false, 1, 10).total, 1);
    EXPECT_EQ(list(*ayse, 0, true, 1, 10).total, 0);

    file->sharing = eShareType::Everybody;
    // Empty content means that only the record is saved, so the sharing changes while the stored
    // bytes stay.
    ASSERT_TRUE(ayse->Call([&](auto done) { file->Update(ayse->m(), {}, done); }).first);
    EXPECT_EQ(download(*bob, *file), png) << "an update without content keeps it";
    auto second = std::make_shared<UserFile>();
    second->name = "two";
    // The second file keeps the default sharing, and bob's list of shared files below counts it,
    // so that default lets others see it.
    ASSERT_TRUE(ayse->Call([&](auto done) { second->Update(ayse->m(), {1}, done); }).first);
    // Two shared files at one a page: the newer "two" is on page 1, so page 2 holds the first
    // file.
    auto page = list(*bob, ayse->id(), true, 2, 1);
    EXPECT_EQ(page.total, 2);
    EXPECT_EQ(page.pages, 2);
    ASSERT_EQ(page.items.size(), 1u);
    EXPECT_EQ(page.items[0]->id(), file->id()) << "newest first";

    auto seen = page.items[0];
    EXPECT_TRUE(bob->Call([&](auto done) { seen->View(bob->m(), done); }).first);
    EXPECT_TRUE(bob->Call([&](auto done) { seen->Like(bob->m(), done); }).first);
    // The repeated like succeeds but must not be counted again, as the reloaded record shows
    // below.
    EXPECT_TRUE(bob->Call([&](auto done) { seen->Like(bob->m(), done); }).first);
    // The counts are read from a newly loaded record, so they come from the server and not from
    // what View and Like may have changed locally.
    auto counted = bob->Single<UserFile>([&](auto done) { UserFile::Load<UserFile>(bob->m(), file->id(), done); });
    ASSERT_TRUE(counted.first);
    EXPECT_EQ(counted.second->views(), 1);
    EXPECT_EQ(counted.second->likes(), 1) << "one like a player";

    EXPECT_EQ(bob->Call([&](auto done) { seen->Delete(bob->m(), done); }), Flag(false, "Only the owner may delete this file"));
    // Sharing with everybody allows reading; replacing the content is still left to the owner.
    EXPECT_FALSE(bob->Call([&](auto done) { seen->Update(bob->m(), {9}, done); }).first);
    auto big = std::make_shared<UserFile>();
    big->name = "big";
    // One byte over the limit of 1000 that the backend was started with.
    EXPECT_EQ(ayse->Call([&](auto done) { big->Update(ayse->m(), Velmora::Bytes(1001, 7), done); }),
              Flag(false, "The file is too large"));
    EXPECT_TRUE(ayse->Call([&](auto done) { file->Delete(ayse->m(), done); }).first);
    // Bob could download this file while it was shared, so the empty result comes from the
    // deletion and not from the sharing rules.
    EXPECT_TRUE(download(*bob, *file).empty()) << "a deleted file is no longer served";
}

}  // namespace
}  // namespace backend
