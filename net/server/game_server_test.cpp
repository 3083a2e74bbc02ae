// The game server driven in-process: fake players over application carriers, the loop run by
// Update() and the clock driven by hand.
#include "net/server/game_server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/server/server_log.h"
#include "net/server/server_fixture_test.h"
#include "net/server/server_test_support.h"
#include "net/wire/log.h"
#include "net/wire/serialization.h"

namespace VlmNET {
namespace {

using testing::FakeClient;
using testing::Frame;

// This is 2^24 - 2, the number a channel gives its first remembered object. It fits the 24 bits
// above the function byte: shifted by 8 it is 4294966784, still within 32 bits.
constexpr uint32_t kFirstID = 16777214;

// Both ports are 0, so the fake clients talk to the server in-process. What they send is handled
// when Pump runs, and time passes only through Advance. Tests can thus queue several requests for
// one pump and know exactly which moment the server sees.
class ServerTest : public testing::ServerFixture {
  protected:
    void SetUp() override {
        ServerFixture::SetUp();
        server.worldFile.clear();
        ASSERT_TRUE(server.Start(0, 0));
    }

    // The parameters are ordered by how often tests need them; on the wire the password comes
    // before the level. The limit of 65535 is the largest the field holds, so it does not get in
    // the way. Pump runs at the end, so the answers are waiting on return.
    void Join(FakeClient& c, int32_t channelID, const std::string& level = "",
              bool persistent = false, const std::string& password = "") {
        c.Send(Packet::RequestJoinChannel, [&](BinaryWriter& w) {
            w.WriteInt32(channelID);
            w.WriteString(password);
            w.WriteString(level);
            w.WriteBool(persistent);
            w.WriteUInt16(65535);
        });
        Pump();
    }
    // A forwarded call with one byte of arguments, `tag`, so that copies can be told apart.
    static void Forward(FakeClient& c, Packet id, int32_t channelID, uint32_t uid, uint8_t tag,
                        const char* name = nullptr) {
        // Nothing is pumped here, so callers can line up several calls. The sender's true number
        // is filled in. A name must be given exactly when the low byte of `uid` is 0, because the
        // receiving side reads one in that case.
        c.Send(id, [&](BinaryWriter& w) {
            w.WriteInt32(c.player->id);
            w.WriteInt32(channelID);
            w.WriteUInt32(uid);
            if (name) w.WriteString(name);
            w.WriteByte(tag);
        });
    }
};

TEST_F(ServerTest, IdentificationAnswersInOrderAndNumbersPlayers) {
    // The client is built by hand so that its handshake answers are still unread when the test
    // looks at them.
    clients_.push_back(std::make_unique<FakeClient>(server));
    FakeClient& a = *clients_.back();
    a.Identify("Alice");
    Pump();
    auto id = a.Next();
    ASSERT_TRUE(id && id->id == Packet::ResponseID);
    // The fields come in this order: protocol version, player number, the server's present time
    // and its start time. The clock stands still between sending and reading, so the time can be
    // compared exactly.
    EXPECT_EQ(id->reader().ReadInt32(), kProtocolVersion);
    EXPECT_EQ(id->reader().ReadInt32(), 1);
    EXPECT_EQ(id->reader().ReadInt64(), nowMs());
    EXPECT_EQ(id->reader().ReadInt64(), server.startTime);
    EXPECT_EQ(a.Drain(), std::vector<Packet>{Packet::ResponseConnected});
    EXPECT_FALSE(a.player->isAdmin);
    EXPECT_EQ(Connect("Bob").player->id, 2);
    EXPECT_EQ(server.playerCount(), 2);

    server.Stop();
    ASSERT_TRUE(server.Start(0, 0));
    // Two numbers were given out before the restart, and counting still begins at 1 again.
    EXPECT_EQ(Connect("Carol").player->id, 1);
}

TEST_F(ServerTest, ServerDataAndAdminRightsArePartOfTheHandshake) {
    // Having server data adds a packet to the handshake: it goes out right after the
    // identification answer and before the administrator notice.
    server.serverData = std::make_shared<DataNode>("Version", kProtocolVersion);
    server.serverData->SetChild("motd", std::string("hi"));
    auto local = std::make_shared<PacketQueue>();
    auto toServer = server.AttachLocalPlayer(local);
    BufferRef req = BufferRef::Create();
    BinaryWriter& w = req->BeginPacket(Packet::RequestID);
    w.WriteInt32(kProtocolVersion);
    w.WriteString("Host");
    w.WriteString("");
    req->EndTcpPacketWithOffset(4);
    toServer->Push(std::move(req));
    Pump();
    std::vector<Packet> ids;
    while (BufferRef b = local->TryPop()) {
        ids.push_back(static_cast<Packet>(b->buffer()[4]));
    }
    EXPECT_EQ(ids, (std::vector<Packet>{Packet::ResponseID, Packet::ResponseSetServerData,
                                        Packet::ResponseVerifyAdmin, Packet::ResponseConnected}));
    ASSERT_NE(server.localPlayer(), nullptr);
    EXPECT_TRUE(server.localPlayer()->isAdmin);

    // The local player is never timed out.
    Advance(60000);
    // 60000 ms is three times the 20000 ms after which an ordinary silent player is dropped.
    Pump();
    EXPECT_NE(server.localPlayer(), nullptr);
    server.DetachLocalPlayer();
    BufferRef last;
    while (BufferRef b = local->TryPop()) last = std::move(b);
    // Packets may still be queued from before the detach, so the queue is emptied and just its
    // last packet is judged: the server must say goodbye.
    ASSERT_TRUE(last);
    EXPECT_EQ(static_cast<Packet>(last->buffer()[4]), Packet::Disconnect);
}

TEST_F(ServerTest, AHookMayStopTheServerInsideAPass) {
    // The hook runs in the middle of the pass that handles the identification. Stop takes the
    // players away while that pass is still at work on one of them, and the pass must come through
    // it.
    server.onPlayerConnect = [&](Player&) { server.Stop(); };
    clients_.push_back(std::make_unique<FakeClient>(server));
    clients_.back()->Identify();
    Pump();
    EXPECT_FALSE(server.isActive());
    EXPECT_TRUE(Gone(*clients_.back()));
}

TEST_F(ServerTest, AnythingButRequestIDFirstIsRefused) {
    clients_.push_back(std::make_unique<FakeClient>(server));
    FakeClient& c = *clients_.back();
    c.Send(Packet::RequestPing);
    Pump();
    auto reply = c.Next();
    ASSERT_TRUE(reply && reply->id == Packet::ResponseID);
    // A refused peer gets the same packet as an accepted one, but with 0 in place of the version
    // and nothing behind it. A client can tell a refusal by the first field and must not read a
    // player number after it.
    EXPECT_EQ(reply->reader().ReadInt32(), 0);
    EXPECT_EQ(reply->reader().remaining(), 0);
    EXPECT_TRUE(Gone(c));
    EXPECT_TRUE(Logged("has failed the verification step"));
}

TEST_F(ServerTest, PingIsAnsweredWithTimeAndPlayerCount) {
    FakeClient& c = Connect();
    Connect();
    c.Send(Packet::RequestPing);
    Pump();
    // The handshake packets are still in the queue, and NextOf passes over them to the answer.
    auto pong = c.NextOf(Packet::ResponsePing);
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->reader().ReadInt64(), nowMs());
    EXPECT_EQ(pong->reader().ReadUInt16(), 2);
}

TEST_F(ServerTest, SilentPlayersAreDroppedAfterTheirLimit) {
    // Three clients start at the same moment with different limits: one that has not identified
    // itself has 2000 ms, an identified one 20000 ms, and one that sets its timeout to 0 is not
    // dropped for silence at all.
    clients_.push_back(std::make_unique<FakeClient>(server));
    FakeClient& silent = *clients_.back();
    FakeClient& idle = Connect();
    FakeClient& patient = Connect();
    patient.Send(Packet::RequestSetTimeout, [](BinaryWriter& w) { w.WriteInt32(0); });
    Pump();

    Advance(2000);
    Pump();
    EXPECT_FALSE(Gone(silent)) << "2000 ms is still within the limit";
    Advance(1);
    Pump();
    EXPECT_TRUE(Gone(silent));

    // 2001 ms have passed, so this step lands on exactly 20000, the last moment that is still
    // allowed. The next millisecond is one too many.
    Advance(20000 - 2001);
    Pump();
    EXPECT_FALSE(Gone(idle));
    Advance(1);
    Pump();
    EXPECT_TRUE(Gone(idle));

    Advance(3600 * 1000);
    Pump();
    EXPECT_FALSE(Gone(patient));
}

TEST_F(ServerTest, JoinBurstRebuildsTheRoomInOneSendInOrder) {
    FakeClient& a = Connect("A");
    // The first member builds a room with one of each kind of state that a newcomer must be given:
    // a level, channel data, a created object, a destroyed one and a remembered call.
    Join(a, 5, "Arena");
    a.Send(Packet::RequestSetChannelData, [](BinaryWriter& w) {
        w.WriteInt32(5);
        w.WriteString("mode");
        Serialization::WriteObject(w, Value(int32_t{3}));
    });
    a.Send(Packet::RequestCreateObject, [&](BinaryWriter& w) {
        w.WriteInt32(a.player->id);
        w.WriteInt32(5);
        // Type 1 makes the channel remember the object and give it a number. What follows the type
        // is the object's own data, which newcomers receive as it was sent.
        w.WriteByte(1);
        w.WriteByte(7);  // creation body
    });
    a.Send(Packet::RequestDestroyObject, [](BinaryWriter& w) {
        w.WriteInt32(5);
        // Number 12 was not created here, so it stands for an object of the level itself. The
        // channel must remember that it is gone, since a newcomer loading the level would
        // otherwise have it back.
        w.WriteUInt32(12);
    });
    Forward(a, Packet::ForwardToAllSaved, 5, (12u << 8) | 1, 0xAA);  // destroyed: not kept
    Forward(a, Packet::ForwardToAllSaved, 5, (kFirstID << 8) | 1, 0xBB);
    Pump();
    a.Drain();

    FakeClient& b = Connect("B");
    const int32_t sendsBefore = b.connection->sends;
    Join(b, 5, "Other");
    // The whole burst has to go out in a single send. The counter is read before the join, so a
    // second send for any part of it would show.
    EXPECT_EQ(b.connection->sends, sendsBefore + 1);
    std::vector<Frame> burst;
    while (auto f = b.Next()) burst.push_back(std::move(*f));
    std::vector<Packet> ids;
    for (auto& f : burst) ids.push_back(f.id);
    // The order matters to the newcomer: members and host come first, then data and level, then
    // the objects, and after them the calls made on those objects. The join answer comes last and
    // marks the room as complete. The call was sent as a saved one but is replayed as
    // ForwardToOthers.
    EXPECT_EQ(ids, (std::vector<Packet>{Packet::ResponseJoiningChannel, Packet::ResponseSetHost,
                                        Packet::ResponseSetChannelData, Packet::ResponseLoadLevel,
                                        Packet::ResponseCreateObject, Packet::ResponseDestroyObject,
                                        Packet::ForwardToOthers, Packet::ResponseUpdateChannel,
                                        Packet::ResponseJoinChannel}));
    ASSERT_EQ(burst.size(), 9u);

    BinaryReader& joining = burst[0].reader();
    EXPECT_EQ(joining.ReadInt32(), 5);
    // The number of members comes first, then for each one the number, a flag and the name. One
    // member is listed, because the newcomer is not in his own list.
    EXPECT_EQ(joining.ReadInt16(), 1);
    EXPECT_EQ(joining.ReadInt32(), a.player->id);
    EXPECT_TRUE(joining.ReadBool());
    EXPECT_EQ(joining.ReadString(), "A");

    EXPECT_EQ(burst[1].reader().ReadInt32(), 5);
    EXPECT_EQ(burst[1].reader().ReadInt32(), a.player->id);
    EXPECT_EQ(burst[3].reader().ReadInt32(), 5);
    EXPECT_EQ(burst[3].reader().ReadString(), "Arena") << "the channel's own level";

    BinaryReader& created = burst[4].reader();
    EXPECT_EQ(created.ReadInt32(), a.player->id);
    EXPECT_EQ(created.ReadInt32(), 5);
    EXPECT_EQ(created.ReadUInt32(), kFirstID);
    EXPECT_EQ(created.ReadByte(), 7);

    BinaryReader& call = burst[6].reader();
    EXPECT_EQ(call.ReadInt32(), 0) << "replayed calls come from sender 0";
    EXPECT_EQ(call.ReadInt32(), 5);
    EXPECT_EQ(call.ReadUInt32(), (kFirstID << 8) | 1);
    EXPECT_EQ(call.ReadByte(), 0xBB);

    // The members already there are told of the arrival in a separate packet that carries the same
    // details about the newcomer.
    auto joined = a.NextOf(Packet::ResponsePlayerJoined);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->reader().ReadInt32(), 5);
    EXPECT_EQ(joined->reader().ReadInt32(), b.player->id);
    EXPECT_TRUE(joined->reader().ReadBool());
    EXPECT_EQ(joined->reader().ReadString(), "B");
}

