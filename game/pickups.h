// WeaponPickup and PowerUpPickup: an item standing on a spawn point. Only the host decides who
// took it (a touch on any other app changes nothing there): it hands the item to the character
// with "GrabWeapon" or "ReceivePowerUp", tells every copy "Picked" and destroys the pickup; the
// copies hide on "Picked" and the spawner restarts the point's timer. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "engine/physics/contact_receiver2d.h"
#include "net/objects/vlm_behaviour.h"

namespace VlmTorvan {

class GameManager;
struct PowerUp;
struct Weapon;

enum class PickupKind { Weapon, PowerUp };

class Pickup : public VlmNET::VlmBehaviour, public engine::ContactReceiver2D {
  public:
    PickupKind kind = PickupKind::Weapon;
    engine::Entity* sprite = nullptr;  // shows the item while it can be taken
    std::string pickEffect;            // weapon pickups: the effect made when taken
    const Weapon* weapon = nullptr;    // the offered item, resolved when created
    const PowerUp* powerUp = nullptr;
    bool canPick = true;
    int32_t itemIndex = 0;
    int32_t spawnPoint = -1;
    int32_t slot = 0;
    GameManager* manager = nullptr;

    void Allow() { canPick = true; }
    // The item's name and icon, for the sprite and tests.
    const std::string& itemId() const;

    // "Picked", as every copy receives it; only the host's counts.
    void Picked();
    static void DescribeRfcs(VlmNET::TypeBuilder<Pickup>& b);

    void OnTriggerEnter2D(engine::Collider2D& other) override;

  protected:
    void Start() override;
    void Update() override;

  private:
    void Resolve();
    void Taken();  // hides it, makes the effect, restarts the point's timer
    bool taken_ = false;
};

}  // namespace VlmTorvan
