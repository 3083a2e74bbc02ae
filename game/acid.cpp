/*
 * Starts each stage from the frame update when the match clock reaches its time, as a repeating
 * call under the stage's own name, so that cancelling one leaves the others running. The steps
 * raise the entity's height or vertical scale and, at the stop, end their own repeat and set the
 * manager's dead zone.
 */
#include "game/acid.h"

#include <string>

#include "engine/entity.h"
#include "engine/transform.h"
#include "engine/world.h"
#include "game/game_context.h"
#include "game/game_manager.h"

namespace VlmTorvan {

void AcidMM::Start() {
    if (!manager) manager = world().Service<GameContext>().gameManager;
}

void AcidMM::Update() {
    if (!manager) return;
    for (size_t i = 0; i < kStages.size(); ++i) {
        // The flag is set once and not cleared here, so a stage is scheduled a single time.
        if (started[i] || manager->elapsedTime < kStages[i].startsAt) continue;
        started[i] = true;
        InvokeRepeating("AcidStage" + std::to_string(i + 1), kFirstStep, kStepEvery, [this, i] { StepStage(i); });
    }
}

void AcidMM::StepStage(size_t i) {
    const Stage& stage = kStages[i];
    engine::Transform& t = transform();
    if (stage.raisesPosition) {
        engine::Vec3 p = t.localPosition();
        p.y += kStep;
        t.SetLocalPosition(p);
    } else {
        engine::Vec3 s = t.localScale();
        s.y += kStep;
        t.SetLocalScale(s);
    }
    const float reached = stage.raisesPosition ? t.localPosition().y : t.localScale().y;
    // A hair of slack: steps of 0.1 in float land just under the decimal stops.
    if (reached + 1e-4f < stage.until) return;
    finished[i] = true;
    CancelInvoke("AcidStage" + std::to_string(i + 1));
    if (manager) manager->deadZoneY = stage.deadZoneY;
}

AcidMM& AddAcidMM(engine::Entity& acid, GameManager& manager) {
    AcidMM* mm = acid.GetComponent<AcidMM>();
    // An entity that already has the component keeps it and only gets the new manager.
    if (!mm) mm = &acid.AddComponent<AcidMM>();
    mm->manager = &manager;
    return *mm;
}

}  // namespace VlmTorvan
