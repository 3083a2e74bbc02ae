// AudioSource: a component that plays sounds for its entity, with its own volume, pitch and
// mute, through the World's AudioSystem. Main thread only.
#pragma once

#include "engine/audio/audio_clip.h"
#include "engine/component.h"

namespace engine {

class AudioSource : public Component {
  public:
    ClipRef clip;
    float volume = 1;
    float pitch = 1;
    bool mute = false;

    // Plays `clip` once at this source's volume × `volumeScale` and its pitch.
    void PlayOneShot(const ClipRef& clip, float volumeScale = 1);
    // Plays the source's own clip.
    void Play() { PlayOneShot(clip); }
};

}  // namespace engine
