/*
 * Converts JSON values into checked C++ values and collects errors instead of throwing. A Read
 * fetches its value through Find, which also notes the key as asked for, then tests type and range
 * before converting. The destructor compares the noted keys with those in the object, so a reader
 * must ask for each field it knows before it goes out of scope, and the list of errors is complete
 * only after that. The object and the error list are held by reference and must outlive the
 * reader.
 */
#include "game/json_fields.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>

namespace VlmTorvan {

using nlohmann::json;

JsonFields::JsonFields(const json& object, std::string file, std::string entry,
                       std::vector<ContentError>& errors)
    : object_(object), file_(std::move(file)), entry_(std::move(entry)), errors_(errors) {
    // A value that is no object gives this one error. Find and the destructor then stay silent, so
    // no missing or unknown fields are added to it.
    if (!object_.is_object()) Error("must be a JSON object");
}

JsonFields::~JsonFields() {
    // For an array, items() would yield the indexes as keys, and each would be reported as an
    // unknown field.
    if (!object_.is_object()) return;
    for (const auto& [key, value] : object_.items()) {
        if (!used_.contains(key)) Error(fmt::format("unknown field \"{}\"", key));
    }
}

void JsonFields::Error(const std::string& rule) const {
    errors_.push_back({file_, entry_, rule});
}

void JsonFields::WrongType(const char* key, const char* expected) const {
    Error(fmt::format("field \"{}\" must be {}", key, expected));
}

const json* JsonFields::Find(const char* key, Need need) {
    // The key is noted before any check, so a field of the wrong type is not reported as unknown
    // too. Noting an absent key does no harm, as the destructor walks the object's own keys.
    used_.insert(key);
    if (!object_.is_object()) return nullptr;
    auto it = object_.find(key);
    if (it == object_.end()) {
        if (need == Required) Error(fmt::format("missing field \"{}\"", key));
        return nullptr;
    }
    // The pointer leads into the JSON object itself, so it is valid only while that object lives
    // unchanged.
    return &*it;
}

void JsonFields::Read(const char* key, int& out, Need need) {
    const json* v = Find(key, need);
    if (!v) return;
    // The range is tested before get<int>, which would convert without complaint: 2147483648, one
    // past the largest int, is refused here. A number written as 3.0 is refused as well, because
    // the library holds it as floating point.
    if (!v->is_number_integer() || *v < std::numeric_limits<int>::min() ||
        *v > std::numeric_limits<int>::max())
        return WrongType(key, "a whole number");
    out = v->get<int>();
}

void JsonFields::Read(const char* key, float& out, Need need) {
    const json* v = Find(key, need);
    if (!v) return;
    // Whole numbers pass too. The limit is tested on the double, so the narrowing to float below
    // cannot overflow.
    if (!v->is_number()) return WrongType(key, "a number");
    const double d = v->get<double>();
    if (!std::isfinite(d) || std::fabs(d) > 1e9) return WrongType(key, "a finite number");
    out = static_cast<float>(d);
}

void JsonFields::Read(const char* key, bool& out, Need need) {
    const json* v = Find(key, need);
    if (!v) return;
    if (!v->is_boolean()) return WrongType(key, "true or false");
    out = v->get<bool>();
}

void JsonFields::Read(const char* key, std::string& out, Need need) {
    const json* v = Find(key, need);
    if (!v) return;
    if (!v->is_string()) return WrongType(key, "a text");
    out = v->get<std::string>();
}

// Items are gathered in a local list that replaces the target only when each of them has
// converted. For whole numbers, [1, 2, "x"] reports one error and leaves the target as it was,
// while an empty array empties it. The definition is visible in this source alone, so a call from
// inline code in the header would not link.
template <typename T, typename Convert>
void JsonFields::ReadList(const char* key, std::vector<T>& out, Need need, const char* expected,
                          Convert convert) {
    const json* v = Find(key, need);
    if (!v) return;
    if (!v->is_array()) return WrongType(key, expected);
    std::vector<T> list;
    for (const json& item : *v) {
        std::optional<T> value = convert(item);
        if (!value) return WrongType(key, expected);
        list.push_back(std::move(*value));
    }
    out = std::move(list);
}

void JsonFields::Read(const char* key, std::vector<std::string>& out, Need need) {
    ReadList(key, out, need, "a list of texts", [](const json& item) -> std::optional<std::string> {
        if (!item.is_string()) return std::nullopt;
        return item.get<std::string>();
    });
}

void JsonFields::Read(const char* key, std::vector<int>& out, Need need) {
    ReadList(key, out, need, "a list of whole numbers", [](const json& item) -> std::optional<int> {
        if (!item.is_number_integer() || item < std::numeric_limits<int>::min() ||
            item > std::numeric_limits<int>::max())
            return std::nullopt;
        return item.get<int>();
    });
}

void JsonFields::Read(const char* key, std::vector<float>& out, Need need) {
    ReadList(key, out, need, "a list of finite numbers", [](const json& item) -> std::optional<float> {
        if (!item.is_number() || !std::isfinite(item.get<double>()) || std::fabs(item.get<double>()) > 1e9)
            return std::nullopt;
        return item.get<float>();
    });
}

namespace {

// The checks rely on their order: indexing a value that is no array throws, and reading past the
// end of a const array is undefined, so type and size come first. [3, 4.5] gives a point, [3] does
// not. Coordinates are limited to 1e6, tighter than the 1e9 for plain numbers.
std::optional<engine::Vec2> ToVec2(const json& v) {
    if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number())
        return std::nullopt;
    const double x = v[0].get<double>(), y = v[1].get<double>();
    if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1e6 || std::fabs(y) > 1e6)
        return std::nullopt;
    return engine::Vec2{static_cast<float>(x), static_cast<float>(y)};
}

}  // namespace

