// ObjectPooler: named pools of reusable entities (projectiles, effects). A pool makes its
// starting quantity up front, hands out its first inactive entity, and grows when all are in
// use. Callers return an entity by deactivating it. Main thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/component.h"
#include "engine/math.h"
#include "engine/ref.h"

namespace engine {
class Entity;
}

namespace VlmTorvan {

class ObjectPooler : public engine::Component {
  public:
    using Factory = std::function<engine::Entity&(engine::World&)>;
    struct Pool {
        std::string poolName;
        Factory make;  // the template: makes one fresh entity
        engine::Ref<engine::Entity> startingParent;
        int startingQuantity = 10;
        std::vector<engine::Ref<engine::Entity>> pooledObjects;
    };

    // Adds a pool; after Awake its starting entities are made at once.
    Pool& AddPool(std::string name, Factory make, int startingQuantity = 10,
                  engine::Entity* startingParent = nullptr);

    // The pool's first inactive entity, activated and placed (re-parented when `parent` is
    // given), or a new one when all are in use. An unknown name logs an error and answers null.
    engine::Entity* Spawn(std::string_view name, engine::Vec3 position,
                          engine::Quat rotation = engine::Quat::Identity(),
                          engine::Entity* parent = nullptr);

    const Pool* FindPool(std::string_view name) const;

  protected:
    void Awake() override;

  private:
    engine::Entity& Make(Pool& pool);
    void Fill(Pool& pool);

    std::vector<Pool> pools_;
    bool awake_ = false;
};

}  // namespace VlmTorvan
