/*
 * Decides step by step whether a character's state goes out, measuring input and aim against the
 * values last sent.
 */
#include "game/state_sender.h"

#include <algorithm>
#include <cmath>

namespace VlmTorvan {

float SendTolerance(float delta) { return std::clamp(delta - 1.0f / 24.0f, 0.0f, 1.0f) * 0.5f; }

// Reaching exactly 0 or 1 counts however small the step: 0.99 to 1 differs, while 0.5 to 0.51 must
// exceed the tolerance.
bool SentValueDiffers(float a, float b, float tolerance) {
    return a != b && (b == 0 || b == 1 || std::abs(a - b) > tolerance);
}

StateSender::Send StateSender::Decide(float now, float input, float aimX, bool moving,
                                      bool falling, bool grounded) {
    const float delta = now - lastSendTime;
    if (delta <= 0.05f) return Send::Nothing;
    const float tolerance = SendTolerance(delta);
    if (SentValueDiffers(lastSentInput, input, tolerance) ||
        SentValueDiffers(lastSentAimX, aimX, tolerance) || falling || moving) {
        lastSendTime = now;
        lastSentInput = input;
        lastSentAimX = aimX;
        return Send::Others;
    }
    // Leaves lastSendTime alone, so an unchanged airborne character qualifies again on the next
    // step.
    return grounded ? Send::Nothing : Send::OthersSaved;
}

}  // namespace VlmTorvan
