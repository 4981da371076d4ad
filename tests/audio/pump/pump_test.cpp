/*
 * Checks the moving of sound from a capture stream to an output stream, from single samples up to
 * ten simulated minutes of drifting clocks. The gain and format tests call plain functions with
 * fixed values. Most pump tests build a PumpFixture, which opens a simulated pair of streams on a
 * hand-moved clock. Each step advances that clock, which makes capture data due, and then calls
 * pump; the test afterwards reads the padding, the written bytes and the counters. Those add up
 * over the life of a fixture, so expected values depend on the steps before.
 */
#include "audio/pump.h"

#include "../sound_harness.h"

#include "allocation_count.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

// Counts heap allocations while `counting` is on.

namespace ls {
namespace {

using test::ManualClock;
using namespace std::chrono_literals;

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_f = std::numeric_limits<float>::infinity();

// ---- gain ----

struct IntGainCase {
    // This is the user's volume, not the factor applied to samples: gain_of squares it, so 0.5
    // scales by 0.25.
    float volume;
    bool muted;
    std::int16_t in;
    std::int16_t out;
};

class IntegerGain : public testing::TestWithParam<IntGainCase> {};

TEST_P(IntegerGain, SquareLawTruncatedTowardZero) {
    const IntGainCase& c = GetParam();
    const SampleFormat mono16{1, 48000, SampleType::Int16};
    std::uint8_t src[2];
    // The filler reads as -4370, which no case expects, so a sample that was not written cannot
    // pass.
    std::uint8_t dst[2] = {0xEE, 0xEE};
    std::memcpy(src, &c.in, 2);
    write_frames(dst, src, 1, mono16, gain_of(c.volume, c.muted));
    std::int16_t got;
    std::memcpy(&got, dst, 2);
    EXPECT_EQ(got, c.out) << "volume " << c.volume << " sample " << c.in;
}

// The case 0.99999 shows that a volume this near to 1 counts as exactly 1: squared it would turn
// 32767 into 32766.34 and so 32766. At 0.999 the square does apply, and 30000 * 0.998001 =
// 29940.03 gives 29940. Muting wins over any volume.
INSTANTIATE_TEST_SUITE_P(Table, IntegerGain,
                         testing::Values(IntGainCase{0.5f, false, 1001, 250}, IntGainCase{0.5f, false, -1001, -250},
                                         IntGainCase{0.5f, false, -32768, -8192},
                                         IntGainCase{0.5f, false, 32767, 8191}, IntGainCase{0.5f, false, 3, 0},
                                         IntGainCase{0.5f, false, -3, 0}, IntGainCase{1.0f, false, 12345, 12345},
                                         IntGainCase{1.0f, false, -32768, -32768},
                                         IntGainCase{0.99999f, false, 32767, 32767}, // within 0.0001 of 1
                                         IntGainCase{0.999f, false, 30000, 29940},
                                         IntGainCase{0.0f, false, 1001, 0}, IntGainCase{1.0f, true, -32768, 0},
                                         IntGainCase{nan_f, false, -1001, -1001},   // no number: full volume
                                         IntGainCase{7.0f, false, 32767, 32767},    // clamped to 1
                                         IntGainCase{-1.0f, false, 32767, 0},       // clamped to 0
                                         IntGainCase{inf_f, false, -32768, -32768}));

TEST(Gain, FloatSamplesScaleAndPassBitExactAtUnity) {
    const SampleFormat stereo{2, 48000, SampleType::Float32};
    const float in[] = {0.8f, -0.5f, nan_f, -0.0f, 1e-40f /* subnormal */, -inf_f, 3.5f, -1.0f};
    constexpr std::uint32_t frames = 4;
    float out[8];

    // Bytes are compared because float comparison would fail on NaN, which does not equal itself,
    // and would miss a -0.0 turned into 0.0. The 3.5 also shows that float samples are not limited
    // to 1 here.
    write_frames(reinterpret_cast<std::uint8_t*>(out), reinterpret_cast<const std::uint8_t*>(in), frames, stereo,
                 gain_of(1.0f, false));
    EXPECT_EQ(std::memcmp(out, in, sizeof in), 0) << "unity gain must not touch a bit";

    write_frames(reinterpret_cast<std::uint8_t*>(out), reinterpret_cast<const std::uint8_t*>(in), frames, stereo,
                 gain_of(0.5f, false));
    EXPECT_FLOAT_EQ(out[0], 0.2f);
    EXPECT_FLOAT_EQ(out[1], -0.125f);
    EXPECT_FLOAT_EQ(out[6], 0.875f);
    EXPECT_FLOAT_EQ(out[7], -0.25f);

    // Muted is silence, even where a sample is no number or infinite.
    std::memset(out, 0x77, sizeof out);
    // Silence has to be written as zeros, not computed: NaN or infinity times 0 is NaN, and -0.5
    // times 0 is -0.0, whose bytes are not all zero.
    write_frames(reinterpret_cast<std::uint8_t*>(out), reinterpret_cast<const std::uint8_t*>(in), frames, stereo,
                 gain_of(0.8f, true));
    const float zeros[8] = {};
    EXPECT_EQ(std::memcmp(out, zeros, sizeof out), 0);
}

TEST(Gain, IntegerSamplesClampAboveUnity) {
    const SampleFormat stereo16{2, 48000, SampleType::Int16};
    const std::int16_t in[] = {20000, -20000, 100, -32768};
    std::int16_t out[4];
    // The gain is passed directly because gain_of limits the volume to 1 and so cannot give a
    // factor of 2. 20000 becomes 40000, which must stop at 32767 and not wrap to a negative
    // sample.
    write_frames(reinterpret_cast<std::uint8_t*>(out), reinterpret_cast<const std::uint8_t*>(in), 2, stereo16, 2.0f);
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], -32768);
    EXPECT_EQ(out[2], 200);
    EXPECT_EQ(out[3], -32768);
}

