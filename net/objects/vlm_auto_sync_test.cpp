// VlmAutoSync: members resolved by name, periodic sends only from the owner and only on change,
// saved state for late joiners (from the server, or from the owner when not saved), two syncs
// on one object, and what a receiver refuses.
#include "net/objects/vlm_auto_sync.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "net/objects/server_apps_fixture.h"
#include "net/wire/binary_reader.h"
#include "net/wire/binary_writer.h"
#include "net/wire/byte_stream.h"
#include "net/wire/log_capture_test.h"

namespace VlmNET::testing {
namespace {

void RegisterMembers() {
    SyncMembers::Field("hp", &Crate::hp);
    SyncMembers::Field("label", &Crate::label);
    SyncMembers::Property<Crate>(
        "speed", [](const Crate& c) { return c.speed; }, [](Crate& c, float v) { c.speed = v; });
}

// A crate whose hp and speed are synced by one VlmAutoSync and, with `split`, whose label is
// synced by a second one on the same object.
void AddSyncedTemplates(App& app, bool savedOnServer) {
    app.world().templates().Register("SyncedCrate", [savedOnServer](engine::Entity& e) {
        e.AddComponent<VlmObject>();
        Crate& c = e.AddComponent<Crate>();
        auto& sync = e.AddComponent<VlmAutoSync>(
            std::vector<VlmAutoSync::SavedEntry>{{&c, "hp"}, {&c, "speed"}});
        sync.savedOnServer = savedOnServer;
        e.AddComponent<VlmAutoSync>(std::vector<VlmAutoSync::SavedEntry>{{&c, "label"}})
            .savedOnServer = savedOnServer;
    });
}

class AutoSyncTest : public ServerAppsFixture {
  protected:
    void Start(bool savedOnServer) {
        RegisterMembers();
        for (App* app : apps) AddSyncedTemplates(*app, savedOnServer);
        Join(host);
        ConnectAndJoin(guest, "Ann");
        host.Run([] {
            VlmManager::Instantiate(20, "SyncedCrate", true,
                                    {Value(std::string("box")), Value(int32_t{10})});
        });
        ASSERT_TRUE(PumpUntil([&] { return OnlyCrate(host) && OnlyCrate(guest); }));
    }
    static Crate* OnlyCrate(App& app) {
        std::vector<Crate*> all = app.crates();
        return all.size() == 1 && all[0]->uid() != 0 ? all[0] : nullptr;
    }
    // Pumps until the app's crate shows hp, speed and label.
    bool Shows(App& app, int32_t hp, float speed, const std::string& label) {
        return PumpUntil([&] {
            Crate* c = OnlyCrate(app);
            return c && c->hp == hp && c->speed == speed && c->label == label;
        });
    }
};

TEST_F(AutoSyncTest, OwnerChangesReachOthersAndTwoSyncsOnOneObjectKeepTheirOwnMembers) {
    ASSERT_NO_FATAL_FAILURE(Start(true));
    // The creation set hp and label after the members were first read: both go out.
    EXPECT_TRUE(Shows(guest, 10, 0, "box"));

    // Only the second member changes; the receiver applies both values it gets.
    OnlyCrate(host)->speed = 2.5f;
    EXPECT_TRUE(Shows(guest, 10, 2.5f, "box"));
    OnlyCrate(host)->hp = 7;
    OnlyCrate(host)->label = "lid";
    EXPECT_TRUE(Shows(guest, 7, 2.5f, "lid"));

    // The guest does not own the crate: its own changes stay its own.
    OnlyCrate(guest)->hp = 99;
    Pump(20);
    EXPECT_EQ(OnlyCrate(host)->hp, 7);
}

TEST_F(AutoSyncTest, LateJoinerGetsTheLastStateFromTheServerWhenSaved) {
    ASSERT_NO_FATAL_FAILURE(Start(true));
    OnlyCrate(host)->hp = 3;
    OnlyCrate(host)->speed = 1.5f;
    ASSERT_TRUE(Shows(guest, 3, 1.5f, "box"));
    ConnectAndJoin(late, "Liz");
    EXPECT_TRUE(Shows(late, 3, 1.5f, "box"));
}

TEST_F(AutoSyncTest, LateJoinerGetsTheStateFromTheOwnerWhenNotSaved) {
    ASSERT_NO_FATAL_FAILURE(Start(false));
    OnlyCrate(host)->hp = 4;
    ASSERT_TRUE(Shows(guest, 4, 0, "box"));
    ConnectAndJoin(late, "Liz");
    EXPECT_TRUE(Shows(late, 4, 0, "box"));
}

// Receiving and resolving, without a network.
class AutoSyncOfflineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RegisterTestTypes();
        RegisterMembers();
        app.Run([&] {
            engine::Entity& e = app.world().CreateEntity("crate");
            e.AddComponent<VlmObject>();
            crate = &e.AddComponent<Crate>();
            sync = &e.AddComponent<VlmAutoSync>(std::vector<VlmAutoSync::SavedEntry>{
                {crate, "hp"}, {crate, "speed"}, {crate, "nope"}});
        });
    }
    void Receive(std::vector<Value> values) {
        app.Run([&] { sync->OnSync(Value::Object(std::make_shared<Par>(std::move(values)))); });
    }

