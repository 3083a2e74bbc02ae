/*
 * Passes character calls between the network and the PlayerController on the same entity. On
 * arrival, a remote function finds that controller, adds the id of the player the packet came
 * from, converts network vectors to engine ones and hands all of it to the matching On... handler;
 * it decides nothing itself. On the way out, Deliver sends a call by name through the entity's
 * network object. The two directions meet in the names listed in DescribeRfcs, which have to match
 * the names the callers send.
 */
#include "game/character_net.h"

#include "engine/entity.h"
#include "net/objects/engine_values.h"
#include "net/objects/rfc_registry.h"
#include "net/objects/vlm_manager.h"
#include "game/player_controller.h"

namespace VlmTorvan {

using VlmNET::ToEngine;
using VlmNET::VlmManager;

// Looked up afresh on each call, so nothing here can point to a controller that is gone. It is
// null on an entity without a PlayerController, and the remote functions then drop the call.
PlayerController* CharacterNet::character() const { return entity().GetComponent<PlayerController>(); }

void CharacterNet::SetPoS(float input, VlmNET::Vector3 aim, bool moving, bool falling,
                          VlmNET::Vector2 body) {
    if (auto* c = character())
        c->OnSetPoS(VlmManager::packetSourceID(), input, ToEngine(aim), moving, falling, ToEngine(body));
}
// The attacker's name is just what the sender claims; the packet's source id goes along with it so
// that the handler can hold one against the other.
void CharacterNet::Hurt(const std::string& attacker, int32_t amount, bool byWeapon) {
    if (auto* c = character()) c->OnHurt(VlmManager::packetSourceID(), attacker, amount, byWeapon);
}
void CharacterNet::Shoot(VlmNET::Vector3 aim, VlmNET::Vector2 body) {
    if (auto* c = character()) c->OnShoot(VlmManager::packetSourceID(), ToEngine(aim), ToEngine(body));
}
void CharacterNet::ThrowGrenade() {
    if (auto* c = character()) c->OnThrowGrenade(VlmManager::packetSourceID());
}
void CharacterNet::MeleeAttack() {
    if (auto* c = character()) c->OnMeleeAttack(VlmManager::packetSourceID());
}
void CharacterNet::GrabWeapon(int32_t weapon, int32_t spawnPoint) {
    if (auto* c = character()) c->OnGrabWeapon(VlmManager::packetSourceID(), weapon, spawnPoint);
}
void CharacterNet::ReceivePowerUp(int32_t powerUp, int32_t spawnPoint) {
    if (auto* c = character()) c->OnReceivePowerUp(VlmManager::packetSourceID(), powerUp, spawnPoint);
}
void CharacterNet::Emote(int32_t emote) {
    if (auto* c = character()) c->OnEmote(VlmManager::packetSourceID(), emote);
}
void CharacterNet::UpdateOthers(int32_t health) {
    if (auto* c = character()) c->OnUpdateOthers(VlmManager::packetSourceID(), health);
}
void CharacterNet::UpdateScoreInBoard() {
    if (auto* c = character()) c->OnUpdateScoreInBoard(VlmManager::packetSourceID());
}
void CharacterNet::AddScore(const std::string& name, bool addKill, bool addDeath, int32_t bonus) {
    if (auto* c = character()) c->OnAddScore(VlmManager::packetSourceID(), name, addKill, addDeath, bonus);
}

// The quoted function names are what travels on the network, so renaming one means changing the
// callers that send it too. The names in braces follow the order of the parameters.
void CharacterNet::DescribeRfcs(VlmNET::TypeBuilder<CharacterNet>& b) {
    b.Rfc("SetPoS", &CharacterNet::SetPoS, {"input", "aim", "moving", "falling", "bodyPosition"})
        .Rfc("Hurt", &CharacterNet::Hurt, {"attacker", "amount", "byWeapon"})
        .Rfc("Shoot", &CharacterNet::Shoot, {"aim", "bodyPosition"})
        .Rfc("ThrowGrenade", &CharacterNet::ThrowGrenade)
        .Rfc("MeleeAttack", &CharacterNet::MeleeAttack)
        .Rfc("GrabWeapon", &CharacterNet::GrabWeapon, {"weapon", "spawnPoint"})
        .Rfc("ReceivePowerUp", &CharacterNet::ReceivePowerUp, {"powerUp", "spawnPoint"})
        .Rfc("Emote", &CharacterNet::Emote, {"emote"})
        .Rfc("UpdateOthers", &CharacterNet::UpdateOthers, {"health"})
        .Rfc("UpdateScoreInBoard", &CharacterNet::UpdateScoreInBoard)
        .Rfc("AddScore", &CharacterNet::AddScore, {"name", "addKill", "addDeath", "bonus"});
}

void CharacterNet::Register() { VlmNET::RfcRegistry::Register<CharacterNet>(); }

// Sends nothing when the entity has no CharacterNet or that script has no network object yet.
void NetCharacterTransport::Deliver(PlayerController& character, Target target, bool quick,
                                    const CharacterCall& call) {
    auto* net = character.entity().GetComponent<CharacterNet>();
    VlmNET::VlmObject* object = net ? net->vlmObject() : nullptr;
    if (!object) return;
    VlmNET::Target to = VlmNET::Target::All;
    // Translated case by case, so the two enums need not share their numbering; a new target needs
    // a case here or it would go out as All.
    switch (target) {
        case Target::All: to = VlmNET::Target::All; break;
        case Target::AllSaved: to = VlmNET::Target::AllSaved; break;
        case Target::Others: to = VlmNET::Target::Others; break;
        case Target::OthersSaved: to = VlmNET::Target::OthersSaved; break;
    }
    // The flag is turned round: a quick call, such as the frequent SetPoS, passes false here, and
    // one that has to arrive passes true.
    object->SendRFC(0, std::string(call.name), to, !quick, call.args);
}

}  // namespace VlmTorvan
