// The game's account: typed keys read from a record's custom data, tolerant id lists.
#include "game/velmora_user.h"

#include <gtest/gtest.h>

namespace VlmTorvan {
namespace {

TEST(VelmoraUser, NewObjectHasTheDefaults) {
    VelmoraUser user;
    EXPECT_EQ(user.altin(), 0);
    EXPECT_EQ(user.characters(), "0|1|2");
    EXPECT_EQ(user.haveItems(), "0");
    EXPECT_EQ(user.missions(), "0");
    EXPECT_EQ(user.banReason(), "");
}

TEST(VelmoraUser, SettersMirrorIntoCustomData) {
    VelmoraUser user;
    user.altin(750);
    user.haveItems("0|12");
    EXPECT_EQ(user.customData["altin"], 750);
    EXPECT_EQ(user.customData["haveItems"], "0|12");
}

TEST(VelmoraUser, RecordValuesParseOrLeaveTheFieldAsItWas) {
    VelmoraUser user;
    user.altin(300);
    user.elmas(7);
    user.rutbePoint(20);
    user.FromHashtable({{"Id", 5},
                        {"CustomData",
                         {{"altin", "abc"},         // not a number: unchanged
                          {"elmas", "42"},          // text of digits
                          {"rutbePoint", 9999999999}, // beyond 32 bits: unchanged
                          {"honorPoint", 999},
                          {"characters", "0|1|2|4"},
                          {"banReason", "cheating"}}}});
    EXPECT_EQ(user.altin(), 300);
    EXPECT_EQ(user.elmas(), 42);
    EXPECT_EQ(user.rutbePoint(), 20);
    EXPECT_EQ(user.honorPoint(), 999);
    EXPECT_TRUE(user.OwnsCharacter(4));
    EXPECT_EQ(user.banReason(), "cheating");
    // Keys absent from the next record keep their values.
    user.FromHashtable({{"CustomData", {{"wins", 3}}}});
    EXPECT_EQ(user.elmas(), 42);
    EXPECT_EQ(user.wins(), 3);
}

// A guest's login name never shows: it logs the guest in.
TEST(VelmoraUser, AGuestIsKnownByItsPublicName) {
    const struct {
        const char* userName;
        bool guest;
        const char* shown;
    } cases[] = {
        {"Guest_0123456789abcdef", true, "Guest-42"},
        {"mira", false, "mira"},
        {"Guest-42", false, "Guest-42"},  // another player's guest, as the service shows it
        {"guest_x", false, "guest_x"},
    };
    for (const auto& c : cases) {
        VelmoraUser user;
        user.FromHashtable({{"Id", 42}, {"Username", c.userName}});
        EXPECT_EQ(user.isGuest(), c.guest) << c.userName;
        EXPECT_EQ(user.publicName(), c.shown) << c.userName;
    }
}

TEST(VelmoraUser, IdListsSkipWhatIsNotAnId) {
    EXPECT_EQ(ParseIdList("0|12"), (std::vector<int>{0, 12}));
    EXPECT_EQ(ParseIdList("|3||x|7|"), (std::vector<int>{3, 7}));
    EXPECT_TRUE(ParseIdList("").empty());
    VelmoraUser user;
    user.haveItems("0|101");
    EXPECT_TRUE(user.OwnsItem(101));
    EXPECT_FALSE(user.OwnsItem(10));
}

}  // namespace
}  // namespace VlmTorvan
