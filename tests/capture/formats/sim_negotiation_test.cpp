// The whole negotiation over the simulated capture stack, as the capture thread
// runs it: list, choose, apply, read back.

#include "capture/devices.h"
#include "capture/formats.h"
#include "capture/sim/sim_video.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ls {
namespace {

// The link is more than a key here: is_magewell_pcie has to accept this one, so its PCI part
// cannot be changed freely.
const std::string card_link = "\\\\?\\PCI#VEN_1CD7&DEV_0017&SUBSYS_00011CD7#4&1#{65e8773d}\\global";
const std::string stick_link = "\\\\?\\usb#vid_534d&pid_2109&mi_00#6&2#{65e8773d}\\global";

// GoogleTest builds a new fixture for each test, so devices and recorded calls never carry over.
// The platform is declared first and therefore destroyed last, after the reader and source it
// handed out. A test adds its devices before it calls open().
class SimNegotiation : public ::testing::Test {
protected:
    sim::SimVideoPlatform platform;
    std::shared_ptr<MediaSource> source;
    std::shared_ptr<SourceReader> reader;

    // Returns void because the fatal assertions inside require it. The source is stored before the
    // reader is created, so TearDown can still shut it down if the second step fails.
    void open(const std::string& link) {
        const Opened<MediaSource> opened = platform.open_source(link);
        ASSERT_TRUE(opened.object) << hresult_text(opened.hr);
        source = opened.object;
        const Opened<SourceReader> created = platform.create_reader(*source, nullptr);
        ASSERT_TRUE(created.object) << hresult_text(created.hr);
        reader = created.object;
    }
    // Releases the reader before its source is shut down, the reverse of the order in open(). The
    // check covers a test in which no source was opened.
    void TearDown() override {
        reader.reset();
        if (source) source->shutdown();
        source.reset();
    }
};

TEST_F(SimNegotiation, MagewellSignalOverwritesTheListedRate) {
    sim::TypeOptions pq;
    // Makes the third type a PQ one, so the automatic choice also has a larger HDR format it must
    // pass over for this signal.
    pq.transfer = 15;
    platform.add_device({"00-1 Pro Capture HDMI 4K+", card_link,
                         {sim::nv12(1920, 1080, 60), sim::yuy2(1280, 720, 60),
                          sim::p010(3840, 2160, 30, 1, pq)},
                         {}});
    const std::optional<CaptureDevice> device = choose_device(platform.list_devices(), std::nullopt);
    ASSERT_TRUE(device);
    ASSERT_TRUE(is_magewell_pcie(device->link));
    open(device->link);

    const std::vector<NativeFormat> formats = list_native_formats(*reader);
    ASSERT_EQ(formats.size(), 3u);
    // The card carries 1080p50, which no listed type has: the automatic choice
    // picks 1080p60 and the signal's rate is written over it.
    const Signal signal{50.0, 1920, 1080, false};
    const std::optional<NativeFormat> chosen = choose_device_format(formats, std::nullopt, signal, 60.0);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->index, 0u);

    // The final false says that no format was fixed by the user, which is what allows the signal's
    // 50 Hz to replace the listed 60.
    const ApplyResult result = apply_format(*reader, *chosen, signal, false);
    ASSERT_TRUE(result.ok()) << result.failure.text;
    EXPECT_FALSE(result.applied->converted);
    EXPECT_EQ(result.applied->current.fps_num, 50u);
    EXPECT_EQ(result.applied->current.fps_den, 1u);
    const std::vector<sim::Call> sets = platform.calls(device->link, sim::CallKind::SetType);
    // A single recorded call shows that the simulated device accepted the changed rate directly,
    // without the retry that would restore 60/1.
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].type.frame_rate, pack_pair(50, 1));
    EXPECT_EQ(result.applied->stream.subtype, SourceSubtype::Nv12);
    EXPECT_EQ(result.applied->stream.color.matrix, Matrix::Bt709);
    // The label follows the format in effect, so it reads 50 Hz although the listed type says 60.
    // The escapes are the UTF-8 bytes of the multiplication sign and the middle dot.
    EXPECT_EQ(format_label(result.applied->current, Language::German),
              "1920 \xC3\x97 1080  \xC2\xB7  50 Hz  \xC2\xB7  NV12");
}

// The camera is added first and offers directly readable NV12, yet the stick must be chosen, so
// neither list position nor subtype decides here.
TEST_F(SimNegotiation, MjpegOnlyStickIsConvertedToNv12) {
    platform.add_device({"Integrated Camera", "\\\\?\\usb#vid_04f2&pid_b6dd#1", {sim::nv12(640, 480, 30)}, {}});
    platform.add_device({"USB Video", stick_link, {sim::mjpg(1920, 1080, 30), sim::mjpg(1920, 1080, 60)}, {}});
    const std::optional<CaptureDevice> device = choose_device(platform.list_devices(), std::nullopt);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->link, stick_link);
    open(device->link);

    const std::vector<NativeFormat> formats = list_native_formats(*reader);
    const std::optional<NativeFormat> chosen = choose_device_format(formats, std::nullopt, std::nullopt, 60.0);
    ASSERT_TRUE(chosen);
    // Both types are MJPG of the same size, so the rate alone separates them and the 60 Hz one at
    // index 1 wins.
    EXPECT_EQ(chosen->index, 1u);

    const ApplyResult result = apply_format(*reader, *chosen, std::nullopt, false);
    ASSERT_TRUE(result.ok()) << result.failure.text;
    EXPECT_TRUE(result.applied->converted);
    EXPECT_EQ(result.applied->stream.subtype, SourceSubtype::Nv12);
    EXPECT_EQ(result.applied->stream.width, 1920u);
    // Read before the second apply_format below, which works on the same reader and could add
    // further selections to the record.
    const std::vector<sim::Call> selections = platform.calls(device->link, sim::CallKind::SelectStream);
    ASSERT_EQ(selections.size(), 2u);
    EXPECT_EQ(selections[0].stream, StreamId::AllStreams);
    EXPECT_FALSE(selections[0].selected);
    EXPECT_EQ(selections[1].stream, StreamId::FirstVideo);
    EXPECT_TRUE(selections[1].selected);

    // A reader without a converter for any of the three subtypes gives up with the label.
    platform.set_conversions(device->link, {});
    const ApplyResult refused = apply_format(*reader, *chosen, std::nullopt, false);
    EXPECT_EQ(refused.failure, CaptureState::failed("MJPEG"));
}

// The device disappears between listing and applying, so the format is still a valid choice and
// only the calls to the device can notice.
TEST_F(SimNegotiation, UnpluggedDeviceFailsWithItsCode) {
    platform.add_device({"USB Video", stick_link, {sim::nv12(1920, 1080, 60)}, {}});
    open(stick_link);
    const std::vector<NativeFormat> formats = list_native_formats(*reader);
    ASSERT_EQ(formats.size(), 1u);
    platform.set_present(stick_link, false);
    const ApplyResult result = apply_format(*reader, formats[0], std::nullopt, false);
    // The expected text is made from the simulator's own constant, so the test keeps holding if
    // that code changes.
    EXPECT_EQ(result.failure, CaptureState::failed(hresult_text(sim::hr_device_invalidated)));
}

} // namespace
} // namespace ls