void JsonFields::Read(const char* key, engine::Vec2& out, Need need) {
    const json* v = Find(key, need);
    if (!v) return;
    auto p = ToVec2(*v);
    if (!p) return WrongType(key, "a point [x, y]");
    out = *p;
}

void JsonFields::Read(const char* key, std::vector<engine::Vec2>& out, Need need) {
    ReadList(key, out, need, "a list of points [x, y]", ToVec2);
}

void JsonFields::Read(const char* key, engine::Color& out, Need need) {
    const json* v = Find(key, need);
    if (!v) return;
    // A value that is no string is treated like an unreadable colour, so both cases lead to the
    // same error.
    auto color = v->is_string() ? ParseColor(v->get<std::string>()) : std::nullopt;
    if (!color) return WrongType(key, "a colour \"#rrggbb\"");
    out = *color;
}

void JsonFields::Read(const char* key, std::optional<int>& out) {
    const json* v = Find(key, Optional);
    // An explicit null counts as absent, so the target keeps what it held.
    if (!v || v->is_null()) return;
    int value = 0;
    // The int overload does the type and range checks. It looks the key up a second time, which
    // changes nothing because the used keys form a set.
    Read(key, value);
    out = value;
}

void JsonFields::Read(const char* key, std::optional<engine::Color>& out) {
    const json* v = Find(key, Optional);
    if (!v || v->is_null()) return;
    engine::Color color;
    Read(key, color);
    out = color;
}

// A wrong type is reported even for an optional field, while an absent optional one gives null
// silently. The contents are not checked here; that takes a JsonFields of their own, as Nested
// makes.
const json* JsonFields::Object(const char* key, Need need) {
    const json* v = Find(key, need);
    if (v && !v->is_object()) {
        WrongType(key, "an object");
        return nullptr;
    }
    return v;
}

const json* JsonFields::Array(const char* key, Need need) {
    const json* v = Find(key, need);
    if (v && !v->is_array()) {
        WrongType(key, "a list");
        return nullptr;
    }
    return v;
}

std::optional<engine::Color> ParseColor(std::string_view text) {
    if (text.size() != 7 && text.size() != 9) return std::nullopt;
    if (text[0] != '#') return std::nullopt;
    float parts[4] = {0, 0, 0, 1};
    // Each turn reads one pair of digits. With 7 characters i runs from 0 to 2 and alpha keeps its
    // 1; with 9 it reaches 3 and alpha is read. "#ff8000" gives 1, about 0.502, 0 and 1.
    for (size_t i = 0; i * 2 + 1 < text.size(); ++i) {
        unsigned value = 0;
        const char* begin = text.data() + 1 + i * 2;
        auto [end, error] = std::from_chars(begin, begin + 2, value, 16);
        // from_chars stops quietly at the first character that is no hex digit. For "1g" it
        // succeeds with 1 but ends one character early, which the comparison with begin + 2
        // catches.
        if (error != std::errc() || end != begin + 2) return std::nullopt;
        parts[i] = static_cast<float>(value) / 255.0f;
    }
    return engine::Color{parts[0], parts[1], parts[2], parts[3]};
}

}  // namespace VlmTorvan
