// Value: one in-memory type for every value the encoding carries (none, numbers, strings, the
// engine value kinds, data trees, byte arrays, typed arrays and lists, registered objects and
// application extension values). Small values live inline (no heap allocation); the large or
// rare kinds are held through immutable shared boxes, so copying a Value never deep-copies
// them. A data tree is held by shared pointer: copies of the Value share the tree; a null tree
// makes no value (none).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <variant>
#include <vector>

#include "base/clock.h"
#include "net/wire/value_kinds.h"
#include "net/wire/value_types.h"

namespace VlmNET {

class DataNode;
struct TypeEntry;

// Shared, immutable holder of a large value; compares by content.
template <typename T>
class Boxed {
public:
    explicit Boxed(T value) : ptr_(std::make_shared<const T>(std::move(value))) {}
    const T& get() const { return *ptr_; }
    bool operator==(const Boxed& other) const { return ptr_ == other.ptr_ || *ptr_ == *other.ptr_; }

private:
    std::shared_ptr<const T> ptr_;
};

using Bytes = std::vector<uint8_t>;

// A typed array (codes 101..129: `code` = element code + 100) or one of the list forms
// (98 framework list, 99 other list, 100 array of another element type).
struct ValueArray {
    int32_t code = 99;
    int32_t elementCode = 0;                 // 0: elements of any type
    const TypeEntry* elementType = nullptr;  // the registered element type for codes >= 250
    std::vector<Value> items;
    bool operator==(const ValueArray& other) const;
};

// An object of a type registered with the TypeRegistry (codes 250..254).
struct ObjectValue {
    std::shared_ptr<void> object;
    const TypeEntry* type = nullptr;
    bool operator==(const ObjectValue& other) const;
};

// A value of an application-defined code (30..97, 114, 130..249), written and read by the
// extension hooks of Serialization. Compares by identity.
struct ExtensionValue {
    int32_t code = 0;
    std::shared_ptr<const void> data;
    bool operator==(const ExtensionValue&) const = default;
};

namespace detail {
template <typename T>
constexpr bool kIsInlineKind =
    std::is_same_v<T, bool> || std::is_same_v<T, uint8_t> || std::is_same_v<T, uint16_t> ||
    std::is_same_v<T, int32_t> || std::is_same_v<T, uint32_t> || std::is_same_v<T, float> ||
    std::is_same_v<T, std::string> || std::is_same_v<T, Vector2> ||
    std::is_same_v<T, Vector3> || std::is_same_v<T, Vector4> || std::is_same_v<T, Quaternion> ||
    std::is_same_v<T, Color32> || std::is_same_v<T, Color> || std::is_same_v<T, double> ||
    std::is_same_v<T, int16_t> || std::is_same_v<T, ObjectReference> ||
    std::is_same_v<T, int64_t> || std::is_same_v<T, uint64_t> || std::is_same_v<T, GuardedInt> ||
    std::is_same_v<T, BoneWeight> || std::is_same_v<T, Bounds> || std::is_same_v<T, Vector2D> ||
    std::is_same_v<T, Vector3D> || std::is_same_v<T, ClothSkinningCoefficient> ||
    std::is_same_v<T, Bytes> || std::is_same_v<T, ObjectValue> ||
    std::is_same_v<T, ExtensionValue> || std::is_same_v<T, std::shared_ptr<DataNode>>;

template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {
    using Element = T;
};

// The code of an element type of a typed array, 0 when T is no such type.
template <typename T>
constexpr int32_t ElementCode() {
    if constexpr (std::is_same_v<T, bool>) return 1;
    else if constexpr (std::is_same_v<T, uint8_t>) return 2;
    else if constexpr (std::is_same_v<T, uint16_t>) return 3;
    else if constexpr (std::is_same_v<T, int32_t>) return 4;
    else if constexpr (std::is_same_v<T, uint32_t>) return 5;
    else if constexpr (std::is_same_v<T, float>) return 6;
    else if constexpr (std::is_same_v<T, std::string>) return 7;
    else if constexpr (std::is_same_v<T, Vector2>) return 8;
    else if constexpr (std::is_same_v<T, Vector3>) return 9;
    else if constexpr (std::is_same_v<T, Vector4>) return 10;
    else if constexpr (std::is_same_v<T, Quaternion>) return 11;
    else if constexpr (std::is_same_v<T, Color32>) return 12;
    else if constexpr (std::is_same_v<T, Color>) return 13;
    else if constexpr (std::is_same_v<T, double>) return 15;
    else if constexpr (std::is_same_v<T, int16_t>) return 16;
    else if constexpr (std::is_same_v<T, ObjectReference>) return 17;
    else if constexpr (std::is_same_v<T, int64_t>) return 18;
    else if constexpr (std::is_same_v<T, uint64_t>) return 19;
    else if constexpr (std::is_same_v<T, GuardedInt>) return 20;
    else if constexpr (std::is_same_v<T, Matrix4x4>) return 21;
    else if constexpr (std::is_same_v<T, BoneWeight>) return 22;
    else if constexpr (std::is_same_v<T, Bounds>) return 23;
    else if constexpr (std::is_same_v<T, Counter>) return 24;
    else if constexpr (std::is_same_v<T, Vector2D>) return 25;
    else if constexpr (std::is_same_v<T, Vector3D>) return 26;
    else if constexpr (std::is_same_v<T, ClothSkinningCoefficient>) return 27;
    else if constexpr (std::is_same_v<T, Gradient>) return 28;
    else if constexpr (std::is_same_v<T, MinMaxCurve>) return 29;
    else return 0;
}

template <typename T>
constexpr bool IsValueKind() {
    using D = std::remove_cvref_t<T>;
    if constexpr (IsVector<D>::value) {
        return std::is_same_v<D, Bytes> ||
               ElementCode<typename IsVector<D>::Element>() != 0;
    } else {
        return kIsInlineKind<D> || std::is_same_v<D, const char*> ||
               std::is_same_v<D, char*> || std::is_same_v<D, std::string_view> ||
               (std::is_array_v<std::remove_reference_t<T>> &&
                std::is_same_v<std::remove_extent_t<std::remove_reference_t<T>>, const char>) ||
               std::is_same_v<D, long long> || std::is_same_v<D, long> ||
               std::is_same_v<D, unsigned long long> || std::is_same_v<D, unsigned long> ||
               std::is_same_v<D, Matrix4x4> || std::is_same_v<D, Counter> ||
               std::is_same_v<D, Gradient> || std::is_same_v<D, MinMaxCurve> ||
               std::is_same_v<D, ValueArray> || std::is_same_v<D, DataNode> ||
               std::is_same_v<D, std::shared_ptr<const DataNode>> ||
               std::is_same_v<D, std::chrono::system_clock::time_point>;
    }
}

}  // namespace detail

class Value {
public:
    using Storage =
        std::variant<std::monostate, bool, uint8_t, uint16_t, int32_t, uint32_t, float, std::string,
                     Vector2, Vector3, Vector4, Quaternion, Color32, Color,
                     std::shared_ptr<DataNode>, double, int16_t, ObjectReference, int64_t,
                     uint64_t, GuardedInt, Boxed<Matrix4x4>, BoneWeight, Bounds, Boxed<Counter>,
                     Vector2D, Vector3D, ClothSkinningCoefficient, Boxed<Gradient>,
                     Boxed<MinMaxCurve>, Bytes, Boxed<ValueArray>, ObjectValue, ExtensionValue>;

