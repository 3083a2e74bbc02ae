// AudioClip: a sound as mono float samples in -1..1, and the synthesiser that makes the
// engine's own clips (no recorded assets): tones, sweeps and noise bursts with an envelope.
// Immutable once made; share it as shared_ptr<const AudioClip> across threads.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace engine {

struct AudioClip {
    std::string name;
    int sampleRate = 44100;
    std::vector<float> samples;

    float length() const {
        return samples.empty() ? 0 : static_cast<float>(samples.size()) / sampleRate;
    }
};

using ClipRef = std::shared_ptr<const AudioClip>;

enum class Wave { Sine, Square, Triangle, Noise };

struct SynthRecipe {
    Wave wave = Wave::Sine;
    float startHz = 440;
    float endHz = 440;  // the pitch glides from start to end
    float seconds = 0.2f;
    float attack = 0.005f;  // seconds to full volume
    float decay = 8;        // exponential fade per second after the attack
    float volume = 0.6f;
};

// Deterministic: the same recipe gives the same samples.
ClipRef Synthesize(std::string name, const SynthRecipe& recipe, int sampleRate = 44100);

// The engine's stock sounds: "jump", "land", "shoot", "empty", "hit", "swing", "explosion",
// "pickup", "click", "tick", "countdown", "go", "kill", "death"; null for another name.
ClipRef StockClip(const std::string& name);

}  // namespace engine
