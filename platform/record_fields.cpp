/*
 * Copies members of a service record into typed fields, tolerating values of the wrong shape.
 * Scalar readers take the member's text from MemberText and convert it, assigning only when the
 * conversion succeeds, so the caller's preset value acts as the default. Tables, records and lists
 * go through NestedMember instead, which also unpacks JSON sent as text. TableJson and JoinList
 * work in the opposite direction and produce text for requests.
 */
#include "platform/record_fields.h"

#include <cmath>
#include <cstdlib>

#include "platform/protocol/json_text.h"

namespace Velmora {

void ReadField(const nlohmann::json& record, std::string_view key, std::int64_t& field) {
    if (auto text = MemberText(record, key)) field = ParseInt64(*text).value_or(field);
}

void ReadField(const nlohmann::json& record, std::string_view key, int& field) {
    // Starting from the current field means an unreadable member passes the range test and writes
    // the same value back.
    std::int64_t wide = field;
    ReadField(record, key, wide);
    if (wide >= INT32_MIN && wide <= INT32_MAX) field = static_cast<int>(wide);
}

void ReadField(const nlohmann::json& record, std::string_view key, double& field) {
    auto text = MemberText(record, key);
    // strtod consumes nothing from empty text and returns 0, which would pass the end test below
    // and overwrite the field.
    if (!text || text->empty()) return;
    char* end = nullptr;
    double value = std::strtod(text->c_str(), &end);
    // Overflow such as "1e999" gives infinity and is refused, as is text with trailing characters.
    if (end == text->c_str() + text->size() && std::isfinite(value)) field = value;
}

void ReadField(const nlohmann::json& record, std::string_view key, bool& field) {
    auto text = MemberText(record, key);
    if (!text) return;
    if (auto flag = ParseBool(*text)) {
        field = *flag;
    } else if (auto number = ParseInt64(*text)) {
        // Flags may also come as integers: "0" is false, and other values such as "1" or "-1" are
        // true.
        field = *number != 0;
    }
}

void ReadField(const nlohmann::json& record, std::string_view key, std::string& field) {
    // An empty string is a present value and does replace the field; only a missing or null member
    // keeps it.
    if (auto text = MemberText(record, key)) field = *text;
}

void ReadTable(const nlohmann::json& record, std::string_view key, nlohmann::json& field) {
    auto value = NestedMember(record, key);
    if (value && value->is_object()) field = std::move(*value);
}

Ticks ReadDate(const nlohmann::json& record, std::string_view key) {
    return ReadOptionalDate(record, key).value_or(0);
}

std::optional<Ticks> ReadOptionalDate(const nlohmann::json& record, std::string_view key) {
    auto text = MemberText(record, key);
    // Empty text needs no test of its own, since ParseDateTime rejects whatever is not 19
    // characters long.
    return text ? ParseDateTime(*text) : std::nullopt;
}

std::vector<nlohmann::json> ReadRecords(const nlohmann::json& record, std::string_view key) {
    std::vector<nlohmann::json> records;
    auto list = NestedMember(record, key);
    if (!list || !list->is_array()) return records;
    for (const nlohmann::json& item : *list) {
        // Elements can themselves be JSON text, so each is unpacked separately. Those that are not
        // objects are skipped, so the result can be shorter than the list, with its order kept.
        auto element = NestedJson(item);
        if (element && element->is_object()) records.push_back(std::move(*element));
    }
    return records;
}

std::optional<nlohmann::json> ReadRecord(const nlohmann::json& record, std::string_view key) {
    auto value = NestedMember(record, key);
    if (value && value->is_object()) return value;
    return std::nullopt;
}

std::string TableJson(const nlohmann::json& table) {
    return (table.is_object() ? table : nlohmann::json::object())
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string JoinList(const std::vector<std::int64_t>& ids) {
    std::vector<std::string> texts;
    for (std::int64_t id : ids) texts.push_back(std::to_string(id));
    return JoinList(texts);
}

std::string JoinList(const std::vector<std::string>& texts) {
    std::string joined;
    for (const std::string& text : texts) {
        if (!joined.empty()) joined += ',';
        joined += text;
    }
    return joined;
}

}  // namespace Velmora
