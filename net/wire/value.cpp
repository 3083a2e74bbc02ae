#include "net/wire/value.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "net/wire/data_node.h"
#include "net/wire/type_registry.h"

namespace VlmNET {

bool MinMaxCurve::operator==(const MinMaxCurve& o) const {
    // Curves compare by content, not by address, so two separately built but equal curves match. A
    // null curve equals only another null curve.
    auto same = [](const std::shared_ptr<const Value>& a, const std::shared_ptr<const Value>& b) {
        if (a == b) return true;
        if (!a || !b) return false;
        return *a == *b;
    };
    // The fields are compared whatever the mode is, so two curves of the same mode differ if a
    // number that mode may not need differs.
    return mode == o.mode && constant == o.constant && min == o.min && max == o.max &&
           multiplier == o.multiplier && same(minCurve, o.minCurve) && same(maxCurve, o.maxCurve);
}

// Items compare in order through Value's equality, so kinds must match too: an int32 1 and an
// int64 1 make two arrays differ. Equal items under different list codes, say 98 and 99, are also
// unequal.
bool ValueArray::operator==(const ValueArray& o) const {
    return code == o.code && elementCode == o.elementCode && elementType == o.elementType &&
           items == o.items;
}

// Compares by identity: two distinct objects with the same contents are unequal, because only the
// addresses are checked.
bool ObjectValue::operator==(const ObjectValue& o) const {
    return type == o.type && object == o.object;
}

int32_t Value::code() const {
    const size_t index = storage_.index();
    if (index <= static_cast<size_t>(ValueCode::LastBuiltin)) return static_cast<int32_t>(index);
    return std::visit(
        [](const auto& v) -> int32_t {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Bytes>) return 102;
            else if constexpr (std::is_same_v<T, Boxed<ValueArray>>) return v.get().code;
            else if constexpr (std::is_same_v<T, ObjectValue>) return v.type ? v.type->code : 0;
            else if constexpr (std::is_same_v<T, ExtensionValue>) return v.code;
            else return 0;
        },
        storage_);
}

// The caller shares the tree with this Value, so changes made through the returned pointer show in
// every copy. Gives null when another kind is held.
std::shared_ptr<DataNode> Value::node() const {
    const auto* p = std::get_if<std::shared_ptr<DataNode>>(&storage_);
    return p ? *p : nullptr;
}

bool Value::operator==(const Value& other) const {
    // Values of different kinds are never equal, even if their numbers are: uint8 5 differs from
    // int32 5. This check also guarantees that the std::get below cannot throw.
    if (storage_.index() != other.storage_.index()) return false;
    // Trees need their own branch, since the variant would compare the shared pointers by address
    // and call two equal trees different.
    if (const auto* a = std::get_if<std::shared_ptr<DataNode>>(&storage_)) {
        const auto& b = std::get<std::shared_ptr<DataNode>>(other.storage_);
        if (*a == b) return true;
        return *a && b && **a == *b;
    }
    return storage_ == other.storage_;
}

// Gives none when the type has no registry entry or the object is null. The entry is kept as a
// plain pointer, so it must stay at its address for as long as any Value refers to it.
Value Value::FromObject(std::shared_ptr<void> object, std::type_index type) {
    const TypeEntry* entry = TypeRegistry::Find(type);
    if (!entry || !object) return {};
    Value v;
    v.storage_ = ObjectValue{std::move(object), entry};
    return v;
}

// The match is on the exact registered type; a base class of it does not count. GetObject relies
// on this check before it casts the untyped pointer back to T.
bool Value::IsObjectOf(const ObjectValue& o, std::type_index type) {
    return o.type && o.type->cppType == type;
}

namespace {

// Components arrive as doubles, so a float 0.1 inside a vector prints as 0.10000000149011612,
// while a float held directly prints as 0.1.
std::string Join(std::initializer_list<double> parts) {
    std::string s = "(";
    bool first = true;
    for (double p : parts) {
        if (!first) s += ", ";
        first = false;
        s += fmt::format("{}", p);
    }
    return s + ")";
}

}  // namespace