    Value() = default;
    Value(std::nullptr_t) {}  // NOLINT
    template <typename T>
        requires(!std::is_same_v<std::remove_cvref_t<T>, Value> && detail::IsValueKind<T>())
    Value(T&& v) : storage_(Make(std::forward<T>(v))) {}  // NOLINT: implicit by design

    // A registered object; none (with an error logged) when T is not registered.
    template <typename T>
    static Value Object(std::shared_ptr<T> object) {
        return FromObject(std::static_pointer_cast<void>(std::move(object)), typeid(T));
    }

    bool isNone() const { return storage_.index() == 0; }
    explicit operator bool() const { return !isNone(); }
    const Storage& storage() const { return storage_; }
    // The type code of the held value (0 for none); extension values report their own code.
    int32_t code() const;

    // True when the value holds exactly T (boxed kinds are looked through).
    template <typename T>
    bool Is() const {
        return TryGet<T>() != nullptr;
    }
    // The held T, or null when the value holds something else.
    template <typename T>
    const T* TryGet() const {
        using S = StoredAs<T>;
        const S* s = std::get_if<S>(&storage_);
        if (!s) return nullptr;
        if constexpr (IsBoxed<S>::value) {
            return &s->get();
        } else if constexpr (std::is_same_v<T, DataNode>) {
            return s->get();
        } else {
            return s;
        }
    }
    // The held T; throws std::bad_variant_access when the value holds something else.
    template <typename T>
    const T& Get() const {
        if (const T* p = TryGet<T>()) return *p;
        throw std::bad_variant_access();
    }
    // The data tree held, shared.
    std::shared_ptr<DataNode> node() const;
    // The registered object held when it is a T, else null.
    template <typename T>
    std::shared_ptr<T> GetObject() const {
        const auto* o = std::get_if<ObjectValue>(&storage_);
        if (!o || !IsObjectOf(*o, typeid(T))) return nullptr;
        return std::static_pointer_cast<T>(o->object);
    }

