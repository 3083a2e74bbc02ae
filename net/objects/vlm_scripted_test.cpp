// The object layer against a scripted server: what every target sends and where it runs,
// creation by the server, calls by id and by name, ownership, destruction, transfer and
// level loads that hold the packet pump.
#include <gtest/gtest.h>

#include "net/objects/objects_test_support.h"
#include "net/wire/log_capture_test.h"
#include "net/wire/serialization.h"

namespace VlmNET::testing {
namespace {

// Shared by the scripted packets and the expectations: this client is player 7 and Bob is player
// 8. Tests that need a second channel or another object id add a small offset to these.
constexpr int32_t kMe = 7, kBob = 8, kChannel = 3;
constexpr uint32_t kCrateID = 40000;

// Writes the frame by hand: channel, a 16-bit player count, then for each player the id, a flag,
// the name and an empty data tree. The order and widths must match what the client reads, or the
// later fields shift.
BufferRef Joining(int32_t channelID, const std::vector<std::pair<int32_t, std::string>>& players) {
    return Frame(Packet::ResponseJoiningChannel, [&](BinaryWriter& w) {
        w.WriteInt32(channelID);
        w.WriteInt16(static_cast<int16_t>(players.size()));
        for (const auto& [id, name] : players) {
            w.WriteInt32(id);
            w.WriteBool(true);
            w.WriteString(name);
            Serialization::Write(w, nullptr);
        }
    });
}

// Builds a call as the server would pass it on. The target id stays 0 and the target name empty,
// so it suits packets that are not addressed to one player.
BufferRef Forward(Packet packet, int32_t sender, int32_t channelID, Msg::RfcId rfc,
                  std::vector<Value> args) {
    Msg::ForwardCall call{packet, sender, 0, {}, channelID, std::move(rfc), {std::move(args)}};
    return Frame(packet, [&](BinaryWriter& w) { call.WriteTo(w); });
}

// Builds the server's answer to a creation. The template is fixed to Crate and the function name
// stays empty, so the creation function is found by rcc alone.
Msg::ResponseCreateObject Created(int32_t owner, uint32_t objectID, uint8_t rcc,
                                  std::vector<Value> args, int32_t channelID = kChannel) {
    Msg::CreationBody body;
    body.functionID = rcc;
    body.templatePath = "Crate";
    body.arguments.values = std::move(args);
    return {owner, channelID, objectID, body.ToRest()};
}

// Runs the real client code over a scripted connection. A test queues server messages, Step lets
// the client handle them, and server->sent collects what the client sends in return.
class ScriptedTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RegisterTestTypes();
        // The level holds one placed object, a door with static id 12, which the level load test
        // addresses before it exists.
        app.world().scenes().Register("Arena", [](engine::World& w) {
            engine::Entity& e = w.CreateEntity("Door");
            e.AddComponent<VlmObject>().mStaticID = 12;
            e.AddComponent<Crate>().label = "door";
        });
        app.Run([&] { app.context().SetClock(clock); });
        // The scripted connection takes the place of a socket, and the stage is set to the point
        // where the client waits for the welcome queued next.
        app.client().custom(server);
        app.client().stage(TcpProtocol::Stage::Verifying);
        server->Queue(Welcome(kMe, clock.UtcMilliseconds(), clock.UtcMilliseconds() - 1000));
        server->Queue(Msg::ResponseConnected{});
        // Nothing queued so far is handled until the Step inside JoinChannel, so the client sees
        // welcome, connected and joining in that order.
        JoinChannel(kChannel, kBob);
    }

