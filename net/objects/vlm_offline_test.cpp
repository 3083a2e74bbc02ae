// The object layer without a connection: the local player and channels, immediate level loads,
// local creation and ids, every target's local rule, data trees, transfer and destruction.
#include <gtest/gtest.h>

#include <asio/ip/tcp.hpp>

#include "engine/physics/rigidbody3d.h"
#include "net/objects/objects_test_support.h"
#include "net/wire/io_service.h"
#include "net/wire/log_capture_test.h"

namespace VlmNET::testing {
namespace {

// The fixture drives the manager and its objects inside one process with no server, so a creation,
// a call or a destruction takes effect locally. Calls into the manager go through app.Run, and
// app.Step runs a frame where a test depends on work left for one, such as starting a component or
// sweeping destroyed entities. Time for the network layer comes from netClock and moves when a
// test advances it.
class OfflineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RegisterTestTypes();
        app.Run([&] { app.context().SetClock(netClock); });
    }

    // A crate made through creation function 20, with its id.
    Crate* Spawn(const std::string& label = "box", int32_t hp = 5) {
        // The arguments are matched by position: the label first, then the hit points.
        app.Run([&] { VlmManager::Instantiate(20, "Crate", false, {Value(label), Value(hp)}); });
        std::vector<Crate*> all = app.crates();
        // Instantiate hands nothing back here, so the newest crate is taken from the end of the
        // list. This relies on crates() listing them in creation order; with no crate at all the
        // result is null.
        return all.empty() ? nullptr : all.back();
    }

    // Declared before app, so it is destroyed after it and outlives the context that was given it.
    vlm::ManualClock netClock;
    App app;
    LogCapture log;
};

TEST_F(OfflineTest, ManagerIsOneEntityThatPlaysGuestAndSurvivesSceneLoads) {
    app.Run([&] {
        VlmManager* first = VlmManager::instance();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->entity().name(), "Network Manager");
        // Asking again must give the same object rather than make another one.
        EXPECT_EQ(VlmManager::instance(), first);
        // A second manager destroys itself.
        app.world().CreateEntity("Other").AddComponent<VlmManager>();
        EXPECT_EQ(VlmManager::instance(), first);
        EXPECT_TRUE(VlmManager::isPlaying());
        EXPECT_FALSE(VlmManager::isConnected());
        EXPECT_EQ(VlmManager::playerName(), "Guest");
        EXPECT_EQ(VlmManager::playerID(), 1);
        EXPECT_EQ(VlmManager::serverData()->Get<int32_t>(), kProtocolVersion);
    });
    app.world().scenes().Register("Arena", [](engine::World&) {});
    // The manager's entity has to come through the level change, so after a further frame the
    // lookup by name must still give the entity of the current instance.
    app.Run([&] { app.world().scenes().LoadScene("Arena"); });
    app.Step();
    app.Run(
        [&] { EXPECT_EQ(app.world().Find("Network Manager"), &VlmManager::instance()->entity()); });
}

TEST_F(OfflineTest, DestroyedManagerAnswersNothingUntilANewOneIsMade) {
    // Destruction finishes with the frame that follows, so the Step is needed before the static
    // calls see that the manager is gone.
    app.Run([&] { app.world().Destroy(VlmManager::instance()->entity()); });
    app.Step();
    app.Run([&] {
        // These queries come before instance() on purpose. They answer false or null without
        // bringing a manager back, while instance() makes a new one; moved below it, they would
        // see a live manager.
        EXPECT_FALSE(VlmManager::isPlaying());
        EXPECT_EQ(VlmManager::onConnect(), nullptr);
        EXPECT_EQ(VlmManager::client(), nullptr);
        EXPECT_FALSE(VlmManager::isConnected());
        ASSERT_NE(VlmManager::instance(), nullptr);
        EXPECT_TRUE(VlmManager::isPlaying());
        EXPECT_NE(VlmManager::onConnect(), nullptr);
    });
}

