/*
 * Checks that the context belongs to one world, that reserved names ignore case and that a seed
 * repeats a run. Each test builds its worlds on manual clocks of their own and gets the context
 * through Service.
 */
#include <gtest/gtest.h>

#include "engine/clock.h"
#include "engine/world.h"
#include "game/content_loader.h"
#include "game/game_context.h"
#include "net/objects/vlm_context.h"

namespace VlmTorvan {
namespace {

// Two worlds live side by side; the first is changed and the second must still show its defaults.
TEST(GameContext, EachWorldHasItsOwn) {
    engine::ManualClock clockA, clockB;
    engine::World a(engine::WorldOptions{.clock = &clockA});
    engine::World b(engine::WorldOptions{.clock = &clockB});
    GameContext& ga = a.Service<GameContext>();
    GameContext& gb = b.Service<GameContext>();
    // ASSERT, because the rest means nothing if both worlds return the same object.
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

    // gb was fetched before the writes to ga, so state shared between the two would show here.
    EXPECT_FALSE(gb.isDraw);
    EXPECT_TRUE(gb.dataCarrier.message.empty());
    EXPECT_FALSE(gb.options.seed.has_value());
    EXPECT_TRUE(gb.weaponSlots.empty());
    EXPECT_FALSE(gb.hasContent());
    EXPECT_TRUE(gb.botNames.empty());
    EXPECT_EQ(gb.gameManager, nullptr);
    // SetContent lists one pointer for each of the two characters.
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
    // One letter longer than "Wren": a shared beginning is not enough.
    EXPECT_FALSE(game.IsReservedName("Wrens"));
    EXPECT_FALSE(game.IsReservedName(""));
}

// One seed reproduces both the game's draws and the network layer's; the two draw from
// separate sources, so one does not shift the other's sequence.
TEST(GameContext, OneSeedReproducesTheWorldsAndTheNetworkLayersDraws) {
    // Builds a fresh world per call, so nothing but the seed carries over between runs.
    auto draws = [](uint64_t seed) {
        engine::ManualClock clock;
        engine::World world(engine::WorldOptions{.clock = &clock});
        world.Service<GameContext>().Seed(seed);
        std::vector<uint64_t> out;
        // Four draws from the world, then four from the network layer, so the compared list covers
        // both sources.
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint64_t>(world.random().Range(0, 1000)));
        for (int i = 0; i < 4; ++i) out.push_back(world.Service<VlmNET::VlmContext>().random()());
        EXPECT_EQ(world.Service<GameContext>().options.seed, seed);
        return out;
    };
    EXPECT_EQ(draws(5), draws(5));
    EXPECT_NE(draws(5), draws(6));
}

}  // namespace
}  // namespace VlmTorvan
