// What the game server keeps beyond one connection, driven in-process: administrator keys, bans
// and aliases with their list files, server data and its configuration file, the file store,
// player save files and the world file. Every file lives under a fresh folder of the test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "net/server/game_server.h"
#include "net/server/server_fixture_test.h"
#include "net/server/server_log.h"
#include "net/server/server_test_support.h"
#include "net/wire/log.h"
#include "net/wire/serialization.h"
#include "net/wire/tools.h"

namespace VlmNET {
namespace {

namespace fs = std::filesystem;
using testing::FakeClient;

// Runs a real GameServer in-process against a folder made for each test, and checks it from three
// sides: replies to fake clients, captured log lines, and files on disk. SetUp points the server
// at the folder, and a test may write files or change limits before Start brings the server up and
// loads the world. Send and Join write one packet and pump, so its effects can be checked on the
// next line. Calling Stop and then Start again plays a restart on the same files. PlayerSaveTest
// builds on this fixture for the players' save files.
class AdminTest : public testing::ServerFixture {
  protected:
    void SetUp() override {
        ServerFixture::SetUp();
        const char* base = std::getenv("VLM_TEST_TMP");
        // Process id and test name together keep test processes that run side by side out of each
        // other's folders.
        root_ = fs::path(base ? base : "/tmp") /
                ("admin_" + std::to_string(::getpid()) + "_" +
                 std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // A process id can come round again, so a folder left by an earlier run is emptied before
        // use.
        fs::remove_all(root_);
        fs::create_directories(root_ / "ServerConfig");
        // Both paths have to point at the test folder: the server's lists and stores and the
        // DataNode and Tools calls of the tests must meet in one place.
        server.files.rootDirectory = root_.generic_string();
        server.files.dataPaths.persistentDataPath = root_.generic_string();
    }
    void TearDown() override {
        // The base class goes first, so the folder is removed only after its teardown has run.
        ServerFixture::TearDown();
        std::error_code ignored;
        // The overload with an error code does not throw when a file cannot be removed, so
        // cleaning up cannot fail a test.
        fs::remove_all(root_, ignored);
    }

    // Starts (or restarts) the server on its world file.
    void Start() {
        // Clients of an earlier run are dropped here, so a test connects new ones after a restart
        // instead of using its old references.
        clients_.clear();
        // A failed ASSERT returns from this helper only; the calling test goes on.
        ASSERT_TRUE(server.Start(0, 0));
        server.Load("world.dat");
    }
    FakeClient& ConnectAdmin(const std::string& name = "Admin") {
        FakeClient& c = Connect(name);
        // Sets the flag directly, with no key involved, so no ResponseVerifyAdmin is waiting in
        // the client's queue and no key has to exist.
        c.player->isAdmin = true;
        return c;
    }
    template <typename M>
    void Send(FakeClient& c, const M& message) {
        c.Send(Msg::PacketOf(message), [&](BinaryWriter& w) { Msg::WriteMessage(w, message); });
        // Without the pump the message would still be unprocessed when the test looks at its
        // effect.
        Pump();
    }
    // Writes the join request field by field, so the order here has to match what the server
    // reads. With persistent set, the channel is kept in the world file across a restart.
    void Join(FakeClient& c, int32_t channelID, bool persistent = false) {
        c.Send(Packet::RequestJoinChannel, [&](BinaryWriter& w) {
            w.WriteInt32(channelID);
            w.WriteString("");
            w.WriteString("");
            w.WriteBool(persistent);
            w.WriteUInt16(65535);
        });
        Pump();
    }
    // Gives nullopt when no packet with the id of M arrived, so callers check the result with
    // ASSERT_TRUE before using it.
    template <typename M>
    static std::optional<M> Expect(FakeClient& c) {
        auto f = c.NextOf(M::id);
        if (!f) return std::nullopt;
        return Msg::ReadMessage<M>(f->reader());
    }
    // A missing file reads as an empty string, the same as an empty file. A test that compares
    // contents must therefore make sure that the file was there. Binary mode keeps line ends as
    // they are on disk.
    std::string ReadText(const fs::path& relative) const {
        std::ifstream in(root_ / relative, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    // Creates the folders on the way and replaces a file that already exists, so tests can also
    // use it to edit a file between two runs.
    void WriteText(const fs::path& relative, const std::string& text) const {
        fs::create_directories((root_ / relative).parent_path());
        std::ofstream(root_ / relative, std::ios::binary) << text;
    }

    fs::path root_;
};

TEST_F(AdminTest, AdminKeysVerifyCreateRemoveAndNeverReachTheLog) {
    // Written before Start, since the key list is read while the server comes up.
    WriteText("ServerConfig/admin.txt", "s3cret-key\n");
    Start();
    EXPECT_TRUE(Logged("Admins: 1"));

    FakeClient& guest = Connect("Guest");
    Send(guest, Msg::RequestVerifyAdmin{"s3cret-key"});
    auto verified = Expect<Msg::ResponseVerifyAdmin>(guest);
    ASSERT_TRUE(verified);
    EXPECT_EQ(verified->playerID, guest.player->id);
    EXPECT_TRUE(guest.player->isAdmin);
    EXPECT_TRUE(Logged("Admin verified"));

    // The guest may do this only because the verification above set his isAdmin flag.
    Send(guest, Msg::RequestCreateAdmin{"second-key"});
    EXPECT_TRUE(Logged("Added an admin"));
    // The request itself rewrites the file, one key to a line; no server save comes in between.
    EXPECT_EQ(ReadText("ServerConfig/admin.txt"), "s3cret-key\nsecond-key\n");
    Send(guest, Msg::RequestRemoveAdmin{"s3cret-key"});
    EXPECT_TRUE(Logged("Removed an admin"));
    EXPECT_EQ(ReadText("ServerConfig/admin.txt"), "second-key\n");

    // Refusals: each logs and removes the sender, who receives nothing first.
    struct Case {
        std::function<void(FakeClient&)> send;
        const char* error;
    };
    // The cases run against clients who never verified. The last one names a key that does exist,
    // so what fails is the sender's standing and not the lookup.
    const std::vector<Case> refusals = {
        {[&](FakeClient& c) { Send(c, Msg::RequestVerifyAdmin{"guess"}); },
         "Tried to authenticate as admin and failed"},
        {[&](FakeClient& c) { Send(c, Msg::RequestVerifyAdmin{""}); },
         "Tried to authenticate as admin and failed"},
        {[&](FakeClient& c) { Send(c, Msg::RequestCreateAdmin{"mine"}); },
         "Tried to add an admin and failed"},
        {[&](FakeClient& c) { Send(c, Msg::RequestRemoveAdmin{"second-key"}); },
         "Tried to remove an admin without authorization"},
    };
    for (const Case& r : refusals) {
        // Two cases expect the same text, so old lines must go or the second would pass on the
        // line of the first.
        lines_.clear();
        FakeClient& c = Connect("Mallory");
        r.send(c);
        EXPECT_TRUE(Gone(c)) << r.error;
        // Nothing may be queued for the refused client, so he learns the reason from no reply; it
        // is in the log alone.
        EXPECT_TRUE(c.Drain().empty()) << r.error;
        EXPECT_TRUE(Logged(r.error)) << r.error;
    }
    // The refused requests changed no keys: the one to be removed is still there and the one to be
    // added is not.
    EXPECT_TRUE(server.admin.keys.contains("second-key"));
    EXPECT_FALSE(server.admin.keys.contains("mine"));

    for (const auto& line : lines_) {
        for (const char* key : {"s3cret-key", "second-key", "guess", "mine"})
            EXPECT_EQ(line.find(key), std::string::npos) << line;
    }
}

TEST_F(AdminTest, EmptyAdminListAcceptsNoKey) {
    // No admin.txt was written for this test, so the server comes up with a list that holds no
    // keys.
    Start();
    EXPECT_TRUE(Logged("Admins: file not found"));
    FakeClient& c = Connect();
    Send(c, Msg::RequestVerifyAdmin{""});
    EXPECT_TRUE(Gone(c));
}

TEST_F(AdminTest, BansAndUnbansWriteTheListFile) {
    Start();
    FakeClient& admin = ConnectAdmin("Boss");
    FakeClient& bob = Connect("Bob");
    // The alias becomes the identity that the ban records, which is why the log below shows acct-7
    // beside the name.
    Send(bob, Msg::RequestSetAlias{"acct-7"});
    Send(admin, Msg::RequestBan{bob.player->id, ""});
    EXPECT_TRUE(Gone(bob));
    EXPECT_TRUE(Logged("BANNED Bob (acct-7)"));
    const std::string list = ReadText("ServerConfig/ban.txt");
    // The entry is a comment line with both names, followed by the identity on a line of its own.
    // The search stops after the dash because what follows is not fixed.
    EXPECT_NE(list.find("// [Bob] banned by [Boss]- "), std::string::npos) << list;
    EXPECT_NE(list.find("acct-7\n"), std::string::npos) << list;

    // The banned alias keeps him out under another name.
    FakeClient& again = Connect("Robert");
    // Robert was let in, as neither his name nor an alias was banned; sending the banned alias is
    // what removes him.
    Send(again, Msg::RequestSetAlias{"acct-7"});
    EXPECT_TRUE(Gone(again));
    EXPECT_TRUE(Logged("FAILED a ban check: acct-7"));

    // A keyword that names nobody is banned as it stands.
    Send(admin, Msg::RequestBan{0, "Mallory"});
    EXPECT_TRUE(Logged("BANNED Mallory"));
    // The line ends on both sides make this match a whole line and not a name inside a comment.
    EXPECT_NE(ReadText("ServerConfig/ban.txt").find("\nMallory\n"), std::string::npos);
    EXPECT_TRUE(Gone(Connect("Mallory")));
    EXPECT_TRUE(Logged("User is banned"));

    // Ordinary players may only ban themselves.
    FakeClient& carol = Connect("Carol");
    FakeClient& dave = Connect("Dave");
    // Carol is no administrator and Dave is not Carol, so neither branch of OnBan applies and the
    // request does nothing.
    Send(carol, Msg::RequestBan{dave.player->id, ""});
    EXPECT_FALSE(Gone(dave));
    // Now target and sender are the same player, which OnBan accepts without administrator rights.
    Send(carol, Msg::RequestBan{carol.player->id, ""});
    EXPECT_TRUE(Gone(carol));

    Send(dave, Msg::RequestUnban{"Mallory"});
    EXPECT_TRUE(Gone(dave));
    EXPECT_TRUE(Logged("Tried to unban (Mallory) without authorization"));
    Send(admin, Msg::RequestUnban{"Mallory"});
    EXPECT_TRUE(Logged("Removed an banned keyword (Mallory)"));
    // The unban rewrites the file at once, unlike replacing the whole list, which waits for a
    // save.
    EXPECT_EQ(ReadText("ServerConfig/ban.txt").find("\nMallory\n"), std::string::npos);
    // The same name was turned away earlier in this test, so this shows that the list in memory
    // changed too.
    EXPECT_FALSE(Gone(Connect("Mallory")));
}

TEST_F(AdminTest, BanListSetByAnAdministratorIsWrittenAtTheNextSave) {
    WriteText("ServerConfig/ban.txt", "old\n");
    Start();
    FakeClient& admin = ConnectAdmin();
    // Mixed line ends and a blank line: the list must come out as two entries, with no carriage
    // return kept and no empty keyword.
    Send(admin, Msg::RequestSetBanList{"first\r\n\nsecond\n"});
    EXPECT_EQ(server.files.banList, (std::set<std::string>{"first", "second"}));
    EXPECT_EQ(ReadText("ServerConfig/ban.txt"), "old\n") << "not before a save";
    // Stop saves, and that is the first time the replaced list reaches the disk.
    server.Stop();
    EXPECT_EQ(ReadText("ServerConfig/ban.txt"), "first\nsecond\n");

    Start();
    FakeClient& other = Connect();
    Send(other, Msg::RequestSetBanList{""});
    EXPECT_TRUE(Gone(other));
    EXPECT_TRUE(Logged("Tried to set the ban list without authorization"));
    // The two entries were read back from the file at the restart, and the refused request did not
    // replace them.
    EXPECT_EQ(server.files.banList.size(), 2u);
}

TEST_F(AdminTest, AliasRulesAndLimits) {
    Start();
    // Goes into the running server's keys directly, so no admin.txt is needed.
    server.AddAdmin("key-as-alias");
    FakeClient& a = Connect("A");
    Send(a, Msg::RequestSetAlias{"76561199999999999"});
    Send(a, Msg::RequestSetAlias{"76561200000000000"});
    // The first alias again: a duplicate must not make the list longer, as the comparison below
    // shows.
    Send(a, Msg::RequestSetAlias{"76561199999999999"});
    EXPECT_FALSE(Gone(a)) << "a forged account number is refused, not punished";
    EXPECT_TRUE(Logged("FAILED a ban check: 76561200000000000"));
    // The alias list is held by pointer, so it is checked before the next line dereferences it.
    ASSERT_TRUE(a.player->aliases);
    EXPECT_EQ(*a.player->aliases, std::vector<std::string>{"76561199999999999"});

    Send(a, Msg::RequestSetAlias{"key-as-alias"});
    EXPECT_TRUE(a.player->isAdmin);
    // A key sent as an alias is answered just like RequestVerifyAdmin.
    EXPECT_TRUE(Expect<Msg::ResponseVerifyAdmin>(a));
    EXPECT_EQ(a.player->aliases->size(), 1u) << "a key is not kept where logs and bans show it";

    // Set only now, so that A could add aliases with no limit in force. From here on a player
    // needs exactly one alias to join and stay.
    server.serverData = std::make_shared<DataNode>("Version", kProtocolVersion);
    server.serverData->SetChild("maxAlias", int32_t{1});
    server.serverData->SetChild("minAlias", int32_t{1});
    FakeClient& b = Connect("B");
    // The lower limit is checked on joining: B connects without trouble but has 0 aliases when he
    // asks for a channel.
    Join(b, 1);
    EXPECT_TRUE(Gone(b));
    EXPECT_TRUE(Logged("Player has 0 aliases, expected at least 1"));
    FakeClient& c = Connect("C");
    Send(c, Msg::RequestSetAlias{"one"});
    Join(c, 1);
    EXPECT_FALSE(Gone(c));
    // The upper limit is checked on adding. The second alias makes the count 2 against a maximum
    // of 1, and C is removed although he already passed the join.
    Send(c, Msg::RequestSetAlias{"two"});
    EXPECT_TRUE(Gone(c));
    EXPECT_TRUE(Logged("Player has 2/1 aliases"));
}

TEST_F(AdminTest, KicksFromTheServerAndFromAChannel) {
    Start();
    FakeClient& admin = ConnectAdmin("Boss");
    FakeClient& host = Connect("Host");
    FakeClient& b = Connect("Bob");
    FakeClient& c = Connect("Carl");
    // Host has to join first: the test relies on the first player in the channel becoming its
    // host.
    Join(host, 3);
    Join(b, 3);
    Join(c, 3);
    // Clears the packets of the joins from the queues.
    host.Drain();
    b.Drain();

    // Bob is in the channel but is not its host, so the request is dropped without a penalty for
    // him.
    Send(b, Msg::RequestKick{3, c.player->id, ""});
    EXPECT_TRUE(c.player->IsInChannel(3)) << "only the host kicks from a channel";
    // With player id 0 the target is found by name, the other way to address a kick.
    Send(host, Msg::RequestKick{3, 0, "Carl"});
    EXPECT_FALSE(c.player->IsInChannel(3));
    // A channel kick only takes the player out of the channel; his connection stays.
    EXPECT_FALSE(Gone(c));
    EXPECT_TRUE(c.NextOf(Packet::ResponseLeaveChannel));
    // The log is checked in two pieces because the target's address stands between them.
    EXPECT_TRUE(Logged("Host kicked Carl ("));
    EXPECT_TRUE(Logged(") from channel 3"));

    // Channel -1 asks for a kick from the whole server. Being host of a channel gives no right to
    // that, and the request is ignored.
    Send(host, Msg::RequestKick{-1, b.player->id, ""});
    EXPECT_FALSE(Gone(b)) << "only administrators kick from the server";
    Send(admin, Msg::RequestKick{-1, b.player->id, ""});
    EXPECT_TRUE(Gone(b));
    EXPECT_TRUE(Logged("Boss kicked Bob ("));
}

TEST_F(AdminTest, ServerDataIsSetSavedReloadedAndValidated) {
    Start();
    // There is no tree until something is set; the first RequestSetServerData creates it.
    EXPECT_EQ(server.serverData, nullptr);
    FakeClient& admin = ConnectAdmin();
    FakeClient& other = Connect();
    Send(admin, Msg::RequestSetServerData{"motd", Value(std::string("hello"))});
    // The change goes to everyone, including the administrator who made it, so both clients must
    // receive it.
    for (FakeClient* c : {&admin, &other}) {
        auto m = Expect<Msg::ResponseSetServerData>(*c);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->path, "motd");
        EXPECT_EQ(m->value, Value(std::string("hello")));
    }
    ASSERT_NE(server.serverData, nullptr);
    // The root made by the server has the same name as the trees that the tests build by hand.
    EXPECT_EQ(server.serverData->name, "Version");

    // Besides the world, a save writes the server data to a file with the world's name and .config
    // added.
    server.Save();
    const std::string config = ReadText("world.dat.config");
    EXPECT_NE(config.find("motd"), std::string::npos) << config;
    EXPECT_NE(config.find("hello"), std::string::npos) << config;

    // An operator edits the file; a reload sends the whole tree to everyone.
    auto edited = std::make_shared<DataNode>("Version", kProtocolVersion);
    edited->SetChild("motd", std::string("changed"));
    edited->SetChild("level", int32_t{4});
    // ToString gives the text form that the server reads back, so the test need not spell out the
    // format.
    WriteText("world.dat.config", edited->ToString());
    Send(admin, Msg::RequestReloadServerConfig{});
    auto whole = Expect<Msg::ResponseSetServerData>(other);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->path, "");
    ASSERT_TRUE(whole->value.node());
    EXPECT_EQ(whole->value.node()->GetChild<std::string>("motd"), "changed");
    // The level was only in the edited file, so it shows that the answer comes from disk and not
    // from the tree in memory.
    EXPECT_EQ(whole->value.node()->GetChild<int32_t>("level"), 4);

    // Validation: equal or both absent pass silently; anything else removes the player.
    Send(other, Msg::RequestValidate{"level", Value(int32_t{4})});
    Send(other, Msg::RequestValidate{"absent", Value()});
    EXPECT_FALSE(Gone(other));
    // The server holds 4, so the same request from an ordinary player would remove him.
    Send(admin, Msg::RequestValidate{"level", Value(int32_t{5})});
    EXPECT_FALSE(Gone(admin)) << "administrators are not checked";
    // The server has no such value while the client claims 5, which counts as a mismatch; a moment
    // ago null against null passed.
    Send(other, Msg::RequestValidate{"absent", Value(int32_t{5})});
    EXPECT_TRUE(Gone(other));
    EXPECT_TRUE(Logged("RequestValidate fail: absent = null, not "));

    struct Case {
        std::function<void(FakeClient&)> send;
        const char* error;
    };
    const std::vector<Case> refusals = {
        {[&](FakeClient& c) { Send(c, Msg::RequestSetServerData{"motd", Value()}); },
         "Tried to set the server data without authorization"},
        {[&](FakeClient& c) { Send(c, Msg::RequestReloadServerConfig{}); },
         "Tried to request reloaded server data without authorization"},
        {[&](FakeClient& c) { Send(c, Msg::RequestRenameServer{"Mine"}); },
         "Tried to rename the server without authorization"},
    };
    for (const Case& r : refusals) {
        // A new client for each case, since every refusal costs the sender his connection.
        FakeClient& c = Connect();
        r.send(c);
        EXPECT_TRUE(Gone(c)) << r.error;
        EXPECT_TRUE(Logged(r.error)) << r.error;
    }
    // Still the value from the reloaded file: the refused set request was not carried out before
    // its sender was dropped.
    EXPECT_EQ(server.serverData->GetChild<std::string>("motd"), "changed");
    Send(admin, Msg::RequestRenameServer{"Renamed"});
    EXPECT_EQ(server.name, "Renamed");
}

TEST_F(AdminTest, FileStoreStaysInsideTheRoot) {
    Start();
    FakeClient& c = Connect();
    // 1,234 bytes is just enough to show the thousands separator in the log line below.
    Send(c, Msg::RequestSaveFile{"maps/one.txt", {std::vector<uint8_t>(1234, 'x')}});
    EXPECT_TRUE(Logged("Saved maps/one.txt (1,234 bytes)"));
    // Players' files are kept under files/ in the root, so the name a client uses is not the path
    // on disk.
    EXPECT_EQ(ReadText("files/maps/one.txt").size(), 1234u);
    Send(c, Msg::RequestLoadFile{"maps/one.txt"});
    auto loaded = Expect<Msg::ResponseLoadFile>(c);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->data.bytes.size(), 1234u);
    Send(c, Msg::RequestGetFileList{"maps"});
    auto list = Expect<Msg::ResponseGetFileList>(c);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->path, "maps");
    // Names come back with their folder, so a client can pass them straight to RequestLoadFile.
    EXPECT_EQ(std::vector<std::string>(list->names), std::vector<std::string>{"maps/one.txt"});

