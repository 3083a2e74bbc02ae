/*
 * Holds the state the screens and the match share within one world, and fills it from the
 * catalogue. SetContent replaces the catalogue together with what is derived from it, the bot
 * names and the character list, so these change as one.
 */
#include "game/game_context.h"

#include <algorithm>
#include <cctype>

#include "engine/random.h"
#include "engine/render/icon_registry.h"
#include "game/game_icons.h"
#include "engine/world.h"
#include "net/objects/vlm_context.h"

namespace VlmTorvan {

GameContext::GameContext(engine::World& world) : world_(world) {
    RegisterGameIcons(world.Service<engine::IconRegistry>());
}

void GameContext::SetContent(std::shared_ptr<const Content> content) {
    // Tested before the move below, which leaves `content` null.
    loaded_ = content != nullptr;
    // Null becomes an empty catalogue, so content() can always dereference.
    content_ = content ? std::move(content) : std::make_shared<const Content>();
    botNames = content_->bots.names;
    // These pointers lead into content_, so they are rebuilt whenever it is replaced.
    dataCarrier.characters.clear();
    for (const CharacterData& c : content_->characters) dataCarrier.characters.push_back(&c);
    dataCarrier.selected = 0;
}

void GameContext::Seed(uint64_t seed) {
    options.seed = seed;
    world_.random().Seed(seed);
    // Must follow the world's seeding, as the network seed is the world's first draw.
    world_.Service<VlmNET::VlmContext>().SeedRandom(world_.random().NextU64());
}

bool GameContext::IsReservedName(std::string_view name) const {
    auto same = [name](const std::string& reserved) {
        // The four-iterator form also compares lengths, so a mere prefix does not match.
        return std::equal(reserved.begin(), reserved.end(), name.begin(), name.end(),
                          [](char a, char b) {
                              // tolower is undefined for negative char values, hence the casts.
                              return std::tolower(static_cast<unsigned char>(a)) ==
                                     std::tolower(static_cast<unsigned char>(b));
                          });
    };
    return std::any_of(botNames.begin(), botNames.end(), same);
}

void GameContext::LoadThroughCarrier() {
    dataCarrier.scene = DataCarrier::kScene;
    world_.scenes().LoadScene(DataCarrier::kScene);
}

}  // namespace VlmTorvan
