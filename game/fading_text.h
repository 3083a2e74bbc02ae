// FadingText: a HUD text that lives for `seconds` and fades out over its last `fade` seconds,
// then removes itself (countdown numbers, kill-feed lines). With `grow`, its font shrinks from
// `grow` times its size to its size as it appears. Main thread only.
#pragma once

#include "engine/component.h"

namespace VlmTorvan {

class FadingText : public engine::Component {
  public:
    float seconds = 1;
    float fade = 0.3f;
    float grow = 1;
    float age() const { return age_; }

  protected:
    void Start() override;
    void Update() override;

  private:
    float age_ = 0;
    float baseSize_ = 0;
    float baseAlpha_ = 1;
};

}  // namespace VlmTorvan