    // Names that would leave the root, or reach the configuration, store nothing.
    const fs::path outside = root_.parent_path() / (root_.filename().string() + "_outside");
    fs::create_directories(outside);
    fs::remove(root_ / "files/escape");
    // The name escape/link.txt has no dots and looks harmless as text. Only resolving the link
    // shows that it leads out of the root.
    fs::create_directory_symlink(outside, root_ / "files/escape");
    // Five ways out: a parent step, a parent step hidden behind a folder, an absolute path, a
    // link, and the configuration folder.
    for (const std::string& name :
         {std::string("../x.txt"), std::string("a/../../x.txt"), (outside / "abs.txt").string(),
          std::string("escape/link.txt"), std::string("ServerConfig/admin.txt")}) {
        lines_.clear();
        Send(c, Msg::RequestSaveFile{name, {{1, 2, 3}}});
        EXPECT_TRUE(Logged("Unable to save " + name)) << name;
        Send(c, Msg::RequestLoadFile{name});
        // A refused load is still answered, with no bytes, so a waiting client is not left without
        // a reply.
        auto none = Expect<Msg::ResponseLoadFile>(c);
        ASSERT_TRUE(none) << name;
        EXPECT_TRUE(none->data.bytes.empty()) << name;
    }
    EXPECT_TRUE(fs::is_empty(outside));
    // No admin.txt existed in this test, so finding one would mean that the upload had created it.
    EXPECT_FALSE(fs::exists(root_ / "ServerConfig/admin.txt"));
    // Listing has to resolve the link too, or the store would show names from outside the root.
    Send(c, Msg::RequestGetFileList{"escape"});
    list = Expect<Msg::ResponseGetFileList>(c);
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->names.empty());
    Send(c, Msg::RequestGetFileList{"ServerConfig"});
    list = Expect<Msg::ResponseGetFileList>(c);
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->names.empty()) << "the configuration folder is for administrators";

    // Size 0 deletes.
    Send(c, Msg::RequestSaveFile{"maps/one.txt", {}});
    EXPECT_TRUE(Logged("Deleted maps/one.txt"));
    EXPECT_FALSE(fs::exists(root_ / "files/maps/one.txt"));
    Send(c, Msg::RequestLoadFile{"maps/one.txt"});
    loaded = Expect<Msg::ResponseLoadFile>(c);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->data.bytes.empty());
    // Refused names cost the request and not the connection.
    EXPECT_FALSE(Gone(c));
    // This folder lies beside the root, so TearDown would not remove it.
    fs::remove_all(outside);
}

