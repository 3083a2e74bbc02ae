// SceneManager: scenes by name. Scene builders are registered under a name; loading a scene
// destroys every root entity of the loaded scenes except those kept across loads, then runs the
// builder, whose entities belong to the new active scene. Owned by the World. Main thread only.
//
// When a load runs: a synchronous load asked for outside the frame loop and outside any hook
// runs at once; otherwise it runs in the frame's scene step, at the end of the frame, after the
// destroy sweep. The new scene's entities then get Awake/OnEnable in that step and Start at the
// beginning of the next frame, before any Update — so they are registered before anyone's
// Update of the next frame runs. Loads run in the order they were asked for; an asynchronous
// load held before activation also holds the loads behind it.
// An unknown scene name is refused at once: LoadScene answers false, LoadSceneAsync a load that
// is already done with an error; both are logged.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "engine/scene_load.h"

namespace engine {

class World;

class SceneManager {
  public:
    using Builder = std::function<void(World&)>;
    // The pseudo-scene of entities kept across loads.
    static constexpr std::string_view kPersistentScene = "DontDestroyOnLoad";

    explicit SceneManager(World& world) : world_(world) {}

    // Replaces a builder registered under the same name.
    void Register(std::string name, Builder builder);
    bool IsRegistered(std::string_view name) const;

    bool LoadScene(std::string_view name);
    std::shared_ptr<SceneLoad> LoadSceneAsync(std::string_view name);

    // The scene that new entities join; empty before the first load.
    const std::string& activeSceneName() const { return active_; }

    // Frames an asynchronous load takes to reach 0.9 (at least 1; default 2).
    void SetAsyncLoadFrames(int frames) { asyncFrames_ = frames < 1 ? 1 : frames; }

    // The World's scene step.
    void RunPendingLoads();

  private:
    struct Request {
        std::string name;
        std::shared_ptr<SceneLoad> async;  // null for a synchronous load
    };

    bool Refuse(std::string_view name) const;
    // False when the scene is no longer registered.
    bool Perform(const std::string& name);

    World& world_;
    std::map<std::string, Builder, std::less<>> builders_;
    std::deque<Request> queue_;
    std::string active_;
    int asyncFrames_ = 2;
};

}  // namespace engine
