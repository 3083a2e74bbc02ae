/*
 * Draws a bot's name and lengthens it until no earlier bot has it.
 */
#include "game/bot_names.h"

#include <algorithm>

#include "engine/random.h"

namespace VlmTorvan {

std::string DrawBotName(const std::vector<std::string>& names, const std::vector<std::string>& earlier,
                        int counter, engine::Random& random) {
    auto draw = [&] {
        return names.empty() ? "Bot " + std::to_string(earlier.size() + 1)
                             : names[static_cast<size_t>(random.Range(0, static_cast<int>(names.size())))];
    };
    std::string name = draw();
    for (const std::string& other : earlier)
        if (other == name) name = draw() + std::to_string(counter);
    auto taken = [&] { return std::find(earlier.begin(), earlier.end(), name) != earlier.end(); };
    // Each pass makes a new, longer name, so one more pass than there are earlier names must reach
    // a free one: "Ann7", if taken, becomes "Ann77".
    for (size_t i = 0; i <= earlier.size() && taken(); ++i) name += std::to_string(counter);
    return name;
}

}  // namespace VlmTorvan