    // The value converted to T by the layer's conversion rules: numbers convert between numeric
    // types when in range, text is parsed with the invariant culture, 4-float kinds convert
    // into each other, arrays convert element by element. Nothing when it cannot be converted.
    template <typename T>
    std::optional<T> ConvertTo() const;
    // The value converted to the kind of a numeric, text or float vector code by the same
    // rules; none when it does not convert or the code is of another kind.
    Value ConvertTo(int32_t code) const;

    bool operator==(const Value& other) const;

    // A short readable form for logs and test output.
    std::string ToString() const;
    friend void PrintTo(const Value& v, std::ostream* os) { *os << v.ToString(); }

private:
    template <typename T>
    struct IsBoxed : std::false_type {};
    template <typename T>
    struct IsBoxed<Boxed<T>> : std::true_type {};

    // The storage alternative that holds a T.
    template <typename T>
    using StoredAs = std::conditional_t<
        std::is_same_v<T, Matrix4x4> || std::is_same_v<T, Counter> ||
            std::is_same_v<T, Gradient> || std::is_same_v<T, MinMaxCurve> ||
            std::is_same_v<T, ValueArray>,
        Boxed<T>, std::conditional_t<std::is_same_v<T, DataNode>, std::shared_ptr<DataNode>, T>>;

    template <typename T>
    static Storage Make(T&& v);

    template <typename T, typename V>
    struct Holds;
    template <typename T, typename... A>
    struct Holds<T, std::variant<A...>> : std::bool_constant<(std::is_same_v<T, A> || ...)> {};

public:
    // True when T is one of the kinds a Value holds (TryGet<T> is then available).
    template <typename T>
    static constexpr bool kHolds = Holds<StoredAs<T>, Storage>::value;

private:

    static Value FromObject(std::shared_ptr<void> object, std::type_index type);
    static bool IsObjectOf(const ObjectValue& o, std::type_index type);

