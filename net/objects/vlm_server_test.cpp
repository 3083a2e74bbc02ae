// Several app instances in one process talking through one in-process GameServer: the host app
// attached without sockets, the others over linked carriers as remote players. Creation with
// arguments, saved calls replayed to a late joiner in order, echoes, ownership, destruction
// and transfer, end to end.
#include <gtest/gtest.h>

#include "net/objects/objects_test_support.h"
#include "net/objects/server_apps_fixture.h"
#include "net/server/server_log.h"
#include "net/wire/log_capture_test.h"

namespace VlmNET::testing {
namespace {

// Each test begins with the host and Ann's guest app in channel 1; the app called late is left for
// a test to connect itself.
class ServerAppsTest : public ServerAppsFixture {
  protected:
    void SetUp() override {
        ServerAppsFixture::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so it has to be
        // asked for here before joining with a half-built fixture.
        if (HasFatalFailure()) return;
        Join(host, 1);
        ConnectAndJoin(guest, "Ann", 1);
    }
    // The apps quit while still connected (members go in reverse order: apps before the server).
    void TearDown() override { ServerLog::SetSink({}); }

    // The only crate of an app, once it has an identity.
    static Crate* OnlyCrate(App& app) {
        // Null stands for no crate, for several crates and for one whose uid is still 0, so a wait
        // on this helper also fails when a duplicate appears.
        std::vector<Crate*> all = app.crates();
        return all.size() == 1 && all[0]->uid() != 0 ? all[0] : nullptr;
    }
    // The host creates one crate through creation function 20; true once every app has it.
    bool CreateCrate(const std::vector<App*>& everyone) {
        host.Run([] {
            VlmManager::Instantiate(20, "Crate", true,
                                    {Value(std::string("box")), Value(int32_t{10})});
        });
        // The crate gets its identity and reaches the guest only as messages are pumped, so the
        // call above alone proves nothing. The two arguments end up as label "box" and hp 10.
        return PumpUntil([&] {
            return std::all_of(everyone.begin(), everyone.end(),
                               [](App* a) { return OnlyCrate(*a) != nullptr; });
        });
    }

