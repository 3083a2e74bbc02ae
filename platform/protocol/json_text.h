#pragma once
// The client reads every JSON scalar through its text form, as the protocol's answers write
// numbers and booleans sometimes as JSON values and sometimes as strings.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace Velmora {

// A string's content, a number's or boolean's JSON text; empty for null; compact JSON for
// objects and arrays.
std::string JsonText(const nlohmann::json& value);
// The member's text, or nullopt when the member is missing or null (or `object` is no object).
std::optional<std::string> MemberText(const nlohmann::json& object, std::string_view key);

// "true"/"false" in any case; anything else is nullopt.
std::optional<bool> ParseBool(std::string_view text);
std::optional<std::int64_t> ParseInt64(std::string_view text);
// A finite decimal number ("12", "-3.5", "1e3"); nullopt for anything else.
std::optional<double> ParseNumber(std::string_view text);

// Parses `text` as a JSON object; nullopt for anything else, never throws.
std::optional<nlohmann::json> ParseJsonObject(std::string_view text);

}  // namespace Velmora

namespace Velmora {

// A nested record or list that may arrive as a JSON value or as JSON text inside a string:
// the value itself, or the string parsed; nullopt for anything else, never throws.
std::optional<nlohmann::json> NestedJson(const nlohmann::json& value);
// The member `key` read as NestedJson; nullopt when it is missing.
std::optional<nlohmann::json> NestedMember(const nlohmann::json& object, std::string_view key);

}  // namespace Velmora
