/*
 * Turns a back-end record into the account's typed fields and answers what the player owns and
 * wears. FromHashtable lets the base class take in the record, then copies the known keys of the
 * custom data into the fields; the setters write field and custom data together, so the two agree.
 * Ownership is held as "|"-joined text and parsed afresh for each question.
 */
#include "game/velmora_user.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>

namespace VlmTorvan {
namespace {

// from_chars accepts neither spaces nor a leading plus, so they are stripped first. The end check
// refuses trailing text: " +12 " gives 12, "12a" gives none.
std::optional<int> ParseInt32(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

std::optional<int> IntOf(const nlohmann::json& value) {
    if (value.is_number_integer()) {
        const auto wide = value.get<std::int64_t>();
        // An unsigned value beyond the signed 64-bit range would come out wrong in wide, so it is
        // compared as unsigned first.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
            return std::nullopt;
        if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max()) return std::nullopt;
        return static_cast<int>(wide);
    }
    if (value.is_string()) return ParseInt32(value.get_ref<const std::string&>());
    return std::nullopt;
}

}  // namespace

std::vector<int> ParseIdList(std::string_view text) {
    std::vector<int> ids;
    while (true) {
        const size_t bar = text.find('|');
        if (auto id = ParseInt32(text.substr(0, bar))) ids.push_back(*id);
        // Tested after the parse, so the piece behind the last bar counts too: "4|x|12" gives 4,
        // skips x and ends with 12.
        if (bar == std::string_view::npos) break;
        text.remove_prefix(bar + 1);
    }
    return ids;
}

void VelmoraUser::FromHashtable(const nlohmann::json& record) {
    // Must come first: the keys below are read from customData, not from the record itself.
    User::FromHashtable(record);
    const nlohmann::json& data = customData;
    if (!data.is_object()) return;
    auto readInt = [&](const char* key, int& field) {
        auto it = data.find(key);
        if (it == data.end()) return;
        if (auto value = IntOf(*it)) field = *value;
    };
    // Null leaves the field as it was; other non-strings are kept as their JSON text, so the
    // number 5 becomes "5".
    auto readText = [&](const char* key, std::string& field) {
        auto it = data.find(key);
        if (it == data.end() || it->is_null()) return;
        field = it->is_string() ? it->get<std::string>() : it->dump();
    };
#define VLMTORVAN_READ_INT(name) readInt(#name, name##_);
    VLMTORVAN_USER_INT_KEYS(VLMTORVAN_READ_INT)
#undef VLMTORVAN_READ_INT
#define VLMTORVAN_READ_TEXT(name, fallback) readText(#name, name##_);
    VLMTORVAN_USER_TEXT_KEYS(VLMTORVAN_READ_TEXT)
#undef VLMTORVAN_READ_TEXT
}

void VelmoraUser::SetInt(std::string_view key, int& field, int value) {
    field = value;
    customData[std::string(key)] = value;
}

void VelmoraUser::SetText(std::string_view key, std::string& field, std::string value) {
    // The custom data takes its copy before the move below empties value.
    customData[std::string(key)] = value;
    field = std::move(value);
}

std::vector<int> VelmoraUser::OwnedCharacters() const { return ParseIdList(characters_); }
std::vector<int> VelmoraUser::OwnedItems() const { return ParseIdList(haveItems_); }

bool VelmoraUser::isGuest() const { return userName().starts_with("Guest_"); }

std::string VelmoraUser::publicName() const { return isGuest() ? "Guest-" + id() : userName(); }

bool VelmoraUser::OwnsCharacter(int charId) const {
    const auto ids = OwnedCharacters();
    return std::find(ids.begin(), ids.end(), charId) != ids.end();
}

// Compares whole ids rather than text, so a list of "0|12" does not count as owning 1.
bool VelmoraUser::OwnsItem(int itemId) const {
    const auto ids = OwnedItems();
    return std::find(ids.begin(), ids.end(), itemId) != ids.end();
}

int VelmoraUser::Equipped(ItemType slot) const {
    switch (slot) {
        case ItemType::Armor: return charArmor_;
        case ItemType::Back: return charBack_;
        case ItemType::Boots: return charBoots_;
        case ItemType::Cape: return charCape_;
        case ItemType::Glass: return charGlass_;
        case ItemType::Hair: return charHair_;
        case ItemType::Helmet: return charHelmet_;
        case ItemType::Knife: return charKnife_;
    }
    return 0;
}

}  // namespace VlmTorvan
