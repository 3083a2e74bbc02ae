/*
 * Passes the engine's enable, disable, update and quit callbacks straight to the owned worker,
 * which lives as long as the component.
 */
#include "net/objects/worker_thread_component.h"

#include "engine/entity.h"
#include "engine/world.h"

namespace VlmNET {

void WorkerThreadComponent::OnEnable() {
    worker_->OnEnable();
}

void WorkerThreadComponent::OnDisable() {
    worker_->OnDisable();
}

void WorkerThreadComponent::Update() {
    worker_->Update();
}

void WorkerThreadComponent::OnApplicationQuit() {
    worker_->OnApplicationQuit();
}

}  // namespace VlmNET