    // Joins a channel with Bob in it and `host` as its host.
    void JoinChannel(int32_t channelID, int32_t host) {
        server->Queue(Joining(channelID, {{kMe, "Me"}, {kBob, "Bob"}}));
        // The host is set before the join completes, so it is known by the time the channel counts
        // as joined.
        server->Queue(Msg::ResponseSetHost{channelID, host});
        server->Queue(Msg::ResponseJoinChannel{channelID, true, {}});
        Step();
        // Drops what the client sent while joining, so a test sees only the packets that it causes
        // itself.
        server->sent.clear();
    }
    void Step(int64_t ms = 20) {
        // Moves the network clock and the frame time together; 20 ms here become a frame of 0.02
        // seconds.
        clock.AdvanceMilliseconds(ms);
        app.Step(static_cast<double>(ms) / 1000);
    }
    // A crate created by the server in kChannel, owned by `owner`.
    Crate* ServerCrate(int32_t owner = kBob, uint32_t id = kCrateID) {
        // Function 20 takes the label and the hit points by position. The result is null if no
        // crate with this id turned up in kChannel.
        server->Queue(Created(owner, id, 20, {Value(std::string("box")), Value(int32_t{10})}));
        Step();
        return app.crate(kChannel, id);
    }
    // Forwarded calls the client sent, in order.
    std::vector<Msg::ForwardCall> SentCalls() {
        std::vector<Msg::ForwardCall> calls;
        for (BufferRef& b : server->sent) {
            // Reading starts behind the first four bytes of the frame, where the packet id is.
            BinaryReader& r = b->BeginReading(4);
            const auto id = static_cast<Packet>(r.ReadByte());
            // Packets that are not forwarded calls give no result here and are passed over.
            if (auto call = Msg::ReadForward(id, r)) calls.push_back(std::move(*call));
        }
        // Emptying the list makes each use return just the calls since the last one. It drops
        // other packets as well, so look for those with Last beforehand.
        server->sent.clear();
        return calls;
    }

    vlm::ManualClock clock;
    App app;
    std::shared_ptr<ScriptedConnection> server = std::make_shared<ScriptedConnection>();
    LogCapture log;
};

TEST_F(ScriptedTest, PlayersAreFoundByIdByNameAndByPartOfTheName) {
    app.Run([&] {
        EXPECT_EQ(VlmManager::playerID(), kMe);
        // Id 0 stands for nobody, so it finds no player.
        EXPECT_EQ(VlmManager::GetPlayer(0), nullptr);
        ASSERT_NE(VlmManager::GetPlayer(kBob), nullptr);
        EXPECT_EQ(VlmManager::GetPlayer(kBob)->name, "Bob");
        // The search ignores case and accepts a part of the name, so "bo" finds Bob.
        ASSERT_NE(VlmManager::FindPlayer("bo", kChannel), nullptr);
        EXPECT_EQ(VlmManager::FindPlayer("bo", kChannel)->id, kBob);
        EXPECT_EQ(VlmManager::FindPlayer("zed", kChannel), nullptr);
        EXPECT_TRUE(VlmManager::IsPlayerInChannel(kBob, kChannel));
        EXPECT_FALSE(VlmManager::IsPlayerInChannel(kBob, kChannel + 1));
        EXPECT_EQ(VlmManager::hostID(), kBob);
        EXPECT_FALSE(VlmManager::isHosting());
        // The list includes the local player: this client and Bob make two.
        EXPECT_EQ(VlmManager::players().size(), 2u);
    });
}

TEST_F(ScriptedTest, ServerCreationRunsTheCreationFunctionWithItsArguments) {
    Crate* crate = ServerCrate();
    ASSERT_NE(crate, nullptr);
    EXPECT_EQ(crate->label, "box");
    EXPECT_EQ(crate->hp, 10);
    VlmObject* o = crate->vlmObject();
    app.Run([&] {
        EXPECT_EQ(o->uid(), kCrateID);
        EXPECT_EQ(o->channelID(), kChannel);
        // The player named in the creation message becomes both owner and creator, so the crate is
        // not this client's.
        EXPECT_EQ(o->ownerID(), kBob);
        EXPECT_EQ(o->creatorID(), kBob);
        EXPECT_FALSE(o->isMine());
    });
    // Without a known creation function the template is copied as it is.
    server->Queue(Created(kBob, kCrateID + 1, 99, {}));
    Step();
    ASSERT_NE(app.crate(kChannel, kCrateID + 1), nullptr);
    // No creation function ran, so nothing has set the label.
    EXPECT_EQ(app.crate(kChannel, kCrateID + 1)->label, "");
}

TEST_F(ScriptedTest, CreatingAsksTheServerAndCreatesNothingUntilItAnswers) {
    app.Run([&] {
        // Function id 0 makes the name count, and the true asks for a persistent object; both show
        // up in the request read back below.
        VlmManager::Instantiate(kChannel, 0, "SpawnNamed", "Crate", true,
                                {Value(std::string("x")), Value(1)});
    });
    BufferRef request = server->Last(Packet::RequestCreateObject);
    ASSERT_TRUE(request);
    const auto m = Msg::ReadMessage<Msg::RequestCreateObject>(request->reader());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->playerID, kMe);
    EXPECT_EQ(m->channelID, kChannel);
    EXPECT_EQ(m->type, static_cast<uint8_t>(Msg::ObjectLifetime::Persistent));
    // The end of the message carries the creation body as raw bytes, which are parsed a second
    // time to get at the function and its arguments.
    const auto body = Msg::CreationBody::FromRest(m->body);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->functionID, 0);
    EXPECT_EQ(body->functionName, "SpawnNamed");
    EXPECT_EQ(body->arguments.values.size(), 2u);
    // Unlike offline, the request alone makes no object; the crate would come with the server's
    // answer.
    EXPECT_TRUE(app.crates().empty());

    // The first request has to go, or the check for an empty list would find it.
    server->sent.clear();
    app.Run([&] {
        VlmManager::Instantiate(kChannel + 1, 20, "Crate", false, {});
    });  // not in that channel
    EXPECT_TRUE(server->sent.empty());
}