    LogCapture log;
    App app;
    Crate* crate = nullptr;
    VlmAutoSync* sync = nullptr;
};

TEST_F(AutoSyncOfflineTest, UnknownMembersAreReportedAndNonFiniteOrMiscountedStateIsRefused) {
    EXPECT_TRUE(log.Contains("Unable to find property: 'nope' on Crate"));
    ASSERT_EQ(sync->resolvedCount(), 2u);

    Receive({Value(int32_t{5}), Value(3.0f)});
    EXPECT_EQ(crate->hp, 5);
    EXPECT_EQ(crate->speed, 3.0f);

    Receive({Value(int32_t{6}), Value(std::numeric_limits<float>::quiet_NaN())});
    EXPECT_EQ(crate->hp, 6);
    EXPECT_EQ(crate->speed, 3.0f);
    Receive({Value(int32_t{6}), Value(std::numeric_limits<float>::infinity())});
    EXPECT_EQ(crate->speed, 3.0f);

    Receive({Value(int32_t{1})});
    EXPECT_TRUE(log.Contains("Mismatched number of parameters sent via VlmAutoSync!"));
    EXPECT_EQ(crate->hp, 6);
}

TEST_F(AutoSyncOfflineTest, NothingToSyncDisablesTheComponent) {
    VlmAutoSync* empty = app.Run([&] {
        return &app.world().CreateEntity("bare").AddComponent<VlmAutoSync>(
            std::vector<VlmAutoSync::SavedEntry>{{crate, ""}});
    });
    EXPECT_TRUE(log.Contains("Nothing to sync"));
    EXPECT_FALSE(empty->enabled());
}

TEST(ParTest, RoundTripsAndZeroValuesReadBackAsNoArray) {
    Par::Register();
    struct Case {
        std::optional<std::vector<Value>> values;
        std::optional<size_t> readBack;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt},
        {std::vector<Value>{}, std::nullopt},
        {std::vector<Value>{Value(int32_t{1}), Value(std::string("x")), Value(Vector3{1, 2, 3})},
         3},
        {std::vector<Value>(256, Value(int32_t{0})), std::nullopt},  // too many: no array
    };
    for (const Case& c : cases) {
        ByteStream stream;
        BinaryWriter writer(stream);
        Par out;
        out.values = c.values;
        out.Serialize(writer);
        stream.Seek(0);
        BinaryReader reader(stream);
        Par in(std::vector<Value>{Value(int32_t{9})});
        in.Deserialize(reader);
        ASSERT_EQ(in.values.has_value(), c.readBack.has_value());
        if (c.readBack) {
            EXPECT_EQ(*in.values, *c.values);
        }
    }
}

TEST(ParTest, ArbitraryBytesNeverReadPastTheData) {
    Par::Register();
    std::mt19937 random(7);
    for (int i = 0; i < 2000; ++i) {
        std::vector<uint8_t> bytes(random() % 48);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
        if (!bytes.empty()) bytes[0] = static_cast<uint8_t>(bytes[0] % 4);  // small counts
        ByteStream stream(bytes);
        BinaryReader reader(stream);
        Par par;
        par.Deserialize(reader);
        EXPECT_LE(stream.position(), static_cast<int32_t>(bytes.size()));
    }
}

}  // namespace
}  // namespace VlmNET::testing