// ConvertScalar returns this text when a value is converted to a string, so changing a format here
// also changes converted data, not only logs. Kinds without a branch of their own print as
// "value", and bytes print only their count.
std::string Value::ToString() const {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) return "null";
            else if constexpr (std::is_same_v<T, bool>) return v ? "true" : "false";
            else if constexpr (std::is_same_v<T, uint8_t> || std::is_same_v<T, uint16_t> ||
                               std::is_same_v<T, int16_t> || std::is_same_v<T, int32_t> ||
                               std::is_same_v<T, uint32_t> || std::is_same_v<T, int64_t> ||
                               std::is_same_v<T, uint64_t> || std::is_same_v<T, float> ||
                               std::is_same_v<T, double>)
                return fmt::format("{}", v);
            else if constexpr (std::is_same_v<T, GuardedInt>) return fmt::format("{}", v.get());
            else if constexpr (std::is_same_v<T, std::string>) return "\"" + v + "\"";
            else if constexpr (std::is_same_v<T, Vector2>) return Join({v.x, v.y});
            else if constexpr (std::is_same_v<T, Vector3>) return Join({v.x, v.y, v.z});
            else if constexpr (std::is_same_v<T, Vector4> || std::is_same_v<T, Quaternion>)
                return Join({v.x, v.y, v.z, v.w});
            else if constexpr (std::is_same_v<T, Color>) return Join({v.r, v.g, v.b, v.a});
            else if constexpr (std::is_same_v<T, Color32>)
                return fmt::format("0x{:02X}{:02X}{:02X}{:02X}", v.r, v.g, v.b, v.a);
            else if constexpr (std::is_same_v<T, Vector2D>) return Join({v.x, v.y});
            else if constexpr (std::is_same_v<T, Vector3D>) return Join({v.x, v.y, v.z});
            else if constexpr (std::is_same_v<T, ObjectReference>)
                return fmt::format("VlmObject({}, {})", v.channelID, v.objectID);
            else if constexpr (std::is_same_v<T, std::shared_ptr<DataNode>>)
                return v ? "DataNode " + v->name : "DataNode";
            else if constexpr (std::is_same_v<T, Bytes>) return fmt::format("byte[{}]", v.size());
            else if constexpr (std::is_same_v<T, Boxed<ValueArray>>) {
                // Recurses into each item, so nested arrays give nested brackets and text items
                // keep their quotes, as in [1, "a"].
                std::string s = "[";
                for (size_t i = 0; i < v.get().items.size(); ++i) {
                    if (i) s += ", ";
                    s += v.get().items[i].ToString();
                }
                return s + "]";
            } else if constexpr (std::is_same_v<T, ObjectValue>)
                return v.type ? v.type->name : "object";
            else if constexpr (std::is_same_v<T, ExtensionValue>)
                return fmt::format("extension {}", v.code);
            else return "value";
        },
        storage_);
}