TEST_F(ScriptedTest, EveryTargetSendsItsPacketAndRunsWhereItShould) {
    Crate* crate = ServerCrate();
    VlmObject* o = crate->vlmObject();
    struct Case {
        Target target;
        bool quick;
        Packet sent;
        bool runsAtOnce;
    };
    // A quick All is split in two: the client runs the call itself and sends it to the others
    // only. A reliable All goes to the server and waits for the echo, so running it at once would
    // run it twice.
    const Case cases[] = {
        {Target::All, false, Packet::ForwardToAll, false},
        {Target::All, true, Packet::ForwardToOthers, true},
        {Target::AllSaved, false, Packet::ForwardToAllSaved, false},
        {Target::AllSaved, true, Packet::ForwardToOthersSaved, true},
        {Target::Others, false, Packet::ForwardToOthers, false},
        {Target::OthersSaved, false, Packet::ForwardToOthersSaved, false},
        {Target::Host, false, Packet::ForwardToHost, false},  // Bob hosts
        {Target::Broadcast, false, Packet::Broadcast, false},
        {Target::Admin, false, Packet::BroadcastAdmin, false},
    };
    for (const Case& c : cases) {
        crate->calls.clear();
        app.Run([&] {
            if (c.quick) {
                o->SendQuickly(10, c.target, 1);
            } else {
                o->Send(10, c.target, 1);
            }
        });
        // Reading the calls also empties the list, so each row must find exactly one packet of its
        // own.
        const std::vector<Msg::ForwardCall> calls = SentCalls();
        ASSERT_EQ(calls.size(), 1u) << static_cast<int>(c.target);
        EXPECT_EQ(calls[0].packet, c.sent);
        EXPECT_EQ(calls[0].senderID, kMe);
        EXPECT_EQ(calls[0].channelID, kChannel);
        EXPECT_EQ(calls[0].rfc, Msg::RfcId::Of(kCrateID, 10));
        EXPECT_EQ(crate->calls.size(), c.runsAtOnce ? 1u : 0u) << static_cast<int>(c.target);
    }

    // The server's echo of a reliable All is what runs it here.
    crate->calls.clear();
    server->Queue(
        Forward(Packet::ForwardToAll, kMe, kChannel, Msg::RfcId::Of(kCrateID, 10), {Value(1)}));
    Step();
    EXPECT_EQ(crate->calls, std::vector<std::string>{"Hit 1"});
    // The echo keeps the original sender, so the call appears to come from this client and not
    // from the server.
    EXPECT_EQ(crate->lastSender, kMe);
}

TEST_F(ScriptedTest, PlayerAndNameSendsAddressOnePlayerAndTheOwnNameRunsHere) {
    Crate* crate = ServerCrate();
    VlmObject* o = crate->vlmObject();
    app.Run([&] {
        o->Send("Say", kBob, std::string("hi"));
        o->Send("Say", std::string("Bob"), std::string("hi"));
        // A null player addresses nobody, so the call is dropped without a packet or a local run.
        o->Send("Say", static_cast<const Player*>(nullptr), std::string("nobody"));
        o->Send("Say", std::string("Me"), std::string("self"));
    });
    const std::vector<Msg::ForwardCall> calls = SentCalls();
    // Four sends give two packets: the null player yields none and the own name is handled
    // locally.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].packet, Packet::ForwardToPlayer);
    EXPECT_EQ(calls[0].targetID, kBob);
    EXPECT_EQ(calls[0].rfc, Msg::RfcId::Named(kCrateID, "Say"));
    EXPECT_EQ(calls[1].packet, Packet::ForwardByName);
    EXPECT_EQ(calls[1].targetName, "Bob");
    EXPECT_EQ(crate->calls, std::vector<std::string>{"Say self"});
}