TEST_F(OfflineTest, JoiningAChannelMakesALocalRecordHostedByGuestAndLoadsTheLevel) {
    int built = 0;
    // Counts how often the level is built, which tells a real load from one that is skipped.
    app.world().scenes().Register("Arena", [&](engine::World&) { ++built; });
    app.Run([&] {
        VlmManager::JoinChannel(5, "Arena");
        EXPECT_TRUE(VlmManager::isInChannel());
        EXPECT_TRUE(VlmManager::IsInChannel(5));
        EXPECT_EQ(VlmManager::channelID(), 5);
        // Offline there is no server to name a host, so the guest, with player id 1, is host of
        // the channel it has just joined.
        ASSERT_NE(VlmManager::GetHost(5), nullptr);
        EXPECT_EQ(VlmManager::GetHost(5)->name, "Guest");
        EXPECT_EQ(VlmManager::GetHost(5)->id, 1);
        EXPECT_TRUE(VlmManager::isHosting());
        // There is no answer to wait for, so joining is already over within the same Run.
        EXPECT_FALSE(VlmManager::isJoiningChannel());
        VlmManager::LeaveChannel(5);
        EXPECT_FALSE(VlmManager::IsInChannel(5));
    });
    EXPECT_EQ(built, 1);  // a load asked for outside the frame runs at once
    // Asking for the level that is already loaded builds it again, so the count goes from 1 to 2.
    app.Run([&] { VlmManager::LoadLevel("Arena"); });
    EXPECT_EQ(built, 2);
}

TEST_F(OfflineTest, LocalCreationTakesTemporaryIdsBelowEveryDynamicIdInUse) {
    Crate* first = Spawn("a", 7);
    ASSERT_NE(first, nullptr);
    // Temporary ids count down from 16777215, the largest 24-bit number: the first crate gets it
    // and the second gets 16777214.
    EXPECT_EQ(first->uid(), 16777215u);
    EXPECT_EQ(first->label, "a");
    EXPECT_EQ(first->hp, 7);
    app.Run([&] {
        EXPECT_EQ(VlmObject::Find(0, 16777215), first->vlmObject());
        EXPECT_TRUE(first->isMine());
    });
    Crate* second = Spawn();
    EXPECT_EQ(second->uid(), 16777214u);
    app.Run([&] {
        // The id is changed between Unregister and Register, so the registry holds no entry under
        // the old number when the object comes back under the new one.
        second->vlmObject()->Unregister();
        second->vlmObject()->uid(40000);
        second->vlmObject()->Register();
        // With 40000 now the lowest dynamic id in use, the next one is 39999, although the first
        // crate still holds 16777215. The other kind of id comes from the low end, where 1 is
        // free.
        EXPECT_EQ(VlmObject::GetUniqueID(true), 39999u);
        EXPECT_EQ(VlmObject::GetUniqueID(false), 1u);
    });
    EXPECT_EQ(app.client().sentPackets(), 0);
}

TEST_F(OfflineTest, CreationFunctionsAreFoundByIdOrNameAndMissesAreRemembered) {
    app.Run([&] {
        // Id 0 means that the name decides, and an empty name leaves nothing to look for.
        EXPECT_EQ(VlmManager::GetRCC(0, ""), nullptr);
        EXPECT_NE(VlmManager::GetRCC(20, ""), nullptr);
        EXPECT_NE(VlmManager::GetRCC(0, "SpawnNamed"), nullptr);
        // This miss is the one that gets remembered, so it has to happen before Late is
        // registered.
        EXPECT_EQ(VlmManager::GetRCC(77, ""), nullptr);
        // A type registered after the miss is not scanned for again...
        struct Late {
            static engine::Entity* Make(const engine::Template& t) {
                return VlmManager::OnCreate1(t);
            }
            static void DescribeRccs(RccBuilder& b) { b.Rcc(77, "Make", &Late::Make); }
        };
        RccRegistry::Register<Late>();
        EXPECT_EQ(VlmManager::GetRCC(77, ""), nullptr);
        // ...until it is added explicitly.
        VlmManager::AddRCCs<Late>();
        EXPECT_NE(VlmManager::GetRCC(77, ""), nullptr);

        // Neither the id nor the name is known, so the failure is logged with both of them.
        VlmManager::Instantiate(0, 99, "Nope", "Crate", false, {});
        EXPECT_TRUE(log.Contains("Unable to locate RCC 99 Nope"));
        // Names from the network are remembered only up to a bound.
        for (int i = 0; i < 1000; ++i) VlmManager::GetRCC(0, "unknown" + std::to_string(i));
        // A known name must still resolve after a thousand misses, so the bound may not cost a
        // function that was found.
        EXPECT_NE(VlmManager::GetRCC(0, "SpawnNamed"), nullptr);
    });
}

