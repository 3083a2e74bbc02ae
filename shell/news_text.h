#pragma once
// News posts as the menu and the account tools show them: "subject - d MMMM yyyy", the message
// below, posts apart by a blank line.

#include <memory>
#include <string>
#include <vector>

#include "engine/localization.h"
#include "platform/news.h"

namespace VlmTorvan {

std::string NewsText(const engine::Localization& texts, const std::vector<std::shared_ptr<Velmora::News>>& posts);

}  // namespace VlmTorvan
