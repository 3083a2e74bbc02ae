// The sandbox's on-screen texts, in the text tables of English (the default) and Turkish.
#pragma once

#include <span>
#include <string_view>

namespace engine {

class Localization;

struct TextTable {
    std::string_view language;
    std::string_view lines;  // "key<TAB>text" lines
};

// Every language's table; each holds the same keys.
std::span<const TextTable> SandboxTextTables();

// Adds the sandbox's keys to both tables; adding them again changes nothing.
void AddSandboxTexts(Localization& texts);

}  // namespace engine
