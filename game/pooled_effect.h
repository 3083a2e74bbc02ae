// A pooled effect (landing dust, a damage number, a hit spark): shown for a while after it is
// taken from its pool, then deactivated so that the pool hands it out again. Main thread only.
#pragma once

#include <string>

#include "engine/component.h"

namespace VlmTorvan {

class PooledEffect : public engine::Component {
  public:
    float lifetime = 0.6f;
    std::string text;  // a damage popup's number
    float left = 0;

    void Show(std::string shown);

  protected:
    void OnEnable() override;
    void Update() override;
};

}  // namespace VlmTorvan