// The world, its configuration and the players' saves are no names of the file store: asked
// for by a player, they are refused or name other files, and stay as they were.
TEST_F(AdminTest, TheFileStoreNeverReachesTheServersOwnFiles) {
    Start();
    FakeClient& a = ConnectAdmin("A");
    Join(a, 5, true);
    // Puts something worth hiding into the world file before it is written.
    Send(a, Msg::RequestSetChannelData{5, "secret", Value(std::string("hidden"))});
    server.Save();
    WriteText("saves/b.dat", "Version = 1\n\tgold = 100");
    const std::vector<std::string> own = {"world.dat", "world.dat.config", "saves/b.dat",
                                          "ServerConfig/admin.txt"};
    WriteText("ServerConfig/admin.txt", "key");
    std::map<std::string, std::string> before;
    // The state of each file before the attempts; the test ends by comparing against it.
    for (const std::string& name : own) before[name] = ReadText(name);
    // A missing file reads as empty, and comparing empty with empty would prove nothing, so the
    // save must really have written the world.
    ASSERT_FALSE(before["world.dat"].empty());

    FakeClient& c = Connect("Mallory");
    for (const std::string& own_name : own) {
        // Each file is asked for in three spellings: by its plain name, one folder up, and by its
        // absolute path.
        for (const std::string& name : {own_name, "../" + own_name, (root_ / own_name).string()}) {
            // The load comes before the save: a plain name may be stored as a file of the store's
            // own, and loading it afterwards would rightly return bytes.
            Send(c, Msg::RequestLoadFile{name});
            auto loaded = Expect<Msg::ResponseLoadFile>(c);
            ASSERT_TRUE(loaded) << name;
            EXPECT_TRUE(loaded->data.bytes.empty()) << name;
            Send(c, Msg::RequestSaveFile{name, {{'x'}}});
            Send(c, Msg::RequestDeleteFile{name});
            // An upload of size 0 deletes, so this tries the second way of removing a file after
            // RequestDeleteFile.
            Send(c, Msg::RequestSaveFile{name, {}});
        }
    }
    Send(c, Msg::RequestGetFileList{""});
    auto list = Expect<Msg::ResponseGetFileList>(c);
    ASSERT_TRUE(list);
    // Neither the real world file nor a copy left from the attempts may show up in the list.
    for (const std::string& name : list->names) EXPECT_EQ(name.find("world"), std::string::npos);
    for (const std::string& name : own) EXPECT_EQ(ReadText(name), before[name]) << name;
    EXPECT_FALSE(Gone(c));
}