TEST_F(OfflineTest, BuiltInCreationPlacesTheCopyAndSetsTheVelocityOfAKinematicBody) {
    app.world().templates().Register("Ball", [](engine::Entity& e) {
        e.AddComponent<VlmObject>();
        e.AddComponent<engine::Rigidbody>().SetKinematic(true);
    });
    app.Run([&] {
        // The vectors are position, velocity and angular velocity, with the rotation after the
        // position. Each check below picks a component that is not zero: 4 for velocity x, 90 for
        // angular velocity y, 2 for position y.
        VlmManager::Create("Ball", {1, 2, 3}, engine::Quat::Identity(), {4, 0, 0}, {0, 90, 0});
    });
    const auto bodies = app.world().FindObjectsOfType<engine::Rigidbody>();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0]->velocity().x, 4.0f);
    EXPECT_EQ(bodies[0]->angularVelocity().y, 90.0f);
    // Setting the velocities must leave the body kinematic as the template made it.
    EXPECT_TRUE(bodies[0]->isKinematic());
    EXPECT_EQ(bodies[0]->entity().transform().position().y, 2.0f);
    EXPECT_NE(bodies[0]->entity().GetComponent<VlmObject>()->uid(), 0u);
}

TEST_F(OfflineTest, UnknownTemplateBecomesTheDummyObject) {
    // A path without a template still yields one object with a normal temporary id, so the
    // creation is not lost.
    app.Run([&] { VlmManager::Create("No/Such/Path", false); });
    std::vector<VlmObject*> objects = app.world().FindObjectsOfType<VlmObject>();
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0]->uid(), 16777215u);
}

TEST_F(OfflineTest, TargetsRunLocallyByTheOfflineRules) {
    Crate* crate = Spawn("box", 100);
    VlmObject* o = crate->vlmObject();
    app.Run([&] {
        struct Case {
            Target target;
            bool quick;
            bool runs;
        };
        // Only the targets that mean other players skip the local run, since offline there are
        // none. Host runs because the local player counts as host, and Broadcast and Admin reach
        // the local player too.
        const Case cases[] = {
            {Target::All, false, true},         {Target::All, true, true},
            {Target::AllSaved, false, true},    {Target::Others, false, false},
            {Target::OthersSaved, true, false}, {Target::Host, false, true},
            {Target::Broadcast, false, true},   {Target::Admin, false, true},
        };
        for (const Case& c : cases) {
            // The crate is shared by the rows, so the record is emptied to count just the call of
            // this row.
            crate->calls.clear();
            if (c.quick) {
                o->SendQuickly(10, c.target, 1);
            } else {
                o->Send(10, c.target, 1);
            }
            EXPECT_EQ(crate->calls.size(), c.runs ? 1u : 0u) << static_cast<int>(c.target);
        }
        crate->calls.clear();
        o->Send("Say", 1, std::string("to me"));   // own player id
        o->Send("Say", 2, std::string("to him"));  // nobody else offline
        o->Send("Say", std::string("Guest"), std::string("by name"));
        // Of three sends two run: id 1 and the name "Guest" both mean the local player, while id 2
        // belongs to nobody.
        EXPECT_EQ(crate->calls, (std::vector<std::string>{"Say to me", "Say by name"}));
    });
    EXPECT_EQ(app.client().sentPackets(), 0);
}

TEST_F(OfflineTest, LocallyRunCallSeesItsOwnPlayerAsSenderAndThePreviousOneAfterwards) {
    Crate* crate = Spawn();
    app.Run([&] {
        // Puts the manager in the state it has while a packet from player 42 is being handled.
        VlmManager::packetSourceID(42);
        crate->vlmObject()->Send("Say", Target::All, std::string("x"));
        EXPECT_EQ(crate->lastSender, 1);
        // The earlier source must be put back, so that a handler which sends a call still sees who
        // sent the packet it is working on.
        EXPECT_EQ(VlmManager::packetSourceID(), 42);
    });
}

TEST_F(OfflineTest, ArgumentsAreConvertedOrReportedAndDisabledObjectsSendNothing) {
    Crate* crate = Spawn();
    VlmObject* o = crate->vlmObject();
    app.Run([&] {
        o->Send("SetSpeed", Target::All, int32_t{3});  // int to float
        EXPECT_EQ(crate->speed, 3.0f);
        // Count accepts arguments of mixed types and records how many there were.
        o->Send("Count", Target::All, 1, 2.0f, std::string("three"));
        EXPECT_EQ(crate->calls.back(), "Count 3");
        crate->calls.clear();
        // An empty value cannot become an int, so Hit is not called and the log shows the expected
        // types next to the received ones.
        o->Send(10, Target::All, Value());  // none where an int is expected
        EXPECT_TRUE(crate->calls.empty());
        EXPECT_TRUE(log.Contains("[VlmNET] Failed to call TNO #16777215 function Crate.Hit: "));
        EXPECT_TRUE(log.Contains("  Expected args: int\n  Received args: <null>\n"));
        // A name that matches no function is reported through the return value.
        EXPECT_FALSE(o->Execute(std::string("Missing"), {}));

        o->SetEnabled(false);
        // Target::All would run here at once on an enabled object, so the empty record shows that
        // the call was dropped.
        o->Send(10, Target::All, 1);
        EXPECT_TRUE(crate->calls.empty());
    });
}

