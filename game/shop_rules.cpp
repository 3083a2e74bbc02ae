/*
 * Decides from an offer, the user and the item table which buttons an offer shows, and whether the
 * balance covers its price. PrepareOffer uses FindItem and ShopEquips to tell a worn item from one
 * merely owned, and ShortfallKey turns CheckBalance's result into a text key. Nothing here keeps
 * state or changes its arguments.
 */
#include "game/shop_rules.h"

#include <algorithm>

namespace VlmTorvan {

bool ShopEquips(ItemType type) {
    return type == ItemType::Knife || type == ItemType::Helmet || type == ItemType::Cape;
}

OfferButtons PrepareOffer(const ShopOffer& offer, const VelmoraUser& user, const ItemPull& items) {
    OfferButtons buttons;
    if (offer.isCharacter) {
        // An owned character leaves buy at its default of true, so listed has to be read first.
        buttons.listed = !user.OwnsCharacter(offer.charId);
        return buttons;
    }
    if (!user.OwnsItem(offer.itemId)) return buttons;
    buttons.buy = false;
    buttons.use = true;
    const GameItems* item = FindItem(items, offer.itemId);
    if (item && ShopEquips(item->type) && user.Equipped(item->type) == offer.itemId) {
        buttons.use = false;
        buttons.eject = true;
    }
    return buttons;
}

Balance CheckBalance(const ShopOffer& offer, const VelmoraUser& user) {
    if (offer.paidWithDiamonds) return user.elmas() < offer.price ? Balance::TooLittleDiamonds : Balance::Enough;
    return user.altin() < offer.price ? Balance::TooLittleGold : Balance::Enough;
}

std::string ShortfallKey(Balance balance) {
    switch (balance) {
        case Balance::TooLittleGold: return "GoldYok";
        case Balance::TooLittleDiamonds: return "DiamonYok";
        case Balance::Enough: break;
    }
    return {};
}

// The pointer refers into the given table and holds only while that table is unchanged.
const GameItems* FindItem(const ItemPull& items, int itemId) {
    auto it = std::find_if(items.begin(), items.end(), [&](const GameItems& i) { return i.itemID == itemId; });
    return it == items.end() ? nullptr : &*it;
}

const CharacterData* FindCharacter(const std::vector<CharacterData>& characters, int charId) {
    auto it = std::find_if(characters.begin(), characters.end(),
                           [&](const CharacterData& c) { return c.charId == charId; });
    return it == characters.end() ? nullptr : &*it;
}

// Limits are inclusive and the ranks must be in rising order; the last rank takes all points above
// the others. An empty table gives "?".
std::string RankName(const ProgressSettings& progress, int points) {
    for (const Rank& rank : progress.ranks) {
        if (&rank == &progress.ranks.back() || points <= rank.maxPoints) return rank.name;
    }
    return "?";
}

}  // namespace VlmTorvan
