// WorkerThreadComponent: an app's WorkerThread as an engine component on an entity named
// "Worker Thread" that survives scene loads, so the jobs' main-thread parts run from the
// engine's frame update. VlmContext::workerThread() makes it on first use.
//
// Owned by its entity; main thread only (WorkerThread's Create* stay callable from anywhere).
#pragma once

#include <memory>

#include "engine/component.h"
#include "net/client/worker_thread.h"

namespace VlmNET {

class WorkerThreadComponent : public engine::Component {
  public:
    static constexpr const char* kEntityName = "Worker Thread";

    WorkerThread& worker() { return *worker_; }

  protected:
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;
    void OnApplicationQuit() override;

  private:
    std::unique_ptr<WorkerThread> worker_ = std::make_unique<WorkerThread>();
};

}  // namespace VlmNET