TEST_F(ServerTest, JoinRefusalsAndChannelIds) {
    FakeClient& a = Connect();
    FakeClient& b = Connect();
    Join(a, 7, "", false, "secret");
    a.Drain();
    Join(b, 7, "", false, "guess");
    auto refused = b.NextOf(Packet::ResponseJoinChannel);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->reader().ReadInt32(), 7);
    // A refusal uses the same packet as a success: the channel, then false, then the reason as
    // text.
    EXPECT_FALSE(refused->reader().ReadBool());
    EXPECT_EQ(refused->reader().ReadString(), "Wrong password");

    a.Send(Packet::RequestCloseChannel, [](BinaryWriter& w) { w.WriteInt32(7); });
    Pump();
    // The password is right this time, so the closed channel is the reason that is left. The two
    // refusals are told apart by their text.
    Join(b, 7, "", false, "secret");
    refused = b.NextOf(Packet::ResponseJoinChannel);
    ASSERT_TRUE(refused);
    refused->reader().ReadInt32();
    EXPECT_FALSE(refused->reader().ReadBool());
    EXPECT_EQ(refused->reader().ReadString(), "The requested channel is closed");

    // -1 draws a fresh id of 10001 or more; -2 finds the open channel of that level.
    FakeClient& c = Connect();
    Join(c, -1, "Dust");
    // The refused joins left nothing behind for the others, and this player is in exactly one
    // channel, so the drawn number can be read from the first entry.
    ASSERT_EQ(c.player->channels.size(), 1u);
    const int32_t drawn = c.player->channels[0]->id;
    EXPECT_GE(drawn, 10001);
    Join(b, -2, "Dust");
    ASSERT_EQ(b.player->channels.size(), 1u);
    EXPECT_EQ(b.player->channels[0]->id, drawn);
}