TEST_F(ScriptedTest, HostRunsHostCallsWithoutAPacket) {
    // Bob stays host of kChannel, so a second channel with this client as host is needed.
    JoinChannel(kChannel + 1, kMe);
    // The crate is made in the new channel because the Host target is resolved by the channel of
    // the object.
    server->Queue(Created(kMe, kCrateID, 20, {Value(std::string("h")), Value(1)}, kChannel + 1));
    Step();
    Crate* crate = app.crate(kChannel + 1, kCrateID);
    ASSERT_NE(crate, nullptr);
    app.Run([&] {
        EXPECT_TRUE(crate->isMine());
        crate->vlmObject()->Send(10, Target::Host, 1);
    });
    EXPECT_TRUE(server->sent.empty());
    EXPECT_EQ(crate->calls, std::vector<std::string>{"Hit 1"});
}

TEST_F(ScriptedTest, CallsByIdAndByNameConvertOrReportTheirArguments) {
    Crate* crate = ServerCrate();
    // The helper only queues. The eight frames are handled in the single Step below, which shows
    // that a bad call does not stop the ones behind it.
    const auto call = [&](Msg::RfcId rfc, std::vector<Value> args) {
        server->Queue(
            Forward(Packet::ForwardToOthers, kBob, kChannel, std::move(rfc), std::move(args)));
    };
    call(Msg::RfcId::Of(kCrateID, 10), {Value(int32_t{4})});
    call(Msg::RfcId::Named(kCrateID, "SetSpeed"), {Value(int32_t{2})});  // converted
    call(Msg::RfcId::Named(kCrateID, "Count"), {Value(1), Value(2), Value(3)});
    call(Msg::RfcId::Of(kCrateID, 10), {Value(std::string("lots"))});            // not a number
    call(Msg::RfcId::Of(kCrateID, 10), {Value()});                               // none for an int
    call(Msg::RfcId::Named(kCrateID + 5, "Say"), {Value(std::string("lost"))});  // no such object
    // The frame ends right after the packed object and function id, so reading runs out of data.
    // The log then names the object, 40000, and function 0.
    server->Queue(Frame(Packet::ForwardToAll, [](BinaryWriter& w) {              // cut short
        w.WriteInt32(kBob);
        w.WriteInt32(kChannel);
        w.WriteUInt32(GetUID(kCrateID, 0));
    }));
    call(Msg::RfcId::Named(kCrateID, "Say"), {Value(std::string("last"))});
    Step();
    // Four of the eight get through, in the order sent. The last one stands behind the failures
    // and proves that the pump went on.
    EXPECT_EQ(crate->calls, (std::vector<std::string>{"Hit 4", "SetSpeed", "Count 3", "Say last"}));
    // The one valid hit took 4 from 10; the two with unusable arguments changed nothing.
    EXPECT_EQ(crate->hp, 6);
    EXPECT_EQ(crate->speed, 2.0f);
    EXPECT_EQ(crate->lastSender, kBob);
    EXPECT_TRUE(log.Contains("Failed to call TNO #40000 function Crate.Hit"));
    EXPECT_TRUE(log.Contains("  Expected args: int\n  Received args: string\n"));
    EXPECT_TRUE(log.Contains("  Expected args: int\n  Received args: <null>\n"));
    EXPECT_TRUE(log.Contains("40000 0 \nMalformed remote call in channel 3"));
}

TEST_F(ScriptedTest, OwnershipFollowsTheServerAndPassesToTheHostWhenTheOwnerLeaves) {
    Crate* crate = ServerCrate(kBob);
    VlmObject* o = crate->vlmObject();
    // Setting this on an object owned by someone else only sends a request; the owner stays Bob
    // until the response arrives.
    app.Run([&] { o->isMine(true); });
    BufferRef request = server->Last(Packet::RequestSetOwner);
    ASSERT_TRUE(request);
    EXPECT_EQ(Msg::ReadMessage<Msg::RequestSetOwner>(request->reader())->newOwnerID, kMe);
    app.Run([&] { EXPECT_FALSE(o->isMine()); });  // until the server says so

    server->Queue(Msg::ResponseSetOwner{kChannel, kCrateID, kMe});
    Step();
    app.Run([&] { EXPECT_TRUE(o->isMine()); });

    server->Queue(Msg::ResponseSetOwner{kChannel, kCrateID, kBob});
    // The host has to change before Bob leaves, because his objects pass to whoever is host at
    // that moment.
    server->Queue(Msg::ResponseSetHost{kChannel, kMe});
    server->Queue(Msg::ResponsePlayerLeft{kChannel, kBob});
    Step();
    app.Run([&] { EXPECT_EQ(o->ownerID(), kMe); });
}

