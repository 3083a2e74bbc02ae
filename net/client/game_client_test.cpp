// The client against a scripted server over a custom connection: time, pings, the per-call
// budget, requests and their conditions, and the handling of server messages.
#include "net/client/game_client.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/client/client_test_support.h"
#include "net/wire/log_capture_test.h"
#include "net/wire/serialization.h"

namespace VlmNET::testing {
namespace {

// A player entry of a join message: id, then its details.
void WritePlayer(BinaryWriter& w, int32_t id, const std::string& name) {
    // The true is the sendDetails flag, without which AddDetails would ignore the name. The null
    // node stands for a player without data.
    w.WriteInt32(id);
    w.WriteBool(true);
    w.WriteString(name);
    Serialization::Write(w, nullptr);
}

// The player count goes out as 16 bits ahead of the entries, so a test that needs a wrong count
// has to write its frame by hand.
BufferRef Joining(int32_t channelID, const std::vector<std::pair<int32_t, std::string>>& players) {
    return Frame(Packet::ResponseJoiningChannel, [&](BinaryWriter& w) {
        w.WriteInt32(channelID);
        w.WriteInt16(static_cast<int16_t>(players.size()));
        for (const auto& [id, name] : players) WritePlayer(w, id, name);
    });
}

// The same entry as in Joining, but without a count, since the message carries exactly one player.
BufferRef PlayerJoined(int32_t channelID, int32_t id, const std::string& name) {
    return Frame(Packet::ResponsePlayerJoined, [&](BinaryWriter& w) {
        w.WriteInt32(channelID);
        WritePlayer(w, id, name);
    });
}

// Builds both requests and responses, so it serves as server input and as the expected bytes of
// what the client sends. Server data has no owner field; for those two ids `owner` is ignored.
BufferRef SetData(Packet id, int32_t owner, const std::string& path, const Value& v) {
    return Frame(id, [&](BinaryWriter& w) {
        if (id != Packet::ResponseSetServerData && id != Packet::RequestSetServerData) {
            w.WriteInt32(owner);
        }
        w.WriteString(path);
        Serialization::WriteObject(w, v);
    });
}

BufferRef Chat(int32_t sender, const std::string& text) {
    return Frame(Msg::ResponseSendChat{sender, text, false});
}

class ClientTest : public ScriptedClientTest {
  protected:
    // Joins `channelID` with the listed players already in it.
    void Join(int32_t channelID, const std::vector<std::pair<int32_t, std::string>>& players = {}) {
        // The request comes first so that the answer finds a pending entry to remove. The player
        // list then creates the channel, and the last message completes the join.
        client.JoinChannel(channelID);
        server->Queue(Joining(channelID, players));
        server->Queue(Msg::ResponseJoinChannel{channelID, true, {}});
        client.ProcessPackets();
        // Drops the join request and a first ping that the call may have sent, so a test sees only
        // what it causes itself.
        server->sent.clear();
    }
};

TEST_F(ClientTest, HandshakeTakesIdentityAndServerClock) {
    int connects = 0;
    // Registered before Connect, because the success is reported while the handshake's packets are
    // being handled.
    client.onConnect.Add([&](bool ok, const std::string& message) {
        EXPECT_TRUE(ok);
        EXPECT_EQ(message, "");
        ++connects;
    });
    Connect(7);
    EXPECT_TRUE(client.isConnected());
    EXPECT_EQ(client.playerID(), 7);
    // The server's clock runs 500 ms ahead of the client's; the next line checks that serverTime()
    // adds this offset to the client's clock.
    EXPECT_EQ(client.timeDifference(), 500);
    EXPECT_EQ(client.serverTime(), clock.UtcMilliseconds() + 500);
    EXPECT_EQ(client.serverUptime(), 60500);
    EXPECT_EQ(connects, 1);
}

// One refused handshake raises two events in a fixed order, the error and then the failed connect,
// both with the same text. No identity is taken, so the player id stays 0.
TEST_F(ClientTest, RefusedHandshakeReportsErrorAndFailedConnect) {
    std::vector<std::string> events;
    client.onError.Add([&](const std::string& text) { events.push_back("error: " + text); });
    client.onConnect.Add([&](bool ok, const std::string& text) {
        events.push_back(std::string(ok ? "connected" : "failed: ") + text);
    });
    server->Queue(Msg::ResponseID::Refused());
    client.ProcessPackets();
    const std::string text = "Version mismatch! Server is running a different protocol version!";
    EXPECT_EQ(events, (std::vector<std::string>{"error: " + text, "failed: " + text}));
    EXPECT_FALSE(client.isConnected());
    EXPECT_EQ(client.playerID(), 0);
}

// The counterpart of the refused handshake: at stage Connected, HandleError leaves out onConnect.
// The slots are added after Connect so that the successful connect is not counted.
TEST_F(ClientTest, ErrorWhileConnectedOnlyRaisesOnError) {
    Connect();
    int errors = 0, connects = 0;
    client.onError.Add([&](const std::string&) { ++errors; });
    client.onConnect.Add([&](bool, const std::string&) { ++connects; });
    server->Queue(Msg::Error{"boom"});
    client.ProcessPackets();
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(connects, 0);
}

TEST_F(ClientTest, PingGoesOutAfterTheAnswerAndTheInterval) {
    Connect();
    // Taking the ids also empties the list, so each call counts the pings since the previous one.
    auto pings = [&] {
        int n = 0;
        for (Packet id : server->TakeSentIds()) n += id == Packet::RequestPing;
        return n;
    };
    client.ProcessPackets();
    EXPECT_EQ(pings(), 1);  // first call after the handshake

    // The ping left 300 ms before the frame that handles the answer, which is the round trip
    // expected below. The answer permits a new ping, but the interval has not passed yet.
    clock.AdvanceMilliseconds(300);
    server->Queue(Frame(Msg::ResponsePing{0, 1}));
    client.ProcessPackets();
    EXPECT_EQ(client.ping(), 300);
    EXPECT_EQ(pings(), 0);

    // 300 + 3700 is exactly 4000 ms. The interval test is strict, so the ping goes out one
    // millisecond later, at 4001.
    clock.AdvanceMilliseconds(3700);  // 4000 ms after the last ping was sent: not yet
    client.ProcessPackets();
    EXPECT_EQ(pings(), 0);
    clock.AdvanceMilliseconds(1);
    client.ProcessPackets();
    EXPECT_EQ(pings(), 1);

    // The interval is well over, but with no answer queued canPing_ is still false.
    clock.AdvanceMilliseconds(5000);
    client.ProcessPackets();
    EXPECT_EQ(pings(), 0);  // the last one is unanswered
}

TEST_F(ClientTest, LongGapBetweenCallsDisconnects) {
    struct Case {
        int64_t gap;
        bool keeps;
    };
    // The longest gap allowed, one millisecond more, and a clock that goes backwards. The last one
    // fails because the negative difference is compared as an unsigned number.
    for (const Case c : {Case{30000, true}, Case{30001, false}, Case{-1, false}}) {
        SCOPED_TRACE(c.gap);
        // A fresh client for each case, since a dropped one has lost its session. The clock is
        // shared and simply runs on from case to case.
        GameClient gapClient;
        gapClient.clock = &clock;
        auto conn = std::make_shared<ScriptedConnection>();
        gapClient.custom(conn);
        gapClient.stage(TcpProtocol::Stage::Verifying);
        conn->Queue(Welcome(3));
        int disconnects = 0;
        gapClient.onDisconnect.Add([&] { ++disconnects; });
        // The first call has no earlier time to compare with. It handles the welcome and stores
        // the time from which the gap is measured.
        gapClient.ProcessPackets();
        clock.AdvanceMilliseconds(c.gap);
        gapClient.ProcessPackets();
        gapClient.ProcessPackets();  // handles the notice a dropped connection leaves
        EXPECT_EQ(gapClient.isConnected(), c.keeps);
        EXPECT_EQ(disconnects, c.keeps ? 0 : 1);
        // A client that stays connected has the time of its last call; a dropped one is back at 0,
        // which means that no previous call is known.
        EXPECT_EQ(gapClient.localTime(), c.keeps ? clock.UtcMilliseconds() : 0);
        if (!c.keeps) {
            // The first call after a disconnect never disconnects.
            clock.AdvanceMilliseconds(60000);
            // The 60000 ms are twice the limit, but with localTime() at 0 no gap is measured, so
            // the count of disconnects stays at 1.
            gapClient.ProcessPackets();
            EXPECT_EQ(disconnects, 1);
        }
    }
}

TEST_F(ClientTest, InactiveClientProcessesNothingAndSendsOnlyJoinAndValidate) {
    Connect();
    Join(5);
    client.isActive = false;
    int chats = 0;
    client.onChat.Add([&](Player*, const std::string&, bool) { ++chats; });
    // Queued while the client is inactive: the drain loops do not fetch it, and it is still there
    // once the client is active again.
    server->Queue(Chat(7, "hi"));
    client.ProcessPackets();
    EXPECT_EQ(chats, 0);

    // Of the calls below, the chat, the leave and the forwarded call send nothing while the client
    // is inactive. The join and the validation go out all the same.
    client.SendChat("hello");
    client.LeaveChannel(5);
    client.JoinChannel(6);
    client.Validate("key", Value(1));
    client.BeginSend(Packet::ForwardToAll);
    client.EndSend(5, false);
    EXPECT_EQ(server->TakeSentIds(),
              (std::vector<Packet>{Packet::RequestJoinChannel, Packet::RequestValidate}));

    // Nothing new is queued here. The chat that arrives is the one that waited during the pause.
    client.isActive = true;
    client.ProcessPackets();
    EXPECT_EQ(chats, 1);
}

TEST_F(ClientTest, JoiningANewChannelEndsWithTheConcreteId) {
    Connect(7);
    // Asks for a new channel, whose id the server chooses. Until the answer comes, the request is
    // pending under -1.
    client.JoinChannel(Msg::kNewChannel, "Arena", false, 8);
    client.JoinChannel(Msg::kNewChannel);  // already requested
    ASSERT_EQ(server->TakeSentIds(), std::vector<Packet>{Packet::RequestJoinChannel});
    EXPECT_TRUE(client.IsJoiningChannel(-1));

    std::vector<std::string> events;
    client.onHostChanged.Add([&](ClientChannel& c) {
        events.push_back("host " + std::to_string(c.host ? c.host->id.load() : 0));
    });
    client.onJoinChannel.Add([&](int32_t id, bool ok, const std::string& message) {
        events.push_back("join " + std::to_string(id) + (ok ? " ok" : " failed") + message);
    });
    // The order matters: the player list creates channel 777 and player 9, and without them the
    // host message would be dropped or leave the host empty.
    server->Queue(Joining(777, {{9, "Bob"}}));
    server->Queue(Msg::ResponseSetHost{777, 9});
    server->Queue(Msg::ResponseJoinChannel{777, true, {}});
    client.ProcessPackets();

    EXPECT_EQ(events, (std::vector<std::string>{"host 9", "join 777 ok"}));
    // The answer names 777, which was not pending as such, so HandleJoinChannel removed the -1
    // instead.
    EXPECT_FALSE(client.isJoiningChannel());
    EXPECT_TRUE(client.IsInChannel(777));
    ASSERT_NE(client.GetPlayer(9), nullptr);
    EXPECT_EQ(client.GetPlayer(9)->name, "Bob");
    // Looking up by name and by id must give the same object, not two copies, and so must the
    // host. The client's own player can be found by id as well.
    EXPECT_EQ(client.GetPlayer("Bob"), client.GetPlayer(9));
    EXPECT_EQ(client.GetHost(777), client.GetPlayer(9));
    EXPECT_EQ(client.GetPlayer(7), &client.player());

    // The call above may have sent a ping, which would spoil the check that joining again sends
    // nothing.
    server->sent.clear();
    client.JoinChannel(777);  // already a member
    EXPECT_TRUE(server->TakeSentIds().empty());
}

// A refusal is an answer too: it ends the pending request. No player list came before it, so no
// channel was created either.
TEST_F(ClientTest, RefusedJoinLeavesTheRequestAndReportsTheReason) {
    Connect();
    client.JoinChannel(12);
    std::string reason;
    client.onJoinChannel.Add([&](int32_t, bool ok, const std::string& m) {
        EXPECT_FALSE(ok);
        reason = m;
    });
    server->Queue(Msg::ResponseJoinChannel{12, false, "Wrong password"});
    client.ProcessPackets();
    EXPECT_EQ(reason, "Wrong password");
    EXPECT_FALSE(client.isJoiningChannel());
    EXPECT_FALSE(client.IsInChannel(12));
}

TEST_F(ClientTest, PlayersJoinLeaveAndRename) {
    Connect(7);
    // Bob is already in the channel, so he raises no join event; the listeners are added
    // afterwards.
    Join(5, {{9, "Bob"}});
    std::vector<std::string> events;
    client.onPlayerJoin.Add(
        [&](int32_t ch, Player& p) { events.push_back(std::to_string(ch) + "+" + p.name); });
    client.onPlayerLeave.Add([&](int32_t ch, Player* p) {
        events.push_back(std::to_string(ch) + "-" + (p ? p->name : "?"));
    });
    client.onRenamePlayer.Add([&](Player& p, const std::string& old) {
        events.push_back(old + ">" + p.name);
    });
    // Cid is created by this message and renamed by the next one in the same call, so the rename
    // has to find a player added moments before.
    server->Queue(PlayerJoined(5, 10, "Cid"));
    server->Queue(Msg::ResponseRenamePlayer{10, "Cyd"});
    server->Queue(Msg::ResponseRenamePlayer{99, "Nobody"});  // unknown: ignored
    server->Queue(Msg::ResponsePlayerLeft{5, 9});
    server->Queue(Msg::ResponsePlayerLeft{6, 10});  // unknown channel: ignored
    client.ProcessPackets();
    // Two of the five messages leave no trace. Bob's name is still readable in his leave event
    // because the handler holds him until the callback returns.
    EXPECT_EQ(events, (std::vector<std::string>{"5+Cid", "Cid>Cyd", "5-Bob"}));
    // Bob is gone from the dictionary. Player 10 is still there, as the leave message for the
    // unknown channel 6 changed nothing.
    EXPECT_EQ(client.GetPlayer(9), nullptr);
    EXPECT_NE(client.GetPlayer(10), nullptr);
}

TEST_F(ClientTest, LeaveAndLevelLoadEndTheCall) {
    Connect();
    Join(5);
    Join(6);
    std::vector<std::string> events;
    client.onLoadLevel.Add(
        [&](int32_t, const std::string& level) { events.push_back("load " + level); });
    client.onLeaveChannel.Add([&](int32_t ch) { events.push_back("left " + std::to_string(ch)); });
    client.onChat.Add([&](Player*, const std::string& text, bool) { events.push_back(text); });
    // Both the level load and the leave end the frame, so the four messages need three calls: the
    // load; the first chat and the leave; the last chat.
    server->Queue(Msg::ResponseLoadLevel{5, "Game"});
    server->Queue(Chat(7, "after load"));
    server->Queue(Msg::ResponseLeaveChannel{6});
    server->Queue(Chat(7, "after leave"));

    client.ProcessPackets();
    // The first chat is already queued but must not be delivered into a level that is about to
    // change.
    EXPECT_EQ(events, (std::vector<std::string>{"load Game"}));
    client.ProcessPackets();
    EXPECT_EQ(events.back(), "left 6");
    EXPECT_EQ(client.GetChannel(6), nullptr);
    client.ProcessPackets();
    EXPECT_EQ(events.back(), "after leave");
}

TEST_F(ClientTest, JoinBurstIsSpreadOverCallsByTheBudget) {
    Connect();
    int64_t elapsed = 0;
    // The budget runs on this stopwatch and not on the test clock. Only the chat listener moves it
    // on, by 15 ms per message, so the result does not depend on the machine.
    client.stopwatchClock = [&] { return elapsed; };
    int chats = 0;
    client.onChat.Add([&](Player*, const std::string&, bool) {
        ++chats;
        elapsed += 15;
    });
    for (int i = 0; i < 5; ++i) server->Queue(Chat(7, "x"));

    // First call: 15 ms is within the budget, 30 ms is over it, so two chats are handled. The
    // second call starts its own budget and handles two more, which leaves one in the queue.
    client.JoinChannel(5);  // while joining, 20 ms per call
    client.ProcessPackets();
    EXPECT_EQ(chats, 2);
    client.ProcessPackets();
    EXPECT_EQ(chats, 4);

    // Leaving all channels also drops the pending join. The chat left over and the new one are
    // then handled in a single call, 4 + 2 = 6, although they take 30 ms.
    client.LeaveAllChannels();  // no longer joining: no budget
    server->Queue(Chat(7, "x"));
    client.ProcessPackets();
    EXPECT_EQ(chats, 6);
}

TEST_F(ClientTest, ChannelListsAnswerTheirRequestsInOrder) {
    Connect();
    std::vector<std::string> answers;
    // A list with one entry. The fields follow the order of the wire: count, id, players, player
    // limit, password flag, persistent flag, level name, data.
    auto list = [](int32_t id) {
        return Frame(Packet::ResponseChannelList, [id](BinaryWriter& w) {
            w.WriteInt32(1);
            w.WriteInt32(id);
            w.WriteUInt16(2);
            w.WriteUInt16(8);
            w.WriteBool(false);
            w.WriteBool(true);
            w.WriteString("Arena");
            Serialization::Write(w, nullptr);
        });
    };
    // An unasked list must not be kept for later, or it would answer the first request below with
    // id 1.
    server->Queue(list(1));  // nothing asked yet: ignored
    client.ProcessPackets();
    client.GetChannelList([&](const auto& l) { answers.push_back("first " + std::to_string(l[0].id)); });
    client.GetChannelList([&](const auto& l) { answers.push_back("second " + std::to_string(l[0].id)); });
    server->Queue(list(2));
    server->Queue(list(3));
    client.ProcessPackets();
    // The lists carry no request id, so their order alone decides: the older request gets list 2,
    // the newer one list 3.
    EXPECT_EQ(answers, (std::vector<std::string>{"first 2", "second 3"}));
}

TEST_F(ClientTest, RequestsWriteTheirPayloads) {
    Connect(7);
    // Some of the requests below, such as closing the channel, are sent only by a member.
    Join(5);
    struct Case {
        const char* name;
        std::function<void()> call;
        BufferRef expected;
    };
    const std::vector<uint8_t> bytes{1, 2, 3};
    // Too large player limits are treated in two ways. SetPlayerLimit keeps the low 16 bits, so
    // 70000 is sent as 4464, while JoinChannel cuts 100000 down to 65535.
    const Case cases[] = {
        {"delete by save", [&] { client.SaveFile("a.txt", std::nullopt); },
         Frame(Msg::RequestDeleteFile{"a.txt"})},
        {"save", [&] { client.SaveFile("a.txt", bytes); },
         Frame(Msg::RequestSaveFile{"a.txt", Msg::Blob{bytes}})},
        {"limit low bits", [&] { client.SetPlayerLimit(5, 70000); },
         Frame(Msg::RequestSetPlayerLimit{5, 70000 & 0xFFFF})},
        {"join clamps", [&] { client.JoinChannel(9, "L", true, 100000, "pw"); },
         Frame(Msg::RequestJoinChannel{9, "pw", "L", true, 65535})},
        {"chat to all", [&] { client.SendChat("hi"); }, Frame(Msg::RequestSendChat{0, "hi"})},
        {"chat to one", [&] { client.SendChat("psst", &client.player()); },
         Frame(Msg::RequestSendChat{7, "psst"})},
        {"rename", [&] { client.playerName("Zed"); }, Frame(Msg::RequestSetName{"Zed"})},
        {"timeout", [&] { client.SetTimeout(30); }, Frame(Msg::RequestSetTimeout{30})},
        {"delete channel", [&] { client.DeleteChannel(5, true); },
         Frame(Msg::RequestDeleteChannel{5, true})},
        {"load level", [&] { client.LoadLevel(5, "Game"); },
         Frame(Msg::RequestLoadLevel{5, "Game"})},
        {"close", [&] { client.CloseChannel(5); }, Frame(Msg::RequestCloseChannel{5})},
        {"no delay", [&] { client.noDelay(true); }, Frame(Msg::RequestNoDelay{true})},
        {"player data", [&] { client.SetPlayerData("hp", Value(3)); },
         SetData(Packet::RequestSetPlayerData, 7, "hp", Value(3))},
        {"server data", [&] { client.SetServerData("motd", Value("hi")); },
         SetData(Packet::RequestSetServerData, 0, "motd", Value("hi"))},
    };
    // The cases share one client and run in order. Closing channel 5 still works after the request
    // to delete it, since the client remains a member until the server says otherwise.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.call();
        // Stops the test on a wrong count, because the next line reads the first packet.
        ASSERT_EQ(server->sent.size(), 1u);
        const Buffer& sent = *server->sent[0];
        const Buffer& expected = *c.expected;
        // Compares the frames as a whole, so a wrong id or length shows up as well as a wrong
        // payload.
        EXPECT_EQ(std::vector<uint8_t>(sent.buffer(), sent.buffer() + sent.dataSize()),
                  std::vector<uint8_t>(expected.buffer(), expected.buffer() + expected.dataSize()));
        server->sent.clear();
    }
    EXPECT_EQ(client.playerName(), "Guest");  // renamed only when the server answers
}

TEST_F(ClientTest, RequestConditions) {
    // Not connected: nothing that needs a connection goes out, and the name changes at once.
    EXPECT_FALSE(client.LeaveChannel(5));
    EXPECT_FALSE(client.LoadLevel(5, "x"));
    client.JoinChannel(5);
    // FAIL in the callback makes sure that a request which is not sent is not answered either, not
    // even with an empty result.
    client.ExportObjects({ExportedObjectRef{5, 1, {}}},
                         GameClient::OnExportBytes([](auto) { FAIL(); }));
    // There is no server to confirm the name. RequestsWriteTheirPayloads shows the other case,
    // where the old name stays until the answer.
    client.playerName("Solo");
    EXPECT_EQ(client.playerName(), "Solo");
    EXPECT_TRUE(server->TakeSentIds().empty());

    Connect(7);
    // Now the connection is there, so it is the empty object list alone that keeps the request
    // back.
    client.ExportObjects({}, GameClient::OnExportBytes([](auto) { FAIL(); }));
    EXPECT_FALSE(client.CloseChannel(5));  // not a member
    // SetHost has no result to check; that nothing was sent is the proof that it needs a channel
    // the client has joined.
    client.SetHost(5, &client.player());
    EXPECT_TRUE(server->TakeSentIds().empty());

    Join(5, {{9, "Bob"}});
    // With Bob as host the client may not pass the role on. Further down the server gives it to
    // player 7, the client itself, and the same call is sent.
    server->Queue(Msg::ResponseSetHost{5, 9});
    client.ProcessPackets();
    client.SetHost(5, client.GetPlayer(9));  // only the host may hand over
    EXPECT_TRUE(server->TakeSentIds().empty());
    server->Queue(Msg::ResponseSetHost{5, 7});
    client.ProcessPackets();
    client.SetHost(5, client.GetPlayer(9));
    // The clock stands still during this test, so no second ping is due and the list holds the one
    // request.
    EXPECT_EQ(server->TakeSentIds(), std::vector<Packet>{Packet::RequestSetHost});

    EXPECT_TRUE(client.LeaveChannel(5));
    // The first call has marked the channel as leaving. The server has not answered, so the client
    // is still a member, but it does not ask twice.
    EXPECT_FALSE(client.LeaveChannel(5));  // already leaving
    EXPECT_EQ(server->TakeSentIds(), std::vector<Packet>{Packet::RequestLeaveChannel});
}

TEST_F(ClientTest, ChannelDataOnALockedChannelNeedsAnAdministrator) {
    Connect();
    Join(5);
    // The three values are channel id, player limit and flags.
    server->Queue(Msg::ResponseUpdateChannel{{5, 8, Msg::ChannelDescriptor::kLocked}});
    client.ProcessPackets();
    ClientChannel* channel = client.GetChannel(5);
    ASSERT_TRUE(channel->locked);

    client.SetChannelData(5, "score", Value(1));
    // Without the right to change a locked channel the value is neither sent nor stored: the local
    // tree has not even been created.
    EXPECT_TRUE(server->TakeSentIds().empty());
    EXPECT_EQ(channel->data, nullptr);

    client.SetAdmin("key");
    // Drops the administrator request. No answer to it is queued, yet the same change now passes:
    // the client counts as administrator from its own request on.
    server->sent.clear();
    client.SetChannelData(5, "score", Value(1));
    EXPECT_EQ(server->TakeSentIds(), std::vector<Packet>{Packet::RequestSetChannelData});
    // The change is applied locally at once, without waiting for the server. The first value also
    // creates the tree, whose root is named "Version".
    ASSERT_NE(channel->data, nullptr);
    EXPECT_EQ(channel->data->GetHierarchy<int32_t>("score"), 1);
    EXPECT_EQ(channel->data->name, "Version");
}

TEST_F(ClientTest, DataUpdatesFromTheServerRaiseTheirSlots) {
    Connect(7);
    Join(5, {{9, "Bob"}});
    std::vector<std::string> events;
    client.onSetChannelData.Add([&](ClientChannel&, const std::string& path, DataNode* n) {
        events.push_back("channel " + path + "=" + std::to_string(n->Get<int32_t>()));
    });
    client.onSetPlayerData.Add([&](Player& p, const std::string& path, DataNode* n) {
        events.push_back(p.name + " " + path + "=" + std::to_string(n->Get<int32_t>()));
    });
    client.onSetServerData.Add([&](const std::string& path, DataNode* n) {
        events.push_back("server " + path + "=" + std::to_string(n->Get<int32_t>()));
    });
    // Channel data and player data need a known owner, so the message for channel 6 raises no
    // event. Server data has a single tree and needs none.
    server->Queue(SetData(Packet::ResponseSetChannelData, 5, "round", Value(2)));
    server->Queue(SetData(Packet::ResponseSetChannelData, 6, "round", Value(3)));  // unknown
    server->Queue(SetData(Packet::ResponseSetPlayerData, 9, "chScore", Value(4)));
    server->Queue(SetData(Packet::ResponseSetServerData, 0, "a/b", Value(5)));
    client.ProcessPackets();
    // The client's own change raises the slot directly, without a further ProcessPackets call,
    // which makes it the last of the four events.
    client.SetPlayerData("kills", Value(6));
    EXPECT_EQ(events, (std::vector<std::string>{"channel round=2", "Bob chScore=4",
                                                "server a/b=5", "Guest kills=6"}));
    EXPECT_EQ(client.GetServerData("a/b")->Get<int32_t>(), 5);
    EXPECT_EQ(client.GetPlayer(9)->data->GetHierarchy<int32_t>("chScore"), 4);

    LogCapture log;
    // Unlike data for an unknown channel, which is dropped silently, data for an unknown player
    // leaves an entry in the log.
    server->Queue(SetData(Packet::ResponseSetPlayerData, 42, "x", Value(1)));
    client.ProcessPackets();
    EXPECT_TRUE(log.Contains("Not found: 42"));
}

TEST_F(ClientTest, AlteredServerDataDisconnectsInsteadOfApplying) {
    Connect();
    // Gives the client a tree and a recorded state that later changes can be compared with.
    server->Queue(SetData(Packet::ResponseSetServerData, 0, "a/b", Value(5)));
    client.ProcessPackets();
    int disconnects = 0;
    client.onDisconnect.Add([&] { ++disconnects; });

    // SetServerData has to bring the record up to date as well; otherwise the next server message
    // would take this value for a change made from outside.
    client.SetServerData("a/c", Value(1));  // the client's own change is fine
    server->Queue(SetData(Packet::ResponseSetServerData, 0, "a/d", Value(2)));
    client.ProcessPackets();
    EXPECT_EQ(disconnects, 0);
    EXPECT_NE(client.GetServerData("a/d"), nullptr);

    // Writes to the node directly, past SetServerData, so the record no longer fits the tree. It
    // is noticed when the next server data arrives, not at once.
    client.GetServerData("a/b")->value(Value(500));  // altered behind the client's back
    server->Queue(SetData(Packet::ResponseSetServerData, 0, "a/e", Value(3)));
    client.ProcessPackets();
    EXPECT_EQ(disconnects, 1);
    // The tree is compared before the message is read, so the update that brought the change to
    // light is not applied.
    EXPECT_EQ(client.GetServerData("a/e"), nullptr);
}

TEST_F(ClientTest, DisconnectNowLeavesChannelsLastFirstThenDisconnects) {
    Connect();
    Join(5);
    Join(6);
    // Puts something into the server data, so that the checks at the end can show that it was
    // cleared.
    server->Queue(SetData(Packet::ResponseSetServerData, 0, "motd", Value("hi")));
    client.ProcessPackets();
    std::vector<std::string> events;
    client.onLeaveChannel.Add([&](int32_t ch) { events.push_back("left " + std::to_string(ch)); });
    client.onDisconnect.Add([&] { events.push_back("disconnected"); });
    client.DisconnectNow();
    // The channels go in the reverse order of joining, and onDisconnect comes when the last one
    // has been left.
    EXPECT_EQ(events, (std::vector<std::string>{"left 6", "left 5", "disconnected"}));
    EXPECT_FALSE(client.isConnected());
    EXPECT_TRUE(client.channels().empty());
    // Zero means no previous call, so a later session does not measure its first gap from this
    // one.
    EXPECT_EQ(client.localTime(), 0);
    // The server data is not null after a disconnect but a new tree: a root named "Version" that
    // holds the protocol version, without the old children.
    EXPECT_EQ(client.serverData()->name, "Version");
    EXPECT_TRUE(client.serverData()->children().empty());
    EXPECT_EQ(client.serverData()->Get<int32_t>(), kProtocolVersion);
}

TEST_F(ClientTest, ConnectingAgainFirstEndsTheSessionInProgress) {
    Connect();
    Join(5);
    std::vector<std::string> events;
    client.onLeaveChannel.Add([&](int32_t ch) { events.push_back("left " + std::to_string(ch)); });
    client.onDisconnect.Add([&] { events.push_back("disconnected"); });
    // The call has no target, which shows that ending the old session does not depend on a new one
    // starting. The events are the same as for DisconnectNow.
    client.Connect(std::nullopt);  // no address: nothing new starts, but the old session ends
    EXPECT_EQ(events, (std::vector<std::string>{"left 5", "disconnected"}));
    EXPECT_FALSE(client.isInChannel());
    // Even the client's own player can no longer be found under the id of the old session.
    EXPECT_EQ(client.GetPlayer(7), nullptr);
}

TEST_F(ClientTest, ObjectMessagesReachTheirSlots) {
    Connect(7);
    Join(5, {{9, "Bob"}});
    std::vector<std::string> events;
    // The reader arrives right behind the object id, so the first byte the listener reads is the
    // creation body, here the 3 written below.
    client.onCreate.Add([&](int32_t, int32_t owner, uint32_t id, BinaryReader& r) {
        events.push_back("create " + std::to_string(id) + " by " + std::to_string(owner) +
                         " fn " + std::to_string(r.ReadByte()));
    });
    client.onDestroy.Add([&](int32_t, uint32_t id) { events.push_back("destroy " + std::to_string(id)); });
    client.onTransfer.Add([&](int32_t from, int32_t to, uint32_t, uint32_t newID) {
        events.push_back("transfer " + std::to_string(from) + ">" + std::to_string(to) + " " +
                         std::to_string(newID));
    });
    client.onChangeOwner.Add([&](int32_t, uint32_t id, Player* owner) {
        events.push_back("owner " + std::to_string(id) + " " + (owner ? owner->name : "none"));
    });
    // The channel has been read already, and the reader stands at the number of the call. The
    // sender is not an argument and is available from packetSourceID().
    client.onForwardedPacket.Add([&](int32_t ch, BinaryReader& r) {
        events.push_back("call " + std::to_string(ch) + " rfc " + std::to_string(r.ReadUInt32()) +
                         " from " + std::to_string(client.packetSourceID()));
    });
    // Owner, channel and object id form the header that HandleCreateObject reads; the byte after
    // them is left to the listener.
    server->Queue(Frame(Packet::ResponseCreateObject, [](BinaryWriter& w) {
        w.WriteInt32(9);
        w.WriteInt32(5);
        w.WriteUInt32(40000);
        w.WriteByte(3);
    }));
    // One message with two object ids raises onDestroy twice, in the order of the list.
    server->Queue(Frame(Msg::ResponseDestroyObject{9, 5, {40000, 40001}}));
    server->Queue(Frame(Msg::ResponseTransferObject{9, 5, 6, 40000, 50000}));
    server->Queue(Frame(Msg::ResponseSetOwner{5, 40001, 9}));
    // Owner 0 means that nobody owns the object, so the listener gets a null player.
    server->Queue(Frame(Msg::ResponseSetOwner{5, 40001, 0}));
    // Sender, target, channel, call. If the target were not skipped, 7 would arrive as the channel
    // and 5 as the call. 0x1234 is the 4660 in the expected text.
    server->Queue(Frame(Packet::ForwardToPlayer, [](BinaryWriter& w) {
        w.WriteInt32(9);
        w.WriteInt32(7);
        w.WriteInt32(5);
        w.WriteUInt32(0x1234);
    }));
    // Here the target is a name instead of an id, so a string has to be skipped before channel 5.
    // 0x99 is the expected 153.
    server->Queue(Frame(Packet::ForwardByName, [](BinaryWriter& w) {
        w.WriteInt32(9);
        w.WriteString("Guest");
        w.WriteInt32(5);
        w.WriteUInt32(0x99);
    }));
    client.ProcessPackets();
    EXPECT_EQ(events, (std::vector<std::string>{
                          "create 40000 by 9 fn 3", "destroy 40000", "destroy 40001",
                          "transfer 5>6 50000", "owner 40001 Bob", "owner 40001 none",
                          "call 5 rfc 4660 from 9", "call 5 rfc 153 from 9"}));
}

TEST_F(ClientTest, FilesAdminAndChatAnswersFindTheirCallbacks) {
    Connect(7);
    Join(5, {{9, "Bob"}});
    std::vector<std::string> events;
    client.GetFiles("maps", [&](const std::string& path, const std::vector<std::string>* names) {
        events.push_back(path + ":" + (names ? std::to_string(names->size()) : "none"));
    });
    // The two file lists are pending at the same time and are told apart by their paths.
    client.GetFiles("empty", [&](const std::string& path, const std::vector<std::string>* names) {
        events.push_back(path + ":" + (names ? std::to_string(names->size()) : "none"));
    });
    client.LoadFile("a.txt", [&](const std::string& name, const std::vector<uint8_t>& bytes) {
        events.push_back(name + ":" + std::to_string(bytes.size()));
    });
    client.onSetAdmin.Add([&](Player* p) { events.push_back("admin " + (p ? p->name : "?")); });
    client.onChat.Add([&](Player* p, const std::string& text, bool priv) {
        events.push_back((p ? p->name : "?") + (priv ? " whispers " : " says ") + text);
    });
    server->Queue(Frame(Msg::ResponseGetFileList{"maps", {"a", "b"}}));
    // The first answer removed the callback, so this one finds nobody and adds no event.
    server->Queue(Frame(Msg::ResponseGetFileList{"maps", {"c"}}));  // answered already
    // A folder without files reaches the callback as a null pointer, not as an empty list; hence
    // "none" and not 0.
    server->Queue(Frame(Msg::ResponseGetFileList{"empty", {}}));
    server->Queue(Frame(Msg::ResponseLoadFile{"a.txt", Msg::Blob{{1, 2, 3}}}));
    // Bob becomes administrator. The slot is raised for him too, but the client's own flag must
    // not change; that takes the message for player 7 further down.
    server->Queue(Frame(Msg::ResponseVerifyAdmin{9}));
    server->Queue(Frame(Msg::ResponseSendChat{9, "hi", false}));
    // Nobody with id 33 is known. The chat is still delivered, with a null sender, which the
    // listener shows as "?".
    server->Queue(Frame(Msg::ResponseSendChat{33, "who?", true}));
    client.ProcessPackets();
    EXPECT_FALSE(client.isAdmin());  // someone else became administrator
    server->Queue(Frame(Msg::ResponseVerifyAdmin{7}));
    client.ProcessPackets();
    EXPECT_TRUE(client.isAdmin());
    EXPECT_EQ(events, (std::vector<std::string>{"maps:2", "empty:none", "a.txt:3", "admin Bob",
                                                "Bob says hi", "? whispers who?", "admin Guest"}));
}

TEST_F(ClientTest, ApplicationHandlersComeBeforeTheBuiltInHandling) {
    Connect();
    int chats = 0;
    std::string seen;
    client.onChat.Add([&](Player*, const std::string&, bool) { ++chats; });
    // The handler gets the reader right behind the id and decodes the payload itself: first the
    // sender, then the text. The source is empty because the packet came over the stream.
    client.packetHandlers[static_cast<uint8_t>(Packet::ResponseSendChat)] =
        [&](Packet id, BinaryReader& r, const std::optional<IPEndPoint>& source) {
            EXPECT_EQ(id, Packet::ResponseSendChat);
            EXPECT_FALSE(source.has_value());
            r.ReadInt32();
            seen = r.ReadString();
        };
    // Id 200 has no built-in handler, which shows that an application can add messages of its own.
    // It appends, so the final text also proves the order.
    client.packetHandlers[200] = [&](Packet, BinaryReader& r, const auto&) { seen += r.ReadString(); };
    server->Queue(Chat(9, "mine"));
    server->Queue(Frame(static_cast<Packet>(200), [](BinaryWriter& w) { w.WriteString("+user"); }));
    server->Queue(Frame(static_cast<Packet>(201)));  // no handler: ignored
    client.ProcessPackets();
    // The application's handler replaces the built-in one, so onChat is not raised for a chat that
    // it has taken.
    EXPECT_EQ(chats, 0);
    EXPECT_EQ(seen, "mine+user");
}

TEST_F(ClientTest, ExportAndImportAnswersReachTheirRequests) {
    Connect(7);
    std::vector<std::string> events;
    client.ExportObjects({ExportedObjectRef{5, 40000, {}}},
                         GameClient::OnExportBytes([&](const std::vector<uint8_t>* bytes) {
                             events.push_back("bytes " + (bytes ? std::to_string(bytes->size()) : "none"));
                         }));
    client.ExportObjects({ExportedObjectRef{5, 40001, {}}},
                         GameClient::OnExportTree([&](std::shared_ptr<DataNode> tree) {
                             events.push_back("tree " + (tree ? std::to_string(tree->children().size()) : "none"));
                         }));
    client.ImportObjects(5, std::vector<uint8_t>{0, 0, 0, 0},
                         [&](const std::vector<uint32_t>& ids) {
                             events.push_back("imported " + std::to_string(ids.size()));
                         });
    // The most recent export request is the second one, which is why the object expected below is
    // 40001 and not 40000.
    const BufferRef request = server->Last(Packet::RequestExport);
    ASSERT_TRUE(request);
    const auto sent = Msg::ReadMessage<Msg::RequestExport>(request->reader());
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->objects, (Msg::Counted<int32_t, Msg::ObjectAddress>{{5, 40001u}}));