// Adds the two steps that the save tests share: UseSave binds a client to a save file and returns
// the tree from the answer, and SetData changes one value of that player.
class PlayerSaveTest : public AdminTest {
  protected:
    // Asks for a save file; the tree the server answers with.
    std::shared_ptr<DataNode> UseSave(FakeClient& c, const std::string& file, int32_t hash) {
        // The 1 asks for the binary save type, as the test on switching files checks; the hash is
        // what later requests for the same file are compared with.
        Send(c, Msg::RequestSetPlayerSave{file, 1, {hash}});
        auto m = Expect<Msg::ResponseSetPlayerData>(c);
        // Null covers no answer, an answer about another player, and one that carries only part of
        // the tree, so callers need a single check.
        if (!m || m->playerID != c.player->id || !m->path.empty()) return nullptr;
        return m->value.node();
    }
    void SetData(FakeClient& c, const std::string& path, Value v) {
        Send(c, Msg::RequestSetPlayerData{c.player->id, path, std::move(v)});
    }
};

TEST_F(PlayerSaveTest, SaveFileIsCreatedReloadedAndGuardedByItsHash) {
    Start();
    FakeClient& a = Connect("A");
    auto fresh = UseSave(a, "players/a.dat", 77);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->GetChild<int32_t>("hash"), 77);
    // The clock is the fixture's own and moves only through Advance, so exact equality is possible
    // here.
    EXPECT_EQ(fresh->GetHierarchy<int64_t>("Server/lastSave"), nowMs());
    SetData(a, "gold", Value(int32_t{150}));
    SetData(a, "Server/lastSave", Value(int64_t{1}));  // the server's part is not the player's
    // One minute of play, which must show up as a playedTime of 60000 in the file.
    Advance(60000);
    Pump();
    // Noted before the connection drops, because the save caused by the drop stamps this time into
    // the file.
    const int64_t saveTime = nowMs();
    // A lost connection without a farewell must still save the player.
    a.connection->connected = false;
    Pump();
    ASSERT_TRUE(fs::exists(root_ / "saves/players/a.dat"));

    FakeClient& again = Connect("A");
    auto tree = UseSave(again, "players/a.dat", 77);
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->GetChild<int32_t>("gold"), 150);
    EXPECT_EQ(tree->GetHierarchy<int64_t>("Server/playedTime"), 60000);
    // The stored time comes back, neither the 1 that the player tried to set nor a new stamp from
    // loading.
    EXPECT_EQ(tree->GetHierarchy<int64_t>("Server/lastSave"), saveTime);

    // The first client still holds the file, so a second one with the right hash is refused all
    // the same; two players writing one file would overwrite each other.
    FakeClient& twin = Connect("Twin");
    Send(twin, Msg::RequestSetPlayerSave{"players/a.dat", 1, {77}});
    EXPECT_TRUE(Gone(twin));
    EXPECT_TRUE(Logged("Already connected ("));
    // The error was queued before the removal and can still be read from the client.
    auto refusal = Expect<Msg::Error>(twin);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->text, "Already connected");

    FakeClient& forger = Connect("Forger");
    server.serverData = std::make_shared<DataNode>("Version", kProtocolVersion);
    // The holder has to go first, or the forger would be refused as already connected and the hash
    // would not be compared at all.
    again.connection->connected = false;
    Pump();
    // The file carries 77 and the request says 78, one off, so it fails with both numbers in the
    // log.
    Send(forger, Msg::RequestSetPlayerSave{"players/a.dat", 1, {78}});
    EXPECT_TRUE(Gone(forger));
    EXPECT_TRUE(Logged("Player file hash mismatch: 78 vs 77"));
    auto mismatch = Expect<Msg::Error>(forger);
    ASSERT_TRUE(mismatch);
    EXPECT_EQ(mismatch->text, "Player file hash mismatch");

    // With this flag a different hash is accepted.
    server.serverData->SetChild("ignoreHashChecks", true);
    FakeClient& trusted = Connect("Trusted");
    auto kept = UseSave(trusted, "players/a.dat", 78);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->GetChild<int32_t>("hash"), 78);
    // The new hash replaced the stored 77 in memory, so the file is out of date and has to be
    // written.
    EXPECT_TRUE(trusted.player->saveNeeded);
}

