// The TCP lobby driven by hand (no thread, carriers instead of sockets): handshake, refusals,
// registration and pushes, the push rate limit, chat, the file store and the status page.
#include "net/server/tcp_lobby_server.h"

#include <gtest/gtest.h>

#include "net/server/lobby_test_support.h"
#include "net/wire/tools.h"

namespace VlmNET {
namespace {

using testing::LobbyClient;
using testing::Loopback;

// Internal and external endpoint are the same loopback address, so the port alone tells entries
// apart: two calls with one port describe one server, whatever the names.
Msg::RequestAddServer Registration(const std::string& name, uint16_t players, uint16_t port) {
    Msg::RequestAddServer r;
    r.server = {name, players, Loopback(port), Loopback(port)};
    return r;
}

// The entries of a pushed list, merged the way readers merge them.
std::vector<ServerList::Entry> ReadPush(LobbyClient& client) {
    // A missing frame and an empty list both come back as an empty vector; a test that must tell
    // them apart calls NextOf itself.
    auto frame = client.NextOf(Packet::ResponseServerList);
    if (!frame) return {};
    ServerList list;
    EXPECT_TRUE(list.ReadFrom(frame->reader(), 0));
    return list.entries();
}

// Drives the lobby by hand. With no thread and a manual clock, nothing the clients send is handled
// and no time passes until a test calls Update() or advances the clock, so what one pass does can
// be checked exactly.
class TcpLobbyTest : public ::testing::Test {
  protected:
    TcpLobbyTest() {
        lobby.runThread = false;
        lobby.clock = &clock;
    }

    // A client that has completed the handshake.
    LobbyClient& Connect(const std::string& name = "Guest") {
        // Held by pointer because tests keep the returned references while later calls grow the
        // vector; the clients themselves must not move.
        auto& client = clients_.emplace_back(std::make_unique<LobbyClient>(lobby));
        client->Identify(name);
        lobby.Update();
        return *client;
    }
    // Compares addresses without following client.c, so it can be asked about a connection the
    // lobby has already dropped.
    bool IsOpen(const LobbyClient& client) const {
        for (const auto& c : lobby.connections())
            if (c.get() == client.c) return true;
        return false;
    }