TEST_F(ScriptedTest, OwnerAppliesDataChangesAndOthersAskTheOwner) {
    Crate* crate = ServerCrate(kBob);
    VlmObject* o = crate->vlmObject();
    // Bob owns the crate, so the change is not published from here but sent to him as a call to
    // OnSet.
    app.Run([&] { o->Set("hp", int32_t{3}); });
    std::vector<Msg::ForwardCall> calls = SentCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].packet, Packet::ForwardToPlayer);
    EXPECT_EQ(calls[0].targetID, kBob);
    EXPECT_EQ(calls[0].rfc, Msg::RfcId::Named(kCrateID, "OnSet"));

    // The owner's whole tree comes back through function 2.
    auto tree = std::make_shared<DataNode>("ObjectData");
    tree->SetHierarchy("hp", Value(int32_t{4}));
    server->Queue(Forward(Packet::ForwardToOthersSaved, kBob, kChannel, Msg::RfcId::Of(kCrateID, 2),
                          {Value(tree)}));
    Step();
    app.Run([&] { EXPECT_EQ(o->Get<int32_t>("hp"), 4); });

    // As the owner: apply a request and publish the tree to the others, saved.
    server->Queue(Msg::ResponseSetOwner{kChannel, kCrateID, kMe});
    // The arguments are the path in the tree and the new value.
    server->Queue(Forward(Packet::ForwardToOthers, kBob, kChannel,
                          Msg::RfcId::Named(kCrateID, "OnSet"),
                          {Value(std::string("speed")), Value(2.5f)}));
    Step();
    app.Run([&] { EXPECT_EQ(o->Get<float>("speed"), 2.5f); });
    calls = SentCalls();
    // Applying one request must publish once; more calls would mean that the change was answered
    // with further requests.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].packet, Packet::ForwardToOthersSaved);
    EXPECT_EQ(calls[0].rfc, Msg::RfcId::Of(kCrateID, 2));
}

TEST_F(ScriptedTest, DestructionGoesThroughTheServerAndALockedChannelRefusesIt) {
    Crate* crate = ServerCrate();
    VlmObject* o = crate->vlmObject();
    Msg::ResponseUpdateChannel locked;
    locked.channel.channelID = kChannel;
    locked.channel.playerLimit = 10;
    locked.channel.flags = Msg::ChannelDescriptor::kLocked;
    server->Queue(locked);
    Step();
    // In a locked channel the call is logged and otherwise has no effect: no request goes out and
    // the object is not marked, so a later attempt can still succeed.
    app.Run([&] { o->DestroyNow(); });
    EXPECT_TRUE(
        log.Contains("Trying to destroy an object in a locked channel. Call will be ignored."));
    EXPECT_FALSE(o->hasBeenDestroyed());
    EXPECT_FALSE(server->Last(Packet::RequestDestroyObject));

    // The same update without the flag unlocks the channel again.
    locked.channel.flags = 0;
    server->Queue(locked);
    Step();
    app.Run([&] { o->DestroyNow(); });
    BufferRef request = server->Last(Packet::RequestDestroyObject);
    ASSERT_TRUE(request);
    EXPECT_EQ(Msg::ReadMessage<Msg::RequestDestroyObject>(request->reader())->objectID, kCrateID);
    // The object remembers that it has asked, but stays in the world in the meantime.
    EXPECT_EQ(o->destroyState(), VlmObject::DestroyState::Requested);
    EXPECT_EQ(app.crates().size(), 1u);  // gone only when the server says so

    bool announced = false;
    o->onDestroyed = [&] { announced = true; };
    server->Queue(Msg::ResponseDestroyObject{kBob, kChannel, {kCrateID}});
    // This one frame both runs the callback and removes the entity.
    Step();
    EXPECT_TRUE(announced);
    EXPECT_TRUE(app.crates().empty());
}

