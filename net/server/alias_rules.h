// Which aliases a server refuses regardless of its ban list.
#pragma once

#include <string_view>

namespace VlmNET {

// A 17-digit account number starting "7656" above the highest one ever issued
// (76561199999999999): a forged identity.
bool IsRefusedAlias(std::string_view alias);

}  // namespace VlmNET
