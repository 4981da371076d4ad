// The simulated video stack answers the way the capture code relies on.

#include "capture/sim/sim_video.h"

#include "thread_harness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace ls::test {
namespace {

// Records the answers a reader gives.
class Recorder : public ReadSampleHandler {
public:
    // One answer as the test sees it. The handler stores a flag and a length instead of the sample
    // pointer, so an entry stays readable after the callback has returned.
    struct Entry {
        Hresult status;
        std::uint32_t flags;
        bool sample;
        std::size_t bytes;
    };
    // A missing sample, a sample without a contiguous buffer and a failed lock are all recorded
    // with 0 bytes, so the separate sample flag is needed to tell the first from the others.
    // Unlock follows a successful lock only.
    void on_read_sample(Hresult status, std::uint32_t, std::uint32_t flags, MediaSample* sample) override {
        std::size_t bytes = 0;
        if (sample != nullptr) {
            if (MediaBuffer* b = sample->contiguous_buffer()) {
                LockedPlain l;
                if (succeeded(b->lock(l))) {
                    bytes = l.length;
                    b->unlock();
                }
            }
        }
        // Taken after the buffer has been measured, so the mutex covers just the append while the
        // test thread polls count().
        std::lock_guard lock(mutex);
        entries.push_back({status, flags, sample != nullptr, bytes});
    }
    // Returns a copy, so a test can index the entries while further answers are being added.
    std::vector<Entry> snapshot() {
        std::lock_guard lock(mutex);
        return entries;
    }
    std::size_t count() { return snapshot().size(); }

private:
    std::mutex mutex;
    std::vector<Entry> entries;
};

struct SimFixture : ::testing::Test {
    // A failed ASSERT here skips the test body, but TearDown still runs and may then find source
    // or reader empty.
    void SetUp() override {
        // The order counts: index 0 is 64x32 at 60 and index 1 is 32x16 at 30, and the tests ask
        // for native types by these indexes.
        video.add_device(device("USB Video", usb_link, {sim::nv12(64, 32, 60), sim::nv12(32, 16, 30)}));
        auto src = video.open_source(usb_link);
        ASSERT_TRUE(src.object);
        source = src.object;
        auto rd = video.create_reader(*source, recorder);
        ASSERT_TRUE(rd.object);
        reader = rd.object;
    }
    // The reader goes first, then the source is shut down and released. The live counts are read
    // last because the fixture's own handles would otherwise still count.
    void TearDown() override {
        reader.reset();
        if (source) source->shutdown();
        source.reset();
        EXPECT_EQ(video.live_sources(), 0u);
        EXPECT_EQ(video.live_readers(), 0u);
    }
    // Declared first and therefore destroyed last, after the source and reader handles that came
    // from it.
    sim::SimVideoPlatform video;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<MediaSource> source;
    std::shared_ptr<SourceReader> reader;
};

TEST_F(SimFixture, ListsNativeTypesUntilTheEnd) {
    // With two types, index 1 is the last valid one and index 2 is the first past the end, which
    // gives an error code and no type.
    const TypeLookup last = reader->native_type(1);
    ASSERT_TRUE(last.type.has_value());
    EXPECT_EQ(last.hr, hr_ok);
    const TypeLookup past = reader->native_type(2);
    EXPECT_FALSE(past.type.has_value());
    EXPECT_EQ(past.hr, sim::hr_no_more_types);
}

TEST_F(SimFixture, OneRequestAtATimeAndFlushDropsIt) {
    // Stalling keeps the first request pending. Without it the answer could arrive before the
    // second read_sample(), which would then be accepted.
    video.set_stalled(usb_link, true);
    EXPECT_EQ(reader->read_sample(), hr_ok);
    EXPECT_EQ(reader->read_sample(), sim::hr_not_accepting);
    EXPECT_EQ(reader->flush(), hr_ok);
    video.set_stalled(usb_link, false);
    // Absence can't be polled for: a count of 0 holds at once. The fixed wait gives a wrongly kept
    // request time to be answered.
    let_loop_turn();
    EXPECT_EQ(recorder->count(), 0u); // the flushed request is never answered
    EXPECT_EQ(reader->read_sample(), hr_ok);
    // Exactly one answer after two accepted requests: the flush freed the slot and the new request
    // alone was served.
    ASSERT_TRUE(eventually([&] { return recorder->count() == 1; }));
    EXPECT_TRUE(recorder->snapshot()[0].sample);
}

TEST_F(SimFixture, InjectedAnswersComeBeforeFrames) {
    // Both answers are queued before the first request. They come out in this order, and the third
    // request gets an ordinary frame.
    video.inject(usb_link, sim::Answer::error(hr_fail));
    video.inject(usb_link, sim::Answer::type_change(sim::nv12(32, 16, 30)));
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(reader->read_sample(), hr_ok);
        // Each answer is awaited before the next request, because a second request while one is
        // pending is refused.
        ASSERT_TRUE(eventually([&] { return recorder->count() == static_cast<std::size_t>(i + 1); }));
    }
    const auto e = recorder->snapshot();
    EXPECT_EQ(e[0].status, hr_fail);
    EXPECT_FALSE(e[0].sample);
    // Masked, so that other flags set in the same answer would not matter.
    EXPECT_EQ(e[1].flags & stream_flag::current_media_type_changed, stream_flag::current_media_type_changed);
    EXPECT_EQ(e[1].bytes, frame_size(PixelFormat::Nv12, 32, 16)); // the new type's frame
    // The change outlasts its own answer. Packed NV12 takes 32 * 16 * 3 / 2 = 768 bytes here,
    // against 3072 for the 64x32 type the device started with.
    EXPECT_EQ(e[2].bytes, frame_size(PixelFormat::Nv12, 32, 16));
    ASSERT_TRUE(reader->current_type().has_value());
    EXPECT_EQ(reader->current_type()->frame_size, pack_pair(32, 16));
}

