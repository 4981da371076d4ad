/*
 * Pins the numbers of the on-screen text box: the scale taken from the DPI, the sizes that follow
 * from it, the wrap width, the box position and the colours. The style made by overlay_style is
 * what the width and placement functions take.
 */
#include "render/overlay_style.h"

#include <gtest/gtest.h>

#include <tuple>

namespace ls {
namespace {

using ScaleCase = std::tuple<std::uint32_t, float>;
class OverlayScaleTest : public testing::TestWithParam<ScaleCase> {};
// 24 / 96 would be 0.25, so it and a DPI of 0 are raised to 0.5.
TEST_P(OverlayScaleTest, DpiOver96WithAFloorOfOneHalf) {
    EXPECT_FLOAT_EQ(overlay_scale(std::get<0>(GetParam())), std::get<1>(GetParam()));
}
INSTANTIATE_TEST_SUITE_P(Table, OverlayScaleTest,
                         testing::Values(ScaleCase{96, 1.0f}, ScaleCase{144, 1.5f}, ScaleCase{192, 2.0f},
                                         ScaleCase{48, 0.5f}, ScaleCase{24, 0.5f}, ScaleCase{0, 0.5f}));

TEST(OverlayStyleTest, ConstantsScale) {
    EXPECT_EQ(overlay_style(1.0f), (OverlayStyle{14, 20, 16, 10, 8}));
    EXPECT_EQ(overlay_style(1.5f), (OverlayStyle{21, 30, 24, 15, 12}));
}

// Twice the 16 and twice the 10 come off the width: 300 − 32 − 20 = 248, while 100 − 52 = 48 is
// raised to 50.
TEST(OverlayStyleTest, WrapWidthHasAFloorOf50) {
    const OverlayStyle s = overlay_style(1.0f);
    EXPECT_EQ(max_text_width(s, 300), 248.0f);
    EXPECT_EQ(max_text_width(s, 100), 50.0f);
    EXPECT_EQ(max_text_width(overlay_style(1.5f), 300), 300.0f - 48 - 30);
}

// The difference counts in both directions, and having no earlier scale is stale too.
TEST(OverlayStyleTest, TextFormatsAreMadeAgainPastOneHundredth) {
    EXPECT_TRUE(text_formats_stale(std::nullopt, 1.0f));
    EXPECT_FALSE(text_formats_stale(1.0f, 1.0f));
    EXPECT_FALSE(text_formats_stale(1.0f, 1.0099f));
    EXPECT_TRUE(text_formats_stale(1.0f, 1.02f));
    EXPECT_TRUE(text_formats_stale(1.5f, 1.0f));
}

struct OriginCase {
    Placement placement;
    BoxOrigin expected;
};
class BoxOriginTest : public testing::TestWithParam<OriginCase> {};
TEST_P(BoxOriginTest, ByPlacement) {
    EXPECT_EQ(box_origin(GetParam().placement, 200, 40, 800, 600, overlay_style(1.0f)), GetParam().expected);
}
// Centre gives (800 − 200) / 2 = 300 and (600 − 40) / 2 = 280; the bottom box ends 32 above the
// edge, twice the top-left margin.
INSTANTIATE_TEST_SUITE_P(Table, BoxOriginTest,
                         testing::Values(OriginCase{Placement::TopLeft, {16, 16}},
                                         OriginCase{Placement::Centre, {300, 280}},
                                         OriginCase{Placement::BottomCentre, {300, 528}}));

TEST(OverlayStyleTest, Colours) {
    EXPECT_FLOAT_EQ(box_alpha(1.0f), 0.62f);
    EXPECT_FLOAT_EQ(box_alpha(0.5f), 0.31f);
    EXPECT_EQ(text_component(false), 1.0f);
    EXPECT_EQ(text_component(true), 2.5f);
}

} // namespace
} // namespace ls