TEST_F(ServerTest, HostPassesToTheOldestMemberAndOwnedObjectsGoFirst) {
    FakeClient& a = Connect();
    FakeClient& b = Connect();
    FakeClient& c = Connect();
    // The order of joining decides the host: `a` comes first and holds the place, and `b` is next
    // in line.
    for (FakeClient* p : {&a, &b, &c}) Join(*p, 3);
    a.Send(Packet::RequestCreateObject, [&](BinaryWriter& w) {
        w.WriteInt32(a.player->id);
        w.WriteInt32(3);
        // Type 2 ties the object to its owner's stay in the channel, while an object of type 1
        // outlives it.
        w.WriteByte(2);  // removed with its owner
    });
    Pump();
    b.Drain();
    c.Drain();

    a.Send(Packet::RequestLeaveChannel, [](BinaryWriter& w) { w.WriteInt32(3); });
    Pump();
    EXPECT_EQ(a.NextOf(Packet::ResponseLeaveChannel)->reader().ReadInt32(), 3);
    for (FakeClient* p : {&b, &c}) {
        std::vector<Frame> got;
        while (auto f = p->Next()) got.push_back(std::move(*f));
        // The remaining members get exactly three packets. The owned object goes first, then the
        // new host is named, and the departure comes last, so the leaver is still known while his
        // things are cleared away.
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[0].id, Packet::ResponseDestroyObject);
        EXPECT_EQ(got[0].reader().ReadInt32(), a.player->id);
        EXPECT_EQ(got[1].id, Packet::ResponseSetHost);
        got[1].reader().ReadInt32();
        EXPECT_EQ(got[1].reader().ReadInt32(), b.player->id);
        EXPECT_EQ(got[2].id, Packet::ResponsePlayerLeft);
    }

    // A disconnect leaves the same way; the last one out removes the channel.
    b.Send(Packet::Disconnect);
    c.Send(Packet::Disconnect);
    // Both leave in the same pump. The channel is not persistent, so it goes with its last member.
    Pump();
    EXPECT_FALSE(server.ChannelExists(3));
}

TEST_F(ServerTest, ForwardTargets) {
    FakeClient& host = Connect("host");
    FakeClient& b = Connect("bob");
    FakeClient& c = Connect("carol");
    FakeClient& outsider = Connect("outsider");
    // This client is an administrator and in no channel, which makes him the one receiver that
    // separates broadcasts and administrator calls from the channel's own traffic.
    outsider.player->isAdmin = true;
    for (FakeClient* p : {&host, &b, &c}) Join(*p, 1);
    for (auto& cl : clients_) cl->Drain();

    struct Case {
        Packet id;
        std::vector<FakeClient*> receivers;
    };
    // `b` sends each call. The channel kinds reach members only, and the "others" forms leave out
    // the sender. Broadcast ignores channels and comes back to the sender too, while
    // BroadcastAdmin goes to administrators and gives the sender no copy.
    const Case cases[] = {
        {Packet::ForwardToAll, {&host, &b, &c}},
        {Packet::ForwardToOthers, {&host, &c}},
        {Packet::ForwardToHost, {&host}},
        {Packet::ForwardToAllSaved, {&host, &b, &c}},
        {Packet::ForwardToOthersSaved, {&host, &c}},
        {Packet::Broadcast, {&host, &b, &c, &outsider}},
        {Packet::BroadcastAdmin, {&outsider}},
    };
    uint8_t tag = 1;
    for (const Case& tc : cases) {
        SCOPED_TRACE(PacketName(tc.id));
        Advance(1000);  // a fresh broadcast window each time
        Forward(b, tc.id, 1, (40000u << 8) | 2, tag);
        Pump();
        for (auto& cl : clients_) {
            const bool expected =
                std::find(tc.receivers.begin(), tc.receivers.end(), cl.get()) != tc.receivers.end();
            auto f = cl->Next();
            // Each client is checked in each case, including those who must get nothing. The tag
            // proves that the packet belongs to this case, and the second Next that there was a
            // single copy.
            ASSERT_EQ(f.has_value(), expected) << cl->player->name;
            if (!f) continue;
            EXPECT_EQ(f->id, tc.id) << "relayed unchanged";
            EXPECT_EQ(f->reader().ReadInt32(), b.player->id);
            f->reader().ReadInt32();
            f->reader().ReadUInt32();
            EXPECT_EQ(f->reader().ReadByte(), tag);
            EXPECT_FALSE(cl->Next());
        }
        ++tag;
    }

    // Direct forwards go to one player by id or by name, whether or not he is in a channel.
    b.Send(Packet::ForwardToPlayer, [&](BinaryWriter& w) {
        w.WriteInt32(b.player->id);
        w.WriteInt32(outsider.player->id);
        w.WriteInt32(1);
        w.WriteUInt32(1);
    });
    b.Send(Packet::ForwardByName, [&](BinaryWriter& w) {
        w.WriteInt32(b.player->id);
        w.WriteString("carol");
        w.WriteInt32(1);
        w.WriteUInt32(1);
    });
    b.Send(Packet::ForwardByName, [&](BinaryWriter& w) {
        w.WriteInt32(b.player->id);
        w.WriteString("nobody");
        w.WriteInt32(1);
        w.WriteUInt32(1);
    });
    Pump();
    EXPECT_EQ(outsider.Drain(), std::vector<Packet>{Packet::ForwardToPlayer});
    EXPECT_EQ(c.Drain(), std::vector<Packet>{Packet::ForwardByName});
    // When no player has the name, the sender is told so and gets the name back. The call itself
    // is not delivered to anyone.
    auto missing = b.Next();
    ASSERT_TRUE(missing && missing->id == Packet::ForwardTargetNotFound);
    EXPECT_EQ(missing->reader().ReadString(), "nobody");
}