TEST_F(SimFixture, RefusedAndModifiedTypes) {
    MediaType native = *reader->native_type(0).type;
    video.set_refuse_modified(usb_link, true);
    // A copy of a native type with another size still counts as native but modified, so the
    // refusal set above hits it while the untouched copy passes.
    MediaType modified = native;
    modified.frame_size = pack_pair(1280, 720);
    EXPECT_EQ(reader->set_current_type(modified).hr, sim::hr_invalid_media_type);
    EXPECT_EQ(reader->set_current_type(native).hr, hr_ok);
    // This refuses by subtype, so the same native type that was accepted a moment ago now fails.
    video.set_refused_native(usb_link, {sim::subtype::nv12});
    EXPECT_EQ(reader->set_current_type(native).hr, sim::hr_invalid_media_type);

    // A type built from scratch is the converter's: only its subtypes pass.
    MediaType wanted;
    wanted.major_type = media_type_video;
    wanted.subtype = sim::subtype::p010;
    wanted.frame_size = pack_pair(64, 32);
    EXPECT_EQ(reader->set_current_type(wanted).hr, sim::hr_invalid_media_type);
    // YUY2 passes although the device lists NV12 types only, and although NV12 is refused at this
    // point.
    wanted.subtype = sim::subtype::yuy2;
    EXPECT_EQ(reader->set_current_type(wanted).hr, hr_ok);
    EXPECT_EQ(reader->current_type()->subtype, sim::subtype::yuy2);
    // Refused calls are recorded too: modified, native, native again, P010 and YUY2 make five.
    EXPECT_EQ(video.calls(usb_link, sim::CallKind::SetType).size(), 5u);
}

TEST_F(SimFixture, UnpluggedDeviceAnswersInvalidatedAndLeavesTheList) {
    video.set_present(usb_link, false);
    EXPECT_TRUE(video.list_devices().empty());
    // The request itself is still accepted. The loss of the device shows up in the asynchronous
    // answer, whereas open_source() reports it directly.
    ASSERT_EQ(reader->read_sample(), hr_ok);
    ASSERT_TRUE(eventually([&] { return recorder->count() == 1; }));
    EXPECT_EQ(recorder->snapshot()[0].status, sim::hr_device_invalidated);
    EXPECT_EQ(video.open_source(usb_link).hr, sim::hr_device_invalidated);
    video.set_present(usb_link, true);
    EXPECT_EQ(video.list_devices().size(), 1u);
}

// Answers meant for a stream that an unplug cut off, or sent while the device
// was away, are not played to the stream after the replug.
TEST_F(SimFixture, AReplugStartsWithoutTheAnswersInjectedBefore) {
    video.inject(usb_link, sim::Answer::error(hr_fail));
    video.set_present(usb_link, false);
    video.inject(usb_link, sim::Answer::end_of_stream());
    video.set_present(usb_link, true);
    // The reader from before the unplug is still in use. Its first answer is a plain frame,
    // neither the error nor the end of stream queued above.
    ASSERT_EQ(reader->read_sample(), hr_ok);
    ASSERT_TRUE(eventually([&] { return recorder->count() == 1; }));
    const auto e = recorder->snapshot();
    EXPECT_EQ(e[0].status, hr_ok);
    EXPECT_TRUE(e[0].sample);
    EXPECT_EQ(e[0].flags, 0u);
}

TEST_F(SimFixture, ShutDownSourceEndsRequests) {
    EXPECT_EQ(source->shutdown(), hr_ok);
    // Unlike after an unplug, the request is refused in the return value, so no answer has to be
    // awaited.
    EXPECT_EQ(reader->read_sample(), sim::hr_shutdown);
    EXPECT_EQ(source->shutdown(), sim::hr_shutdown);
    // Released here so that TearDown skips its own shutdown call.
    source.reset();
}

TEST(SimOpenTest, QueuedOutcomesComeBeforeTheStandingOne) {
    sim::SimVideoPlatform video;
    video.add_device(device("USB Video", usb_link, {sim::nv12(64, 32, 60)}));
    // The two queued outcomes are used up in order by the first two opens. The third falls back to
    // the standing outcome, which is success as nothing else was set.
    video.queue_open_outcomes(usb_link, {sim::OpenOutcome::fail(hr_access_denied), sim::OpenOutcome::null_object()});
    EXPECT_EQ(video.open_source(usb_link).hr, hr_access_denied);
    auto second = video.open_source(usb_link);
    // A success code does not guarantee an object, so a caller has to check both.
    EXPECT_EQ(second.hr, hr_ok);
    EXPECT_FALSE(second.object);
    auto third = video.open_source(usb_link);
    ASSERT_TRUE(third.object);
    EXPECT_FALSE(third.attrs_failed);
    // Shut down by hand, since this test has no fixture to do it.
    third.object->shutdown();
    EXPECT_EQ(video.open_attempts(usb_link).size(), 3u);
}

} // namespace
} // namespace ls::test
