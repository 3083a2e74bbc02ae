// AcidMM: the acid of one map rises in three stages on the match clock, and each finished stage
// lifts the dead zone to the acid's new surface. A stage starts once the clock has reached its
// time (so a frame that skips a second still starts it) and steps every 0.3 s after 0.1 s.
// Every app runs it on its own copy of the match clock. Main thread only.
#pragma once

#include <array>

#include "engine/component.h"

namespace engine {
class Entity;
}

namespace VlmTorvan {

class GameManager;

class AcidMM : public engine::Component {
  public:
    struct Stage {
        double startsAt;
        bool raisesPosition;  // else it grows the vertical scale
        float until;          // the stage stops once the scale (position) reaches this
        float deadZoneY;      // the dead zone's height afterwards
    };
    static constexpr std::array<Stage, 3> kStages{{{60, false, 1.91f, -3.71f},
                                                   {120, false, 3.8f, -1.87f},
                                                   {150, true, -3.57f, -0.08f}}};
    static constexpr double kFirstStep = 0.1, kStepEvery = 0.3;
    static constexpr float kStep = 0.1f;

    GameManager* manager = nullptr;
    std::array<bool, 3> started{}, finished{};

  protected:
    void Start() override;
    void Update() override;

  private:
    void StepStage(size_t stage);
};

// Makes a map's acid entity (the map builder's) rise for `manager`'s match.
AcidMM& AddAcidMM(engine::Entity& acid, GameManager& manager);

}  // namespace VlmTorvan
