#pragma once
// The "match.php" actions: matches and tournaments. A player lists the matches it plays in
// and loads those or any tournament's matches; the creator and participants save a match,
// participants score it, the creator (or the tournament's owner) deletes it. Tournaments are
// listed and loaded by anyone signed in and changed by their owner only.

#include "backend/account_store.h"
#include "backend/contact_store.h"
#include "backend/match_store.h"
#include "backend/platform_service.h"
#include "backend/tournament_store.h"

namespace backend {

struct MatchStores {
    MatchStore& matches;
    TournamentStore& tournaments;
    AccountStore& accounts;
};

void RegisterMatches(PlatformService& service, MatchStores stores);

}  // namespace backend