    // The answers find their requests by number. Exports and imports count together, in the order
    // of the calls: 1 and 2 for the exports, 3 for the import.
    server->Queue(Frame(Msg::ResponseExport{1, Msg::Blob{{1, 2, 3, 4, 5}}}));
    // An export without data gives the tree callback a null tree; nothing is decoded.
    server->Queue(Frame(Msg::ResponseExport{2, Msg::Blob{}}));
    server->Queue(Frame(Msg::ResponseExport{2, Msg::Blob{}}));  // answered already
    server->Queue(Frame(Msg::ResponseImport{3, 5, {50000, 50001}}));
    client.ProcessPackets();
    // Four answers, three events: the repeated answer to request 2 finds its callback already
    // taken.
    EXPECT_EQ(events, (std::vector<std::string>{"bytes 5", "tree none", "imported 2"}));
}

TEST_F(ClientTest, MalformedPayloadsChangeNothing) {
    Connect(7);
    Join(5);
    int callbacks = 0;
    client.onJoinChannel.Add([&](int32_t, bool, const std::string&) { ++callbacks; });
    client.onHostChanged.Add([&](ClientChannel&) { ++callbacks; });
    client.onSetServerData.Add([&](const std::string&, DataNode*) { ++callbacks; });
    client.onForwardedPacket.Add([&](int32_t, BinaryReader&) { ++callbacks; });
    // Leaves a request pending, which the truncated answer to it must not remove.
    client.JoinChannel(6);
    // Breaks off after the channel id, so neither the result nor the message can be read.
    server->Queue(Frame(Packet::ResponseJoinChannel, [](BinaryWriter& w) { w.WriteInt32(6); }));
    // Channel 5 exists, so it is the missing host id alone that keeps the host from changing.
    server->Queue(Frame(Packet::ResponseSetHost, [](BinaryWriter& w) { w.WriteInt32(5); }));
    server->Queue(Frame(Packet::ResponseSetServerData, [](BinaryWriter& w) {
        w.WriteString("a");
        w.WriteByte(0xEE);  // no such type code
    }));
    // Has a sender but no channel. HandleForward reads for itself and has to notice this on its
    // own, before it calls the listener.
    server->Queue(Frame(Packet::ForwardToAll, [](BinaryWriter& w) { w.WriteInt32(9); }));
    server->Queue(Frame(Packet::ResponseJoiningChannel, [](BinaryWriter& w) {
        w.WriteInt32(8);
        w.WriteInt16(30000);  // far more players than bytes
    }));
    client.ProcessPackets();
    // Checking the callbacks is not enough, as state could change without one. The lines below
    // therefore look at the pending join and at the server data as well.
    EXPECT_EQ(callbacks, 0);
    EXPECT_TRUE(client.IsJoiningChannel(6));
    EXPECT_EQ(client.GetServerData("a"), nullptr);
}