TEST_F(ServerTest, ForeignSenderIdsAndForeignChannels) {
    FakeClient& a = Connect();
    FakeClient& b = Connect();
    Join(a, 1);
    Join(b, 2);
    a.Drain();
    b.Drain();

    // A call into a channel the sender is not in goes nowhere and costs him nothing.
    Forward(a, Packet::ForwardToAll, 2, 1u << 8 | 1, 0);
    Forward(a, Packet::ForwardToAllSaved, 2, 1u << 8 | 1, 0);
    Pump();
    EXPECT_TRUE(b.Drain().empty());
    // The saved form must leave no trace either, or players who join later would be sent a call
    // from someone outside the channel.
    EXPECT_TRUE(server.GetChannel(2)->rfcs.empty());
    EXPECT_FALSE(Gone(a));

    // Forward fills in the sender's own number, so the call is written out here with another
    // player's. The channel is one the sender belongs to, which leaves the false number as the
    // reason for dropping him.
    a.Send(Packet::ForwardToAll, [&](BinaryWriter& w) {
        w.WriteInt32(b.player->id);
        w.WriteInt32(1);
        w.WriteUInt32(1u << 8 | 1);
    });
    Pump();
    EXPECT_TRUE(Gone(a));
    EXPECT_TRUE(Logged("Tried to echo a ForwardToAll packet"));
}

TEST_F(ServerTest, SavedCallsReplayLatestLastAndKeepNamesApart) {
    FakeClient& a = Connect();
    Join(a, 9);
    // x is 25601, y is 25857 and named is 25600. The last has 0 in its low byte, so the function
    // is told by a name, and one such number can stand for several functions.
    const uint32_t x = (100u << 8) | 1, y = (101u << 8) | 1, named = 100u << 8;
    Forward(a, Packet::ForwardToAllSaved, 9, x, 1);
    Forward(a, Packet::ForwardToOthersSaved, 9, y, 2);
    Forward(a, Packet::ForwardToAllSaved, 9, named, 3, "Fire");
    Forward(a, Packet::ForwardToAllSaved, 9, named, 4, "Jump");
    Forward(a, Packet::ForwardToAllSaved, 9, x, 5);
    Pump();

    FakeClient& late = Connect();
    Join(late, 9);
    std::vector<uint8_t> tags;
    while (auto f = late.Next()) {
        if (f->id != Packet::ForwardToOthers) continue;
        BinaryReader& r = f->reader();
        r.ReadInt32();
        r.ReadInt32();
        // The name is in the frame only when the low byte is 0, so it has to be passed over before
        // the tag can be read.
        if ((r.ReadUInt32() & 0xFF) == 0) r.ReadString();
        tags.push_back(r.ReadByte());
    }
    // The second call to x replaces the first and moves to the end, so 1 is gone and 5 comes last.
    // "Fire" and "Jump" share a number but differ in name, so both are kept.
    EXPECT_EQ(tags, (std::vector<uint8_t>{2, 3, 4, 5}));
}

TEST_F(ServerTest, ObjectsAreCreatedDestroyedReownedAndMoved) {
    FakeClient& a = Connect();
    FakeClient& b = Connect();
    Join(a, 1);
    Join(b, 1);
    auto create = [&](uint8_t type) {
        a.Send(Packet::RequestCreateObject, [&](BinaryWriter& w) {
            w.WriteInt32(a.player->id);
            w.WriteInt32(1);
            w.WriteByte(type);
            w.WriteByte(9);
        });
        Pump();
        // The creator gets a copy too and it is thrown away; the number is read from the other
        // member's copy, behind the owner and the channel.
        a.Drain();
        auto f = b.NextOf(Packet::ResponseCreateObject);
        f->reader().ReadInt32();
        f->reader().ReadInt32();
        return f->reader().ReadUInt32();
    };
    EXPECT_EQ(create(0), 0u) << "type 0 is relayed, not remembered";
    const uint32_t obj = create(1);
    EXPECT_EQ(obj, kFirstID);
    auto ch = server.GetChannel(1);
    // Two objects were created, but the one of type 0 is not stored, so the list holds one.
    EXPECT_EQ(ch->created.size(), 1u);

    b.Send(Packet::RequestSetOwner, [&](BinaryWriter& w) {
        w.WriteInt32(1);
        w.WriteUInt32(obj);
        w.WriteInt32(b.player->id);
    });
    Pump();
    // Any member may ask for this: `b` takes an object that belonged to `a`, and the former owner
    // is told.
    EXPECT_EQ(ch->created[0].playerID, b.player->id);
    EXPECT_TRUE(a.NextOf(Packet::ResponseSetOwner));

    // Move it to channel 2, where only a is: b sees it destroyed, a sees it moved.
    Join(a, 2);
    Forward(a, Packet::ForwardToAllSaved, 1, (obj << 8) | 3, 1);
    Pump();
    a.Drain();
    b.Drain();
    // The mover is in both channels. The object gets a new number in the target channel, and the
    // answer names both, so that clients can rename their copy.
    a.Send(Packet::RequestTransferObject, [&](BinaryWriter& w) {
        w.WriteInt32(1);
        w.WriteInt32(2);
        w.WriteUInt32(obj);
    });
    Pump();
    auto moved = a.NextOf(Packet::ResponseTransferObject);
    ASSERT_TRUE(moved);
    BinaryReader& r = moved->reader();
    EXPECT_EQ(r.ReadInt32(), a.player->id);
    EXPECT_EQ(r.ReadInt32(), 1);
    EXPECT_EQ(r.ReadInt32(), 2);
    EXPECT_EQ(r.ReadUInt32(), obj);
    const uint32_t newID = r.ReadUInt32();
    EXPECT_TRUE(b.NextOf(Packet::ResponseDestroyObject));
    auto target = server.GetChannel(2);
    ASSERT_EQ(target->rfcs.size(), 1u) << "remembered calls move with the object";
    // The object part of the identifier is replaced by the new number, while the function byte 3
    // is kept.
    EXPECT_EQ(target->rfcs[0].uid, (newID << 8) | 3);

    // A late saved call under the old id follows the object for 10 seconds.
    Forward(a, Packet::ForwardToAllSaved, 1, (obj << 8) | 4, 2);
    Pump();
    EXPECT_EQ(target->rfcs.size(), 2u);
    // One millisecond past the 10 seconds, the old number no longer leads anywhere, and the count
    // stays at 2.
    Advance(10001);
    Forward(a, Packet::ForwardToAllSaved, 1, (obj << 8) | 5, 3);
    Pump();
    EXPECT_EQ(target->rfcs.size(), 2u);

    a.Send(Packet::RequestDestroyObject, [&](BinaryWriter& w) {
        w.WriteInt32(2);
        w.WriteUInt32(newID);
    });
    Pump();
    EXPECT_TRUE(target->created.empty());
    // Calls belong to their object: when it is destroyed, both remembered ones go with it, and a
    // newcomer is not sent calls for something that no longer exists.
    EXPECT_TRUE(target->rfcs.empty());

    a.Send(Packet::RequestCreateObject, [&](BinaryWriter& w) {
        // The request names the other member as the creator. As with forwarded calls, a false
        // sender number costs the connection.
        w.WriteInt32(b.player->id);
        w.WriteInt32(1);
        w.WriteByte(1);
    });
    Pump();
    EXPECT_TRUE(Gone(a));
    EXPECT_TRUE(Logged("Tried to echo a create packet"));
}

