// The shop's client rules against the shipped catalogue, and the catalogue against the
// back-end's rules file: both must sell the same offers at the same prices.
#include "game/shop_rules.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "game/content_loader.h"

namespace VlmTorvan {
namespace {

// The content is loaded on the first call and shared by the tests, so a failed load is reported in
// whichever test asks first. Tests that need other data change a copy.
const Content& Shipped() {
    static const Content content = [] {
        ContentLoad load = LoadContent(std::filesystem::path(VLMTORVAN_SOURCE_DATA));
        EXPECT_TRUE(load.ok());
        return load.content;
    }();
    return content;
}

// The id is fixed at 1, since the rules under test look only at the item, the price and the
// currency.
ShopOffer ItemOffer(int itemId, int price, bool diamonds = false) {
    ShopOffer offer;
    offer.id = 1;
    offer.itemId = itemId;
    offer.price = price;
    offer.paidWithDiamonds = diamonds;
    return offer;
}

ShopOffer CharacterOffer(int charId, int price) {
    ShopOffer offer;
    offer.isCharacter = true;
    offer.charId = charId;
    offer.price = price;
    return offer;
}

// Each pair sits on or beside a limit: 10 still belongs to the first rank and 11 to the next,
// which shows that the limits are inclusive. 351 lies past the last of them and falls to the final
// rank.
TEST(ShopRules, RankNamesByPoints) {
    const ProgressSettings& p = Shipped().progress;
    const std::pair<int, const char*> cases[] = {{-5, "?"},        {10, "?"},      {11, "Iron"}, {50, "Iron"},
                                                 {51, "Bronz"},     {160, "Silver"}, {161, "Gold"},
                                                 {280, "Platin"},   {350, "Diamond"}, {351, "Master"}};
    for (auto [points, name] : cases) EXPECT_EQ(RankName(p, points), name) << points;
}

// The user holds 300 gold and 4 diamonds. A price of 300 passes and 301 fails, which pins the
// comparison at "less than"; the offer at 5 diamonds fails although the gold would cover it, so
// the currencies are not mixed.
TEST(ShopRules, BalanceCoversThePriceExactly) {
    VelmoraUser user;
    user.altin(300);
    user.elmas(4);
    EXPECT_EQ(CheckBalance(ItemOffer(101, 300), user), Balance::Enough);
    EXPECT_EQ(CheckBalance(ItemOffer(101, 301), user), Balance::TooLittleGold);
    EXPECT_EQ(CheckBalance(ItemOffer(103, 5, true), user), Balance::TooLittleDiamonds);
    EXPECT_EQ(ShortfallKey(Balance::TooLittleDiamonds), "DiamonYok");
    EXPECT_EQ(ShortfallKey(Balance::TooLittleGold), "GoldYok");
}

TEST(ShopRules, OfferButtonsFollowOwnershipAndTheWornItem) {
    // A copy, because an item of a type the shop does not equip is added to it.
    ItemPull items = Shipped().items;
    GameItems glasses;
    glasses.itemID = 900;
    glasses.type = ItemType::Glass;
    items.push_back(glasses);
    VelmoraUser user;
    // Ids are joined by "|". Item 102 is left out on purpose and serves as the case that is not
    // owned.
    user.haveItems("0|101|900");
    user.charKnife(101);
    struct Case {
        int itemId;
        bool buy, use, eject;
    } cases[] = {{102, true, false, false},  // not owned
                 {101, false, false, true},  // owned and worn
                 {900, false, true, false}}; // owned; Glass is never worn, so always "use"
    for (const Case& c : cases) {
        OfferButtons b = PrepareOffer(ItemOffer(c.itemId, 10), user, items);
        EXPECT_TRUE(b.listed);
        EXPECT_EQ(b.buy, c.buy) << c.itemId;
        EXPECT_EQ(b.use, c.use) << c.itemId;
        EXPECT_EQ(b.eject, c.eject) << c.itemId;
    }
    EXPECT_FALSE(ShopEquips(ItemType::Glass));
}

// The item table can be empty here: PrepareOffer answers for a character before it looks up any
// item.
TEST(ShopRules, OwnedCharactersAreNotOffered) {
    VelmoraUser user;
    user.characters("0|1|2|3");
    EXPECT_FALSE(PrepareOffer(CharacterOffer(3, 2500), user, {}).listed);
    EXPECT_TRUE(PrepareOffer(CharacterOffer(4, 60), user, {}).listed);
}

TEST(ShopCatalogue, GameAndBackEndSellTheSameOffers) {
    std::ifstream file(VLMTORVAN_BACKEND_RULES);
    ASSERT_TRUE(file) << VLMTORVAN_BACKEND_RULES;
    const nlohmann::json rules = nlohmann::json::parse(file);
    const Content& content = Shipped();
    // Equal sizes, together with finding each game offer by id below, mean that neither side has
    // an extra offer, as long as ids are unique.
    ASSERT_EQ(rules["offers"].size(), content.shop.size());
    for (const ShopOffer& offer : content.shop) {
        SCOPED_TRACE("offer " + std::to_string(offer.id));
        auto it = std::find_if(rules["offers"].begin(), rules["offers"].end(),
                               [&](const nlohmann::json& o) { return o["id"] == offer.id; });
        // An assertion rather than an expectation, because the lines below dereference the
        // iterator.
        ASSERT_NE(it, rules["offers"].end());
        EXPECT_EQ((*it)["price"], offer.price);
        EXPECT_EQ((*it)["currency"], offer.paidWithDiamonds ? "elmas" : "altin");
        // The fallback of -1 makes a missing key show up as a mismatch instead of throwing.
        if (offer.isCharacter) EXPECT_EQ(it->value("character", -1), offer.charId);
        else EXPECT_EQ(it->value("item", -1), offer.itemId);
    }
    // Every item the back-end equips has the same slot in the game's catalogue.
    for (const nlohmann::json& item : rules["items"]) {
        // This runs from the back-end's items to the game's, so an item that only the game knows
        // does not fail the test.
        const GameItems* mine = FindItem(content.items, item["id"].get<int>());
        ASSERT_NE(mine, nullptr) << item.dump();
        const std::string slot = item["type"];
        // The array is indexed by the value of ItemType, so its order must follow the enum.
        const char* names[] = {"Armor", "Back", "Boots", "Cape", "Glass", "Hair", "Helmet", "Knife"};
        EXPECT_EQ(names[static_cast<int>(mine->type)], slot) << item.dump();
    }
    // Starting values and rank names agree too.
    EXPECT_EQ(rules["registration"]["altin"], content.progress.registrationGold);
    EXPECT_EQ(rules["registration"]["elmas"], content.progress.registrationDiamonds);
    // The sizes must agree before the loop, which uses one index for both lists; ranks are
    // compared by position and name, not by their point limits.
    ASSERT_EQ(rules["ranks"].size(), content.progress.ranks.size());
    for (size_t i = 0; i < content.progress.ranks.size(); ++i)
        EXPECT_EQ(rules["ranks"][i]["name"], content.progress.ranks[i].name);
    EXPECT_EQ(rules["ranked"]["stake"], content.progress.rankedStake);
    EXPECT_EQ(rules["ranked"]["honorGate"], content.progress.honorGate);
}

}  // namespace
}  // namespace VlmTorvan
