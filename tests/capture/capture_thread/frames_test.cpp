// Frames of a Windows run arrive packed, whatever memory layout the device's
// buffers have: capture thread, reader callback and simulator end to end.

#include "thread_harness.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace ls::test {
namespace {

struct LayoutCase {
    const char* name;
    MediaType type;
    sim::SimBufferLayout layout;
};

sim::SimBufferLayout two_d(std::uint32_t row_padding = 0, std::uint32_t padded_rows = 0, bool bottom_up = false) {
    sim::SimBufferLayout l;
    l.row_padding = row_padding;
    l.padded_rows = padded_rows;
    l.bottom_up = bottom_up;
    return l;
}
sim::SimBufferLayout plain() {
    sim::SimBufferLayout l;
    l.two_d = false;
    return l;
}
sim::TypeOptions stride(std::int32_t s) {
    sim::TypeOptions o;
    o.stride = s;
    return o;
}

class FrameLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(FrameLayoutTest, DeliversThePackedPicture) {
    const LayoutCase& c = GetParam();
    Harness h;
    sim::DeviceSpec spec = device("USB Video", usb_link, {c.type});
    spec.layout = c.layout;
    h.video->add_device(spec);
    h.start();
    ASSERT_TRUE(h.wait_running_on(usb_link)) << h.status().state.text;