TEST_F(PlayerSaveTest, StoredHashZeroAcceptsAnyHashAndSwitchingFilesDropsTheOld) {
    Start();
    // This tree is written without any hash, so there is nothing to compare the first request
    // with.
    auto stored = std::make_shared<DataNode>("Version", kProtocolVersion);
    stored->SetChild("gold", int32_t{3});
    fs::create_directories(root_ / "saves/players");
    ASSERT_TRUE(stored->Write(server.files.dataPaths,
                              (root_ / "saves/players/b.dat").generic_string(),
                              DataNode::SaveType::Text));

    FakeClient& b = Connect("B");
    auto first = UseSave(b, "players/guest.dat", 0);
    ASSERT_TRUE(first);
    // Gives the guest file something of its own, so that the save below has a change to write.
    SetData(b, "gold", Value(int32_t{1}));
    server.Save();
    ASSERT_TRUE(fs::exists(root_ / "saves/players/guest.dat"));

    auto tree = UseSave(b, "players/b.dat", 5);
    ASSERT_TRUE(tree);
    // The 3 is from the file. The gold of 1 set under the guest file was not carried over.
    EXPECT_EQ(tree->GetChild<int32_t>("gold"), 3);
    // The first hash offered is adopted, and from then on it guards the file.
    EXPECT_EQ(tree->GetChild<int32_t>("hash"), 5);
    // Moving on to another file deletes the one used before.
    EXPECT_FALSE(fs::exists(root_ / "saves/players/guest.dat"));
    // The file on disk was text; the type in the request decides how it will be written from now
    // on.
    EXPECT_EQ(b.player->saveType, DataNode::SaveType::Binary);
    server.Save();
    auto written = DataNode::Read(server.files.dataPaths,
                                  (root_ / "saves/players/b.dat").generic_string(), false);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->GetChild<int32_t>("hash"), 5);

    for (const std::string& name : {std::string("../evil.dat"), std::string("/tmp/evil.dat")}) {
        FakeClient& c = Connect("C");
        UseSave(c, name, 0);
        // Gives the player data to write, so that the save is attempted and its refusal gets
        // logged.
        SetData(c, "x", Value(int32_t{1}));
        server.Save();
        EXPECT_TRUE(Logged("Unable to save " + name)) << name;
    }
    EXPECT_FALSE(fs::exists(root_.parent_path() / "evil.dat"));
}