// Every 16-bit value at gains below and above unity, in packets whose length
// and start leave a part that is not a whole block of eight samples: each
// sample is the square-law product truncated toward zero and clamped, however
// the packet is worked through.
TEST(Gain, EveryIntegerSampleAtEveryPositionOfAPacket) {
    const SampleFormat mono16{1, 48000, SampleType::Int16};
    std::vector<std::int16_t> in(65536 + 7);
    // The multiplier is odd, so the first 65536 products, cut to 16 bits, take every value once in
    // scattered order. The seven extra samples repeat the beginning.
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(i * 40503u));
    for (const float gain : {0.0001f, 0.25f, 0.5625f, 0.999f, 1.5f, 2.0f, 1000.0f}) {
        for (const std::size_t start : {0u, 1u, 3u}) {
            // The three starts give 65541, 65540 and 65538 frames, which leave 5, 4 and 2 samples
            // after the last whole block of eight. Each run is still longer than 65536, so it
            // covers every sample value.
            const std::size_t frames = in.size() - start - 2;
            std::vector<std::int16_t> out(frames, 0x5A5A);
            write_frames(reinterpret_cast<std::uint8_t*>(out.data()),
                         reinterpret_cast<const std::uint8_t*>(in.data() + start), static_cast<std::uint32_t>(frames),
                         mono16, gain);
            for (std::size_t i = 0; i < frames; ++i) {
                // The product is formed in float and only then widened, so it carries float
                // rounding. A product formed in double could fall on the other side of a whole
                // number and truncate differently.
                const double product = static_cast<double>(static_cast<float>(in[start + i]) * gain);
                // Clamping has to come before the cast, since converting a double outside the
                // 16-bit range is undefined; a gain of 1000 reaches far beyond it.
                const double clamped = std::min(std::max(product, -32768.0), 32767.0);
                const auto expected = static_cast<std::int16_t>(std::trunc(clamped));
                ASSERT_EQ(out[i], expected) << "gain " << gain << ", start " << start << ", sample " << i << " ("
                                            << in[start + i] << ")";
            }
        }
    }
}