TEST_F(ClientTest, DatagramsFromOthersThanTheServerAreMostlyIgnored) {
    Connect(7);
    Join(5, {{9, "Bob"}});
    std::vector<std::string> events;
    client.onChat.Add([&](Player*, const std::string& text, bool) { events.push_back(text); });
    client.onError.Add([&](const std::string& text) { events.push_back("error " + text); });
    client.onConnect.Add([&](bool, const std::string&) { events.push_back("connect"); });
    client.onPing.Add([&](const std::optional<IPEndPoint>& from, int32_t) {
        events.push_back("ping from " + from->ToString());
    });
    // Same address, different ports: the stranger has an ordinary port, while port 0 marks an
    // error reported by the transport itself.
    const IPEndPoint stranger{asio::ip::make_address("127.0.0.1"), 4000};
    const IPEndPoint transport{asio::ip::make_address("127.0.0.1"), 0};
    auto deliver = [&](BufferRef frame, const IPEndPoint& from) {
        // Hands the datagram straight to ProcessPacket. True means the drain goes on, even for the
        // leave message, which would end the frame if it were accepted.
        EXPECT_TRUE(client.ProcessPacket(*frame, from));
    };
    deliver(Chat(9, "spoofed"), stranger);
    deliver(Frame(Msg::ResponseLeaveChannel{5}), stranger);
    deliver(Frame(Msg::ResponsePing{0, 1}), stranger);
    deliver(Frame(Msg::Error{"receive failed (Game Client)"}), transport);
    // The chat and the leave are dropped, the ping answer and the transport's error get through.
    // There is no "connect" event, because an error with a source cannot fail a connect.
    EXPECT_EQ(events, (std::vector<std::string>{"ping from 127.0.0.1:4000",
                                                "error receive failed (Game Client)"}));
    EXPECT_TRUE(client.IsInChannel(5));
    // Only a datagram from the server's own endpoint sets this, and none of the four came from
    // there.
    EXPECT_FALSE(client.udpIsUsable());
    EXPECT_EQ(client.ping(), 0);  // a UDP answer is not the connection's round trip
}

