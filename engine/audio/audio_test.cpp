/*
 * Tests sound without an audio device: the record shows what was started, and calling Mix by hand
 * shows what would be heard. The fixture gives each test a fresh World on a manual clock.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/audio/audio_source.h"
#include "engine/audio/audio_system.h"
#include "engine/world.h"

namespace engine {
namespace {

// Each sample is 0.1 at 100 Hz, so mixing at 100 Hz with pitch 1 uses one clip sample per frame
// and expected sums are easy to work out.
ClipRef Ramp(int samples) {
    auto clip = std::make_shared<AudioClip>();
    clip->name = "ramp";
    clip->sampleRate = 100;
    for (int i = 0; i < samples; ++i) clip->samples.push_back(0.1f);
    return clip;
}

class AudioFixture : public ::testing::Test {
  protected:
    AudioFixture()
        : world(WorldOptions{&clock, {}, "settings.txt"}), audio(world.Service<AudioSystem>()) {}
    // Declaration order matters: the World takes the clock's address, and the audio reference
    // comes from the World.
    ManualClock clock;
    World world;
    AudioSystem& audio;
};

TEST_F(AudioFixture, SourcesRecordOneShotsWithVolumeAndPitch) {
    auto& source = world.CreateEntity("Gun").AddComponent<AudioSource>();
    source.volume = 0.5f;
    source.pitch = 1.5f;
    source.PlayOneShot(StockClip("shoot"), 0.5f);
    source.mute = true;
    source.PlayOneShot(StockClip("shoot"));
    audio.SetPaused(true);
    audio.PlayOneShot(StockClip("tick"));
    audio.PlayOneShot(nullptr);
    audio.PlayOneShot(StockClip("tick"), 1, 0);

    auto record = audio.recorded();
    // Only the first shot and the paused tick count; the muted, null and zero-pitch calls leave no
    // entry.
    ASSERT_EQ(record.size(), 2u);
    EXPECT_EQ(record[0].clip, "shoot");
    // Source volume 0.5 times scale 0.5.
    EXPECT_FLOAT_EQ(record[0].volume, 0.25f);
    EXPECT_FLOAT_EQ(record[0].pitch, 1.5f);
    EXPECT_FALSE(record[0].paused);
    EXPECT_TRUE(record[1].paused);
    // With the two earlier entries this makes 302, so the oldest 46 are dropped.
    for (int i = 0; i < 300; ++i) audio.PlayOneShot(StockClip("click"));
    EXPECT_EQ(audio.recorded().size(), AudioSystem::kRecordLimit);
}

TEST_F(AudioFixture, MixerScalesPitchesPausesAndClips) {
    audio.SetVolume(0.5f);
    audio.PlayOneShot(Ramp(10), 1, 1);
    audio.PlayOneShot(Ramp(10), 1, 2);  // done in half the samples
    std::vector<float> out(8, 0);
    audio.SetPaused(true);
    audio.Mix(out.data(), 8, 100);
    EXPECT_EQ(out[0], 0) << "paused";
    audio.SetPaused(false);
    audio.Mix(out.data(), 8, 100);
    // 0.1 × 0.5 from each of two voices.
    EXPECT_NEAR(out[0], 0.1f, 1e-6) << "two voices at half volume";
    // At pitch 2 the voice reads samples 0, 2, 4, 6 and 8 and ends after five frames, leaving 0.05
    // from the slower one.
    EXPECT_NEAR(out[6], 0.05f, 1e-6) << "the fast one has ended";
    // The slower voice stands at position 8 of 0..9, so it is still playing.
    EXPECT_EQ(audio.playingCount(), 1);

    audio.SetVolume(7);
    EXPECT_EQ(audio.volume(), 1);
    auto loud = std::make_shared<AudioClip>(AudioClip{"loud", 100, std::vector<float>(4, 0.9f)});
    audio.StopAll();
    audio.PlayOneShot(loud);
    audio.PlayOneShot(loud);
    std::vector<float> clipped(4, 0);
    audio.Mix(clipped.data(), 4, 100);
    // The sum is 0.9 + 0.9 = 1.8 before the clamp.
    EXPECT_EQ(clipped[0], 1) << "clipped";
}

TEST(Synth, StockClipsAreDeterministicAndBounded) {
    for (const char* name : {"jump", "shoot", "explosion", "pickup", "death"}) {
        ClipRef clip = StockClip(name);
        ASSERT_TRUE(clip) << name;
        EXPECT_GT(clip->length(), 0.01f);
        float peak = 0;
        for (float s : clip->samples) peak = std::max(peak, std::abs(s));
        EXPECT_GT(peak, 0.05f) << name;
        EXPECT_LE(peak, 1.0f) << name;
    }
    EXPECT_FALSE(StockClip("nothing"));
    SynthRecipe recipe;
    // The name differs but the recipe does not: the noise state and phase start afresh in each
    // call.
    EXPECT_EQ(Synthesize("a", recipe)->samples, Synthesize("b", recipe)->samples);
}

}  // namespace
}  // namespace engine