// ---- formats ----

TEST(MixFormat, OnlyFloat32AndInt16AreTaken) {
    struct Case {
        MixFormat mix;
        std::optional<SampleType> type;
    };
    // Neither the bit count nor the float flag is enough alone: 32-bit integer and 16-bit float
    // are both refused. Zero channels or a zero rate is refused even when the sample type would
    // fit.
    const Case cases[] = {
        {{2, 48000, true, 32}, SampleType::Float32}, {{2, 44100, false, 16}, SampleType::Int16},
        {{8, 192000, true, 32}, SampleType::Float32}, {{1, 8000, false, 16}, SampleType::Int16},
        {{2, 48000, false, 24}, std::nullopt},        {{2, 48000, false, 32}, std::nullopt},
        {{2, 48000, true, 64}, std::nullopt},         {{2, 48000, true, 16}, std::nullopt},
        {{2, 48000, false, 8}, std::nullopt},         {{0, 48000, true, 32}, std::nullopt},
        {{2, 0, false, 16}, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<SampleFormat> got = sample_format_of(c.mix);
        ASSERT_EQ(got.has_value(), c.type.has_value()) << c.mix.bits << " bits, float " << c.mix.is_float;
        if (got) {
            EXPECT_EQ(got->type, *c.type);
            EXPECT_EQ(got->channels, c.mix.channels);
            EXPECT_EQ(got->rate, c.mix.rate);
            EXPECT_EQ(got->frame_bytes(), c.mix.channels * c.mix.bits / 8u);
        }
    }
}

TEST(MixFormat, TargetAndPrefillFollowTheRate) {
    struct Case {
        std::uint32_t rate, target, prefill;
    };
    // The target is 40 ms, rate / 25, and the pre-fill 10 ms, rate / 100, both rounded down: 22050
    // gives 882 and 220. Very low rates give 0. The largest rate shows that the calculation must
    // not overflow, as rate * 40 would in 32 bits.
    const Case cases[] = {{48000, 1920, 480}, {44100, 1764, 441},     {96000, 3840, 960},
                          {22050, 882, 220},  {8000, 320, 80},        {24, 0, 0},
                          {1, 0, 0},          {4294967295u, 171798691, 42949672}};
    for (const Case& c : cases) {
        EXPECT_EQ(target_frames(c.rate), c.target) << c.rate;
        EXPECT_EQ(prefill_frames(c.rate), c.prefill) << c.rate;
    }
    // 1680 / 48000 s is 35 ms. An unknown padding or a zero rate reads as 0 ms, the latter without
    // a division by zero.
    EXPECT_FLOAT_EQ(buffer_ms_of(1680u, 48000), 35.0f);
    EXPECT_FLOAT_EQ(buffer_ms_of(std::nullopt, 48000), 0.0f);
    EXPECT_FLOAT_EQ(buffer_ms_of(100u, 0), 0.0f);
}

// ---- the pump on the simulator ----

// A pair at 48 kHz stereo whose output clock stands still, so the padding only
// grows by what the pump writes.
class PumpFixture {
public:
    // The default of -1000000 ppm takes the whole rate away from the output clock. A
    // `buffer_frames` of 0 keeps the size that was asked for.
    explicit PumpFixture(MixFormat mix = {2, 48000, true, 32}, sim::CaptureScript script = {},
                         std::uint32_t buffer_frames = 0, std::int32_t output_ppm = -1000000)
        : system(test::card_system(clock, mix)) {
        system->set_output_ppm(output_ppm);
        system->set_capture_script(std::move(script));
        system->set_output_buffer_frames(buffer_frames);
        auto capture = system->device(test::card_capture_id);
        auto output = system->device(test::speakers_id);
        auto opened = system->open_streams(*capture.object, *output.object);
        // A constructor cannot use a fatal assertion, so a failed open is only recorded here.
        EXPECT_EQ(opened.hr, hr_ok);
        streams = std::move(opened.object);
    }
    // Moves the capture clock by one packet time and pumps.
    PumpResult step(Duration d = 10ms) {
        // The clock has to move first, because no packet is due until its time has passed. `d`
        // should match the scripted packet, 5 ms for 240 frames at 48 kHz, if one step is to
        // handle one packet.
        clock->advance(d);
        return pump(*streams, sound, &counters);
    }
    // Samples of the last write as floats (either format).
    std::vector<float> written() {
        // 16-bit samples are converted without scaling to the range of 1, which keeps them exact
        // and comparable with expected(). Channels stay interleaved, so frame i of a stereo write
        // starts at index 2 * i.
        const std::vector<std::uint8_t> bytes = system->last_write();
        std::vector<float> out;
        if (streams->format().type == SampleType::Int16) {
            for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
                std::int16_t v;
                std::memcpy(&v, bytes.data() + i, 2);
                out.push_back(v);
            }
        } else {
            for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
                float v;
                std::memcpy(&v, bytes.data() + i, 4);
                out.push_back(v);
            }
        }
        return out;
    }
    // `frame` counts from the start of the capture stream, not of the packet, and the value is the
    // one before any gain.
    float expected(std::uint64_t frame, std::uint32_t channel) const {
        return streams->format().type == SampleType::Int16 ? static_cast<float>(sim::int_sample(frame, channel))
                                                           : sim::float_sample(frame, channel);
    }

    // Must be declared before `system`, whose initialiser uses it.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<sim::SimSoundSystem> system;
    // Declared after `system`, so the streams are destroyed first. Tests reset it early to read
    // what was still held at closing.
    std::unique_ptr<SoundStreams> streams;
    SoundShared sound{1.0f, false};
    PumpCounters counters;
};

