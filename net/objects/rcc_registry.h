// Remote creation functions (RCCs): static functions that build a networked object from a
// template and a list of arguments, declared per type once at start-up.
//
// A type declares them in a static `DescribeRccs(RccBuilder&)` and is registered with
// RccRegistry::Register<T>(); nothing registers itself. An app context copies the functions
// of the types it wants into its own lookup (VlmManager::AddRCCs / CacheRFCs). Registration
// happens on the main thread before the game runs.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "engine/entity.h"
#include "engine/template_registry.h"
#include "net/objects/cached_func.h"
#include "net/objects/function_binding.h"

namespace VlmNET {

// The state of one creation call, passed to the function's invoker as its target.
struct RccCall {
    const engine::Template* prefab = nullptr;
    engine::Entity* result = nullptr;
};

struct RccInfo {
    std::string name;
    int32_t id = 0;  // 1..255, else found by name
    CallSignature signature;
    Invoker invoker;
};

class RccBuilder {
  public:
    // `function` receives the template followed by the call's arguments and answers the
    // entity it made (null for none). An id outside 1..255 makes it reachable by name only.
    template <typename R, typename... A>
    RccBuilder& Rcc(int32_t id, std::string name, R (*function)(const engine::Template&, A...),
                    std::vector<std::string> parameterNames = {}) {
        if constexpr (!std::is_convertible_v<R, engine::Entity*>) {
            Refuse(id, name);
        } else {
            RccInfo info;
            info.name = std::move(name);
            info.id = id;
            info.signature = binding::SignatureOf<A...>(std::move(parameterNames));
            info.invoker = [function](void* target, std::span<const Value> args, bool convert) {
                RccCall& call = *static_cast<RccCall*>(target);
                return binding::Invoke<A...>(
                    args, convert, [&](auto&... a) { call.result = function(*call.prefab, a...); });
            };
            functions_.push_back(std::move(info));
        }
        return *this;
    }
    template <typename R, typename... A>
    RccBuilder& Rcc(std::string name, R (*function)(const engine::Template&, A...),
                    std::vector<std::string> parameterNames = {}) {
        return Rcc(0, std::move(name), function, std::move(parameterNames));
    }

    std::vector<RccInfo>& functions() { return functions_; }

  private:
    static void Refuse(int32_t id, const std::string& name);
    std::vector<RccInfo> functions_;
};

class RccRegistry {
  public:
    template <typename T>
    static void Register() {
        RccBuilder builder;
        T::DescribeRccs(builder);
        Store(typeid(T), std::move(builder.functions()));
    }
    // The functions of a registered type; null for a type that declared none.
    static const std::vector<RccInfo>* FunctionsOf(std::type_index type);
    // Every registered type, in registration order.
    static std::vector<std::type_index> Types();
    static void Clear();

  private:
    static void Store(std::type_index type, std::vector<RccInfo> functions);
};

}  // namespace VlmNET