// Files above the size limits are refused with an error to the sender and leave what is on
// disk as it was: a compressed save that unpacks too far, a too large upload, a player tree
// grown past the limit.
TEST_F(PlayerSaveTest, OversizedSavesAndFilesAreRefused) {
    // Lowered to 65,536 bytes, so that small inputs are enough to pass the limits.
    server.files.maxSaveDataSize = 64 * 1024;
    server.files.maxFileSize = 64 * 1024;
    Start();
    DataNode bomb("Version", kProtocolVersion);
    // About four million equal letters: they pack into very little and unpack to 64 times the
    // limit.
    bomb.SetChild("fill", std::string(4u << 20, 'z'));
    const std::vector<uint8_t> packed = bomb.ToArray(DataNode::SaveType::Compressed);
    // The packed file must be under the limit, or a check of its size on disk would be enough to
    // refuse it and the unpacked size would go untested.
    ASSERT_LT(packed.size(), server.files.maxSaveDataSize);
    fs::create_directories(root_ / "saves");
    ASSERT_TRUE(Tools::WriteFile(server.files.dataPaths,
                                 (root_ / "saves/bomb.dat").generic_string(), packed));
    // The plain case: 100,000 letters are over 65,536 without any packing.
    WriteText("saves/big.txt", "Version = 1\n\tfill = " + std::string(100000, 'y'));

    FakeClient& a = Connect("A");
    for (const std::string& name : {std::string("bomb.dat"), std::string("big.txt")}) {
        lines_.clear();
        Send(a, Msg::RequestSetPlayerSave{name, 2, {0}});
        auto error = Expect<Msg::Error>(a);
        ASSERT_TRUE(error) << name;
        EXPECT_EQ(error->text, "Player save too large") << name;
        EXPECT_TRUE(Logged("Player save too large: " + name)) << name;
        // The player must not be bound to the file, or his next save would write over it.
        EXPECT_TRUE(a.player->savePath.empty()) << name;
    }
    // Empties the queue, so that the next error read belongs to the upload.
    a.Drain();

    // One byte over the limit, 65,537, which tests the edge itself.
    Send(a,
         Msg::RequestSaveFile{"big.bin", {std::vector<uint8_t>(server.files.maxFileSize + 1, 1)}});
    auto error = Expect<Msg::Error>(a);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text, "File too large: big.bin");
    EXPECT_FALSE(fs::exists(root_ / "files/big.bin"));

    // Grown past the limit in play, the tree is not written over the last good save.
    ASSERT_TRUE(UseSave(a, "a.dat", 0));
    SetData(a, "gold", Value(int32_t{5}));
    // Saves directly, so that a good file exists before the tree grows.
    server.SavePlayer(a.player);
    const std::string good = ReadText("saves/a.dat");
    ASSERT_FALSE(good.empty());
    // The value alone is as long as the limit; its name and the rest of the tree push the whole
    // over it.
    SetData(a, "fill", Value(std::string(server.files.maxSaveDataSize, 'x')));
    server.SavePlayer(a.player);
    EXPECT_TRUE(Logged("Player save too large: a.dat"));
    EXPECT_EQ(ReadText("saves/a.dat"), good);
    // The oversized tree costs the save but not the connection.
    EXPECT_FALSE(Gone(a));
}

