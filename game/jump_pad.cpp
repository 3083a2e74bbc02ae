/*
 * Contact callbacks throw a local character upward and mark it through its onJumpPad flag, which
 * the stay callback sets and the exit callback clears. Speed and sound are read from the JumpPad
 * on the launcher's own entity, so without that component nothing is launched.
 */
#include "game/jump_pad.h"

#include "engine/entity.h"
#include "engine/physics/collider2d.h"
#include "engine/physics/physics_collider.h"
#include "engine/physics/rigidbody2d.h"
#include "engine/world.h"
#include "game/game_context.h"
#include "game/game_manager.h"
#include "game/map_builder.h"
#include "game/player_controller.h"

namespace VlmTorvan {

JumpPad* JumpPadLauncher::pad() const { return entity().GetComponent<JumpPad>(); }

void JumpPadLauncher::Start() {
    // A manager given by AddJumpPadLaunchers is kept; the service is asked only when there is
    // none.
    if (!manager) manager = world().Service<GameContext>().gameManager;
}

void JumpPadLauncher::OnTriggerStay2D(engine::Collider2D& other) {
    if (!other.physicsCollider() || other.physicsCollider()->tag() != "Player") return;
    PlayerController* character = CharacterOf(other.physicsCollider());
    JumpPad* data = pad();
    if (!character || !character->isMine || character->onJumpPad || !character->body || !data) return;
    // The stay callback can come again while contact lasts, so this flag holds back a second
    // launch until OnTriggerExit2D.
    character->onJumpPad = true;
    const engine::Vec2 v = character->body->velocity();
    // Vertical speed is replaced, not added to, so a fast fall and a standing start leave equally
    // fast.
    character->body->SetVelocity({v.x, data->launchSpeed});
    ++launches;
    // The sound is the launching app's: map pads carry no networked object to send it through.
    Jumped();
}

void JumpPadLauncher::OnTriggerExit2D(engine::Collider2D& other) {
    if (!other.physicsCollider() || other.physicsCollider()->tag() != "Player") return;
    if (PlayerController* character = CharacterOf(other.physicsCollider()); character && character->isMine)
        character->onJumpPad = false;
}

void JumpPadLauncher::Jumped() {
    if (JumpPad* data = pad(); data && manager) manager->PlaySound(data->jumpSound);
}

void AddJumpPadLaunchers(const std::vector<engine::Entity*>& pads, GameManager& manager) {
    // A pad that already has a launcher keeps it and its manager, so a repeated call adds nothing.
    for (engine::Entity* e : pads)
        if (e && !e->GetComponent<JumpPadLauncher>()) e->AddComponent<JumpPadLauncher>().manager = &manager;
}

}  // namespace VlmTorvan
