/*
 * Keeps the creation functions of registered types in one process-wide table that Store fills and
 * FunctionsOf and Types read. A map finds the functions of a type, while a separate list keeps the
 * order of first registration, which an unordered map would lose.
 */
#include "net/objects/rcc_registry.h"

#include <algorithm>
#include <unordered_map>

#include "net/wire/log.h"

namespace VlmNET {

namespace {

struct Table {
    std::unordered_map<std::type_index, std::vector<RccInfo>> functions;
    std::vector<std::type_index> order;
};

Table& Registered() {
    static Table table;
    return table;
}

}  // namespace

void RccBuilder::Refuse(int32_t id, const std::string& name) {
    Log::Error("RCC(" + std::to_string(id) + ") " + name +
               " must return an instantiated entity; it was not registered.");
}

// The pointer stays good while other types are added, but not past Clear.
const std::vector<RccInfo>* RccRegistry::FunctionsOf(std::type_index type) {
    const auto it = Registered().functions.find(type);
    return it == Registered().functions.end() ? nullptr : &it->second;
}

std::vector<std::type_index> RccRegistry::Types() {
    return Registered().order;
}

void RccRegistry::Clear() {
    Registered().functions.clear();
    Registered().order.clear();
}

void RccRegistry::Store(std::type_index type, std::vector<RccInfo> functions) {
    Table& t = Registered();
    // Registering a type again replaces its functions but keeps its first place in the order.
    if (std::find(t.order.begin(), t.order.end(), type) == t.order.end()) t.order.push_back(type);
    t.functions.insert_or_assign(type, std::move(functions));
}

}  // namespace VlmNET
