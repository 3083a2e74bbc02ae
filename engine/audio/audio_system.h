// AudioSystem: the sound of one World (World::Service<AudioSystem>()) — the listener's master
// volume and pause, one-shot sounds with volume and pitch, a record of every sound started
// (what headless runs and tests check), and the mixer that an audio device plays.
// Play calls are main-thread only; Mix may run on the audio device's thread.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "engine/audio/audio_clip.h"

namespace engine {

class World;

struct SoundEvent {
    std::string clip;
    float volume = 1;
    float pitch = 1;
    double time = 0;      // engine time
    bool paused = false;  // started while the listener was paused
};

class AudioSystem {
  public:
    static constexpr size_t kRecordLimit = 256;

    explicit AudioSystem(World& world);
    ~AudioSystem();
    AudioSystem(const AudioSystem&) = delete;
    AudioSystem& operator=(const AudioSystem&) = delete;

    // 0..1; values outside are clamped.
    float volume() const;
    void SetVolume(float volume);
    // While paused, sounds hold where they are (new ones wait too).
    bool paused() const;
    void SetPaused(bool paused);

    // Starts `clip` once at `volume` (0..1, clamped) and `pitch` (> 0; 2 plays an octave up
    // in half the time). A null clip, or a pitch that is not positive, plays nothing.
    void PlayOneShot(const ClipRef& clip, float volume = 1, float pitch = 1);
    void StopAll();

    // The latest sounds started, oldest first (at most kRecordLimit).
    std::vector<SoundEvent> recorded() const;
    void ClearRecord();
    int playingCount() const;

    // Adds the playing sounds into `out` (mono, `frames` samples at `sampleRate`), scaled by
    // the master volume and clipped to -1..1, and moves them on.
    void Mix(float* out, int frames, int sampleRate);

    // Plays through the default audio device (SDL); false, logged, when there is none — the
    // record still works.
    bool OpenDevice();
    bool hasDevice() const { return device_ != 0; }

  private:
    struct Voice {
        ClipRef clip;
        double position = 0;  // in clip samples
        float volume = 1;
        float pitch = 1;
    };

    World& world_;
    mutable std::mutex mutex_;  // voices and switches, shared with the device thread
    std::vector<Voice> voices_;
    std::deque<SoundEvent> record_;
    float volume_ = 1;
    bool paused_ = false;
    uint32_t device_ = 0;
};

}  // namespace engine