struct PumpCase {
    MixFormat mix;
    std::uint32_t buffer_frames; // 0: exactly the 40 ms asked
};

class PumpAt48k : public testing::TestWithParam<PumpCase> {};

// 35 ms waiting (1680 frames) and a 480-frame packet: only its newest 240 frames fit.
TEST_P(PumpAt48k, KeepsAtMost40msAndDropsTheOldestFrames) {
    sim::CaptureScript script;
    script.sizes = {240, 240, 240, 240, 240, 480};
    PumpFixture f(GetParam().mix, script, GetParam().buffer_frames);
    ASSERT_TRUE(f.streams);
    EXPECT_EQ(f.system->stats().prefill_frames, 480u);
    EXPECT_EQ(f.system->padding_now(), 480u);
    EXPECT_EQ(target_frames(f.streams->format().rate), 1920u);
    // Each step adds 240 frames to the 480 of the pre-fill, and nothing is played meanwhile: 480 +
    // 5 * 240 = 1680.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(f.step(5ms).ok);
    EXPECT_EQ(f.system->padding_now(), 1680u);
    EXPECT_EQ(f.counters.frames_dropped, 0u);

    // The room is 1920 - 1680 = 240 frames, so the first half of this packet is skipped. Dropping
    // the old half keeps the delay at 40 ms; cutting the end instead would play the older sound.
    const PumpResult r = f.step(10ms);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.padding, 1920u);
    EXPECT_FLOAT_EQ(buffer_ms_of(r.padding, 48000), 40.0f);
    EXPECT_EQ(f.counters.frames_dropped, 240u);
    const std::vector<float> w = f.written();
    ASSERT_EQ(w.size(), 240u * 2);
    // The packet holds stream frames 1200..1679; the last 240 are 1440..1679.
    for (std::uint32_t i = 0; i < 240; ++i) {
        ASSERT_EQ(w[2 * i], f.expected(1440 + i, 0)) << i;
        ASSERT_EQ(w[2 * i + 1], f.expected(1440 + i, 1)) << i;
    }
    // Full: the next packet (240 frames again) is dropped whole, and still released.
    ASSERT_TRUE(f.step(5ms).ok);
    EXPECT_EQ(f.counters.frames_dropped, 240u + 240u);
    EXPECT_EQ(f.system->padding_now(), 1920u);
    EXPECT_LE(f.system->stats().max_padding, 1920u);
}

