// The character's calls on the network: CharacterNet is the networked script of a character
// entity (beside its VlmObject) whose remote functions hand each call, with the player id it
// came from, to the PlayerController's handlers, which check that the sender may send it.
// NetCharacterTransport sends the owner's calls through the object. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "game/game_manager.h"
#include "net/objects/vlm_behaviour.h"

namespace VlmTorvan {

class CharacterNet : public VlmNET::VlmBehaviour {
  public:
    void SetPoS(float input, VlmNET::Vector3 aim, bool moving, bool falling, VlmNET::Vector2 body);
    void Hurt(const std::string& attacker, int32_t amount, bool byWeapon);
    void Shoot(VlmNET::Vector3 aim, VlmNET::Vector2 body);
    void ThrowGrenade();
    void MeleeAttack();
    void GrabWeapon(int32_t weapon, int32_t spawnPoint);
    void ReceivePowerUp(int32_t powerUp, int32_t spawnPoint);
    void Emote(int32_t emote);
    void UpdateOthers(int32_t health);
    void UpdateScoreInBoard();
    void AddScore(const std::string& name, bool addKill, bool addDeath, int32_t bonus);

    static void DescribeRfcs(VlmNET::TypeBuilder<CharacterNet>& b);
    // Registers the remote functions (once, before characters are made).
    static void Register();

  private:
    PlayerController* character() const;
};

class NetCharacterTransport : public CharacterTransport {
  public:
    void Deliver(PlayerController& character, Target target, bool quick,
                 const CharacterCall& call) override;
};

}  // namespace VlmTorvan