Value Value::ConvertTo(int32_t code) const {
    // A value that already has the code is returned as it is, which also covers kinds the switch
    // does not list, such as trees and arrays.
    if (code == this->code()) return *this;
    // The type_identity argument only carries the target type, so each case can name T without an
    // explicit template call. A failed conversion becomes none.
    auto as = [this]<typename T>(std::type_identity<T>) -> Value {
        auto c = ConvertTo<T>();
        return c ? Value(std::move(*c)) : Value();
    };
    switch (code) {
        case 1: return as(std::type_identity<bool>{});
        case 2: return as(std::type_identity<uint8_t>{});
        case 3: return as(std::type_identity<uint16_t>{});
        case 4: return as(std::type_identity<int32_t>{});
        case 5: return as(std::type_identity<uint32_t>{});
        case 6: return as(std::type_identity<float>{});
        case 7: return as(std::type_identity<std::string>{});
        case 8: return as(std::type_identity<Vector2>{});
        case 9: return as(std::type_identity<Vector3>{});
        case 10: return as(std::type_identity<Vector4>{});
        case 11: return as(std::type_identity<Quaternion>{});
        case 12: return as(std::type_identity<Color32>{});
        case 13: return as(std::type_identity<Color>{});
        case 15: return as(std::type_identity<double>{});
        case 16: return as(std::type_identity<int16_t>{});
        case 18: return as(std::type_identity<int64_t>{});
        case 19: return as(std::type_identity<uint64_t>{});
        case 20: return as(std::type_identity<GuardedInt>{});
        case 25: return as(std::type_identity<Vector2D>{});
        case 26: return as(std::type_identity<Vector3D>{});
        default: return {};
    }
}

namespace detail {
namespace {

// A number held by a value, in the widest form of its kind.
struct Number {
    // Tells which of i, u and f holds the number. Integers stay out of the double because it
    // cannot hold every 64-bit value exactly.
    enum Kind { Signed, Unsigned, Floating } kind;
    int64_t i = 0;
    uint64_t u = 0;
    double f = 0;
};

std::optional<Number> ParseNumber(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    // Empty or blank text is no number; it does not convert to 0.
    if (text.empty()) return std::nullopt;
    const char* end = text.data() + text.size();
    Number n{Number::Signed};
    // The whole text must be consumed: "1.5" parses here as 1 but stops at the point, so it is
    // tried again in the wider forms. The signed form comes first, and "18446744073709551615"
    // overflows it and succeeds as unsigned.
    if (auto r = std::from_chars(text.data(), end, n.i); r.ec == std::errc() && r.ptr == end)
        return n;
    n.kind = Number::Unsigned;
    if (auto r = std::from_chars(text.data(), end, n.u); r.ec == std::errc() && r.ptr == end)
        return n;
    n.kind = Number::Floating;
    if (auto r = std::from_chars(text.data(), end, n.f); r.ec == std::errc() && r.ptr == end)
        return n;
    float f = 0;
    if (Tools::TryParseFloat(text, f)) {  // "Infinity", "NaN"
        n.f = f;
        return n;
    }
    return std::nullopt;
}

std::optional<Number> NumberOf(const Value& v) {
    return std::visit(
        [](const auto& x) -> std::optional<Number> {
            using T = std::decay_t<decltype(x)>;
            // A bool counts as 0 or 1, so true converts to the integer 1. Text is parsed, and
            // kinds that are neither numeric nor text give nothing.
            if constexpr (std::is_same_v<T, bool>) return Number{Number::Signed, x ? 1 : 0};
            else if constexpr (std::is_same_v<T, int16_t> || std::is_same_v<T, int32_t> ||
                               std::is_same_v<T, int64_t>)
                return Number{Number::Signed, x};
            else if constexpr (std::is_same_v<T, GuardedInt>)
                return Number{Number::Signed, x.get()};
            else if constexpr (std::is_same_v<T, uint8_t> || std::is_same_v<T, uint16_t> ||
                               std::is_same_v<T, uint32_t> || std::is_same_v<T, uint64_t>)
                return Number{Number::Unsigned, 0, x};
            else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>)
                return Number{Number::Floating, 0, 0, static_cast<double>(x)};
            else if constexpr (std::is_same_v<T, std::string>) return ParseNumber(x);
            else return std::nullopt;
        },
        v.storage());
}

template <typename T>
std::optional<T> ToInteger(const Number& n) {
    using L = std::numeric_limits<T>;
    switch (n.kind) {
        case Number::Signed:
            // For an unsigned T the minimum is 0, so this line rejects every negative number.
            if (n.i < static_cast<int64_t>(L::min())) return std::nullopt;
            // The sign test must come first, since a negative number cast to uint64 would become
            // huge and be refused even for a signed T.
            if (n.i >= 0 && static_cast<uint64_t>(n.i) > static_cast<uint64_t>(L::max()))
                return std::nullopt;
            return static_cast<T>(n.i);
        case Number::Unsigned:
            if (n.u > static_cast<uint64_t>(L::max())) return std::nullopt;
            return static_cast<T>(n.u);
        case Number::Floating: {
            // Rounds half to even, like the framework's numeric conversions.
            const double r = std::nearbyint(n.f);
            // The upper bound is the exact power of two above the maximum, because the int64
            // maximum itself would round up to 2^63 as a double. For uint8 the bound is 256: 255.4
            // rounds to 255 and passes, 255.5 rounds to 256 and fails. NaN and infinity are
            // refused as well.
            if (!std::isfinite(r) || r < static_cast<double>(L::min()) ||
                r >= std::ldexp(1.0, L::digits))
                return std::nullopt;
            return static_cast<T>(r);
        }
    }
    return std::nullopt;
}

template <typename T>
std::optional<T> ToFloating(const Number& n) {
    switch (n.kind) {
        // Large integers are rounded, not refused: 16777217 becomes 16777216 as a float.
        case Number::Signed: return static_cast<T>(n.i);
        case Number::Unsigned: return static_cast<T>(n.u);
        case Number::Floating: return static_cast<T>(n.f);
    }
    return std::nullopt;
}

// The components of the float vector kinds, padded with zeros.
std::optional<std::array<double, 4>> ComponentsOf(const Value& v) {
    using A = std::array<double, 4>;
    if (auto* p = v.TryGet<Vector2>()) return A{p->x, p->y, 0, 0};
    if (auto* p = v.TryGet<Vector3>()) return A{p->x, p->y, p->z, 0};
    if (auto* p = v.TryGet<Vector4>()) return A{p->x, p->y, p->z, p->w};
    if (auto* p = v.TryGet<Quaternion>()) return A{p->x, p->y, p->z, p->w};
    if (auto* p = v.TryGet<Color>()) return A{p->r, p->g, p->b, p->a};
    if (auto* p = v.TryGet<Vector2D>()) return A{p->x, p->y, 0, 0};
    if (auto* p = v.TryGet<Vector3D>()) return A{p->x, p->y, p->z, 0};
    // Color32 bytes are scaled to 0..1, so they share one range with Color.
    if (auto* p = v.TryGet<Color32>()) return A{p->r / 255.0, p->g / 255.0, p->b / 255.0, p->a / 255.0};
    return std::nullopt;
}

// Components outside 0..1 are clamped, and halves round away from zero: 0.5 gives 127.5 and so
// 128. A byte divided by 255 in ComponentsOf comes back as the same byte.
uint8_t ToColorByte(double c) {
    return static_cast<uint8_t>(std::lround(std::clamp(c, 0.0, 1.0) * 255.0));
}

}  // namespace

