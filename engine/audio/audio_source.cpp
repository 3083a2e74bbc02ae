/*
 * Applies the source's mute, active state, volume and pitch before passing a sound to the World's
 * AudioSystem.
 */
#include "engine/audio/audio_source.h"

#include "engine/audio/audio_system.h"
#include "engine/world.h"

namespace engine {

void AudioSource::PlayOneShot(const ClipRef& sound, float volumeScale) {
    if (mute || !isActiveAndEnabled()) return;
    world().Service<AudioSystem>().PlayOneShot(sound, volume * volumeScale, pitch);
}

}  // namespace engine