TEST_F(AdminTest, WorldSurvivesARestartWithCallsObjectsAndDestroyedIds) {
    Start();
    FakeClient& a = Connect("A");
    Join(a, 9, true);
    a.Send(Packet::RequestCreateObject, [&](BinaryWriter& w) {
        w.WriteInt32(a.player->id);
        w.WriteInt32(9);
        w.WriteByte(1);
        w.WriteByte(42);
    });
    // Object 12 was not created in this test; the channel still has to remember the id as
    // destroyed and tell later players.
    a.Send(Packet::RequestDestroyObject, [](BinaryWriter& w) {
        w.WriteInt32(9);
        w.WriteUInt32(12);
    });
    a.Send(Packet::ForwardToAllSaved, [&](BinaryWriter& w) {
        w.WriteInt32(a.player->id);
        w.WriteInt32(9);
        w.WriteUInt32((20u << 8) | 1);
        w.WriteByte(0xAB);
    });
    // The counterpart to channel 9: not persistent, so it must be gone after the restart.
    Join(a, 10, false);
    Pump();
    ASSERT_TRUE(server.ChannelExists(9));
    // Looked at before Stop, so that the restored channel can be compared with known numbers.
    const auto before = server.GetChannel(9);
    const size_t created = before->created.size();
    ASSERT_EQ(created, 1u);
    ASSERT_EQ(before->rfcs.size(), 1u);
    // Stop writes the world; no separate Save call is needed.
    server.Stop();
    ASSERT_TRUE(fs::exists(root_ / "world.dat"));

    Start();
    ASSERT_TRUE(server.ChannelExists(9));
    EXPECT_FALSE(server.ChannelExists(10)) << "only persistent channels are kept";
    const auto after = server.GetChannel(9);
    EXPECT_EQ(after->created.size(), created);
    EXPECT_EQ(after->destroyed, std::vector<uint32_t>{12});
    ASSERT_EQ(after->rfcs.size(), 1u);

    FakeClient& b = Connect("B");
    Join(b, 9);
    // Drain empties the queue, so the ids are kept and searched three times, which also leaves
    // their order open.
    std::vector<Packet> ids = b.Drain();
    auto has = [&](Packet id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
    EXPECT_TRUE(has(Packet::ResponseCreateObject));
    EXPECT_TRUE(has(Packet::ResponseDestroyObject));
    // The call was sent as ForwardToAllSaved, but a player who joins later receives it as
    // ForwardToOthers.
    EXPECT_TRUE(has(Packet::ForwardToOthers)) << "the saved call is replayed";
}

// DeepPath(3) gives "a/a/a/", which names three nodes below the root; the slash at the end adds no
// further level.
std::string DeepPath(int levels) {
    std::string path;
    for (int i = 0; i < levels; ++i) path += "a/";
    return path;
}

// A tree of `levels` nodes in a line, built by code (no bound applies).
std::shared_ptr<DataNode> Chain(int levels) {
    auto top = std::make_shared<DataNode>("Version", kProtocolVersion);
    DataNode* at = top.get();
    // Starts at 1 because the top node counts as a level: Chain(3) is the top with two nodes below
    // it.
    for (int i = 1; i < levels; ++i) at = at->AddChild("a");
    return top;
}

// A path far deeper than any tree may be drops its sender like any malformed packet; nothing
// is built, and the others play on after he is gone.
TEST_F(AdminTest, DeepDataPathsDropTheirSenderAndNothingElse) {
    Start();
    FakeClient& other = Connect("Other");
    const std::string deep = DeepPath(200000);
    FakeClient& a = Connect("A");
    Send(a, Msg::RequestSetPlayerData{a.player->id, deep, Value(1)});
    EXPECT_TRUE(Gone(a));
    FakeClient& b = Connect("B");
    Join(b, 5, true);
    // A valid value first, so that the channel has a tree that the bad path could have damaged.
    Send(b, Msg::RequestSetChannelData{5, "k", Value(1)});
    Send(b, Msg::RequestSetChannelData{5, deep, Value(1)});
    EXPECT_TRUE(Gone(b));
    ASSERT_TRUE(server.GetChannel(5));
    // The root and the value k make two levels. More would mean that part of the long path was
    // built before it was refused.
    EXPECT_LE(server.GetChannel(5)->data->Nesting(), 2);
    Pump();
    other.Drain();
    // An answered ping shows that the server still works for a player who had no part in this.
    other.Send(Packet::RequestPing);
    Pump();
    EXPECT_TRUE(other.NextOf(Packet::ResponsePing));
}

// Every persistent channel survives a restart beside one holding the deepest data allowed; a
// record that cannot be read costs only its own channel, on saving and on loading.
TEST_F(AdminTest, ADeepChannelCostsNoOtherChannelAcrossARestart) {
    Start();
    FakeClient& a = ConnectAdmin("A");
    for (int32_t id : {5, 6, 7}) {
        Join(a, id, true);
        // Each channel holds its own id as the value, so a record loaded into the wrong channel
        // would be noticed.
        Send(a, Msg::RequestSetChannelData{id, "k", Value(id)});
    }
    // The deepest path allowed: kMaxDepth - 1 nodes and the root make exactly kMaxDepth levels.
    Send(a, Msg::RequestSetChannelData{5, DeepPath(DataNode::kMaxDepth - 1), Value(1)});
    ASSERT_FALSE(Gone(a));
    // A path of 130 levels is over the bound and drops even an administrator.
    Send(a, Msg::RequestSetChannelData{5, DeepPath(130), Value(1)});
    EXPECT_TRUE(Gone(a));
    server.Stop();
    Start();
    for (int32_t id : {5, 6, 7}) {
        ASSERT_TRUE(server.ChannelExists(id)) << id;
        EXPECT_EQ(server.GetChannel(id)->data->GetChild<int32_t>("k"), id) << id;
    }
    EXPECT_EQ(server.GetChannel(5)->data->Nesting(), DataNode::kMaxDepth);

    // A tree made deeper by code is not saved; the other channels are.
    server.GetChannel(6)->data = Chain(200);
    // Only the lines of the coming save matter.
    lines_.clear();
    server.Save();
    EXPECT_TRUE(Logged("Channel 6 was not saved"));
    server.Stop();
    Start();
    EXPECT_TRUE(server.ChannelExists(5));
    // The channel that was left out of the save is missing after the restart, while its neighbours
    // on both sides in number are back.
    EXPECT_FALSE(server.ChannelExists(6));
    EXPECT_TRUE(server.ChannelExists(7));

    // A file holding an unreadable record in the middle: the loader goes on after it.
    server.Stop();
    BufferRef file = BufferRef::Create();
    BinaryWriter& w = file->BeginWriting(false);
    w.WriteInt32(3);
    // The unreadable record stands between two good ones: 15 shows that earlier records are kept,
    // 17 that the loader found the start of the next one.
    for (int32_t id : {15, 16, 17}) {
        Channel ch(id);
        ch.persistent = true;
        ch.data = id == 16 ? Chain(200) : Chain(3);
        w.WriteInt32(id);
        ch.SaveTo(w);
    }
    file->EndWriting();
    ASSERT_TRUE(Tools::WriteFile(server.files.dataPaths, (root_ / "world.dat").generic_string(),
                                 file->data()));
    lines_.clear();
    Start();
    EXPECT_TRUE(Logged("Unable to read channel 16"));
    EXPECT_TRUE(server.ChannelExists(15));
    EXPECT_FALSE(server.ChannelExists(16));
    EXPECT_TRUE(server.ChannelExists(17));
}

// What a kill during a save leaves behind is removed at the next start; files of a process
// that still runs, and files that only look alike, stay.
TEST_F(AdminTest, StaleTemporaryFilesAreRemovedAtStart) {
    const std::string dead = "999999999";  // above any process id the system hands out
    // The parent process is sure to be running during the test, and its id is not the test's own.
    const std::string alive = std::to_string(getppid());
    // One leftover for each place where the server writes: the world, its configuration, the
    // lists, the player saves and the file store.
    const std::vector<std::string> stale = {
        "world.dat.tmp" + dead, "world.dat.config.tmp" + dead, "ServerConfig/ban.txt.tmp" + dead,
        "saves/players/a.dat.tmp" + dead, "files/maps/one.txt.tmp" + dead};
    // Each differs in one point: a process that still runs, a file that is not the server's, an
    // ending without a process id, and an ordinary save.
    const std::vector<std::string> kept = {"world.dat.tmp" + alive, "notes.txt.tmp" + dead,
                                           "world.dat.tmpx", "saves/a.dat"};
    for (const auto& name : stale) WriteText(name, "half");
    for (const auto& name : kept) WriteText(name, "keep");
    Start();
    for (const auto& name : stale) EXPECT_FALSE(fs::exists(root_ / name)) << name;
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(root_ / name)) << name;
    EXPECT_TRUE(Logged("Removed 5 stale temporary files"));
}

