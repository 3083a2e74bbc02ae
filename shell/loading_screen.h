#pragma once
// The loading screen shown while a match is being prepared.

#include "engine/component.h"

namespace VlmTorvan {

class LoadingScreenManager : public engine::Component {
  protected:
    // Waits for the end of the frame, so that the screen is drawn before the load begins.
    void Start() override;
};

engine::Entity& BuildLoadingScreen(engine::World& world, engine::Entity& parent);

}  // namespace VlmTorvan
