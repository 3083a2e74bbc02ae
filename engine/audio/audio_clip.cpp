/*
 * Generates sounds from recipes: each sample is a waveform value times an envelope times the
 * volume. StockClip looks a name up in a fixed recipe table, synthesises the clip on first request
 * and hands out the same shared clip afterwards.
 */
#include "engine/audio/audio_clip.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>

namespace engine {

ClipRef Synthesize(std::string name, const SynthRecipe& recipe, int sampleRate) {
    auto clip = std::make_shared<AudioClip>();
    clip->name = std::move(name);
    clip->sampleRate = sampleRate;
    // Negative lengths become an empty clip; 0.5 s at 44100 Hz gives 22050 samples.
    auto count = static_cast<size_t>(std::max(0.0f, recipe.seconds) * static_cast<float>(sampleRate));
    clip->samples.resize(count);
    double phase = 0;
    // A fixed, nonzero seed: it makes noise repeatable, and a zero state would stay zero under the
    // shifts and xors below.
    uint32_t noise = 0x12345678u;
    constexpr double kTau = 6.283185307179586;
    for (size_t i = 0; i < count; ++i) {
        double t = static_cast<double>(i) / sampleRate;
        // Runs from 0 to exactly 1 at the last sample; a single-sample clip would otherwise divide
        // by zero.
        double progress = count > 1 ? static_cast<double>(i) / static_cast<double>(count - 1) : 0;
        double hz = recipe.startHz + (recipe.endHz - recipe.startHz) * progress;
        // Accumulated in cycles rather than computed as hz × t, so the wave stays continuous while
        // the pitch glides.
        phase += hz / sampleRate;
        phase -= std::floor(phase);
        double v = 0;
        switch (recipe.wave) {
            case Wave::Sine:
                v = std::sin(kTau * phase);
                break;
            case Wave::Square:
                v = phase < 0.5 ? 1 : -1;
                break;
            case Wave::Triangle:
                // Phase 0 gives 1, 0.5 gives -1 and 0.75 gives 0.
                v = 4 * std::abs(phase - 0.5) - 1;
                break;
            case Wave::Noise:
                noise ^= noise << 13;
                noise ^= noise >> 17;
                noise ^= noise << 5;
                v = static_cast<double>(noise) / 2147483648.0 - 1;
                break;
        }
        // Both branches meet at 1 when t equals the attack. With a zero attack the first is not
        // taken, so nothing divides by zero.
        double envelope =
            t < recipe.attack ? t / recipe.attack : std::exp(-recipe.decay * (t - recipe.attack));
        clip->samples[i] = static_cast<float>(v * envelope * recipe.volume);
    }
    return clip;
}

ClipRef StockClip(const std::string& name) {
    static const std::map<std::string, SynthRecipe> kRecipes = {
        {"jump", {Wave::Triangle, 300, 700, 0.18f, 0.005f, 10, 0.5f}},
        {"land", {Wave::Noise, 0, 0, 0.12f, 0.002f, 30, 0.4f}},
        {"shoot", {Wave::Noise, 0, 0, 0.15f, 0.001f, 25, 0.7f}},
        {"empty", {Wave::Square, 900, 900, 0.04f, 0.001f, 60, 0.3f}},
        {"hit", {Wave::Square, 220, 90, 0.15f, 0.002f, 18, 0.5f}},
        {"swing", {Wave::Noise, 0, 0, 0.2f, 0.05f, 14, 0.3f}},
        {"explosion", {Wave::Noise, 0, 0, 0.8f, 0.005f, 5, 0.9f}},
        {"pickup", {Wave::Sine, 660, 1320, 0.2f, 0.005f, 8, 0.5f}},
        {"click", {Wave::Square, 1200, 1200, 0.02f, 0.001f, 80, 0.3f}},
        {"tick", {Wave::Sine, 1000, 1000, 0.06f, 0.001f, 40, 0.4f}},
        {"countdown", {Wave::Sine, 523, 523, 0.25f, 0.005f, 6, 0.5f}},
        {"go", {Wave::Sine, 784, 784, 0.5f, 0.005f, 4, 0.6f}},
        {"kill", {Wave::Triangle, 440, 880, 0.3f, 0.005f, 6, 0.6f}},
        {"death", {Wave::Triangle, 400, 100, 0.6f, 0.005f, 4, 0.6f}},
    };
    static std::mutex mutex;
    static std::map<std::string, ClipRef> made;
    auto recipe = kRecipes.find(name);
    if (recipe == kRecipes.end()) return nullptr;
    // Held through synthesis, so two threads asking for a new name get one clip. Unknown names
    // have already returned and add no map entry.
    std::lock_guard lock(mutex);
    ClipRef& clip = made[name];
    if (!clip) clip = Synthesize(name, recipe->second);
    return clip;
}

}  // namespace engine