TEST_F(ScriptedTest, TransferMovesTheObjectAndForwardsOldAddressesForTwoSeconds) {
    // The client is in both channels, so it can follow the object into the new one.
    JoinChannel(kChannel + 1, kBob);
    Crate* crate = ServerCrate();
    VlmObject* o = crate->vlmObject();
    app.Run([&] { EXPECT_TRUE(o->TransferToChannel(kChannel + 1)); });
    BufferRef request = server->Last(Packet::RequestTransferObject);
    ASSERT_TRUE(request);
    const auto m = Msg::ReadMessage<Msg::RequestTransferObject>(request->reader());
    EXPECT_EQ(m->fromChannelID, kChannel);
    EXPECT_EQ(m->toChannelID, kChannel + 1);

    // The server chooses the new id. The same crate must move to channel 4 under 50000 rather than
    // be replaced by a copy, which the pointer comparison checks.
    server->Queue(Msg::ResponseTransferObject{kMe, kChannel, kChannel + 1, kCrateID, 50000});
    Step();
    EXPECT_EQ(o->channelID(), kChannel + 1);
    EXPECT_EQ(o->uid(), 50000u);
    EXPECT_EQ(app.crate(kChannel + 1, 50000), crate);

    // With the 20 ms of the Step, the first call comes 1520 ms after the transfer and is still
    // forwarded; the second comes at 2540 ms, past the limit of two seconds, and is lost.
    clock.AdvanceMilliseconds(1500);
    server->Queue(
        Forward(Packet::ForwardToOthers, kBob, kChannel, Msg::RfcId::Of(kCrateID, 10), {Value(1)}));
    Step();
    EXPECT_EQ(crate->calls, std::vector<std::string>{"Hit 1"});
    clock.AdvanceMilliseconds(1000);
    server->Queue(
        Forward(Packet::ForwardToOthers, kBob, kChannel, Msg::RfcId::Of(kCrateID, 10), {Value(1)}));
    Step();
    EXPECT_EQ(crate->calls.size(), 1u);
}

TEST_F(ScriptedTest, LevelLoadHoldsThePumpAndCancelsSendsToTheLoadingChannel) {
    Crate* crate = ServerCrate();
    ASSERT_NE(crate, nullptr);
    server->Queue(Msg::ResponseLoadLevel{kChannel, "Arena"});
    // Addressed to the door, which exists only once the level is loaded. If the pump did not stop
    // behind the load message, the call would find no object and be lost.
    server->Queue(
        Forward(Packet::ForwardToOthers, kBob, kChannel, Msg::RfcId::Of(12, 10), {Value(2)}));
    Step();
    app.Run([&] {
        EXPECT_TRUE(VlmManager::isJoiningChannel());
        // A creation in a channel that is still loading is cancelled, so no request may go out.
        VlmManager::Instantiate(kChannel, 20, "Crate", false, {});
    });
    EXPECT_FALSE(server->Last(Packet::RequestCreateObject));
    Step();
    EXPECT_TRUE(app.crates().empty());  // the channel's objects went with the old level

    Crate* door = nullptr;
    // The limit of 20 frames keeps a load that never finishes from hanging the test.
    for (int frame = 0; frame < 20 && !door; ++frame) {
        EXPECT_EQ(server->inbox.size(), 1u);  // the call waits
        Step();
        for (Crate* c : app.crates()) {
            // The door counts as found only when it has been hit, so the loop also covers the
            // delivery of the held call.
            if (c->label == "door" && !c->calls.empty()) door = c;
        }
    }
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->calls, std::vector<std::string>{"Hit 2"});
    EXPECT_EQ(app.Run([&] { return door->ownerID(); }), kBob);  // placed objects are the host's
    app.Run([&] { EXPECT_FALSE(VlmManager::isJoiningChannel()); });
}

TEST_F(ScriptedTest, UnknownLevelIsReportedAndAnEmptyOneDoesNotPause) {
    server->Queue(Msg::ResponseLoadLevel{kChannel, "Nowhere"});
    Step();
    // Several frames pass so that the failed load can end; afterwards the channel must not be
    // stuck in joining, which would hold the pump for good.
    for (int frame = 0; frame < 5; ++frame) Step();
    EXPECT_TRUE(log.Contains("Unable to load the level [Nowhere] of channel 3"));
    app.Run([&] { EXPECT_FALSE(VlmManager::isJoiningChannel()); });

    ServerCrate();
    // An empty name clears the channel's objects but starts no load, so there is nothing to wait
    // for.
    server->Queue(Msg::ResponseLoadLevel{kChannel, ""});
    Step();
    app.Step();  // the destroy sweep
    EXPECT_TRUE(app.crates().empty());
    app.Run([&] { EXPECT_FALSE(VlmManager::isJoiningChannel()); });
}

}  // namespace
}  // namespace VlmNET::testing
