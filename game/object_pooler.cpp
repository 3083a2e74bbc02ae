/*
 * Hands out reusable entities by pool name. Before Awake, AddPool only records a pool, and Awake
 * then fills everything recorded; a pool added later is filled at once. An entity stays on its
 * pool's list while in use, and its active flag alone tells Spawn whether it is free.
 */
#include "game/object_pooler.h"

#include "engine/entity.h"
#include "engine/transform.h"
#include "engine/world.h"

namespace VlmTorvan {

ObjectPooler::Pool& ObjectPooler::AddPool(std::string name, Factory make, int startingQuantity,
                                          engine::Entity* startingParent) {
    // The pools sit in a vector, so a later AddPool may move them: the returned reference, like a
    // pointer from FindPool, holds only until then.
    Pool& pool = pools_.emplace_back();
    pool.poolName = std::move(name);
    pool.make = std::move(make);
    pool.startingQuantity = startingQuantity;
    pool.startingParent = engine::Ref<engine::Entity>(startingParent);
    if (awake_) Fill(pool);
    return pool;
}

void ObjectPooler::Awake() {
    awake_ = true;
    for (Pool& pool : pools_) Fill(pool);
}

void ObjectPooler::Fill(Pool& pool) {
    for (int i = 0; i < pool.startingQuantity; ++i) Make(pool).SetActive(false);
}

engine::Entity& ObjectPooler::Make(Pool& pool) {
    engine::Entity& made = pool.make(world());
    if (engine::Entity* parent = pool.startingParent.Get()) made.SetParent(parent, false);
    pool.pooledObjects.emplace_back(&made);
    return made;
}

const ObjectPooler::Pool* ObjectPooler::FindPool(std::string_view name) const {
    for (const Pool& pool : pools_) {
        if (pool.poolName == name) return &pool;
    }
    return nullptr;
}

engine::Entity* ObjectPooler::Spawn(std::string_view name, engine::Vec3 position,
                                    engine::Quat rotation, engine::Entity* parent) {
    // Casting away const is allowed because Spawn is not const itself; it lets both share one
    // lookup.
    Pool* pool = const_cast<Pool*>(FindPool(name));
    if (!pool) {
        world().log().Error("There's no pool named \"{}\"! Check the spelling or add a new pool "
                            "with that name.",
                            name);
        return nullptr;
    }
    // Must run before the loop, which uses every entry without a null test.
    std::erase_if(pool->pooledObjects, [](const auto& ref) { return ref.Get() == nullptr; });
    for (auto& ref : pool->pooledObjects) {
        engine::Entity* entity = ref.Get();
        if (entity->activeSelf()) continue;
        entity->SetActive(true);
        if (parent) entity->SetParent(parent, false);
        // Set after the re-parenting because both values are relative to the parent. Without a
        // parent argument a reused entity keeps the parent it already had.
        entity->transform().SetLocalPosition(position);
        entity->transform().SetLocalRotation(rotation);
        return entity;
    }
    // The new entity is not activated here, so the factory has to make it active; an inactive one
    // would count as free and be handed out again.
    engine::Entity& made = Make(*pool);
    if (parent) made.SetParent(parent, false);
    made.transform().SetLocalPosition(position);
    made.transform().SetLocalRotation(rotation);
    return &made;
}

}  // namespace VlmTorvan