    Storage storage_;
};

static_assert(sizeof(Value) <= 40, "a Value must stay small enough to be held inline");

// Every built-in kind sits at the variant index of its wire code (value_kinds.h).
namespace detail {
template <typename T>
inline constexpr int32_t kStorageCode = [] {
    int32_t code = -1;
    [&]<size_t... I>(std::index_sequence<I...>) {
        ((std::is_same_v<T, std::variant_alternative_t<I, Value::Storage>>
              ? (code = static_cast<int32_t>(I), 0)
              : 0),
         ...);
    }(std::make_index_sequence<std::variant_size_v<Value::Storage>>{});
    return code;
}();
}  // namespace detail
static_assert(detail::kStorageCode<std::monostate> == ValueCode::None);
static_assert(detail::kStorageCode<bool> == ValueCode::Bool);
static_assert(detail::kStorageCode<uint8_t> == ValueCode::Byte);
static_assert(detail::kStorageCode<uint16_t> == ValueCode::UShort);
static_assert(detail::kStorageCode<int32_t> == ValueCode::Int);
static_assert(detail::kStorageCode<uint32_t> == ValueCode::UInt);
static_assert(detail::kStorageCode<float> == ValueCode::Float);
static_assert(detail::kStorageCode<std::string> == ValueCode::String);
static_assert(detail::kStorageCode<Vector2> == ValueCode::Vector2);
static_assert(detail::kStorageCode<Vector3> == ValueCode::Vector3);
static_assert(detail::kStorageCode<Vector4> == ValueCode::Vector4);
static_assert(detail::kStorageCode<Quaternion> == ValueCode::Quaternion);
static_assert(detail::kStorageCode<Color32> == ValueCode::Color32);
static_assert(detail::kStorageCode<Color> == ValueCode::Color);
static_assert(detail::kStorageCode<std::shared_ptr<DataNode>> == ValueCode::DataNode);
static_assert(detail::kStorageCode<double> == ValueCode::Double);
static_assert(detail::kStorageCode<int16_t> == ValueCode::Short);
static_assert(detail::kStorageCode<ObjectReference> == ValueCode::ObjectReference);
static_assert(detail::kStorageCode<int64_t> == ValueCode::Long);
static_assert(detail::kStorageCode<uint64_t> == ValueCode::ULong);
static_assert(detail::kStorageCode<GuardedInt> == ValueCode::GuardedInt);
static_assert(detail::kStorageCode<Boxed<Matrix4x4>> == ValueCode::Matrix4x4);
static_assert(detail::kStorageCode<BoneWeight> == ValueCode::BoneWeight);
static_assert(detail::kStorageCode<Bounds> == ValueCode::Bounds);
static_assert(detail::kStorageCode<Boxed<Counter>> == ValueCode::Counter);
static_assert(detail::kStorageCode<Vector2D> == ValueCode::Vector2D);
static_assert(detail::kStorageCode<Vector3D> == ValueCode::Vector3D);
static_assert(detail::kStorageCode<ClothSkinningCoefficient> == ValueCode::ClothSkinningCoefficient);
static_assert(detail::kStorageCode<Boxed<Gradient>> == ValueCode::Gradient);
static_assert(detail::kStorageCode<Boxed<MinMaxCurve>> == ValueCode::MinMaxCurve);

// Builds a typed array value from a C++ vector (code = element code + 100).
template <typename T>
ValueArray MakeArray(const std::vector<T>& items);

// ---- implementation details of the templates ----

namespace detail {
// Targets with conversion rules beyond an exact match: numbers, text and the float vector kinds.
template <typename T>
constexpr bool kConvertible =
    std::is_same_v<T, bool> || std::is_same_v<T, uint8_t> || std::is_same_v<T, int16_t> ||
    std::is_same_v<T, uint16_t> || std::is_same_v<T, int32_t> || std::is_same_v<T, uint32_t> ||
    std::is_same_v<T, int64_t> || std::is_same_v<T, uint64_t> || std::is_same_v<T, float> ||
    std::is_same_v<T, double> || std::is_same_v<T, std::string> || std::is_same_v<T, Vector2> ||
    std::is_same_v<T, Vector3> || std::is_same_v<T, Vector4> || std::is_same_v<T, Quaternion> ||
    std::is_same_v<T, Color> || std::is_same_v<T, Color32> || std::is_same_v<T, Vector2D> ||
    std::is_same_v<T, Vector3D> || std::is_same_v<T, GuardedInt>;

// Conversion of scalars; defined in value.cpp for each kConvertible target.
template <typename T>
std::optional<T> ConvertScalar(const Value& v);
}  // namespace detail

template <typename T>
Value::Storage Value::Make(T&& v) {
    using D = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<D, std::shared_ptr<DataNode>> ||
                  std::is_same_v<D, std::shared_ptr<const DataNode>>) {
        // An absent tree is no value: it is written as none and reads back as none.
        if (!v) return Storage();
        return Storage(std::in_place_type<std::shared_ptr<DataNode>>,
                       std::const_pointer_cast<DataNode>(std::forward<T>(v)));
    } else if constexpr (detail::kIsInlineKind<D>) {
        return Storage(std::in_place_type<D>, std::forward<T>(v));
    } else if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*> ||
                         std::is_same_v<D, std::string_view>) {
        return Storage(std::in_place_type<std::string>, std::string(v));
    } else if constexpr (std::is_array_v<std::remove_reference_t<T>>) {
        return Storage(std::in_place_type<std::string>, std::string(v));
    } else if constexpr (std::is_same_v<D, std::chrono::system_clock::time_point>) {
        // A date and time travels as its 100-ns ticks since 0001-01-01 (code 18).
        const auto ticks = std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, 10000000>>>(
            v.time_since_epoch());
        return Storage(std::in_place_type<int64_t>, vlm::kUnixEpochTicks + ticks.count());
    } else if constexpr (std::is_same_v<D, long long> || std::is_same_v<D, long>) {
        return Storage(std::in_place_type<int64_t>, static_cast<int64_t>(v));
    } else if constexpr (std::is_same_v<D, unsigned long long> || std::is_same_v<D, unsigned long>) {
        return Storage(std::in_place_type<uint64_t>, static_cast<uint64_t>(v));
    } else if constexpr (std::is_same_v<D, Matrix4x4> || std::is_same_v<D, Counter> ||
                         std::is_same_v<D, Gradient> || std::is_same_v<D, MinMaxCurve> ||
                         std::is_same_v<D, ValueArray>) {
        return Storage(std::in_place_type<Boxed<D>>, Boxed<D>(std::forward<T>(v)));
    } else if constexpr (std::is_same_v<D, DataNode>) {
        return Storage(std::in_place_type<std::shared_ptr<DataNode>>,
                       std::make_shared<DataNode>(std::forward<T>(v)));
    } else if constexpr (detail::IsVector<D>::value &&
                         detail::ElementCode<typename detail::IsVector<D>::Element>() != 0) {
        return Storage(std::in_place_type<Boxed<ValueArray>>, Boxed<ValueArray>(MakeArray(v)));
    } else {
        static_assert(sizeof(D) == 0, "this C++ type is not a supported Value kind");
    }
}

