/*
 * Turns play requests into voices and mixes them into float output. PlayOneShot adds an entry to
 * the record and a voice; Mix, called directly or from the SDL callback, advances the voices and
 * removes finished ones. One mutex guards the voices, record, volume and pause flag, because the
 * callback runs on another thread.
 */
#include "engine/audio/audio_system.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "engine/world.h"

namespace engine {

namespace {
constexpr int kDeviceRate = 44100;
}  // namespace

AudioSystem::AudioSystem(World& world) : world_(world) {}

AudioSystem::~AudioSystem() {
    // Closing the device ends the callbacks, which use this object, before its members are
    // destroyed.
    if (device_) {
        SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

float AudioSystem::volume() const {
    std::lock_guard lock(mutex_);
    return volume_;
}

void AudioSystem::SetVolume(float volume) {
    // std::clamp would let NaN through, and it would then spoil each mixed sample.
    if (std::isnan(volume)) return;
    std::lock_guard lock(mutex_);
    volume_ = std::clamp(volume, 0.0f, 1.0f);
}

bool AudioSystem::paused() const {
    std::lock_guard lock(mutex_);
    return paused_;
}

void AudioSystem::SetPaused(bool paused) {
    std::lock_guard lock(mutex_);
    paused_ = paused;
}

void AudioSystem::PlayOneShot(const ClipRef& clip, float volume, float pitch) {
    // Written as !(pitch > 0) so that NaN is refused too. A zero pitch would never advance its
    // voice.
    if (!clip || !(pitch > 0) || !std::isfinite(pitch) || std::isnan(volume)) return;
    volume = std::clamp(volume, 0.0f, 1.0f);
    std::lock_guard lock(mutex_);
    record_.push_back({clip->name, volume, pitch, world_.time().time(), paused_});
    if (record_.size() > kRecordLimit) record_.pop_front();
    // An empty clip is recorded but gets no voice; Mix relies on this, as size() - 1 would wrap
    // around for it.
    if (!clip->samples.empty()) voices_.push_back({clip, 0, volume, pitch});
}

void AudioSystem::StopAll() {
    std::lock_guard lock(mutex_);
    voices_.clear();
}

std::vector<SoundEvent> AudioSystem::recorded() const {
    std::lock_guard lock(mutex_);
    return {record_.begin(), record_.end()};
}

void AudioSystem::ClearRecord() {
    std::lock_guard lock(mutex_);
    record_.clear();
}

int AudioSystem::playingCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(voices_.size());
}

void AudioSystem::Mix(float* out, int frames, int sampleRate) {
    std::lock_guard lock(mutex_);
    if (paused_ || frames <= 0 || sampleRate <= 0) return;
    for (Voice& v : voices_) {
        const auto& samples = v.clip->samples;
        // Clip samples per output frame: pitch 2 with a 44100 Hz clip on a 22050 Hz output steps
        // by 4.
        double step = v.pitch * v.clip->sampleRate / sampleRate;
        auto last = static_cast<double>(samples.size() - 1);
        for (int i = 0; i < frames && v.position <= last; ++i, v.position += step) {
            auto index = static_cast<size_t>(v.position);
            double frac = v.position - static_cast<double>(index);
            float a = samples[index];
            // Past the last sample the interpolation heads towards silence.
            float b = index + 1 < samples.size() ? samples[index + 1] : 0.0f;
            out[i] += static_cast<float>(a + (b - a) * frac) * v.volume * volume_;
        }
    }
    std::erase_if(voices_, [](const Voice& v) {
        return v.position > static_cast<double>(v.clip->samples.size() - 1);
    });
    // Clamped only after the voices are summed, so loud and opposite samples can still cancel.
    for (int i = 0; i < frames; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

bool AudioSystem::OpenDevice() {
    if (device_) return true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        world_.log().Warning("audio: no audio system ({}); sounds are only recorded",
                             SDL_GetError());
        return false;
    }
    SDL_AudioSpec want{};
    want.freq = kDeviceRate;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = 1024;
    want.userdata = this;
    want.callback = [](void* self, Uint8* stream, int bytes) {
        auto* out = reinterpret_cast<float*>(stream);
        int frames = bytes / static_cast<int>(sizeof(float));
        // Mix adds to the buffer and returns early while paused, so stale contents would be heard
        // without this.
        std::fill(out, out + frames, 0.0f);
        static_cast<AudioSystem*>(self)->Mix(out, frames, kDeviceRate);
    };
    // Allowing no format changes makes SDL convert if needed, so the callback can count on mono
    // floats at kDeviceRate.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (!device_) {
        world_.log().Warning("audio: no audio device ({}); sounds are only recorded",
                             SDL_GetError());
        // Balances the init here, since the destructor does so only when a device is open.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    // SDL opens devices paused; this starts the callbacks.
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

}  // namespace engine
