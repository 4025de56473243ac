// The synthesized effects are short, clean at both ends, never clip and differ from each other.
#include "platform/common/sound_synth.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tavrik::platform {
namespace {

TEST(SoundSynth, EffectsAreShortCleanAndDistinct) {
    const engine::Sound all[] = {engine::Sound::click, engine::Sound::dialog, engine::Sound::result,
                                 engine::Sound::coin};
    std::vector<std::vector<float>> made;
    for (engine::Sound s : all) {
        SCOPED_TRACE(static_cast<int>(s));
        const auto samples = synthesize(s);
        ASSERT_GT(samples.size(), static_cast<std::size_t>(k_sample_rate / 50));
        EXPECT_LT(samples.size(), static_cast<std::size_t>(k_sample_rate * 13 / 10));
        float peak = 0;
        for (float v : samples) peak = std::max(peak, std::fabs(v));
        EXPECT_GT(peak, 0.1f);
        EXPECT_LE(peak, 0.91f);
        EXPECT_LT(std::fabs(samples.front()), 0.01f);  // no click at the start
        EXPECT_LT(std::fabs(samples.back()), 0.01f);   // nor at the end
        EXPECT_EQ(samples, synthesize(s));             // the same every time
        for (const auto& other : made) EXPECT_NE(samples, other);
        made.push_back(samples);
    }
}

}  // namespace
}  // namespace tavrik::platform