TEST_F(ServerTest, ChannelSettingsAndTheirRights) {
    FakeClient& host = Connect();
    FakeClient& member = Connect();
    FakeClient& stranger = Connect();
    // The first to join is the host, the second a plain member, and the third is in another
    // channel. The test takes each setting through these three.
    Join(host, 4, "Map");
    Join(member, 4);
    Join(stranger, 8);
    for (auto& cl : clients_) cl->Drain();
    auto ch = server.GetChannel(4);

    // Non-members are ignored and stay connected.
    stranger.Send(Packet::RequestLockChannel, [](BinaryWriter& w) {
        w.WriteInt32(4);
        w.WriteBool(true);
    });
    stranger.Send(Packet::RequestSetChannelData, [](BinaryWriter& w) {
        w.WriteInt32(4);
        w.WriteString("x");
        Serialization::WriteObject(w, Value(int32_t{1}));
    });
    stranger.Send(Packet::RequestSetChannelData, [](BinaryWriter& w) {
        w.WriteInt32(77);
        w.WriteString("x");
        Serialization::WriteObject(w, Value(int32_t{1}));
    });
    Pump();
    // The stranger's requests are handled without an error to him, so the channel's state is what
    // shows that they had no effect.
    EXPECT_FALSE(ch->locked);
    EXPECT_EQ(ch->data, nullptr);
    EXPECT_FALSE(server.ChannelExists(77)) << "only administrators create channels by data";
    EXPECT_FALSE(Gone(stranger));

    // Channel data is relayed as the request frame with a new identifier.
    member.Send(Packet::RequestSetChannelData, [](BinaryWriter& w) {
        w.WriteInt32(4);
        w.WriteString("round");
        Serialization::WriteObject(w, Value(int32_t{2}));
    });
    Pump();
    ASSERT_NE(ch->data, nullptr);
    EXPECT_EQ(ch->data->GetHierarchy<int32_t>("round"), 2);
    auto relayed = host.NextOf(Packet::ResponseSetChannelData);
    ASSERT_TRUE(relayed);
    EXPECT_EQ(relayed->reader().ReadInt32(), 4);
    EXPECT_EQ(relayed->reader().ReadString(), "round");

    // Lock: members may lock a channel that is not persistent; locked state refuses saves.
    member.Send(Packet::RequestLockChannel, [](BinaryWriter& w) {
        w.WriteInt32(4);
        w.WriteBool(true);
    });
    // Both requests wait in the same queue and are handled in order, so the lock is already on
    // when the save arrives.
    Forward(member, Packet::ForwardToAllSaved, 4, (5u << 8) | 1, 1);
    Pump();
    EXPECT_TRUE(ch->locked);
    EXPECT_TRUE(ch->rfcs.empty());
    EXPECT_TRUE(host.NextOf(Packet::ResponseUpdateChannel));

    // Level loads are the host's and reset the remembered state (here: unlocked again).
    host.player->isAdmin = true;
    // The channel is still locked, but an administrator's save is kept. This also gives the level
    // change below something to clear away.
    Forward(host, Packet::ForwardToAllSaved, 4, (5u << 8) | 1, 1);
    Pump();
    EXPECT_EQ(ch->rfcs.size(), 1u);
    // The plain member's request goes first and is passed over. Had it been relayed, the first
    // level packet read below would say "Nope".
    member.Send(Packet::RequestLoadLevel, [](BinaryWriter& w) {
        w.WriteInt32(4);
        w.WriteString("Nope");
    });
    host.Send(Packet::RequestLoadLevel, [](BinaryWriter& w) {
        w.WriteInt32(4);
        w.WriteString("Game");
    });
    Pump();
    EXPECT_EQ(ch->level, "Game");
    EXPECT_TRUE(ch->rfcs.empty());
    auto load = member.NextOf(Packet::ResponseLoadLevel);
    ASSERT_TRUE(load);
    load->reader().ReadInt32();
    EXPECT_EQ(load->reader().ReadString(), "Game");

    // The channel list hides closed channels and counts exactly the others.
    host.Send(Packet::RequestCloseChannel, [](BinaryWriter& w) { w.WriteInt32(8); });
    Pump();
    member.Send(Packet::RequestChannelList);
    Pump();
    auto list = member.NextOf(Packet::ResponseChannelList);
    ASSERT_TRUE(list);
    // The stranger's channel 8 is closed and left out, so one entry follows: channel 4 with two
    // players. A count that included the hidden one would make a client read past the end.
    EXPECT_EQ(list->reader().ReadInt32(), 1);
    EXPECT_EQ(list->reader().ReadInt32(), 4);
    EXPECT_EQ(list->reader().ReadUInt16(), 2);

    // Unauthorised administration removes the sender.
    ch->persistent = true;
    // The same member could lock this channel a moment ago. Now that it is persistent, the lock is
    // a matter for administrators, and asking without that right ends the connection rather than
    // being ignored.
    member.Send(Packet::RequestLockChannel, [](BinaryWriter& w) {
        w.WriteInt32(4);
        w.WriteBool(false);
    });
    stranger.Send(Packet::RequestDeleteChannel, [](BinaryWriter& w) {
        w.WriteInt32(4);
        w.WriteBool(true);
    });
    Pump();
    EXPECT_TRUE(Gone(member));
    EXPECT_TRUE(Logged("RequestLockChannel(4, False) without authorization"));
    EXPECT_TRUE(Gone(stranger));
    EXPECT_TRUE(Logged("Tried to call a delete a channel #4 while not authorized"));

    host.Send(Packet::RequestDeleteChannel, [](BinaryWriter& w) {
        w.WriteInt32(4);
        w.WriteBool(false);
    });
    Pump();
    EXPECT_FALSE(server.ChannelExists(4));
    // The administrator was a member, so he is told that he has left when the channel goes, and he
    // stays connected.
    EXPECT_TRUE(host.NextOf(Packet::ResponseLeaveChannel));
    EXPECT_FALSE(Gone(host));
}

