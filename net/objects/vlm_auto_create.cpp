/*
 * Replaces a placeholder entity with a networked copy of a template once its channel is joined.
 * Start launches a routine that waits frame by frame, then asks VlmManager to run CreateAtPosition
 * with the placeholder's position and rotation. That function is requested by name, so the string
 * in the routine must match the one in DescribeRccs.
 */
#include "net/objects/vlm_auto_create.h"

#include "engine/entity.h"
#include "engine/world.h"
#include "net/objects/builtin_types.h"
#include "net/objects/engine_values.h"
#include "net/objects/vlm_manager.h"

namespace VlmNET {

void VlmAutoCreate::DescribeRccs(RccBuilder& builder) {
    builder.Rcc("CreateAtPosition", &VlmAutoCreate::CreateAtPosition, {"position", "rotation"});
}

engine::Entity* VlmAutoCreate::CreateAtPosition(const engine::Template& prefab, Vector3 position,
                                                Quaternion rotation) {
    engine::World* world = engine::World::Current();
    if (!world) return nullptr;
    // A placement that is not finite is not used; the copy keeps the template's own.
    engine::Entity* copy = world->Instantiate(prefab);
    if (copy && IsFinite(position) && IsFinite(rotation)) {
        copy->transform().SetPositionAndRotation(ToEngine(position), ToEngine(rotation));
    }
    return copy;
}

void VlmAutoCreate::Awake() {
    RegisterBuiltinTypes();
}

void VlmAutoCreate::Start() {
    StartRoutine(CreateWhenJoined());
}

engine::Routine VlmAutoCreate::CreateWhenJoined() {
    // Settled once before the wait; a later change of the manager's channel is not followed.
    if (channelID <= 0) channelID = VlmManager::channelID();
    while (VlmManager::isJoiningChannel() || !VlmManager::IsInChannel(channelID))
        co_await engine::NextFrame{};
    VlmManager::Instantiate(
        channelID, "CreateAtPosition", templatePath, persistent,
        {Value(ToWire(transform().position())), Value(ToWire(transform().rotation()))});
    // Comes last because the request above still reads this entity's transform.
    world().Destroy(entity());
}

}  // namespace VlmNET
