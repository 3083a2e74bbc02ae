#pragma once
// The shop's rules on the client: which offers a player sees, which of buy, use and take off
// each offer shows, and whether the balance covers a price. The back-end decides every
// purchase and equipment change; these rules only shape the screen and spare a request that
// is bound to be refused.

#include <string>

#include "game/content.h"
#include "game/velmora_user.h"

namespace VlmTorvan {

// The slots the shop puts items into; items of the other types are owned but never worn.
bool ShopEquips(ItemType type);

struct OfferButtons {
    bool listed = true;  // false: a character the player owns, not offered
    bool buy = true;
    bool use = false;
    bool eject = false;
};
OfferButtons PrepareOffer(const ShopOffer& offer, const VelmoraUser& user, const ItemPull& items);

enum class Balance { Enough, TooLittleGold, TooLittleDiamonds };
// A balance equal to the price is enough.
Balance CheckBalance(const ShopOffer& offer, const VelmoraUser& user);
// The text key of a shortfall ("GoldYok", "DiamonYok"); empty for Enough.
std::string ShortfallKey(Balance balance);

const GameItems* FindItem(const ItemPull& items, int itemId);
const CharacterData* FindCharacter(const std::vector<CharacterData>& characters, int charId);

// The rank name of rank points; "?" up to the first rank's limit, also for negative points.
std::string RankName(const ProgressSettings& progress, int points);

}  // namespace VlmTorvan