    // The declaration order matters: members are destroyed in reverse, so the clients go first,
    // then the lobby, and last the clock the lobby points to.
    vlm::ManualClock clock;
    TcpLobbyServer lobby;
    std::vector<std::unique_ptr<LobbyClient>> clients_;
};

TEST_F(TcpLobbyTest, HandshakeAnswersVersionIdAndLobbyTime) {
    LobbyClient& client = Connect("Alice");
    auto reply = client.NextOf(Packet::ResponseID);
    ASSERT_TRUE(reply);
    // The reads must follow the order of the frame: 4 bytes of version, 4 of id, 8 of lobby time.
    BinaryReader& r = reply->reader();
    EXPECT_EQ(r.ReadInt32(), kProtocolVersion);
    EXPECT_EQ(r.ReadInt32(), client.c->link.id.load());
    EXPECT_GT(client.c->link.id.load(), 0);
    // Exact equality holds because the manual clock has not moved since the pass that answered.
    EXPECT_EQ(r.ReadInt64(), clock.UtcMilliseconds());
    EXPECT_EQ(client.c->link.stage, TcpProtocol::Stage::Connected);
}

TEST_F(TcpLobbyTest, RefusedConnectionsAreDropped) {
    lobby.files.banList = {"Mallory", "76561100000000000"};
    struct Case {
        const char* what;
        std::function<void(LobbyClient&)> send;
    };
    const std::vector<Case> cases = {
        {"no handshake", [](LobbyClient& c) { c.Send(Msg::RequestServerList{}); }},
        {"empty name", [](LobbyClient& c) { c.Identify(""); }},
        {"banned name", [](LobbyClient& c) { c.Identify("Mallory"); }},
        {"list of another game",
         [](LobbyClient& c) {
             // The later cases identify first, so the refusal comes from the second message and
             // not from a missing handshake. Both are queued and handled by the single Update() in
             // the loop below.
             c.Identify();
             c.Send(Msg::RequestServerList{7});
         }},
        {"registration of another game",
         [](LobbyClient& c) {
             c.Identify();
             auto r = Registration("X", 1, 1000);
             r.gameID = 2;
             c.Send(r);
         }},
        {"banned server name",
         [](LobbyClient& c) {
             // The ban list holds "Mallory", yet "Mallory's" is refused as well: a server name
             // need not equal an entry to be caught.
             c.Identify();
             c.Send(Registration("Mallory's", 1, 1000));
         }},
        {"banned alias",
         [](LobbyClient& c) {
             c.Identify();
             c.Send(Msg::RequestSetAlias{"76561100000000000"});
         }},
        {"impossible account alias",
         [](LobbyClient& c) {
             // One above 76561199999999999, the highest account alias accepted in the test further
             // down.
             c.Identify();
             c.Send(Msg::RequestSetAlias{"76561200000000000"});
         }},
        {"identifier the lobby does not handle",
         [](LobbyClient& c) {
             c.Identify();
             c.Send(Msg::RequestChannelList{});
         }},
        {"status page outside a browser",
         [](LobbyClient& c) {
             // After Identify the link is in the Connected stage. The status page test sets the
             // stage to WebBrowser and turns httpGetSupport on; neither is done here.
             c.Identify();
             c.Send(Msg::RequestHTTPGet{});
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // A fresh client for each case. As every case ends with its connection dropped, the list
        // of connections must be empty again after each pass.
        LobbyClient client(lobby);
        test.send(client);
        lobby.Update();
        EXPECT_FALSE(client.connection->connected);
        EXPECT_TRUE(lobby.connections().empty());
    }
}

TEST_F(TcpLobbyTest, RefusalsLogTheirLines) {
    testing::ServerLogCapture log;
    LobbyClient stranger(lobby);
    stranger.Send(Msg::RequestPing{});
    LobbyClient forger = Connect("Forger");
    forger.Send(Msg::RequestSetAlias{"76561200000000000"});
    // Set only now, after the first two clients, and before the registration that has to be
    // refused. The player's own name, "Server", does not match it.
    lobby.files.banList = {"Evil"};
    LobbyClient& evil = Connect("Server");
    evil.Send(Registration("Evil Server", 1, 1000));
    // Only the last refusal is left for this pass. Connect("Forger") already ran one that took the
    // stranger's ping, and Connect("Server") one that took the forger's alias.
    lobby.Update();
    EXPECT_TRUE(log.Contains("0.0.0.0:0 has failed the verification step"));
    EXPECT_TRUE(log.Contains("FAILED a ban check: 76561200000000000"));
    EXPECT_TRUE(log.Contains("Server has failed the ban check"));
}

TEST_F(TcpLobbyTest, HighestAccountAliasIsAcceptedAndSubscribes) {
    LobbyClient& client = Connect();
    client.Send(Msg::RequestSetAlias{"76561199999999999"});
    lobby.Update();
    EXPECT_TRUE(client.connection->connected);
    EXPECT_TRUE(client.c->link.HasAlias("76561199999999999"));
    // No list was requested, so the alias alone has subscribed the client. The chat test relies on
    // this: Alice sets only an alias and still hears the chat.
    EXPECT_EQ(client.c->lastSend, 1);
}

TEST_F(TcpLobbyTest, ListenersGetThePushedListAfterEveryChange) {
    LobbyClient& listener = Connect("Listener");
    listener.Send(Msg::RequestServerList{});
    lobby.Update();
    EXPECT_FALSE(listener.NextOf(Packet::ResponseServerList)) << "nothing changed yet";

    LobbyClient& server = Connect("Server");
    server.Send(Registration("Arena", 3, 27435));
    lobby.Update();
    // Registering clears the id the handshake gave out, so an id of 0 on an open connection marks
    // a game server here.
    EXPECT_EQ(server.c->link.id, 0) << "a registered server never receives pushes";
    EXPECT_FALSE(server.NextOf(Packet::ResponseServerList));
    auto entries = ReadPush(listener);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "Arena");
    EXPECT_EQ(entries[0].playerCount, 3);

    // A refresh in the same millisecond is still pushed.
    server.Send(Registration("Arena", 4, 27435));
    lobby.Update();
    entries = ReadPush(listener);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].playerCount, 4);

    // Two registrations with the same endpoints are one entry with the later name.
    LobbyClient& same = Connect("Same");
    same.Send(Registration("Renamed", 4, 27435));
    lobby.Update();
    ASSERT_EQ(lobby.serverList.size(), 1u);
    EXPECT_EQ(lobby.serverList.entries()[0].name, "Renamed");
    entries = ReadPush(listener);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "Renamed");

    // Both connections registered the one entry, so both are closed before the list is expected to
    // be empty.
    same.connection->connected = false;
    server.connection->connected = false;
    lobby.Update();
    EXPECT_EQ(lobby.serverList.size(), 0u);
    EXPECT_TRUE(ReadPush(listener).empty());
}

