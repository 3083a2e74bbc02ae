// VlmAutoCreate: a drop-in component that, once the app is in its channel, creates a networked
// copy of a template at its own position and rotation (creation function "CreateAtPosition")
// and then removes its own entity. Owned by its entity; main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "engine/component.h"
#include "engine/routine.h"
#include "net/objects/rcc_registry.h"
#include "net/wire/value_types.h"

namespace VlmNET {

class VlmAutoCreate : public engine::Component {
  public:
    // 0 or less: the app's current channel when the component starts.
    int32_t channelID = 0;
    std::string templatePath;
    bool persistent = false;

    // Copies the template and places the copy.
    static engine::Entity* CreateAtPosition(const engine::Template& prefab, Vector3 position,
                                            Quaternion rotation);
    static void DescribeRccs(RccBuilder& builder);

  protected:
    void Awake() override;
    void Start() override;

  private:
    engine::Routine CreateWhenJoined();
};

}  // namespace VlmNET
