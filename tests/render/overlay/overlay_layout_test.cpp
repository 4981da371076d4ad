#include "render/overlay_layout.h"

#include <gtest/gtest.h>

namespace ls {
namespace {

TEST(OverlayLayoutTest, ScaledByDpi) {
    const OverlayLayout at96 = overlay_layout(96, 1920, 1080);
    EXPECT_FLOAT_EQ(at96.scale, 1.0f);
    EXPECT_FLOAT_EQ(at96.small_font, 14.0f);
    EXPECT_FLOAT_EQ(at96.large_font, 20.0f);
    EXPECT_FLOAT_EQ(at96.margin, 16.0f);
    EXPECT_FLOAT_EQ(at96.inset, 10.0f);
    EXPECT_FLOAT_EQ(at96.corner_radius, 8.0f);
    EXPECT_FLOAT_EQ(at96.max_text_height, 1080.0f);

    const OverlayLayout at144 = overlay_layout(144, 1920, 1080);
    EXPECT_FLOAT_EQ(at144.scale, 1.5f);
    EXPECT_FLOAT_EQ(at144.small_font, 21.0f);
    EXPECT_FLOAT_EQ(at144.large_font, 30.0f);
    EXPECT_FLOAT_EQ(at144.margin, 24.0f);
    EXPECT_FLOAT_EQ(at144.inset, 15.0f);
    EXPECT_FLOAT_EQ(at144.corner_radius, 12.0f);

    EXPECT_FLOAT_EQ(overlay_layout(48, 1920, 1080).scale, 0.5f);
    EXPECT_FLOAT_EQ(overlay_layout(0, 1920, 1080).scale, 0.5f);
}

TEST(OverlayLayoutTest, WrapWidth) {
    EXPECT_FLOAT_EQ(overlay_layout(96, 300, 200).max_text_width, 248.0f); // 300 − 32 − 20
    EXPECT_FLOAT_EQ(overlay_layout(96, 100, 200).max_text_width, 50.0f);
    EXPECT_FLOAT_EQ(overlay_layout(96, 103, 200).max_text_width, 51.0f);
    EXPECT_FLOAT_EQ(overlay_layout(144, 300, 200).max_text_width, 222.0f); // 300 − 48 − 30
    EXPECT_FLOAT_EQ(overlay_layout(96, 0, 0).max_text_width, 50.0f);
    EXPECT_FLOAT_EQ(overlay_layout(96, 0, 0).max_text_height, 1.0f);
}

struct BoxCase {
    const char* name;
    Placement placement;
    std::uint32_t dpi;
    TextMetrics metrics;
    OverlayBox box;
};

class OverlayBoxTest : public testing::TestWithParam<BoxCase> {};

TEST_P(OverlayBoxTest, PlacesTheBox) {
    const BoxCase& c = GetParam();
    const OverlayBox b = overlay_box(c.placement, c.metrics, overlay_layout(c.dpi, 1000, 600), 1000, 600);
    EXPECT_FLOAT_EQ(b.x, c.box.x);
    EXPECT_FLOAT_EQ(b.y, c.box.y);
    EXPECT_FLOAT_EQ(b.width, c.box.width);
    EXPECT_FLOAT_EQ(b.height, c.box.height);
    EXPECT_FLOAT_EQ(b.text_x, c.box.text_x);
    EXPECT_FLOAT_EQ(b.text_y, c.box.text_y);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OverlayBoxTest,
    testing::Values(
        BoxCase{"TopLeft", Placement::TopLeft, 96, {0, 0, 200, 100}, {16, 16, 220, 120, 26, 26}},
        // The layout's own left/top offsets are taken off; the origin is rounded.
        BoxCase{"TopLeftOffsets", Placement::TopLeft, 96, {1.6f, 0.4f, 200, 100}, {16, 16, 220, 120, 24, 26}},
        BoxCase{"Centre", Placement::Centre, 96, {0, 0, 300.5f, 81}, {339.75f, 249.5f, 320.5f, 101, 350, 260}},
        BoxCase{"BottomCentre", Placement::BottomCentre, 96, {0, 0, 180, 19}, {400, 529, 200, 39, 410, 539}},
        BoxCase{"BottomCentreAt144", Placement::BottomCentre, 144, {0, 0, 170, 28}, {400, 494, 200, 58, 415, 509}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(OverlayColoursTest, BoxAndText) {
    const OverlayColours sdr = overlay_colours(1.0f, false);
    EXPECT_FLOAT_EQ(sdr.box_alpha, 0.62f);
    EXPECT_FLOAT_EQ(sdr.text_component, 1.0f);
    EXPECT_FLOAT_EQ(sdr.text_alpha, 1.0f);
    const OverlayColours hdr = overlay_colours(0.5f, true);
    EXPECT_FLOAT_EQ(hdr.box_alpha, 0.31f);
    EXPECT_FLOAT_EQ(hdr.text_component, 2.5f);
    EXPECT_FLOAT_EQ(hdr.text_alpha, 0.5f);
    EXPECT_FLOAT_EQ(overlay_colours(-1.0f, false).text_alpha, 0.0f);
}

TEST(OverlayLayoutTest, TextFormatsFollowTheScale) {
    EXPECT_TRUE(text_formats_stale(std::nullopt, 1.0f));
    EXPECT_FALSE(text_formats_stale(1.0f, 1.0f));
    EXPECT_FALSE(text_formats_stale(1.0f, 1.009f));
    EXPECT_TRUE(text_formats_stale(1.0f, 1.02f));
    EXPECT_TRUE(text_formats_stale(1.5f, 1.0f));
}

} // namespace
} // namespace ls
