// SyncMembers: the members of component types that can be read and written by name — what
// VlmAutoSync needs in place of reflection. A type declares its members once at start-up:
//
//   SyncMembers::Field("hp", &Crate::hp);
//   SyncMembers::Property<Crate>("speed", &Crate::speed, &Crate::SetSpeed);
//
// Member types: any kind a Value holds, plus engine::Vec3 and engine::Quat (sent as Vector3
// and Quaternion). Registration and look-up happen on the main thread.
#pragma once

#include <functional>
#include <string>
#include <typeindex>
#include <vector>

#include "engine/component.h"
#include "net/objects/engine_values.h"
#include "net/wire/value.h"

namespace VlmNET {

struct SyncMember {
    std::string name;
    bool isField = true;
    std::function<Value(const engine::Component&)> get;
    // False when the value does not convert to the member's type (nothing is written).
    std::function<bool(engine::Component&, const Value&)> set;
};

class SyncMembers {
  public:
    template <typename T, typename M>
    static void Field(std::string name, M T::*field) {
        Add(typeid(T), {std::move(name), true,
                        [field](const engine::Component& c) {
                            return ToValue(static_cast<const T&>(c).*field);
                        },
                        [field](engine::Component& c, const Value& v) {
                            auto m = FromValue<M>(v);
                            if (m) static_cast<T&>(c).*field = std::move(*m);
                            return m.has_value();
                        }});
    }

    template <typename T, typename G, typename S>
    static void Property(std::string name, G getter, S setter) {
        using M = std::decay_t<std::invoke_result_t<G, const T&>>;
        Add(typeid(T), {std::move(name), false,
                        [getter](const engine::Component& c) {
                            return ToValue(std::invoke(getter, static_cast<const T&>(c)));
                        },
                        [setter](engine::Component& c, const Value& v) {
                            auto m = FromValue<M>(v);
                            if (m) std::invoke(setter, static_cast<T&>(c), std::move(*m));
                            return m.has_value();
                        }});
    }

    // The field of that name of the component's type, else its property; null when neither.
    static const SyncMember* Find(const engine::Component& target, const std::string& name);
    static void Clear();

  private:
    static void Add(std::type_index type, SyncMember member);
};

}  // namespace VlmNET
