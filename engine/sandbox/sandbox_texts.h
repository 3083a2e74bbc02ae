// The sandbox's on-screen texts, in the text tables of English (the default) and Turkish.
#pragma once

namespace engine {

class Localization;

// Adds the sandbox's keys to both tables; adding them again changes nothing.
void AddSandboxTexts(Localization& texts);

}  // namespace engine
