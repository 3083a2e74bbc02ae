// JumpPadLauncher: throws the local app's own characters up from a map's jump pad (the map's
// JumpPad data). A character is launched once while it stays on the pad and may be launched
// again after it leaves; only the character's owner moves it, so only the owner's app acts.
// Main thread only.
#pragma once

#include <vector>

#include "engine/component.h"
#include "engine/physics/contact_receiver2d.h"

namespace engine {
class Entity;
}

namespace VlmTorvan {

class GameManager;
class JumpPad;

class JumpPadLauncher : public engine::Component, public engine::ContactReceiver2D {
  public:
    GameManager* manager = nullptr;
    int launches = 0;  // characters launched from this pad

    void OnTriggerStay2D(engine::Collider2D& other) override;
    void OnTriggerExit2D(engine::Collider2D& other) override;
    // "Jumped": plays the pad's sound.
    void Jumped();

  protected:
    void Start() override;

  private:
    JumpPad* pad() const;
};

// Adds a launcher to every jump pad of a built map.
void AddJumpPadLaunchers(const std::vector<engine::Entity*>& pads, GameManager& manager);

}  // namespace VlmTorvan
