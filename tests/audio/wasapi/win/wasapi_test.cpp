/*
 * Exercises the Windows sound backend on real endpoints, so the machine needs at least one for
 * capture and one for output. The mix format test works on headers filled in by hand and opens no
 * device. The others list and open endpoints, pump a pair of streams directly and run the whole
 * sound thread. The fixture puts thread_started and thread_ending around each test that uses its
 * system.
 */
#include "audio/win/wasapi_sound.h"

#include "audio/pump.h"
#include "audio/sound_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>

namespace ls {
namespace {

using namespace std::chrono_literals;

// The major version of the Wine we run under; 0 on Windows.
int wine_major() {
    // The export is looked up at run time because Wine's ntdll has it and the one in Windows does
    // not; a null result therefore means Windows.
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll) return 0;
    using Version = const char*(__cdecl*)();
    // Going through void* avoids the warning some compilers give for a cast between unlike
    // function types.
    auto version = reinterpret_cast<Version>(reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")));
    // atoi stops at the first character that is not a digit, so "9.0" gives 9.
    return version ? std::atoi(version()) : 0;
}

// Runs on the test's own thread, in the multithreaded apartment like the
// sound thread.
class Wasapi : public testing::Test {
protected:
    void SetUp() override {
        const int wine = wine_major();
        if (wine != 0 && wine < 10) {
            // Wine 8's propsys has PropVariantToBSTR only as a stub, which ends
            // the process when the friendly name is read.
            GTEST_SKIP() << "Wine " << wine << " lacks PropVariantToBSTR";
        }
        system.thread_started();
        // Set only once the skip above is passed. GoogleTest runs TearDown after a skipped SetUp
        // too, and thread_ending has to stay paired with thread_started.
        com_started = true;
    }
    void TearDown() override {
        if (com_started) system.thread_ending();
    }
    win::WasapiSoundSystem system;
    bool com_started = false;
};

TEST(WasapiMixFormat, ReadsTagSubFormatAndBits) {
    WAVEFORMATEXTENSIBLE x{};
    x.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    x.Format.nChannels = 2;
    x.Format.nSamplesPerSec = 48000;
    x.Format.wBitsPerSample = 32;
    // The size of what follows the basic header, 22 bytes, which declares that a sub-format is
    // present.
    x.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
    // The steps below change only Data1 of this value, so that field decides the outcome: 3 reads
    // as float, 1 does not.
    x.SubFormat = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
    EXPECT_EQ(win::read_mix_format(x.Format), (MixFormat{2, 48000, true, 32}));
    x.SubFormat.Data1 = 1; // PCM in a 32-bit container: not taken
    EXPECT_EQ(win::read_mix_format(x.Format), (MixFormat{2, 48000, false, 32}));
    EXPECT_FALSE(sample_format_of(win::read_mix_format(x.Format)));
    // Data1 says float again, but no extension bytes are declared, so the sub-format must not be
    // used and the result is not float.
    x.Format.cbSize = 0; // too short to hold a sub-format
    x.SubFormat.Data1 = 3;
    EXPECT_FALSE(win::read_mix_format(x.Format).is_float);

    // Without the extension the tag itself decides between float and PCM. Six channels at 44100 Hz
    // must come through unchanged.
    WAVEFORMATEX plain{};
    plain.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    plain.nChannels = 6;
    plain.nSamplesPerSec = 44100;
    plain.wBitsPerSample = 32;
    EXPECT_EQ(win::read_mix_format(plain), (MixFormat{6, 44100, true, 32}));
    plain.wFormatTag = WAVE_FORMAT_PCM;
    plain.wBitsPerSample = 24;
    EXPECT_EQ(sample_format_of(win::read_mix_format(plain)), std::nullopt);
}

TEST_F(Wasapi, ListsEndpointsAndOpensThemById) {
    for (SoundDirection direction : {SoundDirection::Capture, SoundDirection::Output}) {
        const std::vector<SoundEndpoint> list = system.list_endpoints(direction);
        ASSERT_FALSE(list.empty()) << "the test machine has a capture and an output endpoint";
        std::set<std::string> ids;
        for (const SoundEndpoint& e : list) {
            EXPECT_FALSE(e.id.empty());
            EXPECT_FALSE(e.name.empty()) << e.id;
            ids.insert(e.id);
            // Opens each listed id again and compares the info, so the listing and a later lookup
            // must agree.
            SoundOpened<SoundDevice> d = system.device(e.id);
            ASSERT_EQ(d.hr, hr_ok) << e.id;
            ASSERT_TRUE(d.object);
            EXPECT_EQ(d.object->info(), e);
        }
        EXPECT_EQ(ids.size(), list.size()) << "ids are unique";
    }
    // Has the form of an output id but names no endpoint: the lookup must return a failure code
    // and no object.
    SoundOpened<SoundDevice> gone = system.device("{0.0.0.00000000}.{00000000-0000-0000-0000-000000000000}");
    EXPECT_TRUE(failed(gone.hr));
    EXPECT_FALSE(gone.object);

    SoundOpened<SoundDevice> def = system.default_output();
    ASSERT_EQ(def.hr, hr_ok);
    const SoundEndpoint def_info = def.object->info();
    const std::vector<SoundEndpoint> outputs = system.list_endpoints(SoundDirection::Output);
    EXPECT_NE(std::find(outputs.begin(), outputs.end(), def_info), outputs.end());
    // A stored output that is gone plays on the default.
    SoundOpened<SoundDevice> fallback =
        open_output_device(system, std::string("{0.0.0.00000000}.{11111111-2222-3333-4444-555555555555}"));
    ASSERT_EQ(fallback.hr, hr_ok);
    EXPECT_EQ(fallback.object->info(), def_info);
}

TEST_F(Wasapi, OpensThePairPumpsForASecondAndClosesAgain) {
    const std::vector<SoundEndpoint> inputs = system.list_endpoints(SoundDirection::Capture);
    ASSERT_FALSE(inputs.empty());
    SoundShared sound(0.5f, false);
    // Repeats the cycle so that opening again after a close is covered. The streams are declared
    // after both devices and are therefore destroyed before them at the end of each round.
    for (int round = 0; round < 3; ++round) {
        SoundOpened<SoundDevice> capture = system.device(inputs.front().id);
        SoundOpened<SoundDevice> output = open_output_device(system, std::nullopt);
        ASSERT_TRUE(capture.object && output.object);
        SoundOpened<SoundStreams> streams = system.open_streams(*capture.object, *output.object);
        ASSERT_EQ(streams.hr, hr_ok) << hresult_text(streams.hr);
        ASSERT_TRUE(streams.object);
        const SampleFormat format = streams.object->format();
        EXPECT_GT(format.channels, 0u);
        EXPECT_GT(format.rate, 0u);
        // At 48000 Hz, 40 ms are 1920 frames.
        EXPECT_GE(streams.object->render().buffer_size(), target_frames(format.rate)) << "at least the 40 ms asked";

        PumpCounters counters;
        std::uint32_t most = 0;
        const auto end = std::chrono::steady_clock::now() + 1s;
        while (std::chrono::steady_clock::now() < end) {
            // The result is not looked at: pump runs after a timeout as well, and must still
            // report success and a padding.
            streams.object->capture().wait(50ms);
            const PumpResult r = pump(*streams.object, sound, &counters);
            ASSERT_TRUE(r.ok) << hresult_text(r.hr);
            ASSERT_TRUE(r.padding.has_value());
            // Keeps the highest fill seen after any pump, since one brief excess would not show in
            // the last value.
            most = std::max(most, *r.padding);
        }
        EXPECT_GT(counters.packets, 0u) << "the capture delivers packets";
        EXPECT_LE(most, target_frames(format.rate)) << "never more than 40 ms waiting";
    }
}

TEST_F(Wasapi, SoundThreadPlaysAndQuits) {
    const std::vector<SoundEndpoint> inputs = system.list_endpoints(SoundDirection::Capture);
    ASSERT_FALSE(inputs.empty());
    auto shared = std::make_shared<SoundShared>(1.0f, false);
    auto [tx, rx] = make_channel<SoundRequest>();
    SoundPlatform platform;
    // The thread gets a system of its own, apart from the fixture's, which is used on the test's
    // thread.
    platform.system = std::make_shared<win::WasapiSoundSystem>();
    SoundStart start;
    start.shared = shared;
    start.requests = std::move(rx);
    start.source = {SoundSource::Kind::Id, inputs.front().id};
    ThreadStart started = start_sound_thread(std::move(platform), std::move(start));
    ASSERT_TRUE(started.thread);
    bool playing = false;
    // Polls up to 200 times, 20 ms apart, so it gives up after about 4 s.
    for (int i = 0; i < 200 && !playing; ++i) {
        std::this_thread::sleep_for(20ms);
        playing = shared->status().snapshot().status.kind == SoundStatus::Kind::Playing;
    }
    std::this_thread::sleep_for(500ms);
    // Taken before Quit, while the stream should still be running. The checks wait until after the
    // join, so a failed one cannot leave the thread behind.
    const SoundStatusBlock block = shared->status().snapshot();
    tx.send(sound_request::Quit{});
    started.thread->join();
    EXPECT_TRUE(playing) << block.status.text;
    EXPECT_EQ(block.source, inputs.front());
    ASSERT_TRUE(block.output.has_value());
    EXPECT_FALSE(block.output->id.empty());
    EXPECT_LE(block.buffer_ms, 40.0f);
}

} // namespace
} // namespace ls
