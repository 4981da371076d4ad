/*
 * Checks where the overlay's box lands in a 1000 by 600 area and where the text sits inside it.
 * The dpi of a row goes through overlay_scale and overlay_style into overlay_box, and all six
 * numbers of the result are compared.
 */
#include "render/overlay_layout.h"

#include <gtest/gtest.h>

#include <string>

namespace ls {
namespace {

struct BoxCase {
    const char* name;
    Placement placement;
    std::uint32_t dpi;
    TextMetrics metrics;
    OverlayBox box;
};

class OverlayBoxTest : public testing::TestWithParam<BoxCase> {};

TEST_P(OverlayBoxTest, PlacesBoxAndText) {
    const BoxCase& c = GetParam();
    const OverlayBox b = overlay_box(c.placement, c.metrics, overlay_style(overlay_scale(c.dpi)), 1000, 600);
    EXPECT_FLOAT_EQ(b.x, c.box.x);
    EXPECT_FLOAT_EQ(b.y, c.box.y);
    EXPECT_FLOAT_EQ(b.width, c.box.width);
    EXPECT_FLOAT_EQ(b.height, c.box.height);
    EXPECT_FLOAT_EQ(b.text_x, c.box.text_x);
    EXPECT_FLOAT_EQ(b.text_y, c.box.text_y);
}

// BottomCentre at 96 dpi: the text width 180 plus 10 on either side gives 200, so x is (1000 -
// 200) / 2 = 400. At 144 dpi the padding grows to 15, hence 170 + 30 = 200.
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

} // namespace
} // namespace ls