// A buffer larger than asked (systems round up) still holds at most 40 ms.
INSTANTIATE_TEST_SUITE_P(Formats, PumpAt48k,
                         testing::Values(PumpCase{{2, 48000, true, 32}, 0}, PumpCase{{2, 48000, false, 16}, 0},
                                         PumpCase{{2, 48000, true, 32}, 2400}));

// The simulator keeps the stack's rules, so a pump that breaks them fails.
TEST(SimulatedStreams, RefuseWhatTheRealStackRefuses) {
    PumpFixture f;
    RenderClient& render = f.streams->render();
    CaptureClient& capture = f.streams->capture();
    std::uint8_t* data = nullptr;
    // The buffer holds 1920 frames and the pre-fill takes 480, so 1440 can be asked for and one
    // more is refused.
    EXPECT_EQ(render.get_buffer(1920 - 480 + 1, data), sim::hr_buffer_too_large);
    ASSERT_EQ(render.get_buffer(1440, data), hr_ok);
    EXPECT_EQ(render.get_buffer(1, data), sim::hr_out_of_order);
    // A refused release leaves the buffer lent, which is why the correct release after it still
    // succeeds.
    EXPECT_EQ(render.release_buffer(1441), sim::hr_invalid_size);
    EXPECT_EQ(render.release_buffer(1440), hr_ok);
    EXPECT_EQ(render.release_buffer(0), sim::hr_out_of_order);

    CapturePacket packet;
    EXPECT_EQ(capture.get_buffer(packet), sim::hr_buffer_empty);
    f.clock->advance(10ms);
    ASSERT_EQ(capture.get_buffer(packet), hr_ok);
    EXPECT_EQ(packet.frames, 480u);
    EXPECT_EQ(capture.get_buffer(packet), sim::hr_out_of_order);
    // A capture packet must be given back with its full frame count, so a pump that uses only part
    // of one still has to release all 480.
    EXPECT_EQ(capture.release_buffer(479), sim::hr_invalid_size);
    EXPECT_EQ(capture.release_buffer(480), hr_ok);
}

TEST(Pump, OutputBufferSmallerThanTargetLimitsTheWrite) {
    // The smaller of target and buffer is the limit, here 1000 frames. The first step reaches 480
    // + 480 = 960, so the second writes only the newest 40 frames of its packet, stream frames 920
    // to 959.
    PumpFixture f({2, 48000, true, 32}, {}, 1000);
    ASSERT_TRUE(f.step().ok);
    EXPECT_EQ(f.system->padding_now(), 960u);
    ASSERT_TRUE(f.step().ok); // room for 40 frames only
    EXPECT_EQ(f.system->padding_now(), 1000u);
    const std::vector<float> w = f.written();
    ASSERT_EQ(w.size(), 80u);
    EXPECT_EQ(w[0], f.expected(480 + 440, 0));
    EXPECT_EQ(w[79], f.expected(959, 1));
}