template <typename T>
std::optional<T> ConvertScalar(const Value& v) {
    if constexpr (std::is_same_v<T, std::string>) {
        // None stays unconverted and does not become the text "null" that ToString would give.
        if (v.isNone()) return std::nullopt;
        // Returned directly, because ToString would wrap the text in quotes.
        if (const auto* s = v.TryGet<std::string>()) return *s;
        if (const auto* b = v.TryGet<bool>()) return std::string(*b ? "true" : "false");
        return v.ToString();
    } else if constexpr (std::is_same_v<T, bool>) {
        // Accepts "true" and "false" in any letter case. Other text must parse as a number, so "2"
        // is true, "0" is false and "yes" does not convert.
        if (const auto* s = v.TryGet<std::string>()) {
            std::string t = *s;
            std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::tolower(c); });
            if (t == "true") return true;
            if (t == "false") return false;
        }
        auto n = NumberOf(v);
        if (!n) return std::nullopt;
        // The integer field that is not in use is 0, so testing both i and u covers the two
        // integer kinds.
        return n->kind == Number::Floating ? n->f != 0 : (n->i != 0 || n->u != 0);
    } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
        auto n = NumberOf(v);
        return n ? ToFloating<T>(*n) : std::nullopt;
    } else if constexpr (std::is_same_v<T, GuardedInt>) {
        auto n = NumberOf(v);
        if (!n) return std::nullopt;
        // Takes the int32 range and rounding rules, then wraps the result.
        auto i = ToInteger<int32_t>(*n);
        return i ? std::optional<T>(GuardedInt(*i)) : std::nullopt;
    } else if constexpr (std::is_integral_v<T>) {
        auto n = NumberOf(v);
        return n ? ToInteger<T>(*n) : std::nullopt;
    } else {
        // Only the vector and color kinds convert here; a plain number or text gives nothing.
        // Extra components are dropped and absent ones are 0, so a Vector3 turned into a Color has
        // alpha 0.
        auto c = ComponentsOf(v);
        if (!c) return std::nullopt;
        const auto& a = *c;
        auto f = [](double d) { return static_cast<float>(d); };
        if constexpr (std::is_same_v<T, Vector2>) return T{f(a[0]), f(a[1])};
        else if constexpr (std::is_same_v<T, Vector3>) return T{f(a[0]), f(a[1]), f(a[2])};
        else if constexpr (std::is_same_v<T, Vector4> || std::is_same_v<T, Quaternion>)
            return T{f(a[0]), f(a[1]), f(a[2]), f(a[3])};
        else if constexpr (std::is_same_v<T, Color>) return T{f(a[0]), f(a[1]), f(a[2]), f(a[3])};
        else if constexpr (std::is_same_v<T, Color32>)
            return T{ToColorByte(a[0]), ToColorByte(a[1]), ToColorByte(a[2]), ToColorByte(a[3])};
        else if constexpr (std::is_same_v<T, Vector2D>) return T{a[0], a[1]};
        else if constexpr (std::is_same_v<T, Vector3D>) return T{a[0], a[1], a[2]};
    }
}