TEST_F(ClientTest, StatisticsDescribeTheLastCompletedSecond) {
    Connect();
    // One millisecond more than the window, because the comparison is strict.
    clock.AdvanceMilliseconds(1001);
    client.ProcessPackets();  // closes the handshake's window; sends the first ping
    EXPECT_EQ(client.receivedPackets(), 0);
    // The ping goes out before the window is closed in the same call, so it belongs to the window
    // that is published here.
    EXPECT_EQ(client.sentPackets(), 1);

    server->Queue(Chat(7, "a"));
    server->Queue(Chat(7, "b"));
    client.SendChat("x");
    client.ProcessPackets();
    // The clock has not moved, so the two chats are counted but not published; the figures are
    // still those of the window before.
    EXPECT_EQ(client.receivedPackets(), 0);  // window still open
    clock.AdvanceMilliseconds(1001);
    client.ProcessPackets();
    EXPECT_EQ(client.receivedPackets(), 2);
    // Both texts have one letter, so the two frames are equally long and twice the size of one is
    // the total.
    EXPECT_EQ(client.receivedBytes(), 2 * Chat(7, "a")->size());
    EXPECT_EQ(client.sentPackets(), 1);
    EXPECT_EQ(client.sentBytes(), Frame(Msg::RequestSendChat{0, "x"})->dataSize());
    // Closes the window by hand. Nothing was sent since the last one closed, so the published
    // count drops to 0.
    client.ResetPacketCount();
    EXPECT_EQ(client.sentPackets(), 0);
}

}  // namespace
}  // namespace VlmNET::testing