TEST_F(TcpLobbyTest, RemovedServerStaysInPushesUntilItsConnectionCloses) {
    LobbyClient& listener = Connect();
    listener.Send(Msg::RequestServerList{});
    LobbyClient& server = Connect("Server");
    server.Send(Registration("Arena", 1, 27435));
    lobby.Update();
    ASSERT_EQ(ReadPush(listener).size(), 1u);

    // The endpoints name port 1, not the registered 27435, and the entry still goes: the endpoints
    // in the message do not decide what is removed.
    server.Send(Msg::RequestRemoveServer{Msg::kGameID, Loopback(1), Loopback(1)});
    clock.AdvanceMilliseconds(1);
    lobby.Update();
    EXPECT_EQ(lobby.serverList.size(), 0u);
    EXPECT_EQ(ReadPush(listener).size(), 1u) << "still held by its connection";
}

TEST_F(TcpLobbyTest, PingRefreshesTheRegistration) {
    LobbyClient& server = Connect("Server");
    server.Send(Registration("Arena", 1, 27435));
    lobby.Update();
    // Without this step recordTime would already equal the clock from the registration, and the
    // last check would pass even if the ping refreshed nothing.
    clock.AdvanceMilliseconds(2500);
    server.Send(Msg::RequestPing{});
    lobby.Update();
    auto pong = server.Next<Msg::ResponsePing>();
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->serverTime, clock.UtcMilliseconds());
    EXPECT_EQ(pong->playerCount, 1);
    EXPECT_EQ(server.c->entry->recordTime, clock.UtcMilliseconds());
}

TEST_F(TcpLobbyTest, MoreThanFiftyConnectionsLimitPushesForGood) {
    LobbyClient& listener = Connect();
    listener.Send(Msg::RequestServerList{});
    LobbyClient& server = Connect("Server");
    lobby.Update();
    // These clients never identify, but they count towards the limit from the moment they are
    // constructed. With the listener and the server already there, the loop adds 48 to reach 50,
    // and the one after it is the 51st.
    std::vector<std::unique_ptr<LobbyClient>> crowd;
    while (lobby.connections().size() < TcpLobbyServer::instantLimit)
        crowd.push_back(std::make_unique<LobbyClient>(lobby));
    lobby.Update();
    EXPECT_TRUE(lobby.instantUpdates()) << "50 connections are still fine";
    crowd.push_back(std::make_unique<LobbyClient>(lobby));
    lobby.Update();
    EXPECT_FALSE(lobby.instantUpdates());
    for (auto& c : crowd) c->connection->connected = false;
    lobby.Update();
    EXPECT_EQ(lobby.connections().size(), 2u);
    EXPECT_FALSE(lobby.instantUpdates()) << "never switched back on";

    server.Send(Registration("Arena", 1, 27435));
    lobby.Update();
    ASSERT_EQ(ReadPush(listener).size(), 1u) << "the first push after subscribing goes out at once";
    // From here the age of the last push decides. The new count arrives at age 1 ms and waits; the
    // next step makes the age kSlowPushInterval - 1, still too early; the last one makes it
    // exactly kSlowPushInterval, and the push goes out with 2 players.
    clock.AdvanceMilliseconds(1);
    server.Send(Registration("Arena", 2, 27435));
    lobby.Update();
    clock.AdvanceMilliseconds(TcpLobbyServer::kSlowPushInterval - 2);
    lobby.Update();
    EXPECT_FALSE(listener.NextOf(Packet::ResponseServerList));
    clock.AdvanceMilliseconds(1);
    lobby.Update();
    auto entries = ReadPush(listener);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].playerCount, 2);
}

TEST_F(TcpLobbyTest, ChatReachesListeningConnections) {
    LobbyClient& alice = Connect("Alice");
    alice.Send(Msg::RequestSetAlias{"alice"});
    LobbyClient& bob = Connect("Bob");
    bob.Send(Msg::RequestServerList{});
    LobbyClient& quiet = Connect("Quiet");
    lobby.Update();

    // Target 0 addresses everyone who listens, the sender included: Alice through her alias, Bob
    // through his list request.
    alice.Send(Msg::RequestSendChat{0, "hello all"});
    lobby.Update();
    for (LobbyClient* c : {&alice, &bob}) {
        auto chat = c->Next<Msg::LobbyResponseSendChat>();
        ASSERT_TRUE(chat);
        EXPECT_EQ(chat->senderID, alice.c->link.id.load());
        EXPECT_EQ(chat->senderName, "Alice");
        EXPECT_EQ(chat->text, "hello all");
        EXPECT_FALSE(chat->isPrivate);
    }
    EXPECT_FALSE(quiet.NextOf(Packet::ResponseSendChat)) << "has not asked for the list";

    // A player's id as target makes the message private: only that player gets it, and the sender
    // receives no copy.
    bob.Send(Msg::RequestSendChat{alice.c->link.id, "psst"});
    lobby.Update();
    auto chat = alice.Next<Msg::LobbyResponseSendChat>();
    ASSERT_TRUE(chat);
    EXPECT_TRUE(chat->isPrivate);
    EXPECT_FALSE(bob.NextOf(Packet::ResponseSendChat));

    // No player has this id. Unlike the refusals above, an unknown target is answered with an
    // error and the connection stays open.
    quiet.Send(Msg::RequestSendChat{9999, "anyone?"});
    lobby.Update();
    auto error = quiet.Next<Msg::Error>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text, "Player not found");
    EXPECT_TRUE(IsOpen(quiet));
}

