/*
 * Exercises ServerList through its public calls, passing explicit times instead of reading a clock
 * so that expiry and refresh are exact. Results are read back through entries(), or through a
 * Buffer that is written, rewound with BeginReading(0) and parsed. The two shared endpoints
 * together denote one server, and changing either makes another.
 */
#include "net/wire/server_list.h"

#include <gtest/gtest.h>

#include "net/wire/buffer.h"
#include "net/wire/messages.h"

namespace VlmNET {
namespace {

IPEndPoint At(const char* address, uint16_t port) { return {asio::ip::make_address(address), port}; }

const IPEndPoint kInternal = At("192.168.1.5", 27435), kExternal = At("203.0.113.7", 27435);

TEST(ServerListTest, SameEndpointsAreOneEntryWithTheLaterName) {
    ServerList list;
    list.Add("First", 1, kInternal, kExternal, 100);
    list.Add("Second", 4, kInternal, kExternal, 200);
    // Only the external endpoint differs, which is enough for a second entry.
    list.Add("Other", 2, kInternal, At("203.0.113.8", 27435), 300);
    const auto entries = list.entries();
    ASSERT_EQ(entries.size(), 2u);
    // The refresh happened in place, so the entry is still at index 0.
    EXPECT_EQ(entries[0].name, "Second");
    EXPECT_EQ(entries[0].playerCount, 4);
    EXPECT_EQ(entries[0].recordTime, 200);
    ASSERT_TRUE(list.Remove(kInternal, kExternal));
    EXPECT_FALSE(list.Remove(kInternal, kExternal));
    EXPECT_EQ(list.size(), 1u);
}

TEST(ServerListTest, EntriesExpireOnlyWhenOlderThanSevenSeconds) {
    ServerList list;
    list.Add("Old", 0, kInternal, kExternal, 1000);
    EXPECT_FALSE(list.Cleanup(8000));  // exactly 7000 ms old stays
    EXPECT_EQ(list.size(), 1u);
    // 8001 - 1000 = 7001, one past kExpiryMs.
    EXPECT_TRUE(list.Cleanup(8001));
    EXPECT_EQ(list.size(), 0u);
}

TEST(ServerListTest, WireFormMatchesTheCatalogueAndMergesOnRead) {
    ServerList list;
    list.Add("Arena", 7, kInternal, kExternal, 1);
    list.Add("Pit", 70000, At("10.0.0.2", 1), At("::1", 2), 1);  // counts above 65535 are capped
    BufferRef b = BufferRef::Create();
    list.WriteTo(b->BeginWriting(false));
    b->BeginReading(0);
    // Parsing the same bytes as a catalogue message shows that both forms agree on layout.
    Msg::ServerList wire;
    Msg::Get(b->reader(), wire);
    ASSERT_FALSE(b->reader().failed());
    ASSERT_EQ(wire.entries.size(), 2u);
    EXPECT_EQ(wire.entries[1].playerCount, 65535);
    EXPECT_EQ(wire.entries[1].externalAddress, At("::1", 2));

    ServerList copy;
    // Shares its endpoints with "Arena", so the merge renames it instead of adding a third entry.
    copy.Add("Arena (stale)", 1, kInternal, kExternal, 0);
    b->BeginReading(0);
    EXPECT_TRUE(copy.ReadFrom(b->reader(), 50));
    const auto entries = copy.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "Arena");
    EXPECT_EQ(entries[0].recordTime, 50);
}

TEST(ServerListTest, ReadingStopsAtAnotherGameOrBadData) {
    BufferRef other = BufferRef::Create();
    BinaryWriter& w = other->BeginWriting(false);
    w.WriteUInt16(Msg::kGameID + 1);
    w.WriteUInt16(1);
    other->BeginReading(0);
    ServerList list;
    list.Add("Kept", 1, kInternal, kExternal, 0);
    EXPECT_TRUE(list.ReadFrom(other->reader(), 10));
    // The two bytes left are the entry count.
    EXPECT_EQ(other->reader().remaining(), 2);  // nothing past the game identifier
    EXPECT_EQ(list.entries()[0].recordTime, 0);

    BufferRef truncated = BufferRef::Create();
    BinaryWriter& t = truncated->BeginWriting(false);
    t.WriteUInt16(Msg::kGameID);
    // The count promises 60000 entries, but the data ends inside the first, so not even that one
    // is merged.
    t.WriteUInt16(60000);
    t.WriteString("cut");
    truncated->BeginReading(0);
    EXPECT_FALSE(list.ReadFrom(truncated->reader(), 10));
    EXPECT_EQ(list.size(), 1u);
}

TEST(ServerListTest, Sorting) {
    ServerList list;
    list.Add("b", 3, At("10.0.0.1", 1), kExternal, 0);
    list.Add("a", 3, At("10.0.0.2", 1), kExternal, 0);
    list.Add("c", 9, At("10.0.0.3", 1), kExternal, 0);
    list.SortByPlayers();
    auto names = [&] {
        std::string s;
        for (const auto& e : list.entries()) s += e.name;
        return s;
    };
    // "c" leads with 9 players; "a" and "b" tie at 3 and fall back to their names.
    EXPECT_EQ(names(), "cab");
    list.SortAlphabetic();
    EXPECT_EQ(names(), "abc");
}

}  // namespace
}  // namespace VlmNET
