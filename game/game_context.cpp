#include "game/game_context.h"

#include <algorithm>
#include <cctype>

namespace VlmTorvan {

void GameContext::SetContent(std::shared_ptr<const Content> content) {
    loaded_ = content != nullptr;
    content_ = content ? std::move(content) : std::make_shared<const Content>();
    botNames = content_->bots.names;
    dataCarrier.characters.clear();
    for (const CharacterData& c : content_->characters) dataCarrier.characters.push_back(&c);
    dataCarrier.selected = 0;
}

bool GameContext::IsReservedName(std::string_view name) const {
    auto same = [name](const std::string& reserved) {
        return std::equal(reserved.begin(), reserved.end(), name.begin(), name.end(),
                          [](char a, char b) {
                              return std::tolower(static_cast<unsigned char>(a)) ==
                                     std::tolower(static_cast<unsigned char>(b));
                          });
    };
    return std::any_of(botNames.begin(), botNames.end(), same);
}

}  // namespace VlmTorvan
