// The lookup behind every endpoint's route table: entries (an `id` and a `dispatch`) listed in
// reading order, indexed by identifier at compile time.
#pragma once

#include <array>
#include <cstddef>

namespace VlmNET {

// An identifier listed twice fails the build. Unlisted identifiers keep an entry without a
// handler.
template <typename Entry, size_t kIdentifiers = 256, size_t N>
constexpr std::array<Entry, kIdentifiers> IndexRoutes(const std::array<Entry, N>& table) {
    std::array<Entry, kIdentifiers> byID{};
    std::array<bool, kIdentifiers> listed{};
    for (const Entry& e : table) {
        const auto at = static_cast<size_t>(e.id);
        if (at >= kIdentifiers || listed[at]) throw "every identifier is routed once";
        listed[at] = true;
        byID[at] = e;
    }
    return byID;
}

}  // namespace VlmNET
