// Channel state on its own: ids, remembered calls and the world record.
#include "net/server/channel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "net/server/game_server.h"
#include "net/wire/data_node.h"
#include "net/wire/tools.h"

namespace VlmNET {
namespace {

std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> b) {
    return b;
}

// The body is one byte, the low byte of the id. The owner defaults to a nonzero 3, so the
// round-trip test can see it reset to 0.
Channel::CreatedObject Object(uint32_t id, uint8_t type, int32_t owner = 3) {
    BufferRef body = BufferRef::Create();
    body->BeginWriting(false).WriteByte(static_cast<uint8_t>(id));
    body->EndWriting();
    return {owner, id, type, body};
}

TEST(ChannelTest, UniqueIdsCountDownSkipTakenIdsAndWrap) {
    Channel ch(1);
    EXPECT_EQ(ch.GetUniqueID(), 16777214u);
    // Takes the id next in line: the counter would give 16777213 now, so the following call has to
    // step down to 16777212.
    ch.AddCreatedObject(Object(16777213, 1));
    EXPECT_EQ(ch.GetUniqueID(), 16777212u);
    ch.objectCounter = Channel::kFirstDynamicID;
    EXPECT_EQ(ch.GetUniqueID(), Channel::kLastDynamicID) << "never a static id";
}

TEST(ChannelTest, RememberedCallsFollowTheirObjects) {
    Channel ch(1);
    ch.destroyed.push_back(5);
    // A uid holds the object id above the low 8 bits and the function id in them: object 5,
    // function 1 is 5 * 256 + 1 = 1281. Object 5 is listed as destroyed and 40000 was never
    // created.
    ch.AddRFC((5u << 8) | 1, std::nullopt, Bytes({1}), 0);
    ch.AddRFC((40000u << 8) | 1, std::nullopt, Bytes({2}), 0);
    EXPECT_TRUE(ch.rfcs.empty()) << "destroyed static and unknown dynamic objects keep nothing";

    ch.AddRFC((6u << 8) | 1, std::nullopt, Bytes({3}), 0);
    ch.AddRFC((6u << 8), std::string("Go"), Bytes({4}), 0);
    ch.AddRFC((7u << 8) | 1, std::nullopt, Bytes({5}), 0);
    // Same object and function as the first of these four calls, so it replaces that one and goes
    // to the end. The order is then Go, object 7, object 6 with byte 6.
    ch.AddRFC((6u << 8) | 1, std::nullopt, Bytes({6}), 0);
    ASSERT_EQ(ch.rfcs.size(), 3u);
    EXPECT_EQ(ch.rfcs[0].functionName, "Go");
    EXPECT_EQ(ch.rfcs[2].data->data()[0], 6);

    // Only the named call goes; object 6 keeps its function 1 call until DestroyObject takes it,
    // which leaves the one of object 7.
    ch.DeleteRFC((6u << 8), std::string("Go"), 0);
    EXPECT_EQ(ch.rfcs.size(), 2u);
    EXPECT_TRUE(ch.DestroyObject(6));
    EXPECT_FALSE(ch.DestroyObject(6)) << "already destroyed";
    ASSERT_EQ(ch.rfcs.size(), 1u);
    EXPECT_EQ(ch.rfcs[0].objectID(), 7u);
}

TEST(ChannelTest, RecordRoundTripKeepsWhatAWorldNeeds) {
    Channel ch(9);
    ch.level = "Arena";
    ch.password = "pw";
    ch.persistent = true;
    ch.locked = true;
    ch.playerLimit = 8;
    ch.data = std::make_shared<DataNode>("Version", kProtocolVersion);
    ch.data->SetHierarchy("score/red", Value(int32_t{4}));
    const uint32_t kept = ch.GetUniqueID(), dropped = ch.GetUniqueID();
    ch.AddCreatedObject(Object(kept, Channel::kPersistent));
    ch.AddCreatedObject(Object(dropped, Channel::kRemovedWithOwner));
    ch.AddRFC((kept << 8) | 2, std::nullopt, Bytes({7, 7}), 0);
    ch.AddRFC((dropped << 8) | 2, std::nullopt, Bytes({8}), 0);
    // Object 12 was never created, but as a static id it may still have calls. So two of the three
    // calls come back: this one and that of the kept object.
    ch.AddRFC((12u << 8), std::string("Open"), Bytes({}), 0);
    ch.destroyed = {3, 4};

    BufferRef record = BufferRef::Create();
    ch.SaveTo(record->BeginWriting(false));
    record->EndWriting();
    Channel loaded(9);
    ASSERT_TRUE(loaded.LoadFrom(record->BeginReading(0)));
    // Nothing left over means that LoadFrom read exactly as many bytes as SaveTo wrote.
    EXPECT_EQ(record->reader().remaining(), 0);

    EXPECT_EQ(loaded.level, "Arena");
    EXPECT_EQ(loaded.password, "pw");
    EXPECT_TRUE(loaded.persistent);
    EXPECT_TRUE(loaded.locked);
    EXPECT_EQ(loaded.playerLimit, 8);
    EXPECT_EQ(loaded.objectCounter, ch.objectCounter);
    ASSERT_NE(loaded.data, nullptr);
    EXPECT_EQ(loaded.data->GetHierarchy<int32_t>("score/red"), 4);
    ASSERT_EQ(loaded.created.size(), 1u);
    EXPECT_EQ(loaded.created[0].objectID, kept);
    EXPECT_EQ(loaded.created[0].playerID, 0) << "nobody owns anything after a load";
    ASSERT_EQ(loaded.rfcs.size(), 2u);
    EXPECT_EQ(loaded.rfcs[0].uid, (kept << 8) | 2);
    EXPECT_EQ(loaded.rfcs[1].functionName, "Open");
    EXPECT_EQ(loaded.destroyed, (std::vector<uint32_t>{3, 4}));

    // An older record and a cut one are refused and change nothing.
    record->buffer()[0] = 0;
    EXPECT_FALSE(loaded.LoadFrom(record->BeginReading(0)));
    EXPECT_EQ(loaded.level, "Arena");
    // Restores the low byte of the version, so that the next refusal comes from the 3 missing
    // bytes and not from the version.
    record->buffer()[0] = static_cast<uint8_t>(kProtocolVersion & 0xFF);
    record->stream().SetLength(record->dataSize() - 3);
    Channel cut(1);
    EXPECT_FALSE(cut.LoadFrom(record->BeginReading(0)));
    EXPECT_TRUE(cut.level.empty());
}

TEST(ChannelTest, ServerWorldFileKeepsPersistentChannels) {
    const char* base = std::getenv("VLM_TEST_TMP");
    const std::filesystem::path dir =
        std::filesystem::path(base ? base : "/tmp") / "server_world_test";
    // A world left by an earlier run would make the first Load succeed.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);

    {
        GameServer server;
        server.runThread = false;
        server.files.rootDirectory = dir.generic_string();
        server.files.dataPaths.persistentDataPath = dir.generic_string();
        // Port 0 for both opens no listener and no UDP socket, but the server still becomes
        // active.
        ASSERT_TRUE(server.Start(0, 0));
        EXPECT_FALSE(server.Load("world.dat")) << "no world yet";
        bool isNew = false;
        auto keep = server.CreateChannel(4, isNew);
        keep->persistent = true;
        keep->AddRFC((7u << 8) | 1, std::nullopt, Bytes({1}), 0);
        auto temp = server.CreateChannel(5, isNew);
        temp->AddRFC((7u << 8) | 1, std::nullopt, Bytes({1}), 0);
        // Stop saves before it clears the channels, so both 4 and 5 are still listed at that
        // moment.
        server.Stop();
    }
    // This server is never started: loading a world needs no ports and no loop.
    GameServer server;
    server.files.rootDirectory = dir.generic_string();
    server.files.dataPaths.persistentDataPath = dir.generic_string();
    EXPECT_TRUE(server.Load("world.dat"));
    EXPECT_TRUE(server.ChannelExists(4));
    EXPECT_FALSE(server.ChannelExists(5));
    EXPECT_EQ(server.GetChannel(4)->rfcs.size(), 1u);
}

}  // namespace
}  // namespace VlmNET
