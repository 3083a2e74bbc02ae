#pragma once
// The JSON form fields of matches and tournaments: participants ("Users"), removed accounts
// ("DeleteUsers") and a tournament's new matches ("Matches"). Outside input: every reader
// takes arbitrary text and never throws.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/match_store.h"

namespace backend {

inline constexpr std::size_t kMaxMatchUsers = 100;
inline constexpr int kMaxRounds = 100;
inline constexpr std::size_t kMaxTitleLength = 128;

// A JSON array of participants: objects with "IdAccount" (and optional "CustomData") or plain
// account ids; duplicates are merged. Empty text is an empty list.
std::optional<std::vector<MatchParticipant>> ParseParticipants(std::string_view text);
// A JSON array of account ids; empty text is an empty list.
std::optional<std::vector<std::int64_t>> ParseIdArray(std::string_view text);
// The match objects of a tournament save ("Title", "Rounds", "DateExpire", "CustomData",
// "Users", and "Id" for matches that exist already); `error` says what is wrong.
std::optional<std::vector<MatchData>> ParseMatchList(std::string_view text, std::string& error);

}  // namespace backend