    std::optional<CapturedFrame> frame;
    ASSERT_TRUE(eventually([&] { return (frame = h.shared->take()).has_value(); }));
    const std::uint32_t w = high_half(*c.type.frame_size);
    const std::uint32_t ht = low_half(*c.type.frame_size);
    EXPECT_EQ(frame->width, w);
    EXPECT_EQ(frame->height, ht);
    EXPECT_EQ(frame->format, *sim::output_format(*c.type.subtype));
    ASSERT_FALSE(frame->pixels.empty());
    // Byte 0 names the frame; every other byte follows from it.
    EXPECT_EQ(frame->pixels, sim::expected_frame(c.type, frame->pixels[0]));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, FrameLayoutTest,
    ::testing::Values(LayoutCase{"Nv12Packed", sim::nv12(64, 32, 60), two_d()},
                      LayoutCase{"Nv12Rows1088", sim::nv12(1920, 1080, 60), two_d(0, 1088)},
                      LayoutCase{"Nv12PaddedPitch", sim::nv12(640, 480, 60), two_d(64)},
                      LayoutCase{"Nv12PlainWithStride", sim::nv12(320, 240, 60, 1, stride(384)), plain()},
                      LayoutCase{"P010", sim::p010(256, 144, 60), two_d(32)},
                      LayoutCase{"Yv12", sim::yv12(640, 480, 60), two_d()},
                      LayoutCase{"I420Plain", sim::i420(320, 240, 60), plain()},
                      LayoutCase{"Yuy2Odd", sim::yuy2(5, 3, 60), two_d()},
                      LayoutCase{"UyvyPadded", sim::uyvy(64, 16, 60), two_d(12)},
                      LayoutCase{"Rgb32BottomUp", sim::rgb32(64, 32, 60), two_d(0, 0, true)},
                      LayoutCase{"Rgb32PlainBottomUp", sim::rgb32(48, 20, 60, 1, stride(-192)), plain()}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(FrameLayoutTest, TruncatedSamplesAreDroppedAndTheRunGoesOn) {
    Harness h;
    sim::DeviceSpec spec = device("USB Video", usb_link, {sim::nv12(64, 32, 60)});
    spec.layout.shortfall = 100;
    h.video->add_device(spec);
    h.start();
    ASSERT_TRUE(h.wait_running_on(usb_link));
    ASSERT_TRUE(eventually([&] { return h.video->samples_delivered(usb_link) >= 5; }));
    EXPECT_FALSE(h.shared->take().has_value());
    EXPECT_TRUE(is_state(h.status(), CaptureState::Kind::Running));
    EXPECT_EQ(h.opens(usb_link), 1u);

    // Whole samples again: frames arrive on the same run.
    sim::SimBufferLayout whole;
    h.video->set_layout(usb_link, whole);
    EXPECT_TRUE(eventually([&] { return h.shared->take().has_value(); }));
    EXPECT_EQ(h.opens(usb_link), 1u);
}

TEST(FrameLayoutTest, MjpegOnlyDeviceIsConverted) {
    Harness h;
    h.video->add_device(device("USB Video", usb_link, {sim::mjpg(1280, 720, 30)}));
    h.start();
    ASSERT_TRUE(h.wait_running_on(usb_link)) << h.status().state.text;
    EXPECT_TRUE(h.status().converted);
    std::optional<CapturedFrame> frame;
    ASSERT_TRUE(eventually([&] { return (frame = h.shared->take()).has_value(); }));
    EXPECT_EQ(frame->format, PixelFormat::Nv12);
    EXPECT_EQ(frame->pixels, sim::expected_frame(sim::nv12(1280, 720, 30), frame->pixels[0]));

    // A converter that offers nothing: the attempt fails with the source's label.
    h.video->set_conversions(usb_link, {});
    h.send(capture_command::SelectDevice{usb_link});
    EXPECT_TRUE(eventually([&] { return h.status().state == CaptureState::failed("MJPEG"); }));
}


// A format change inside the stream (the reader's changed-type flag): the
// status block must describe the new format by the time its first frame can
// be taken, or the window is sized and fields are paced by the old one.
struct TypeChangeCase {
    const char* name;
    std::vector<MediaType> types;
    MediaType announced;   // the reader's current type after the change
    NativeFormat expected; // `current` of the status block afterwards
    Matrix matrix;         // of `current_color`
};

void PrintTo(const TypeChangeCase& c, std::ostream* os) { *os << c.name; }

NativeFormat native(const MediaType& type, std::uint32_t index) {
    NativeFormat f;
    f.subtype = *type.subtype;
    f.width = high_half(*type.frame_size);
    f.height = low_half(*type.frame_size);
    f.fps_num = high_half(*type.frame_rate);
    f.fps_den = low_half(*type.frame_rate);
    f.index = index;
    return f;
}

sim::TypeOptions bt709() {
    sim::TypeOptions o;
    o.matrix = 1;
    return o;
}

class TypeChangeTest : public ::testing::TestWithParam<TypeChangeCase> {};

TEST_P(TypeChangeTest, TheNewFormatIsPublishedBeforeItsFirstFrame) {
    const TypeChangeCase& c = GetParam();
    Harness h;
    h.video->add_device(device("USB Video", usb_link, c.types));
    h.start();
    ASSERT_TRUE(h.wait_running_on(usb_link)) << h.status().state.text;
    ASSERT_TRUE(eventually([&] { return h.shared->take().has_value(); }));
    const NativeFormat before = *h.status().current;
    ASSERT_NE(before.width, c.expected.width);

    h.video->inject(usb_link, sim::Answer::type_change(c.announced));
    const std::uint32_t new_width = high_half(*c.announced.frame_size);
    std::optional<CapturedFrame> frame;
    CaptureStatus seen;
    ASSERT_TRUE(eventually([&] {
        frame = h.shared->take();
        if (!frame || frame->width != new_width) return false;
        seen = h.status(); // read after the frame was taken, never before
        return true;
    }));
    ASSERT_TRUE(seen.current.has_value());
    EXPECT_EQ(*seen.current, c.expected);
    ASSERT_TRUE(seen.current_color.has_value());
    EXPECT_EQ(seen.current_color->matrix, c.matrix);
    EXPECT_EQ(frame->color.matrix, c.matrix);
    EXPECT_EQ(h.opens(usb_link), 1u); // the run went on; nothing was reopened
}

INSTANTIATE_TEST_SUITE_P(
    Changes, TypeChangeTest,
    ::testing::Values(
        // The device switches to another of its listed types.
        TypeChangeCase{"ListedType",
                       {sim::nv12(64, 36, 60), sim::nv12(128, 72, 50), sim::yuy2(128, 72, 50, 1, bt709())},
                       sim::yuy2(128, 72, 50, 1, bt709()),
                       native(sim::yuy2(128, 72, 50), 2),
                       Matrix::Bt709},
        // A size and rate the list does not hold: the index stays the chosen one.
        TypeChangeCase{"UnlistedType",
                       {sim::nv12(64, 36, 60)},
                       sim::nv12(96, 54, 60000, 1001),
                       native(sim::nv12(96, 54, 60000, 1001), 0),
                       Matrix::Bt601},
        // A converting reader announces its output subtype; the device's own
        // subtype stays the one in effect.
        TypeChangeCase{"ConvertedRun",
                       {sim::mjpg(1280, 720, 30), sim::mjpg(640, 360, 25)},
                       sim::nv12(640, 360, 25),
                       native(sim::mjpg(640, 360, 25), 1),
                       Matrix::Bt601}),
    [](const ::testing::TestParamInfo<TypeChangeCase>& param) { return param.param.name; });

} // namespace
} // namespace ls::test
