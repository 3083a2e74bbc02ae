/*
 * Turns load requests into built scenes. A request either goes straight to Perform or waits in a
 * queue that RunPendingLoads works through from the front. Both ways end in Perform, which unloads
 * the old scenes, switches the active name and then runs the builder.
 */
#include "engine/scene_manager.h"

#include <algorithm>

#include "engine/world.h"

namespace engine {

void SceneManager::Register(std::string name, Builder builder) {
    builders_.insert_or_assign(std::move(name), std::move(builder));
}

bool SceneManager::IsRegistered(std::string_view name) const {
    return builders_.find(name) != builders_.end();
}

bool SceneManager::Refuse(std::string_view name) const {
    if (IsRegistered(name)) return false;
    world_.log().Error("Scene {} is not registered", name);
    return true;
}

bool SceneManager::LoadScene(std::string_view name) {
    if (Refuse(name)) return false;
    bool insideFrame = world_.ticking_ || world_.hookDepth_ > 0 || world_.buildDepth_ > 0;
    // The queue must be empty too, or an immediate load would overtake those asked for earlier.
    if (!insideFrame && queue_.empty()) {
        Perform(std::string(name));
    } else {
        queue_.push_back({std::string(name), nullptr});
    }
    return true;
}

std::shared_ptr<SceneLoad> SceneManager::LoadSceneAsync(std::string_view name) {
    auto load = std::make_shared<SceneLoad>(std::string(name));
    if (Refuse(name)) {
        load->error_ = "Scene " + std::string(name) + " is not registered";
        load->done_ = true;
        return load;
    }
    queue_.push_back({std::string(name), load});
    return load;
}

void SceneManager::RunPendingLoads() {
    // Loads asked for by the builders run here wait for the next frame, so a scene that loads
    // itself cannot hold the frame forever.
    for (size_t budget = queue_.size(); budget > 0 && !queue_.empty(); --budget) {
        Request& front = queue_.front();
        if (SceneLoad* load = front.async.get()) {
            if (load->steps_ < asyncFrames_) ++load->steps_;
            load->progress_ = 0.9f * static_cast<float>(load->steps_) / asyncFrames_;
            // Returning, not skipping ahead, leaves this request at the front, so the ones behind
            // it keep their turn.
            if (load->steps_ < asyncFrames_ || !load->allowActivation_) return;
        }
        // Moved out before the pop destroys it, and before Perform, whose builder may add to the
        // queue.
        Request request = std::move(front);
        queue_.pop_front();
        bool loaded = Perform(request.name);
        if (request.async) {
            request.async->progress_ = loaded ? 1.0f : 0.0f;
            if (!loaded) request.async->error_ = "Scene " + request.name + " is not registered";
            request.async->done_ = true;
        }
    }
}

bool SceneManager::Perform(const std::string& name) {
    auto it = builders_.find(name);
    if (it == builders_.end()) return false;
    // A copy: the builder may register scenes while it runs.
    Builder builder = it->second;
    World::Scope scope(world_);
    world_.UnloadScenes();
    // Set before the builder runs, so the entities it creates join the new scene.
    active_ = name;
    world_.BeginBuild();
    // Catching here lets EndBuild run after a throw. The load still counts as done: Perform
    // answers true and an asynchronous load ends with progress 1 and no error.
    try {
        builder(world_);
    } catch (const std::exception& e) {
        world_.log().Error("Scene {} failed to build: {}", name, e.what());
    } catch (...) {
        world_.log().Error("Scene {} failed to build: unknown exception", name);
    }
    world_.EndBuild();
    return true;
}

}  // namespace engine
