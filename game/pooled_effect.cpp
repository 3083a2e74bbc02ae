#include "game/pooled_effect.h"

#include "engine/entity.h"
#include "engine/world.h"

namespace VlmTorvan {

void PooledEffect::Update() {
    left -= static_cast<float>(world().time().deltaTime());
    if (left <= 0) entity().SetActive(false);
}

}  // namespace VlmTorvan
