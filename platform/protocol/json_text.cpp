/*
 * Turns loosely typed JSON into text, numbers, flags and nested values without making the caller
 * deal with parse errors. Scalars travel in two steps: MemberText finds a member and passes it to
 * JsonText, then ParseBool, ParseInt64 or ParseNumber reads that text, so 5 and "5" end up alike.
 * Nested data takes the other path, through NestedMember and NestedJson. The functions share no
 * state.
 */
#include "platform/protocol/json_text.h"

#include <charconv>
#include <cmath>

namespace Velmora {

std::string JsonText(const nlohmann::json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return {};
    // The replace handler swaps invalid UTF-8 for U+FFFD; the default strict handler would throw
    // on such bytes.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::string> MemberText(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    return JsonText(*it);
}

std::optional<bool> ParseBool(std::string_view text) {
    auto equalsIgnoreCase = [&](std::string_view word) {
        if (text.size() != word.size()) return false;
        for (std::size_t i = 0; i < word.size(); ++i) {
            char c = text[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != word[i]) return false;
        }
        return true;
    };
    if (equalsIgnoreCase("true")) return true;
    if (equalsIgnoreCase("false")) return false;
    return std::nullopt;
}

std::optional<std::int64_t> ParseInt64(std::string_view text) {
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Requiring `end` to reach the end of the text rejects "12a", which from_chars alone would
    // accept as 12. Empty text and out-of-range values already fail through `ec`.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<double> ParseNumber(std::string_view text) {
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also accepts "inf" and "nan", hence the finite test.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<nlohmann::json> ParseJsonObject(std::string_view text) {
    nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    return value;
}

}  // namespace Velmora

namespace Velmora {

std::optional<nlohmann::json> NestedJson(const nlohmann::json& value) {
    if (value.is_object() || value.is_array()) return value;
    if (!value.is_string()) return std::nullopt;
    nlohmann::json parsed = nlohmann::json::parse(value.get_ref<const std::string&>(), nullptr, false);
    // Valid JSON text of a scalar, such as "12", is refused too.
    if (parsed.is_discarded() || !(parsed.is_object() || parsed.is_array())) return std::nullopt;
    return parsed;
}

std::optional<nlohmann::json> NestedMember(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    return NestedJson(*it);
}

}  // namespace Velmora