TEST_F(AdminTest, AutomaticSaveOneIntervalAfterTheFirstPacket) {
    Start();
    // Zero means that no save is planned; an idle server does not write.
    EXPECT_EQ(server.nextSave, 0);
    FakeClient& a = Connect("A");
    const int64_t armed = server.nextSave;
    EXPECT_EQ(armed, nowMs() + GameServer::kAutoSaveDelay);
    // Gives the world a persistent channel, so that there is something to save.
    Join(a, 4, true);
    a.Send(Packet::ForwardToAllSaved, [&](BinaryWriter& w) {
        w.WriteInt32(a.player->id);
        w.WriteInt32(4);
        w.WriteUInt32((20u << 8) | 1);
    });
    Pump();
    EXPECT_EQ(server.nextSave, armed) << "later packets do not push the save back";
    // Stops one second short of the planned time; the 2,000 ms further down then pass it by one
    // second.
    Advance(GameServer::kAutoSaveDelay - 1000);
    Pump();
    EXPECT_FALSE(fs::exists(root_ / "world.dat"));
    Advance(2000);
    Pump();
    EXPECT_TRUE(fs::exists(root_ / "world.dat"));
    // The save clears the plan, and the next packet makes a new one.
    EXPECT_EQ(server.nextSave, 0);
    FakeClient& b = Connect("B");
    server.Save();
    Send(b, Msg::RequestLogPlayers{});
    EXPECT_EQ(server.nextSave, nowMs() + GameServer::kAutoSaveDelay)
        << "any packet after a save arms the next one";

    // The interval is a setting.
    server.saveInterval = 2000;
    // Connecting and asking for the log planned a save with the old interval; saving now clears
    // that plan so that the new setting is used.
    server.Save();
    // Removed, so that the file found at the end can only come from the automatic save.
    fs::remove(root_ / "world.dat");
    Send(b, Msg::RequestLogPlayers{});
    EXPECT_EQ(server.nextSave, nowMs() + 2000);
    // One millisecond past the new interval is enough.
    Advance(2001);
    Pump();
    EXPECT_TRUE(fs::exists(root_ / "world.dat"));

    // The "save" flag turns saving off.
    fs::remove(root_ / "world.dat");
    server.serverData = std::make_shared<DataNode>("Version", kProtocolVersion);
    server.serverData->SetChild("save", false);
    // Even a direct call writes nothing while the flag is false.
    server.Save();
    EXPECT_FALSE(fs::exists(root_ / "world.dat"));
}

}  // namespace
}  // namespace VlmNET