TEST_F(ServerTest, AdministratorsCreateChannelsByDataAndLimitsNeedTheHost) {
    FakeClient& admin = Connect();
    admin.player->isAdmin = true;
    Join(admin, 1);
    // The administrator is not in channel 30, and it does not exist yet. The same request from an
    // ordinary player created nothing in the test before.
    admin.Send(Packet::RequestSetChannelData, [](BinaryWriter& w) {
        w.WriteInt32(30);
        w.WriteString("motd");
        Serialization::WriteObject(w, Value(std::string("hi")));
    });
    Pump();
    ASSERT_TRUE(server.ChannelExists(30));
    EXPECT_TRUE(server.GetChannel(30)->persistent) << "a channel made empty by data is kept";

    FakeClient& guest = Connect();
    Join(guest, 1);
    auto setLimit = [&](FakeClient& c, uint16_t limit) {
        c.Send(Packet::RequestSetPlayerLimit, [&](BinaryWriter& w) {
            w.WriteInt32(1);
            w.WriteUInt16(limit);
        });
        Pump();
        // Returns the limit after the request was handled, so a refused request shows as the old
        // value.
        return server.GetChannel(1)->playerLimit;
    };
    EXPECT_EQ(setLimit(guest, 4), 4) << "without server data anyone in the channel may";
    server.serverData = std::make_shared<DataNode>("Version", kProtocolVersion);
    EXPECT_EQ(setLimit(guest, 5), 4) << "with server data only the host";
    admin.player->isAdmin = false;
    // His administrator rights are taken away first, so being the host, as the first to join, is
    // enough on its own.
    EXPECT_EQ(setLimit(admin, 6), 6);
}

TEST_F(ServerTest, ExportedObjectsImportWithTheirCalls) {
    FakeClient& a = Connect();
    Join(a, 1);
    Join(a, 2);
    a.Send(Packet::RequestCreateObject, [&](BinaryWriter& w) {
        w.WriteInt32(a.player->id);
        w.WriteInt32(1);
        w.WriteByte(1);
        w.WriteString("Prefab");
    });
    // The low byte is 0 and the function goes by name, so the export has to carry the name along
    // with the call.
    Forward(a, Packet::ForwardToAllSaved, 1, (kFirstID << 8) | 0, 7, "Paint");
    Pump();
    a.Drain();

    a.Send(Packet::RequestExport, [&](BinaryWriter& w) {
        // The request's own number comes first and is repeated in the answer. Then come the count
        // of objects and, for each, its channel and number.
        w.WriteInt32(42);
        w.WriteInt32(2);
        w.WriteInt32(1);
        w.WriteUInt32(kFirstID);
        w.WriteInt32(1);
        w.WriteUInt32(5);  // static: not exported
    });
    Pump();
    auto exported = a.NextOf(Packet::ResponseExport);
    ASSERT_TRUE(exported);
    EXPECT_EQ(exported->reader().ReadInt32(), 42);
    const int32_t size = exported->reader().ReadInt32();
    std::vector<uint8_t> data = exported->reader().ReadBytes(size);
    ASSERT_GE(data.size(), 4u);
    // The exported block begins with a four-byte count, little-endian, so a single object shows as
    // 1 in the first byte.
    EXPECT_EQ(data[0], 1) << "one object was exported";

    a.Send(Packet::RequestImport, [&](BinaryWriter& w) {
        w.WriteInt32(43);
        w.WriteInt32(2);
        w.WriteInt32(1);
        // The import request writes its own count, so the four count bytes at the start of the
        // exported block are cut off.
        w.WriteBytes(std::span<const uint8_t>(data).subspan(4));
    });
    Pump();
    std::vector<Packet> seen;
    std::optional<Frame> imported;
    while (auto f = a.Next()) {
        seen.push_back(f->id);
        if (f->id == Packet::ResponseImport) imported = std::move(f);
    }
    // The object has to be there before its call arrives, and the answer with the new numbers
    // closes the sequence.
    EXPECT_EQ(seen, (std::vector<Packet>{Packet::ResponseCreateObject, Packet::ForwardToOthers,
                                         Packet::ResponseImport}));
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->reader().ReadInt32(), 43);
    EXPECT_EQ(imported->reader().ReadInt32(), 2);
    EXPECT_EQ(imported->reader().ReadInt32(), 1);
    const uint32_t newID = imported->reader().ReadUInt32();
    auto target = server.GetChannel(2);
    ASSERT_EQ(target->rfcs.size(), 1u);
    // The call now belongs to the new object. Its low byte is still 0, which keeps the name as the
    // way to find the function.
    EXPECT_EQ(target->rfcs[0].uid, newID << 8);
    EXPECT_EQ(target->rfcs[0].functionName, "Paint");

    // Export from, and import into, a channel the requester is not in does nothing.
    FakeClient& other = Connect();
    Join(other, 3);
    other.Drain();
    other.Send(Packet::RequestExport, [&](BinaryWriter& w) {
        w.WriteInt32(1);
        w.WriteInt32(1);
        w.WriteInt32(1);
        w.WriteUInt32(kFirstID);
    });
    other.Send(Packet::RequestImport, [&](BinaryWriter& w) {
        w.WriteInt32(2);
        w.WriteInt32(1);
        w.WriteInt32(1);
        w.WriteBytes(std::span<const uint8_t>(data).subspan(4));
    });
    Pump();
    auto none = other.NextOf(Packet::ResponseExport);
    ASSERT_TRUE(none);
    none->reader().ReadInt32();
    none->reader().ReadInt32();
    // An export that finds nothing is still answered, with a block that holds a count of 0. The
    // refused import gets no answer, and channel 1 keeps just its original object.
    EXPECT_EQ(none->reader().ReadInt32(), 0);
    EXPECT_FALSE(other.NextOf(Packet::ResponseImport));
    EXPECT_EQ(server.GetChannel(1)->created.size(), 1u);
}

