// Channel-data keys reserved to the channel's host: members' writes are dropped, the host's and
// an administrator's pass, and a '*' entry covers a family of keys.
#include <gtest/gtest.h>

#include "net/server/game_server.h"
#include "net/server/server_fixture_test.h"
#include "net/server/server_test_support.h"
#include "net/wire/serialization.h"

namespace VlmNET {
namespace {

using testing::FakeClient;

class HostOnlyKeysTest : public testing::ServerFixture {
  protected:
    void SetUp() override {
        ServerFixture::SetUp();
        server.worldFile.clear();
        // A fatal failure here makes gtest skip the test body, so no client connects to a server
        // that did not start.
        ASSERT_TRUE(server.Start(0, 0));
    }
    void Join(FakeClient& c, int32_t channelID) {
        c.Send(Packet::RequestJoinChannel, [&](BinaryWriter& w) {
            w.WriteInt32(channelID);
            w.WriteString("");
            w.WriteString("");
            w.WriteBool(false);
            w.WriteUInt16(65535);
        });
        Pump();
    }
};

// Only sends the request; unlike Join, it leaves the Pump to the caller, which must run it before
// looking at the channel's data.
void Write(FakeClient& c, int32_t channel, const std::string& path, int32_t value) {
    c.Send(Packet::RequestSetChannelData, [&](BinaryWriter& w) {
        w.WriteInt32(channel);
        w.WriteString(path);
        Serialization::WriteObject(w, Value(value));
    });
}

TEST_F(HostOnlyKeysTest, HostOnlyChannelKeysRefuseOtherMembers) {
    server.hostOnlyChannelKeys = {"chStarted", "stats_*"};
    FakeClient& host = Connect();
    FakeClient& member = Connect();
    FakeClient& admin = Connect();
    // Set directly on the player object, so the admin's write is judged by this flag alone: the
    // host joins first and keeps that role.
    admin.player->isAdmin = true;
    for (FakeClient* c : {&host, &member, &admin}) Join(*c, 3);
    auto ch = server.GetChannel(3);
    ASSERT_EQ(ch->host, host.player);

    // An entry without '*' must match the whole name, so "chStartedX" stays writable, while a
    // leading slash or backslash must not get a member past the check.
    struct Case {
        FakeClient* writer;
        const char* path;
        bool kept;
    } cases[] = {
        {&member, "chStarted", false}, {&member, "stats_Ann/kills", false}, {&member, "chIlk", true},
        {&member, "chStartedX", true}, {&member, "/chStarted", false}, {&member, "\\stats_x", false}, {&host, "chStarted", true},          {&host, "stats_Ann", true},
        {&admin, "stats_Bob", true},
    };
    // Raised before each write, so no case can pass on an older value: the member's "chStarted"
    // carries 11, the host's 17.
    int32_t value = 10;
    for (const Case& c : cases) {
        Write(*c.writer, 3, c.path, ++value);
        Pump();
        // Data or node may still be null after a refused write, which counts as not kept.
        const DataNode* node = ch->data ? ch->data->GetHierarchy(c.path) : nullptr;
        EXPECT_EQ(node && node->Get<int32_t>(0) == value, c.kept) << c.path;
    }
    EXPECT_FALSE(Gone(member)) << "a refused write is not a reason to drop the player";
}

}  // namespace
}  // namespace VlmNET