TEST_F(OfflineTest, DataTreeIsSetAnnouncedAndReadBack) {
    Crate* crate = Spawn();
    VlmObject* o = crate->vlmObject();
    int changes = 0;
    app.Run([&] {
        o->onDataChanged = [&](const std::shared_ptr<DataNode>& data) {
            ++changes;
            EXPECT_EQ(data->name, "ObjectData");
        };
        // The crate belongs to the local player, so the change is applied directly and announced
        // once, without a request to another owner.
        o->Set("stats/hp", int32_t{9});
        EXPECT_EQ(o->Get<int32_t>("stats/hp"), 9);
        EXPECT_EQ(changes, 1);
        // Too late to replace the tree: the object is registered.
        o->dataNode(std::make_shared<DataNode>("Other"));
        EXPECT_EQ(o->dataNode()->name, "ObjectData");
    });
}

TEST_F(OfflineTest, DataGivenBeforeStartIsAnnouncedOnceStarted) {
    int changes = 0;
    app.Run([&] {
        engine::Entity& e = app.world().CreateEntity("Placed");
        VlmObject& o = e.AddComponent<VlmObject>();
        // The static id has to be in place before the component starts, since the object is then
        // registered under it.
        o.mStaticID = 12;
        o.onDataChanged = [&](const std::shared_ptr<DataNode>&) { ++changes; };
        // Before the start the tree is accepted but its announcement is held back: the count is 0
        // until the Step and 1 after it.
        o.dataNode(std::make_shared<DataNode>("ObjectData"));
    });
    EXPECT_EQ(changes, 0);
    app.Step();
    EXPECT_EQ(changes, 1);
    app.Run([&] {
        VlmObject* placed = VlmObject::Find(0, 12);
        ASSERT_NE(placed, nullptr);
        EXPECT_FALSE(placed->TransferToChannel(3));  // static ids stay in their channel
    });
}

TEST_F(OfflineTest, TransferLeavesAForwardRecordThatExpires) {
    Crate* crate = Spawn();
    VlmObject* o = crate->vlmObject();
    app.Run([&] {
        std::pair<int32_t, uint32_t> moved;
        o->onTransferred = [&](int32_t channel, uint32_t id) { moved = {channel, id}; };
        ASSERT_TRUE(o->TransferToChannel(9));
        // The transfer also gives a new id, one below the old 16777215, and the callback reports
        // it with the new channel.
        EXPECT_EQ(moved, std::make_pair(9, 16777214u));
        EXPECT_EQ(o->channelID(), 9);
        // The object is already in channel 9, so a second transfer there is refused.
        EXPECT_FALSE(o->TransferToChannel(9));

        netClock.AdvanceMilliseconds(1500);
        // The call uses the old channel and id. At 1500 ms the forward record still leads to the
        // crate; at 2500 ms it has expired and the same call reaches nothing.
        VlmObject::FindAndExecute(0, 16777215, 10, std::vector<Value>{Value(1)});
        EXPECT_EQ(crate->calls, std::vector<std::string>{"Hit 1"});
        netClock.AdvanceMilliseconds(1000);
        VlmObject::FindAndExecute(0, 16777215, 10, std::vector<Value>{Value(1)});
        EXPECT_EQ(crate->calls.size(), 1u);
        // The expired record is gone without a frame in between, so the table does not depend on a
        // Step to shrink.
        EXPECT_EQ(app.context().objects.forwardRecordCount(), 0u);
    });
}

TEST_F(OfflineTest, DestroyingOfflineRunsTheNetworkDestructionLocally) {
    Crate* kept = Spawn("kept");
    Crate* gone = Spawn("gone");
    bool announced = false;
    app.Run([&] {
        // With this set, destruction ends the network side of the object but leaves its entity in
        // the world.
        kept->vlmObject()->mKeepEntityOnDestroy = true;
        kept->vlmObject()->onDestroyed = [&] { announced = true; };
        kept->vlmObject()->DestroyNow();
        gone->vlmObject()->DestroySelf();
        // The callback has already run inside the same Run, before the Step that removes the other
        // crate.
        EXPECT_TRUE(announced);
        EXPECT_EQ(kept->vlmObject()->destroyState(), VlmObject::DestroyState::DestroyedKept);
        EXPECT_FALSE(kept->vlmObject()->enabled());
        EXPECT_EQ(VlmObject::Find(0, kept->uid()), nullptr);
    });
    app.Step();
    EXPECT_EQ(app.crates().size(), 1u);
    EXPECT_EQ(app.crates()[0]->label, "kept");
}