TEST_F(ServerTest, BroadcastSpamFilter) {
    FakeClient& spammer = Connect();
    // The clock does not move in this test, so all the broadcasts fall into one window. The fourth
    // brings a warning in the log, the fifth and sixth pass, and the seventh drops the sender.
    for (int i = 0; i < 4; ++i) Forward(spammer, Packet::Broadcast, 0, 1u << 8 | 1, 0);
    Pump();
    EXPECT_TRUE(Logged("Possible spam!"));
    EXPECT_FALSE(Gone(spammer));
    for (int i = 0; i < 2; ++i) Forward(spammer, Packet::Broadcast, 0, 1u << 8 | 1, 0);
    Pump();
    EXPECT_FALSE(Gone(spammer)) << "six broadcasts are tolerated";
    Forward(spammer, Packet::Broadcast, 0, 1u << 8 | 1, 0);
    Pump();
    EXPECT_TRUE(Gone(spammer));
    EXPECT_TRUE(Logged("SPAM filter trigger!"));
}

TEST_F(ServerTest, MalformedPayloadsDropOnlyTheirSender) {
    FakeClient& good = Connect();
    Join(good, 1);
    good.Drain();
    const Packet ids[] = {Packet::RequestJoinChannel,    Packet::RequestSetName,
                          Packet::ForwardToAll,          Packet::RequestCreateObject,
                          Packet::RequestSetChannelData, Packet::RequestExport};
    for (Packet id : ids) {
        SCOPED_TRACE(PacketName(id));
        FakeClient& bad = Connect();
        // The sender joins first, so that requests meant for channel members are read as such. One
        // byte is less than any of the six needs, so each read runs out of data.
        Join(bad, 1);
        bad.Send(id, [](BinaryWriter& w) { w.WriteByte(1); });
        Pump();
        EXPECT_TRUE(Gone(bad));
        EXPECT_FALSE(Gone(good));
    }
    EXPECT_TRUE(Logged("Malformed"));
    good.Send(Packet::RequestPing);
    Pump();
    EXPECT_TRUE(good.NextOf(Packet::ResponsePing));
}

// What a player sends to the log is escaped and cut, a burst is summarised, and a flood of it
// drops him; the log stays bounded whatever he sends.
TEST_F(ServerTest, PlayerTextInTheLogIsEscapedBoundedAndRateLimited) {
    // The first number bounds each piece of player text to 100 bytes, the second allows five lines
    // a second.
    server.logLimits = {100, 5, 50};
    auto sendLog = [](FakeClient& c, const std::string& text) {
        c.Send(Packet::ServerLog, [&](BinaryWriter& w) { w.WriteString(text); });
    };
    FakeClient& forger = Connect("Eve\nERROR: forged");
    lines_.clear();
    // The text has 26 bytes before the filler and 1000 after, which gives the 1026 in the log
    // line. The size stated there is that of the text as sent, before escaping and cutting.
    sendLog(forger, "first\r\nERROR: also forged\x01" + std::string(1000, 'x'));
    Pump();
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0].find('\n'), std::string::npos);
    // The player's name is his own text as well, so a line break in it is escaped just like one in
    // the message.
    EXPECT_NE(lines_[0].find("Eve\\nERROR: forged"), std::string::npos) << lines_[0];
    EXPECT_NE(lines_[0].find("first\\r\\nERROR: also forged\\x01xx"), std::string::npos);
    EXPECT_NE(lines_[0].find("... (1026 bytes)"), std::string::npos) << lines_[0];
    // Name and message may each take up to 100 bytes, and 40 are left for the fixed words around
    // them.
    EXPECT_LE(lines_[0].size(), 2u * 100 + 40);

    // A burst: five lines a second, the rest summed up once the second is over.
    lines_.clear();
    // A new second begins, so the line written above does not count against this burst.
    Advance(1000);
    for (int i = 0; i < 20; ++i) sendLog(forger, "burst");
    Pump();
    EXPECT_EQ(lines_.size(), 5u);
    Advance(1000);
    sendLog(forger, "later");
    Pump();
    // The five lines of the burst are followed by the summary and then the new line. The summary
    // counts 20 - 5 = 15 and has to stand before the line that set it off.
    ASSERT_EQ(lines_.size(), 7u);
    EXPECT_NE(lines_[5].find("15 more like this"), std::string::npos) << lines_[5];
    EXPECT_FALSE(Gone(forger));

    // A flood, here of errors: the sender goes, the log holds a bounded handful of lines.
    FakeClient& other = Connect("Other");
    FakeClient& flooder = Connect("Flood");
    lines_.clear();
    Advance(1000);
    for (int i = 0; i < 1000; ++i)
        flooder.Send(Packet::Error,
                     [](BinaryWriter& w) { w.WriteString(std::string(10000, 'e')); });
    // The flood is 1000 packets of 10000 bytes, about 10 MB. Many passes are run so that the
    // server can work through as much of it as it takes before dropping the sender.
    for (int i = 0; i < 60; ++i) Pump();
    EXPECT_TRUE(Gone(flooder));
    EXPECT_TRUE(Logged("Dropped for flooding the log"));
    size_t bytes = 0;
    for (const auto& l : lines_) bytes += l.size();
    EXPECT_LE(lines_.size(), 10u);
    // At most 2500 bytes may reach the log out of those 10 MB. The innocent player is then asked
    // for a ping, to show that the flood cost him nothing.
    EXPECT_LE(bytes, 10u * 250);
    other.Send(Packet::RequestPing);
    Pump();
    EXPECT_TRUE(other.NextOf(Packet::ResponsePing));
}

