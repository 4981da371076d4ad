/*
 * Checks that SoundShared limits the volume to the range 0 to 1, both when built from Settings and
 * through set_volume, carries the mute flag over and starts with an empty status block.
 */
#include "audio/sound_shared.h"

#include <gtest/gtest.h>

#include <limits>

namespace ls {
namespace {

TEST(SoundSharedTest, VolumeIsClampedAndStatusStartsEmpty) {
    struct Case {
        float in;
        float out;
    };
    const Case cases[] = {
        {0.5f, 0.5f}, {0.35f, 0.35f}, {1.0f, 1.0f}, {7.0f, 1.0f}, {-0.25f, 0.0f}, {0.0f, 0.0f},
        {std::numeric_limits<float>::infinity(), 1.0f}, {-std::numeric_limits<float>::infinity(), 0.0f},
        {std::numeric_limits<float>::quiet_NaN(), 1.0f},
    };
    for (const Case& c : cases) {
        Settings settings;
        settings.volume = c.in;
        // Mutes some cases and not others: 0.35 is muted, 0.5 is not, and NaN compares false, so
        // it stays unmuted.
        settings.muted = c.in < 0.5f;
        SoundShared sound(settings);
        EXPECT_EQ(sound.volume(), c.out) << c.in;
        EXPECT_EQ(sound.muted(), settings.muted);
        // Moves the volume off the expected value, so the next check cannot pass on what the
        // constructor left.
        sound.set_volume(0.75f);
        sound.set_volume(c.in);
        EXPECT_EQ(sound.volume(), c.out) << c.in;
    }
    SoundShared sound(1.0f, false);
    auto status = sound.status().lock();
    EXPECT_FALSE(status->source.has_value());
    EXPECT_FALSE(status->output.has_value());
    EXPECT_EQ(status->status.kind, SoundStatus::Kind::Starting);
    EXPECT_EQ(status->buffer_ms, 0.0f);
}

} // namespace
} // namespace ls
