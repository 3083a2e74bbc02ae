// VlmBehaviour: linking to its VlmObject through the updater's start list (adding one when the
// entity has none), the object's data under short names, creation in the object's channel,
// delayed destruction, and removal of every saved call of the script's functions.
#include "net/objects/vlm_behaviour.h"

#include <gtest/gtest.h>

#include "net/objects/server_apps_fixture.h"
#include "net/wire/log_capture_test.h"

namespace VlmNET::testing {
namespace {

// Runs a single app without a server, stepping it by hand, so starts and delays happen only when a
// test calls Step().
class BehaviourOfflineTest : public ::testing::Test {
  protected:
    void SetUp() override { RegisterTestTypes(); }

    // A crate on an entity of its own, without a VlmObject.
    Crate* Bare(bool noAutoObject) {
        return app.Run([&] {
            Crate& c = app.world().CreateEntity("bare").AddComponent<Crate>();
            // Set in time although the component already exists: the flag is read in Link(), which
            // first runs at the next step or tno() call.
            c.mNoAutoObject = noAutoObject;
            return &c;
        });
    }
    Crate* Spawned() {
        app.Run([&] {
            VlmManager::Instantiate(20, "Crate", false,
                                    {Value(std::string("box")), Value(int32_t{5})});
        });
        // The step lets the new object start before a test uses it.
        app.Step();
        // The newest crate, or null when creation failed, which the callers assert on.
        return app.crates().empty() ? nullptr : app.crates().back();
    }

