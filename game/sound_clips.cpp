/*
 * Turns a sound id into a clip by trying the content's recipes first and the engine's stock clips
 * after them, so a recipe hides a stock clip of the same id.
 */
#include "game/sound_clips.h"

#include <string>

namespace VlmTorvan {

namespace {

// An unrecognised wave name, or an empty one, gives a sine.
engine::Wave WaveOf(const std::string& name) {
    if (name == "square") return engine::Wave::Square;
    if (name == "triangle") return engine::Wave::Triangle;
    if (name == "noise") return engine::Wave::Noise;
    return engine::Wave::Sine;
}

}  // namespace

engine::ClipRef GameClip(const Content& content, std::string_view id) {
    if (id.empty()) return nullptr;
    for (const SoundRecipe& s : content.sounds) {
        if (s.id != id) continue;
        // The first recipe with the id is used; later duplicates are not reached.
        return engine::Synthesize(s.id, {.wave = WaveOf(s.wave), .startHz = s.startHz, .endHz = s.endHz,
                                         .seconds = s.seconds, .attack = s.attack, .decay = s.decay,
                                         .volume = s.volume});
    }
    return engine::StockClip(std::string(id));
}

}  // namespace VlmTorvan
