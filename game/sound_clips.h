// The game's sounds as clips: a content sound id names one of the engine's stock clips or a
// recipe of the content's sound table, synthesised on request. Main thread only.
#pragma once

#include <string_view>

#include "engine/audio/audio_clip.h"
#include "game/content.h"

namespace VlmTorvan {

// Null for an empty or unknown id.
engine::ClipRef GameClip(const Content& content, std::string_view id);

}  // namespace VlmTorvan
