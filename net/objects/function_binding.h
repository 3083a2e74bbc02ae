// Turning C++ functions into the Invoker and signature of a CachedFunc: each argument Value is
// checked against its parameter's type (or converted, when asked) before the call.
//
// Parameter types: any kind a Value holds (by value or const reference), `Value` itself (any
// argument), `std::shared_ptr<DataNode>`, typed arrays as `std::vector<E>`, and the object
// array `std::vector<Value>`. A function whose only parameter is `std::vector<Value>` receives
// the whole argument list.
#pragma once

#include <exception>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "net/objects/cached_func.h"
#include "net/wire/data_node.h"
#include "net/wire/serialization.h"

namespace VlmNET::binding {

template <typename T>
struct IsVector : std::false_type {};
template <typename E>
struct IsVector<std::vector<E>> : std::true_type {
    using Element = E;
};

template <typename P>
std::string ParameterTypeName() {
    if constexpr (std::is_same_v<P, Value>) {
        return "object";
    } else if constexpr (std::is_same_v<P, std::vector<Value>>) {
        return "object[]";
    } else if constexpr (std::is_same_v<P, std::shared_ptr<DataNode>>) {
        return Serialization::TypeToName(ValueType{Serialization::GetPrefix(Value(std::make_shared<DataNode>()))});
    } else if constexpr (IsVector<P>::value) {
        return ParameterTypeName<typename IsVector<P>::Element>() + "[]";
    } else if constexpr (detail::ElementCode<P>() != 0) {
        return Serialization::TypeToName(ValueType{detail::ElementCode<P>()});
    } else {
        return typeid(P).name();
    }
}

// The argument as a P: exactly, or converted when `convert`; nothing when it cannot be.
template <typename P>
std::optional<P> Extract(const Value& v, bool convert) {
    if constexpr (std::is_same_v<P, Value>) {
        return v;
    } else if constexpr (std::is_same_v<P, std::vector<Value>>) {
        if (const ValueArray* a = v.TryGet<ValueArray>()) return a->items;
        return std::nullopt;
    } else if constexpr (std::is_same_v<P, std::shared_ptr<DataNode>>) {
        if (v.TryGet<DataNode>()) return v.node();
        return std::nullopt;
    } else if constexpr (IsVector<P>::value) {
        using E = typename IsVector<P>::Element;
        if (!convert && v.code() != detail::ElementCode<E>() + 100) return std::nullopt;
        return v.ConvertTo<P>();
    } else {
        if (const P* exact = v.TryGet<P>()) return *exact;
        if (convert) return v.ConvertTo<P>();
        return std::nullopt;
    }
}

template <typename... A>
CallSignature SignatureOf(std::vector<std::string> names = {}) {
    CallSignature s;
    s.parameterTypes = {ParameterTypeName<std::decay_t<A>>()...};
    s.parameterNames = std::move(names);
    if constexpr (sizeof...(A) == 1) s.takesWholeArray = (std::is_same_v<std::decay_t<A>, std::vector<Value>> && ...);
    return s;
}

template <typename R>
Value ResultOf(R&& r) {
    if constexpr (requires { Value(std::forward<R>(r)); }) {
        return Value(std::forward<R>(r));
    } else {
        return Value();
    }
}

// Checks and converts the arguments, then calls `call` with them.
template <typename... A, typename Call>
CallOutcome Invoke(std::span<const Value> args, bool convert, Call&& call) {
    constexpr size_t n = sizeof...(A);
    std::tuple<std::optional<std::decay_t<A>>...> converted;
    if constexpr (n == 1 && (std::is_same_v<std::decay_t<A>, std::vector<Value>> && ...)) {
        std::get<0>(converted) = std::vector<Value>(args.begin(), args.end());
    } else {
        if (args.size() != n) {
            return {CallOutcome::Kind::Mismatch, {},
                    "expected " + std::to_string(n) + " arguments, received " + std::to_string(args.size())};
        }
        std::string mismatch;
        [&]<size_t... I>(std::index_sequence<I...>) {
            (([&] {
                 using P = std::decay_t<std::tuple_element_t<I, std::tuple<A...>>>;
                 std::get<I>(converted) = Extract<P>(args[I], convert);
                 if (!std::get<I>(converted) && mismatch.empty())
                     mismatch = "argument " + std::to_string(I) + " cannot be used as " + ParameterTypeName<P>();
             }()),
             ...);
        }(std::index_sequence_for<A...>{});
        if (!mismatch.empty()) return {CallOutcome::Kind::Mismatch, {}, mismatch};
    }
    try {
        return std::apply(
            [&](auto&... a) -> CallOutcome {
                using R = decltype(call(*a...));
                if constexpr (std::is_void_v<R>) {
                    call(*a...);
                    return {CallOutcome::Kind::Done, {}, {}};
                } else {
                    return {CallOutcome::Kind::Done, ResultOf(call(*a...)), {}};
                }
            },
            converted);
    } catch (const std::exception& e) {
        return {CallOutcome::Kind::Threw, {}, e.what()};
    } catch (...) {
        return {CallOutcome::Kind::Threw, {}, "unknown exception"};
    }
}

// A member function of T, run on the target the CachedFunc is bound to.
template <typename T, typename R, typename... A>
Invoker Method(R (T::*method)(A...)) {
    return [method](void* target, std::span<const Value> args, bool convert) {
        T* self = static_cast<T*>(target);
        return Invoke<A...>(args, convert, [&](auto&... a) { return (self->*method)(a...); });
    };
}

// A function without a target (creation functions).
template <typename R, typename... A>
Invoker Function(R (*function)(A...)) {
    return [function](void*, std::span<const Value> args, bool convert) {
        return Invoke<A...>(args, convert, [&](auto&... a) { return function(a...); });
    };
}

template <typename R, typename... A>
Invoker Function(std::function<R(A...)> function) {
    return [function = std::move(function)](void*, std::span<const Value> args, bool convert) {
        return Invoke<A...>(args, convert, [&](auto&... a) { return function(a...); });
    };
}

}  // namespace VlmNET::binding
