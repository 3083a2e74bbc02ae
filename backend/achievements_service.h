#pragma once
// The "achievements.php" actions, always on the signed-in player's own progress.

#include "backend/achievement_store.h"
#include "backend/platform_service.h"

namespace backend {

void RegisterAchievements(PlatformService& service, AchievementStore& achievements);

}  // namespace backend