TEST_F(OfflineTest, RegistryStaysConsistentWhenAnIdIsTakenOver) {
    Crate* a = Spawn("a");
    Crate* b = Spawn("b");
    app.Run([&] {
        // Giving up its own entry first keeps b from being listed under two ids once it takes over
        // the id of a.
        b->vlmObject()->Unregister();
        b->vlmObject()->uid(a->uid());
        b->vlmObject()->Register();
        EXPECT_EQ(VlmObject::Find(0, a->uid()), b->vlmObject());
        a->vlmObject()->Unregister();  // the replaced object no longer owns the entry
        EXPECT_EQ(VlmObject::Find(0, a->uid()), b->vlmObject());
    });
}

TEST_F(OfflineTest, PlayerDataIsCopiedAndKeyValueTextIsParsed) {
    app.Run([&] {
        auto tree = std::make_shared<DataNode>("Inventory");
        tree->AddChild("sword", Value(int32_t{1}));
        VlmManager::SetPlayerData("inv", Value(tree));
        // Changing the original after handing it over must not reach the stored data, so the value
        // read back is still 1.
        tree->GetChild("sword")->value(Value(int32_t{2}));
        EXPECT_EQ(VlmManager::GetPlayerData("inv/sword")->Get<int32_t>(), 1);
        // The text form splits at the equals sign, drops the spaces and turns 12 into an int.
        VlmManager::SetPlayerData("gold = 12");
        EXPECT_EQ(VlmManager::GetPlayerData("gold")->Get<int32_t>(), 12);
        VlmManager::SetPlayerData("broken");
        EXPECT_TRUE(log.Contains("Invalid syntax [broken]. Expected [key = value]."));
        EXPECT_EQ(VlmManager::playerData()->name, "Version");
    });
}

// A loopback port nobody listens on (taken and given back at once).
int32_t ClosedLoopbackPort() {
    // Port 0 lets the system pick a free port. It has to be read before the close, after which the
    // socket has no local endpoint.
    asio::ip::tcp::acceptor probe(IoService::Context(), {asio::ip::make_address("127.0.0.1"), 0});
    const int32_t port = probe.local_endpoint().port();
    probe.close();
    return port;
}

TEST_F(OfflineTest, ConnectTextPicksThePortAndCancelsADelayedDisconnect) {
    const int32_t port = ClosedLoopbackPort();
    std::vector<std::string> failures;
    app.Run([&] {
        VlmManager::onConnect()->Add([&](bool ok, const std::string& message) {
            if (!ok) failures.push_back(message);
        });
        // Leaves a disconnect pending for 2.5 seconds, which the Connect below must cancel or the
        // new attempt would be cut off later.
        VlmManager::Disconnect(2.5f);
        EXPECT_TRUE(VlmManager::isDisconnecting());
        VlmManager::Connect("127.0.0.1:" + std::to_string(port));
        EXPECT_FALSE(VlmManager::isDisconnecting());
        ASSERT_TRUE(app.client().protocol().tcpEndPoint());
        EXPECT_EQ(app.client().protocol().tcpEndPoint()->port, static_cast<uint16_t>(port));
        // Ends the attempt before it can report, so it adds nothing to failures.
        VlmManager::Disconnect();

        VlmManager::Connect("127.0.0.1");
        ASSERT_TRUE(app.client().protocol().tcpEndPoint());
        EXPECT_EQ(app.client().protocol().tcpEndPoint()->port, VlmManager::kDefaultPort);
        VlmManager::Disconnect();

        // A port that is not a number fails the attempt through onConnect, while Connect without
        // an address only writes to the log. That is why failures holds exactly one message.
        VlmManager::Connect("127.0.0.1:notaport");
        VlmManager::Connect();
    });
    EXPECT_EQ(failures, std::vector<std::string>{"Unable to resolve [127.0.0.1]"});
    EXPECT_TRUE(
        log.Contains("Expecting an address to connect to or a local server to be started first."))
        << ::testing::PrintToString(log.lines);
}

}  // namespace
}  // namespace VlmNET::testing
