// SceneLoad: the progress of one asynchronous scene load, shared between the SceneManager and
// whoever asked for it. Main thread only.
//
// Progress climbs to 0.9 over the load's frames and stays there while activation is held
// (allowSceneActivation false); once allowed, the scene is built at the end of a frame and the
// load is done with progress 1. A load that cannot start (unknown scene) is done at once, with
// progress 0 and an error text, so nobody waits for it forever.
#pragma once

#include <string>

namespace engine {

class SceneLoad {
  public:
    explicit SceneLoad(std::string sceneName) : sceneName_(std::move(sceneName)) {}

    const std::string& sceneName() const { return sceneName_; }
    float progress() const { return progress_; }
    bool isDone() const { return done_; }
    bool allowSceneActivation() const { return allowActivation_; }
    void SetAllowSceneActivation(bool allow) { allowActivation_ = allow; }
    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }

  private:
    friend class SceneManager;

    std::string sceneName_;
    float progress_ = 0;
    int steps_ = 0;
    bool allowActivation_ = true;
    bool done_ = false;
    std::string error_;
};

}  // namespace engine
