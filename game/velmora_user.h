#pragma once
// The game's account: the platform user with the game's progress as typed fields, each
// mirrored in the custom data under its own key. The progress keys are the back-end's (a
// profile update cannot change them); the client reads them from every answer and shows them.

#include <string>
#include <string_view>
#include <vector>

#include "game/content.h"
#include "platform/user.h"

namespace VlmTorvan {

// The keys: integers start at 0, texts at the value given.
#define VLMTORVAN_USER_INT_KEYS(X)                                                               \
    X(rutbePoint) X(altin) X(elmas) X(wins) X(loses) X(stars) X(toplamSiralama) X(toplamMac)    \
    X(character) X(kills) X(deaths) X(honorPoint) X(activeMission) X(activeMissionValue)         \
    X(charHair) X(charHelmet) X(charGlass) X(charArmor) X(charCape) X(charBack) X(charKnife)     \
    X(charBoots) X(banAccount) X(playServices)
#define VLMTORVAN_USER_TEXT_KEYS(X) \
    X(missions, "0") X(characters, "0|1|2") X(haveItems, "0") X(banReason, "")

class VelmoraUser : public Velmora::User {
  public:
    VelmoraUser() = default;

    // One getter and one setter per key; a setter writes the custom data too.
#define VLMTORVAN_INT_PROPERTY(name)                      \
    int name() const { return name##_; }                  \
    void name(int value) { SetInt(#name, name##_, value); }
    VLMTORVAN_USER_INT_KEYS(VLMTORVAN_INT_PROPERTY)
#undef VLMTORVAN_INT_PROPERTY
#define VLMTORVAN_TEXT_PROPERTY(name, fallback)                   \
    const std::string& name() const { return name##_; }           \
    void name(std::string value) { SetText(#name, name##_, std::move(value)); }
    VLMTORVAN_USER_TEXT_KEYS(VLMTORVAN_TEXT_PROPERTY)
#undef VLMTORVAN_TEXT_PROPERTY

    // The base fields, then every key present in the custom data. An integer is parsed from
    // the value's text (a JSON number or a text of digits within 32 bits); a value that does
    // not parse leaves the field as it was.
    void FromHashtable(const nlohmann::json& record) override;

    // The ids of "characters" and "haveItems"; entries that are not ids are skipped.
    std::vector<int> OwnedCharacters() const;
    std::vector<int> OwnedItems() const;
    bool OwnsCharacter(int charId) const;
    bool OwnsItem(int itemId) const;
    // A guest's login name is its only credential (the back-end makes it "Guest_" and 16 hex
    // digits), so the game shows and sends the name other players know it by, "Guest-<id>".
    bool isGuest() const;
    std::string publicName() const;
    // The item worn in a slot (0 for none).
    int Equipped(ItemType slot) const;

  private:
    void SetInt(std::string_view key, int& field, int value);
    void SetText(std::string_view key, std::string& field, std::string value);

#define VLMTORVAN_INT_FIELD(name) int name##_ = 0;
    VLMTORVAN_USER_INT_KEYS(VLMTORVAN_INT_FIELD)
#undef VLMTORVAN_INT_FIELD
#define VLMTORVAN_TEXT_FIELD(name, fallback) std::string name##_ = fallback;
    VLMTORVAN_USER_TEXT_KEYS(VLMTORVAN_TEXT_FIELD)
#undef VLMTORVAN_TEXT_FIELD
};

// The ids of a "|"-joined list; empty or non-numeric entries are skipped.
std::vector<int> ParseIdList(std::string_view text);

}  // namespace VlmTorvan