    App app;
    LogCapture log;
};

TEST_F(BehaviourOfflineTest, StartAddsAMissingObjectWithAWarningUnlessTheAuthorSaidNot) {
    Crate* linked = Bare(false);
    Crate* alone = Bare(true);
    // Awake() only looks for an object; nothing is added before the first step.
    EXPECT_EQ(linked->vlmObject(), nullptr);
    app.Step();
    ASSERT_NE(linked->vlmObject(), nullptr);
    // The object lands on the script's own entity.
    EXPECT_EQ(&linked->vlmObject()->entity(), &linked->entity());
    EXPECT_TRUE(log.Contains("bare is missing the VlmObject"));
    EXPECT_EQ(alone->vlmObject(), nullptr);
    // An explicit tno() respects the flag too, not only the automatic start.
    EXPECT_EQ(app.Run([&] { return alone->tno(); }), nullptr);

    // Offline, the added object takes a temporary id on its own start and its script's
    // functions become callable.
    app.Step();
    VlmObject* o = linked->vlmObject();
    EXPECT_GT(o->uid(), kLastStaticID);
    // Function 10 logs its argument in `calls`, so a sent 2 comes back as "Hit 2". This shows the
    // table was rebuilt for the added object.
    app.Run([&] { o->Send(10, Target::All, int32_t{2}); });
    EXPECT_EQ(linked->calls, std::vector<std::string>{"Hit 2"});
}

TEST_F(BehaviourOfflineTest, DataIsTheObjectsReadAndWrittenUnderShortNames) {
    Crate* c = Spawned();
    ASSERT_NE(c, nullptr);
    // With no data written yet, the node lookup gives null and the typed lookup gives the caller's
    // default, here -1.
    EXPECT_EQ(c->Get("hp"), nullptr);
    EXPECT_EQ(c->Get<int32_t>("hp", -1), -1);
    app.Run([&] {
        c->Set("hp", Value(int32_t{7}));
        c->Set("lives = 3");
        // Has no key and value to split, so it writes nothing and only logs the warning checked
        // below.
        c->Set("broken");
    });
    EXPECT_EQ(c->Get<int32_t>("hp"), 7);
    // Read from the object itself, to show the script keeps no copy of its own.
    EXPECT_EQ(c->vlmObject()->Get<int32_t>("hp"), 7);
    EXPECT_EQ(c->Get<int32_t>("lives"), 3);
    EXPECT_TRUE(log.Contains("Invalid syntax [broken]. Expected [key = value]."));
}

TEST_F(BehaviourOfflineTest, InstantiateCreatesInTheObjectsChannel) {
    app.Run([] {
        VlmManager::JoinChannel(7);
        // Joined last, so 8 becomes the current channel while the first crate lives in 7. Only
        // then can the test tell the object's channel from the app's.
        VlmManager::JoinChannel(8);
    });
    Crate* first = app.Run([&] {
        VlmManager::Instantiate(7, 20, "Crate", false,
                                {Value(std::string("a")), Value(int32_t{1})});
        return app.crates().back();
    });
    app.Step();
    ASSERT_EQ(first->channelID(), 7);
    app.Run([&] {
        VlmManager::Instantiate(8, 20, "Crate", false,
                                {Value(std::string("b")), Value(int32_t{2})});
        // Guards the premise: if 7 were current, the checks below would pass even if the object's
        // channel were ignored.
        EXPECT_EQ(VlmManager::channelID(), 8);
        first->Instantiate(20, "Crate", false, {Value(std::string("by id")), Value(int32_t{3})});
        first->Instantiate("SpawnNamed", "Crate", false,
                           {Value(std::string("by name")), Value(int32_t{4})});
    });
    app.Step();
    std::vector<Crate*> all = app.crates();
    // Two crates made through VlmManager and two through the first crate; the indices below rely
    // on crates() listing them in creation order.
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[2]->label, "by id");
    EXPECT_EQ(all[2]->channelID(), 7);
    EXPECT_EQ(all[3]->label, "by name");
    EXPECT_EQ(all[3]->hp, 4);
    EXPECT_EQ(all[3]->channelID(), 7);
}

// Covers the owner's side only; a crate owned by someone else is covered by
// OnlyIfMineDestroysOnlyWhereTheObjectIsOwned.
TEST_F(BehaviourOfflineTest, DelayedDestructionWaitsAndOnlyIfMineSparesOthersObjects) {
    Crate* mine = Spawned();
    ASSERT_NE(mine, nullptr);
    app.Run([&] { mine->DestroySelf(0.5f, true); });
    // 0.3 s is short of the 0.5 s delay; the second step brings the total to 0.6 s and passes it.
    app.Step(0.3);
    EXPECT_FALSE(mine->vlmObject()->hasBeenDestroyed());
    app.Step(0.3);
    // One more step, so the removal is complete before the crates are counted.
    app.Step();
    EXPECT_TRUE(app.crates().empty());
}

// Puts a host and a guest in one channel on a server. Crates are created by the host, which
// therefore owns them, and are looked up by label in each app.
class BehaviourServerTest : public ServerAppsFixture {
  protected:
    void SetUp() override {
        ServerAppsFixture::SetUp();
        // A failed ASSERT in the base SetUp() returns only from that function, so without this
        // check the joins would run on a broken fixture.
        if (HasFatalFailure()) return;
        Join(host);
        ConnectAndJoin(guest, "Ann");
    }
    // The host's crate of that label, seen in `app`.
    static Crate* Labelled(App& app, const std::string& label) {
        for (Crate* c : app.crates()) {
            // A crate whose uid is still 0 is not ready for network calls and counts as absent, so
            // PumpUntil() keeps waiting.
            if (c->label == label && c->uid() != 0) return c;
        }
        return nullptr;
    }
};

// The "kept" crate is the control: its saved calls must still reach the late joiner, which shows
// that the empty list of "cleared" comes from the removal and not from calls that were never
// saved.
TEST_F(BehaviourServerTest, RemoveAllSavedRFCsForgetsEveryFunctionOfTheScriptForLateJoiners) {
    host.Run([] {
        VlmManager::Instantiate(20, "Crate", true,
                                {Value(std::string("kept")), Value(int32_t{10})});
        VlmManager::Instantiate(20, "Crate", true,
                                {Value(std::string("cleared")), Value(int32_t{10})});
    });
    ASSERT_TRUE(PumpUntil([&] { return Labelled(guest, "kept") && Labelled(guest, "cleared"); }));
    for (const char* label : {"kept", "cleared"}) {
        host.Run([&] {
            VlmObject* o = Labelled(host, label)->vlmObject();
            // One call by id and one by name, because RemoveAllSavedRFCs() removes the two kinds
            // in different ways.
            o->Send(10, Target::AllSaved, int32_t{1});           // by id
            o->Send("Say", Target::AllSaved, std::string("x"));  // by name
        });
    }
    ASSERT_TRUE(PumpUntil([&] { return Labelled(guest, "cleared")->calls.size() == 2; }));
    host.Run([&] { Labelled(host, "cleared")->RemoveAllSavedRFCs(); });
    // Gives the removal requests time to reach the server before the late player joins and is sent
    // the saved calls.
    Pump();

    ConnectAndJoin(late, "Liz");
    ASSERT_TRUE(PumpUntil([&] {
        Crate* kept = Labelled(late, "kept");
        // Both calls on "kept" have arrived, so the replay of saved calls is known to work.
        return kept && kept->calls.size() == 2 && Labelled(late, "cleared");
    }));
    // Pumps on, so a call wrongly left for "cleared" would have time to show up before the list is
    // checked.
    Pump();
    EXPECT_TRUE(Labelled(late, "cleared")->calls.empty());
}

TEST_F(BehaviourServerTest, OnlyIfMineDestroysOnlyWhereTheObjectIsOwned) {
    host.Run([] {
        VlmManager::Instantiate(20, "Crate", true, {Value(std::string("box")), Value(int32_t{10})});
    });
    ASSERT_TRUE(PumpUntil([&] { return Labelled(guest, "box") != nullptr; }));
    // The guest does not own the crate, so its request must leave the crate alive in both apps.
    guest.Run([&] { Labelled(guest, "box")->DestroySelf(0.1f, true); });
    Pump(20);
    ASSERT_NE(Labelled(host, "box"), nullptr);
    ASSERT_NE(Labelled(guest, "box"), nullptr);
    // The same call from the owner removes the crate everywhere. It is looked up again by label
    // each time, since a kept pointer would dangle after destruction.
    host.Run([&] { Labelled(host, "box")->DestroySelf(0.1f, true); });
    EXPECT_TRUE(PumpUntil([&] { return !Labelled(host, "box") && !Labelled(guest, "box"); }));
}

}  // namespace
}  // namespace VlmNET::testing
