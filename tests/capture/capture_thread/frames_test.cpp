// Frames of a Windows run arrive packed, whatever memory layout the device's
// buffers have: capture thread, reader callback and simulator end to end.

#include "thread_harness.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace ls::test