TEST(Pump, NullAndSilentPacketsBecomeSilence) {
    sim::CaptureScript script;
    script.pattern = {sim::PacketKind::Data, sim::PacketKind::Null, sim::PacketKind::Silent, sim::PacketKind::Data};
    script.packet_frames = 240;
    PumpFixture f({2, 48000, false, 16}, script);
    // Runs in step with `script.pattern`; a null packet and one marked silent must give the same
    // result.
    const bool silent_packet[] = {false, true, true, false};
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(f.step(5ms).ok);
        const std::vector<float> w = f.written();
        ASSERT_EQ(w.size(), 480u) << "a silent packet is written, not left as a gap";
        const bool silent = silent_packet[i];
        for (std::size_t k = 0; k < w.size(); ++k) {
            // `k / 2` is the frame and `k % 2` the channel. Stream frames count on through the
            // silent packets, so the last packet starts at 720 and not at 240.
            const float want = silent ? 0.0f : f.expected(240u * static_cast<unsigned>(i) + k / 2, k % 2);
            ASSERT_EQ(w[k], want) << "packet " << i << " sample " << k;
        }
    }
    EXPECT_EQ(f.counters.silent_frames, 480u);
}

TEST(Pump, VolumeIsReadForEveryPacket) {
    // The pre-fill and three packets of 480 frames come to exactly 1920, so nothing is dropped and
    // index 7 is the eighth frame of each packet.
    PumpFixture f({1, 48000, false, 16});
    ASSERT_TRUE(f.step().ok);
    EXPECT_EQ(f.written()[7], f.expected(7, 0));
    f.sound.set_volume(0.5f);
    ASSERT_TRUE(f.step().ok);
    EXPECT_EQ(f.written()[7], std::trunc(f.expected(480 + 7, 0) * 0.25f));
    f.sound.set_muted(true);
    ASSERT_TRUE(f.step().ok);
    EXPECT_EQ(f.written()[7], 0.0f);
}

// Every failing call ends the pass with its code, and no buffer stays lent.
TEST(Pump, FailingCallStopsWithItsCodeAndGivesBackThePacket) {
    struct Case {
        sim::SoundCall call;
        Hresult hr;
        Hresult reported;
        bool held_after; // a release that failed leaves its buffer with the device
    };
    // The row with hr_ok shows why callers must test `ok` and not the code: the pass fails
    // although the code says success.
    const Case cases[] = {
        {sim::SoundCall::NextPacketSize, hr_device_invalidated, hr_device_invalidated, false},
        {sim::SoundCall::CaptureGetBuffer, hr_fail, hr_fail, false},
        {sim::SoundCall::Padding, hr_device_invalidated, hr_device_invalidated, false},
        {sim::SoundCall::RenderGetBuffer, hr_access_denied, hr_access_denied, false},
        {sim::SoundCall::RenderGetBuffer, hr_ok, hr_ok, false}, // success without a buffer: code 0
        {sim::SoundCall::RenderReleaseBuffer, hr_device_invalidated, hr_device_invalidated, true},
        {sim::SoundCall::CaptureReleaseBuffer, hr_device_invalidated, hr_device_invalidated, true},
    };
    for (const Case& c : cases) {
        PumpFixture f;
        // Each case has a fixture of its own and one failing call, so what is held at closing
        // comes from that failure alone.
        f.system->fail(c.call, c.hr, 1);
        const PumpResult r = f.step();
        EXPECT_FALSE(r.ok) << static_cast<int>(c.call);
        EXPECT_EQ(r.hr, c.reported) << static_cast<int>(c.call);
        // Buffers still held are counted at closing, so the streams must go before the statistics
        // are read.
        f.streams.reset();
        EXPECT_EQ(f.system->stats().held_at_close, c.held_after ? 1u : 0u) << static_cast<int>(c.call);
    }
}

TEST(Pump, OutputUnpluggedMidPacketReleasesTheCapturePacket) {
    PumpFixture f;
    ASSERT_TRUE(f.step().ok);
    // Only the output disappears; the capture side still delivers, so the pump can hold a packet
    // when the output fails and has to give it back.
    f.system->remove_endpoint(test::speakers_id);
    const PumpResult r = f.step();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.hr, hr_device_invalidated);
    f.streams.reset();
    EXPECT_EQ(f.system->stats().held_at_close, 0u);
    EXPECT_EQ(f.system->stats().streams_live, 0u);
}