template <typename T>
ValueArray MakeArray(const std::vector<T>& items) {
    constexpr int32_t element = detail::ElementCode<T>();
    static_assert(element != 0, "not an array element type");
    ValueArray a;
    a.code = element + 100;
    a.elementCode = element;
    a.items.reserve(items.size());
    for (const auto& item : items) a.items.emplace_back(item);
    return a;
}

template <typename T>
std::optional<T> Value::ConvertTo() const {
    if constexpr (kHolds<T>) {
        if (const T* exact = TryGet<T>()) return *exact;
    }
    if constexpr (detail::IsVector<T>::value) {
        using E = typename detail::IsVector<T>::Element;
        T out;
        if (const Bytes* bytes = TryGet<Bytes>()) {
            for (uint8_t b : *bytes) {
                auto e = Value(b).ConvertTo<E>();
                if (!e) return std::nullopt;
                out.push_back(std::move(*e));
            }
            return out;
        }
        const ValueArray* array = TryGet<ValueArray>();
        if (!array) return std::nullopt;
        out.reserve(array->items.size());
        for (const Value& item : array->items) {
            auto e = item.ConvertTo<E>();
            if (!e) return std::nullopt;
            out.push_back(std::move(*e));
        }
        return out;
    } else if constexpr (detail::kConvertible<T>) {
        return detail::ConvertScalar<T>(*this);
    } else {
        return std::nullopt;
    }
}

}  // namespace VlmNET
