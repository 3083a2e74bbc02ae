// The remotely callable functions of each script type, declared once at start-up, and the
// per-object function tables built from them.
//
// A type declares its functions in a static `DescribeRfcs(TypeBuilder<T>&)` and is registered
// with RfcRegistry::Register<T>() before objects of it are used; nothing registers itself.
// Registration happens on the main thread before the game runs; lookups may follow from it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "net/objects/cached_func.h"
#include "net/objects/function_binding.h"

namespace VlmNET {

struct CachedMethodInfo {
    std::string name;
    int32_t id = 0;              // 0: called by name only
    std::string uniqueProperty;  // tells several functions of one type on one object apart
    std::function<std::string(const void* target)> propertyText;
    CallSignature signature;
    Invoker invoker;
};

template <typename T>
class TypeBuilder {
public:
    // A function called by name.
    template <typename R, typename... A>
    TypeBuilder& Rfc(std::string name, R (T::*method)(A...), std::vector<std::string> parameterNames = {}) {
        return Add(0, std::move(name), {}, {}, method, std::move(parameterNames));
    }
    // A function with an id (1..255) that is also reachable by name.
    template <typename R, typename... A>
    TypeBuilder& Rfc(int32_t id, std::string name, R (T::*method)(A...), std::vector<std::string> parameterNames = {}) {
        return Add(id, std::move(name), {}, {}, method, std::move(parameterNames));
    }
    // A function called by name + "/" + the text of a property of the target, so that several
    // components of one type on one object can be told apart.
    template <typename R, typename... A>
    TypeBuilder& Rfc(std::string name, std::string uniqueProperty, std::function<std::string(const T&)> propertyText,
                     R (T::*method)(A...)) {
        return Add(0, std::move(name), std::move(uniqueProperty), std::move(propertyText), method, {});
    }

    std::vector<CachedMethodInfo>& methods() { return methods_; }

private:
    template <typename R, typename... A>
    TypeBuilder& Add(int32_t id, std::string name, std::string property, std::function<std::string(const T&)> text,
                     R (T::*method)(A...), std::vector<std::string> parameterNames) {
        CachedMethodInfo info;
        info.name = std::move(name);
        info.id = id;
        info.uniqueProperty = std::move(property);
        if (text) info.propertyText = [text](const void* target) { return text(*static_cast<const T*>(target)); };
        info.signature = binding::SignatureOf<A...>(std::move(parameterNames));
        info.invoker = binding::Method(method);
        methods_.push_back(std::move(info));
        return *this;
    }

    std::vector<CachedMethodInfo> methods_;
};

class RfcRegistry {
public:
    template <typename T>
    static void Register() {
        TypeBuilder<T> builder;
        T::DescribeRfcs(builder);
        Store(typeid(T), std::move(builder.methods()));
    }
    // The functions of a registered type; null for a type that declared none.
    static const std::vector<CachedMethodInfo>* MethodsOf(std::type_index type);
    static void Clear();

private:
    static void Store(std::type_index type, std::vector<CachedMethodInfo> methods);
};

// One object's callable functions, by id and by name.
struct FunctionTable {
    std::map<int32_t, CachedFunc> byID;
    std::unordered_map<std::string, CachedFunc> byName;

    CachedFunc* Find(int32_t id);
    CachedFunc* Find(const std::string& name);
};

// A script component that may carry functions: where it is and what type it is.
struct FunctionHost {
    void* target = nullptr;
    std::type_index type = typeid(void);
    std::string typeName;
    std::function<std::string()> describeTarget;  // "TNO #12 " for networked scripts
};

// Builds the table of every host in order; a later host's id or name replaces an earlier one.
// An id above 255 is logged and the function stays reachable by name.
FunctionTable BuildFunctionTable(const std::vector<FunctionHost>& hosts);

}  // namespace VlmNET
