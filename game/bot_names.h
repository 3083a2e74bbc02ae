// The name of a new bot in a casual channel: a random entry of the name list; whenever an earlier
// bot already has that name, a random entry followed by the decimal counter instead. Names stay
// unique (the statistics are kept by name): should the redrawn name still be taken, the counter
// is appended again. An empty list gives "Bot N".
#pragma once

#include <string>
#include <vector>

namespace engine {
class Random;
}

namespace VlmTorvan {

std::string DrawBotName(const std::vector<std::string>& names, const std::vector<std::string>& earlier,
                        int counter, engine::Random& random);

}  // namespace VlmTorvan