TEST_F(TcpLobbyTest, FileStoreSavesLoadsAndDeletes) {
    testing::TempFolder folder("vlm-lobby-files");
    // Both paths point into the temporary folder, so the store reads and writes nothing elsewhere;
    // saved files end up in its "files" subfolder.
    lobby.files.rootDirectory = folder.path();
    lobby.files.dataPaths.persistentDataPath = folder.path();
    LobbyClient& client = Connect();
    auto load = [&](const std::string& name) {
        client.Send(Msg::RequestLoadFile{name});
        lobby.Update();
        auto answer = client.Next<Msg::ResponseLoadFile>();
        EXPECT_TRUE(answer);
        // An empty answer is what a missing file gives, so a missing answer returns {9, 9} instead
        // and cannot pass for one.
        return answer ? answer->data.bytes : std::vector<uint8_t>{9, 9};
    };

    client.Send(Msg::RequestSaveFile{"maps/one.bin", {{1, 2, 3}}});
    lobby.Update();
    EXPECT_EQ(load("maps/one.bin"), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(std::filesystem::exists(folder.path() + "/files/maps/one.bin"));

    // Names that would leave the store's folder.
    const std::string outside = folder.path() + "/outside.bin";
    // One name climbs out by a relative path, the other is absolute. Both saves are ignored
    // without closing the connection, as the last check shows.
    client.Send(Msg::RequestSaveFile{"../escape.bin", {{1}}});
    client.Send(Msg::RequestSaveFile{outside, {{1}}});
    lobby.Update();
    EXPECT_TRUE(load("../escape.bin").empty());
    EXPECT_FALSE(std::filesystem::exists(outside));

    client.Send(Msg::RequestDeleteFile{"maps/one.bin"});
    lobby.Update();
    EXPECT_TRUE(load("maps/one.bin").empty());
    client.Send(Msg::RequestSaveFile{"two.bin", {{5}}});
    client.Send(Msg::RequestSaveFile{"two.bin", {}});  // size 0 deletes
    lobby.Update();
    EXPECT_FALSE(std::filesystem::exists(folder.path() + "/files/two.bin"));
    EXPECT_TRUE(IsOpen(client));
}

TEST_F(TcpLobbyTest, StatusPageCountsConnectedServers) {
    LobbyClient& one = Connect("One");
    // The line break in the name appears as "|" on the page, so each server keeps to one line.
    one.Send(Registration("Arena\nEast", 3, 1000));
    LobbyClient& two = Connect("Two");
    two.Send(Registration("Dojo", 2, 2000));
    lobby.Update();
    lobby.connectionOptions.httpGetSupport = true;
    LobbyClient browser(lobby);
    // Set by hand, as no HTTP request passes through the carrier to bring the link into this
    // stage.
    browser.c->link.stage = TcpProtocol::Stage::WebBrowser;
    browser.Send(Msg::RequestHTTPGet{});
    lobby.Update();
    ASSERT_EQ(browser.connection->raw.size(), 1u);
    const std::string page(browser.connection->raw[0].begin(), browser.connection->raw[0].end());
    // Players is the sum over both servers, 3 + 2 = 5. The body is 11 + 11 + 13 + 7 = 42 bytes
    // long, which the header must state as Content-Length.
    const std::string body = "Servers: 2\nPlayers: 5\n3 Arena|East\n2 Dojo\n";
    EXPECT_EQ(page,
              "HTTP/1.1 200 OK\nServer: VlmNET 3\nContent-Length: " + std::to_string(body.size()) +
                  "\nContent-Type: text/plain; charset=utf-8\nConnection: Closed\n\n" + body);
    EXPECT_FALSE(IsOpen(browser)) << "closed after the page";
}

}  // namespace
}  // namespace VlmNET
