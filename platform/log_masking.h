#pragma once
// Keeps secrets out of request logs.

#include <string>
#include <string_view>
#include <vector>

namespace Velmora {

inline constexpr const char* kMask = "****";

// Replaces every occurrence of each non-empty secret with the mask.
std::string MaskSecrets(std::string text, const std::vector<std::string>& secrets);

// Masks the value of every JSON member named `key`, also inside JSON text held in a string
// (where its quotes are escaped).
std::string MaskJsonMember(std::string text, std::string_view key);

}  // namespace Velmora
