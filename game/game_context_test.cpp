#include <gtest/gtest.h>

#include "engine/clock.h"
#include "engine/world.h"
#include "game/content_loader.h"
#include "game/game_context.h"

namespace VlmTorvan {
namespace {

TEST(GameContext, EachWorldHasItsOwn) {
    engine::ManualClock clockA, clockB;
    engine::World a(engine::WorldOptions{.clock = &clockA});
    engine::World b(engine::WorldOptions{.clock = &clockB});
    GameContext& ga = a.Service<GameContext>();
    GameContext& gb = b.Service<GameContext>();
    ASSERT_NE(&ga, &gb);
    EXPECT_EQ(&a.Service<GameContext>(), &ga);
    EXPECT_EQ(&ga.world(), &a);

    ga.isDraw = true;
    ga.dataCarrier.message = "You've been disconnected from the game!";
    ga.dataCarrier.scene = "Menu";
    ga.options.seed = 7;
    ga.weaponSlots.resize(4);
    auto content = std::make_shared<Content>();
    content->bots.names = {"Pip", "Rook"};
    content->characters.resize(2);
    ga.SetContent(content);

    EXPECT_FALSE(gb.isDraw);
    EXPECT_TRUE(gb.dataCarrier.message.empty());
    EXPECT_FALSE(gb.options.seed.has_value());
    EXPECT_TRUE(gb.weaponSlots.empty());
    EXPECT_FALSE(gb.hasContent());
    EXPECT_TRUE(gb.botNames.empty());
    EXPECT_EQ(gb.gameManager, nullptr);
    EXPECT_EQ(ga.dataCarrier.characters.size(), 2u);
}

TEST(GameContext, BotNamesAreReservedWhateverTheirCase) {
    engine::ManualClock clock;
    engine::World world(engine::WorldOptions{.clock = &clock});
    GameContext& game = world.Service<GameContext>();
    auto content = std::make_shared<Content>();
    content->bots.names = {"Marlo", "Wren"};
    game.SetContent(content);
    EXPECT_TRUE(game.IsReservedName("marlo"));
    EXPECT_TRUE(game.IsReservedName("WREN"));
    EXPECT_FALSE(game.IsReservedName("Wrens"));
    EXPECT_FALSE(game.IsReservedName(""));
}

}  // namespace
}  // namespace VlmTorvan