    LogCapture log;
};

TEST_F(ServerAppsTest, CreatedObjectReachesEveryAppWithItsArgumentsAndOwner) {
    ASSERT_TRUE(CreateCrate({&host, &guest}));
    Crate* mine = OnlyCrate(host);
    Crate* theirs = OnlyCrate(guest);
    EXPECT_EQ(mine->uid(), theirs->uid());
    EXPECT_GT(mine->uid(), kLastStaticID);
    EXPECT_EQ(theirs->label, "box");
    EXPECT_EQ(theirs->hp, 10);
    // playerID is a static call, so the app whose Run it sits in decides whose number comes back.
    const int32_t hostID = host.Run([] { return VlmManager::playerID(); });
    EXPECT_TRUE(host.Run([&] { return mine->isMine(); }));
    EXPECT_FALSE(guest.Run([&] { return theirs->isMine(); }));
    EXPECT_EQ(guest.Run([&] { return theirs->ownerID(); }), hostID);
}

// Follows the call counts: two saved calls and one for Others give the host 2 and the guest 3. The
// quick call then makes 3 and 4, while the late joiner gets just the 2 saved ones.
TEST_F(ServerAppsTest, ReliableAllEchoesQuickAllRunsAtOnceAndSavedCallsReachALateJoinerInOrder) {
    ASSERT_TRUE(CreateCrate({&host, &guest}));
    Crate* mine = OnlyCrate(host);
    Crate* theirs = OnlyCrate(guest);
    host.Run([&] {
        mine->vlmObject()->Send("Say", Target::AllSaved, std::string("first"));
        // A remote function can be addressed by number as well as by name; number 10 is the one
        // that records "Hit".
        mine->vlmObject()->Send(10, Target::AllSaved, int32_t{3});
        mine->vlmObject()->Send("SetSpeed", Target::Others, 1.5f);
        EXPECT_TRUE(mine->calls.empty());  // until the server echoes them
    });
    // The wait compares counts only; the checks after it compare whole lists and so catch a wrong
    // order too.
    ASSERT_TRUE(PumpUntil([&] { return mine->calls.size() == 2 && theirs->calls.size() == 3; }));
    EXPECT_EQ(mine->calls, (std::vector<std::string>{"Say first", "Hit 3"}));
    EXPECT_EQ(theirs->calls, (std::vector<std::string>{"Say first", "Hit 3", "SetSpeed"}));
    EXPECT_EQ(theirs->lastSender, host.Run([] { return VlmManager::playerID(); }));

    guest.Run([&] {
        theirs->vlmObject()->SendQuickly(10, Target::All, int32_t{1});
        EXPECT_EQ(theirs->calls.back(), "Hit 1");  // at once, and not again by echo
    });
    ASSERT_TRUE(PumpUntil([&] { return mine->calls.size() == 3; }));
    // The extra pump gives an unwanted echo time to arrive: the guest had 3 calls, ran one
    // locally, and must stay at 4.
    Pump();
    EXPECT_EQ(theirs->calls.size(), 4u);

    ConnectOverPipe(late, server, "Cid");
    ASSERT_TRUE(PumpUntil([&] { return Connected(late); }));
    Join(late, 1);
    ASSERT_TRUE(PumpUntil([&] { return OnlyCrate(late) && OnlyCrate(late)->calls.size() == 2; }));
    Crate* replayed = OnlyCrate(late);
    EXPECT_EQ(replayed->label, "box");
    // SetSpeed went to Others and "Hit 1" to All, neither of them saved, so they are absent
    // although both ran before this app joined.
    EXPECT_EQ(replayed->calls, (std::vector<std::string>{"Say first", "Hit 3"}));
}

TEST_F(ServerAppsTest, ExportNamesTheCreationArgumentsAndTheSavedCalls) {
    ASSERT_TRUE(CreateCrate({&host, &guest}));
    Crate* mine = OnlyCrate(host);
    host.Run([&] { mine->vlmObject()->Send(10, Target::AllSaved, int32_t{3}); });
    // Lets the saved call reach the server before the export asks for the object.
    Pump();
    std::shared_ptr<DataNode> tree;
    // A flag of its own separates "no answer yet" from an answer that carries a null tree.
    bool answered = false;
    host.Run([&] {
        VlmManager::ExportObjects({mine->vlmObject()->exportReference()},
                                  [&](std::shared_ptr<DataNode> t) {
                                      tree = std::move(t);
                                      answered = true;
                                  });
    });
    ASSERT_TRUE(PumpUntil([&] { return answered; }));
    ASSERT_TRUE(tree);
    const DataNode* rcc = tree->GetChild("RCC");
    ASSERT_NE(rcc, nullptr);
    EXPECT_EQ(rcc->GetChild<std::string>("prefab"), "Crate");
    EXPECT_EQ(rcc->GetHierarchy<std::string>("Args/label"), "box");
    EXPECT_EQ(rcc->GetHierarchy<int32_t>("Args/hp"), 10);
    // The path descends through nested nodes. The call was sent by number with a bare 3, so
    // finding it under "damage" shows that the export supplies the parameter's name.
    EXPECT_EQ(rcc->GetHierarchy<int32_t>("RFCs/RFC/damage"), 3);
}

TEST_F(ServerAppsTest, OwnershipChangesForEveryoneWhenTheServerConfirmsIt) {
    ASSERT_TRUE(CreateCrate({&host, &guest}));
    Crate* mine = OnlyCrate(host);
    Crate* theirs = OnlyCrate(guest);
    guest.Run([&] { theirs->vlmObject()->isMine(true); });
    // The request is not assumed to take effect at once; the guest waits until its own copy
    // reports ownership.
    ASSERT_TRUE(PumpUntil([&] { return guest.Run([&] { return theirs->isMine(); }); }));
    const int32_t guestID = guest.Run([] { return VlmManager::playerID(); });
    // Nothing is pumped in between, so the host must already know the new owner by the time the
    // guest does.
    EXPECT_EQ(host.Run([&] { return mine->ownerID(); }), guestID);
    EXPECT_FALSE(host.Run([&] { return mine->isMine(); }));
}

TEST_F(ServerAppsTest, DestroyRemovesTheObjectEverywhere) {
    ASSERT_TRUE(CreateCrate({&host, &guest}));
    // The guest does not own this crate, yet its request has to remove the host's copy as well.
    guest.Run([&] { OnlyCrate(guest)->vlmObject()->DestroySelf(); });
    ASSERT_TRUE(PumpUntil([&] { return host.crates().empty() && guest.crates().empty(); }));
}

TEST_F(ServerAppsTest, TransferMovesTheObjectForBothAndOldAddressesStillArriveForAWhile) {
    // Both apps join channel 2 before the crate exists, so each can still follow it there after
    // the move.
    Join(host, 2);
    Join(guest, 2);
    host.Run([] {
        // The leading 1 is the channel to create in, given explicitly because both apps have
        // joined channel 2 by now.
        VlmManager::Instantiate(1, 20, "Crate", true,
                                {Value(std::string("box")), Value(int32_t{10})});
    });
    ASSERT_TRUE(PumpUntil([&] { return OnlyCrate(host) && OnlyCrate(guest); }));
    Crate* mine = OnlyCrate(host);
    Crate* theirs = OnlyCrate(guest);
    // Kept before the transfer, because the crate may carry another uid afterwards.
    const uint32_t oldID = mine->uid();
    ASSERT_TRUE(host.Run([&] { return mine->vlmObject()->TransferToChannel(2); }));
    ASSERT_TRUE(PumpUntil([&] { return mine->channelID() == 2 && theirs->channelID() == 2; }));
    EXPECT_EQ(mine->uid(), theirs->uid());
    // Uses the old pair, channel 1 and oldID, after the crate has moved to channel 2. There is no
    // pump before the check, so the call must find the crate and run at once.
    guest.Run(
        [&] { VlmObject::FindAndExecute(1, oldID, 10, std::vector<Value>{Value(int32_t{1})}); });
    EXPECT_EQ(theirs->calls, std::vector<std::string>{"Hit 1"});
}

}  // namespace
}  // namespace VlmNET::testing
