// The rules content must keep for the game to run without surprises: ids and indexes that
// resolve, charId equal to its index, counts the game relies on (spawn points, the six map
// weapons behind weapon reference 5, bot names), positive values where the game divides or
// waits, sounds that exist, and every text in both languages.
#pragma once

#include <string_view>
#include <vector>

#include "game/content_loader.h"

namespace VlmTorvan {

inline constexpr int kMinSpawnPoints = 10;
inline constexpr int kMinMapWeapons = 6;  // character 4 starts with weapon reference 5
inline constexpr int kMinBotNames = 12;
inline constexpr int kMinEmotes = 3;      // keys 1-3
inline constexpr int kLongestBotName = 24;
// The character whose starting weapon is weapon reference 5 of every map.
inline constexpr int kRefFiveCharacter = 4;
inline constexpr int kRefFiveWeapon = 5;

// The text keys the game's screens use by name; both tables must hold them.
const std::vector<std::string_view>& RequiredTextKeys();

std::vector<ContentError> ValidateContent(const Content& content, const TextTables& texts);

}  // namespace VlmTorvan