// Ten simulated minutes with the output clock off by `ppm`: the buffer never
// holds more than 40 ms, and what is dropped or played as silence is the drift.
class Drift : public testing::TestWithParam<std::int32_t> {};

TEST_P(Drift, BufferStaysWithin40msAndOnlyTheDriftIsLost) {
    const std::int32_t ppm = GetParam();
    auto clock = std::make_shared<ManualClock>();
    auto system = test::card_system(clock);
    system->set_output_ppm(ppm);
    auto capture = system->device(test::card_capture_id);
    auto output = system->device(test::speakers_id);
    auto streams = system->open_streams(*capture.object, *output.object).object;
    ASSERT_TRUE(streams);
    SoundShared sound(1.0f, false);
    PumpCounters counters;
    constexpr int packets = 60000; // 10 minutes of 10 ms packets
    for (int i = 0; i < packets; ++i) {
        clock->advance(10ms);
        ASSERT_TRUE(pump(*streams, sound, &counters).ok);
    }
    const sim::SimStats stats = system->stats();
    const std::int64_t captured = 48000LL * 600;
    // Multiplying before dividing keeps the result exact. At -5000 ppm, 28656000 of 28800000
    // frames are played and the drift is 144000; about 142560 of them are dropped, as the buffer
    // takes up 1440. At 5000 ppm the pre-fill covers 480 of the missing frames, which leaves about
    // 143520 of silence.
    const std::int64_t played = captured * (1000000 + ppm) / 1000000;
    const std::int64_t drift = captured - played; // > 0: the output is slower
    EXPECT_EQ(counters.frames_in, static_cast<std::uint64_t>(captured));
    EXPECT_LE(stats.max_padding, 1920u);
    const auto dropped = static_cast<std::int64_t>(counters.frames_dropped);
    const auto underrun = static_cast<std::int64_t>(stats.output_underrun_frames);
    if (drift > 0) {
        // The buffer takes up the drift until it holds 40 ms (30 ms above the
        // pre-fill); every frame beyond that is dropped, within one packet.
        EXPECT_LE(std::llabs(dropped - (drift - (1920 - 480))), 480) << dropped << " dropped, drift " << drift;
        EXPECT_EQ(underrun, 0);
    } else if (drift < 0) {
        // Nothing is dropped; the output plays silence only for what the
        // capture clock cannot deliver after the pre-fill is used up.
        EXPECT_EQ(dropped, 0);
        EXPECT_LE(std::llabs(underrun - (-drift - 480)), 480) << underrun << " silent, drift " << drift;
    } else {
        EXPECT_EQ(dropped, 0);
        EXPECT_EQ(underrun, 0) << "the buffer must not run empty while packets arrive on time";
    }
}

INSTANTIATE_TEST_SUITE_P(OutputClock, Drift, testing::Values(-5000, 0, 5000));

TEST(Pump, AllocatesNothingPerPacket) {
    // The output runs at the capture rate here. With the fixture's default of a stopped output the
    // buffer would be full after three packets, and the loop would mostly measure dropping instead
    // of writing.
    PumpFixture f({2, 48000, false, 16}, {}, 0, 0);
    f.sound.set_volume(0.5f);
    ASSERT_TRUE(f.step().ok); // warm up
    test::start_counting_allocations();
    bool ok = true;
    // step() stands first so that && cannot skip it after a failure. Results are gathered and
    // checked after counting ends, which keeps the test's own assertions out of the count.
    for (int i = 0; i < 1000; ++i) ok = f.step().ok && ok;
    const long allocations = test::stop_counting_allocations();
    EXPECT_TRUE(ok);
    EXPECT_EQ(allocations, 0);
}

} // namespace
} // namespace ls
