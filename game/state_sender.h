// When a character's owner sends its state to the other copies: at most every 0.05 s, when the
// input or aim moved beyond a tolerance that grows with the time since the last send, or while
// it moves or falls; in the air with nothing changed it still sends every step, to the saved
// target, so that late joiners see it airborne.
#pragma once

namespace VlmTorvan {

// clamp(delta − 1/24, 0, 1) × 0.5
float SendTolerance(float delta);
// a (last sent) and b (current) differ when a ≠ b and (b is 0 or 1, or |a − b| > tolerance).
bool SentValueDiffers(float a, float b, float tolerance);

class StateSender {
  public:
    enum class Send { Nothing, Others, OthersSaved };
    float lastSentInput = 0, lastSendTime = 0, lastSentAimX = 0;

    // Decides for this step and, when it sends to Others, remembers what was sent.
    Send Decide(float now, float input, float aimX, bool moving, bool falling, bool grounded);
};

}  // namespace VlmTorvan