TEST_F(ServerTest, RenameAndChatReachChannelMates) {
    FakeClient& a = Connect("a");
    FakeClient& b = Connect("b");
    FakeClient& c = Connect("c");
    Join(a, 1);
    Join(b, 1);
    for (auto& cl : clients_) cl->Drain();
    a.Send(Packet::RequestSetName, [](BinaryWriter& w) { w.WriteString("ace"); });
    a.Send(Packet::RequestSendChat, [](BinaryWriter& w) {
        w.WriteInt32(0);
        w.WriteString("hello");
    });
    Pump();
    // The sender gets his own rename and chat line back, in the order he sent them, so his client
    // can show what the server accepted.
    EXPECT_EQ(a.Drain(),
              (std::vector<Packet>{Packet::ResponseRenamePlayer, Packet::ResponseSendChat}));
    EXPECT_EQ(b.Drain(),
              (std::vector<Packet>{Packet::ResponseRenamePlayer, Packet::ResponseSendChat}));
    EXPECT_TRUE(c.Drain().empty());

    server.files.banList.insert("cheater");
    // The ban list is applied to a new name as well, so a player cannot take a banned one after he
    // has been let in.
    c.Send(Packet::RequestSetName, [](BinaryWriter& w) { w.WriteString("cheater"); });
    Pump();
    EXPECT_TRUE(Gone(c));
    EXPECT_TRUE(Logged("FAILED a ban check: cheater"));
}

TEST_F(ServerTest, PlayerDataReachesChannelMatesButNotTheServerPart) {
    FakeClient& a = Connect();
    FakeClient& b = Connect();
    Join(a, 1);
    Join(b, 1);
    a.Drain();
    b.Drain();
    // `id` is a parameter so that a false owner can be tried; the sender is `a` in each call.
    auto set = [&](int32_t id, const std::string& path, Value v) {
        a.Send(Packet::RequestSetPlayerData, [&](BinaryWriter& w) {
            w.WriteInt32(id);
            w.WriteString(path);
            Serialization::WriteObject(w, v);
        });
        Pump();
    };
    set(a.player->id, "chScore", Value(int32_t{5}));
    ASSERT_NE(a.player->data, nullptr);
    EXPECT_EQ(a.player->data->GetHierarchy<int32_t>("chScore"), 5);
    EXPECT_TRUE(a.Drain().empty()) << "the owner is not echoed";
    auto relayed = b.Next();
    ASSERT_TRUE(relayed && relayed->id == Packet::ResponseSetPlayerData);
    EXPECT_EQ(relayed->reader().ReadInt32(), a.player->id);
    EXPECT_EQ(relayed->reader().ReadString(), "chScore");

    // The value is put in directly, as the server itself would do. The request for the same path
    // that follows must not change it.
    a.player->data->SetHierarchy("Server/playedTime", Value(int64_t{9}));
    set(a.player->id, "Server/playedTime", Value(int64_t{0}));
    set(b.player->id, "chScore", Value(int32_t{1}));
    EXPECT_TRUE(Logged("Players should only set their own data. Ignoring."));
    auto whole = std::make_shared<DataNode>("Version", kProtocolVersion);
    whole->SetHierarchy("chScore", Value(int32_t{7}));
    whole->SetHierarchy("Server/playedTime", Value(int64_t{0}));
    set(a.player->id, "", Value(whole));
    // The whole tree is replaced in one request, so the score becomes 7. The "Server" branch in it
    // is passed over and the server's own value of 9 stays.
    EXPECT_EQ(a.player->data->GetHierarchy<int32_t>("chScore"), 7);
    EXPECT_EQ(a.player->data->GetHierarchy<int64_t>("Server/playedTime"), 9);
    EXPECT_EQ(b.player->data, nullptr);
    // These attempts are ignored and cost nothing, unlike a forwarded call with a false sender,
    // which drops the player.
    EXPECT_FALSE(Gone(a));
}

TEST_F(ServerTest, NameLookupPrefersExactThenContainedThenAlias) {
    FakeClient& bob = Connect("Bob");
    Connect("Bobby");
    FakeClient& x = Connect("X");
    x.player->link.AddAlias("steam:1");
    // Bob has number 1 and Bobby 2. "bob" is part of both names, but it equals the first when case
    // is ignored, so that one wins. The alias is found because no name contains it.
    EXPECT_EQ(server.GetPlayer(std::string_view("Bobby"))->id, 2);
    EXPECT_EQ(server.GetPlayer(std::string_view("bob")), bob.player);
    EXPECT_EQ(server.GetPlayer(std::string_view("steam:1")), x.player);
    EXPECT_EQ(server.GetPlayer(std::string_view("")), nullptr);
}

TEST_F(ServerTest, UserPacketsAndChannelLevelIdsOutsideChannelsReachTheHook) {
    std::vector<uint8_t> hooked;
    server.onCustomPacket = [&](TcpPlayer&, Buffer&, BinaryReader& r, uint8_t id, bool) {
        hooked.push_back(id);
        // The reader is handed over just behind the identifier, so the hook's first read gives the
        // first byte of the payload.
        EXPECT_EQ(r.ReadByte(), 0x5A);
    };
    FakeClient& a = Connect();
    a.SendRaw(200, [](BinaryWriter& w) { w.WriteByte(0x5A); });
    a.SendRaw(static_cast<uint8_t>(Packet::RequestLeaveChannel),
              [](BinaryWriter& w) { w.WriteByte(0x5A); });
    Pump();
    // The player is in no channel, so a request that makes sense only inside one is not handled by
    // the server and goes to the hook like an identifier of the user's own.
    EXPECT_EQ(hooked,
              (std::vector<uint8_t>{200, static_cast<uint8_t>(Packet::RequestLeaveChannel)}));
}

TEST_F(ServerTest, InsideAChannelOnlyUserPacketsReachTheHookAndUnroutedIdsAreDropped) {
    std::vector<uint8_t> hooked;
    server.onCustomPacket = [&](TcpPlayer&, Buffer&, BinaryReader&, uint8_t id, bool) {
        hooked.push_back(id);
    };
    FakeClient& a = Connect();
    Join(a, 4);
    // Listed nowhere, a client's own answer and a channel-level request: none is the hook's.
    for (const Packet id : {Packet::RequestLogPlayers, Packet::ResponsePing}) {
        a.SendRaw(static_cast<uint8_t>(id), [](BinaryWriter& w) { w.WriteByte(0x5A); });
    }
    // Sent by a channel member, this request is the server's own business: it takes the player out
    // of channel 4, and the hook hears nothing of it.
    a.Send(Packet::RequestLeaveChannel, [](BinaryWriter& w) { w.WriteInt32(4); });
    a.SendRaw(200, [](BinaryWriter& w) { w.WriteByte(0x5A); });
    Pump();
    EXPECT_EQ(hooked, (std::vector<uint8_t>{200}));
    // Identifiers without a handler are dropped without harm to the sender.
    EXPECT_FALSE(Gone(a));
    EXPECT_FALSE(a.player->IsInChannel(4));
}

}  // namespace
}  // namespace VlmNET
