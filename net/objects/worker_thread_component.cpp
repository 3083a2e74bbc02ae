/*
 * Ties the process-wide WorkerThread to an engine component: the factory builds the entity, and
 * the engine's callbacks are passed on to the worker it owns.
 */
#include "net/objects/worker_thread_component.h"

#include "engine/entity.h"
#include "engine/world.h"

namespace VlmNET {

void WorkerThreadComponent::InstallFactory() {
    WorkerThread::factory = []() -> WorkerThread* {
        engine::World* world = engine::World::Current();
        if (!world || world->application().isQuitting()) return nullptr;
        engine::Entity& e = world->CreateEntity(kEntityName);
        world->DontDestroyOnLoad(e);
        WorkerThreadComponent& c = e.AddComponent<WorkerThreadComponent>();
        // If another worker already holds the instance, the new component has not become it, and
        // the caller gets null instead of a surplus worker.
        return WorkerThread::instance() == &c.worker() ? &c.worker() : nullptr;
    };
}

void WorkerThreadComponent::OnEnable() {
    // Another app or a racing caller got there first: this copy is not needed.
    if (!worker_->OnEnable()) world().Destroy(entity());
}

void WorkerThreadComponent::OnDisable() {
    worker_->OnDisable();
}

void WorkerThreadComponent::Update() {
    // A surplus copy must not run the jobs' main-thread parts.
    if (WorkerThread::instance() == worker_.get()) worker_->Update();
}

void WorkerThreadComponent::OnApplicationQuit() {
    worker_->OnApplicationQuit();
}

}  // namespace VlmNET