// The header only declares ConvertScalar, so each type listed in kConvertible needs an
// instantiation here; without one, code that converts to it fails to link.
template std::optional<bool> ConvertScalar<bool>(const Value&);
template std::optional<uint8_t> ConvertScalar<uint8_t>(const Value&);
template std::optional<int16_t> ConvertScalar<int16_t>(const Value&);
template std::optional<uint16_t> ConvertScalar<uint16_t>(const Value&);
template std::optional<int32_t> ConvertScalar<int32_t>(const Value&);
template std::optional<uint32_t> ConvertScalar<uint32_t>(const Value&);
template std::optional<int64_t> ConvertScalar<int64_t>(const Value&);
template std::optional<uint64_t> ConvertScalar<uint64_t>(const Value&);
template std::optional<float> ConvertScalar<float>(const Value&);
template std::optional<double> ConvertScalar<double>(const Value&);
template std::optional<std::string> ConvertScalar<std::string>(const Value&);
template std::optional<Vector2> ConvertScalar<Vector2>(const Value&);
template std::optional<Vector3> ConvertScalar<Vector3>(const Value&);
template std::optional<Vector4> ConvertScalar<Vector4>(const Value&);
template std::optional<Quaternion> ConvertScalar<Quaternion>(const Value&);
template std::optional<Color> ConvertScalar<Color>(const Value&);
template std::optional<Color32> ConvertScalar<Color32>(const Value&);
template std::optional<Vector2D> ConvertScalar<Vector2D>(const Value&);
template std::optional<Vector3D> ConvertScalar<Vector3D>(const Value&);
template std::optional<GuardedInt> ConvertScalar<GuardedInt>(const Value&);

}  // namespace detail
}  // namespace VlmNET
