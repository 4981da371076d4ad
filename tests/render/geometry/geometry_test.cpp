/*
 * Checks where a picture is placed inside a client area and which display aspect it gets. A table
 * of named cases compares whole rectangles exactly, a second test looks at the aspect alone, and a
 * third feeds extreme and zero sizes and asks just for finite results. All of them build their
 * input with geo, so its argument order is the key to reading the numbers.
 */
#include "render/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace ls {
namespace {

struct GeometryCase {
    const char* name;
    PictureGeometry in;
    DestRect out;
};

// W and H are the client area, w and h the picture, pn and pd the pixel aspect as a fraction.
// Default arguments must come last, so the aspect choice stands before the pixel aspect here but
// after it in the struct.
PictureGeometry geo(std::uint32_t W, std::uint32_t H, std::uint32_t w, std::uint32_t h, AspectChoice aspect,
                    std::uint32_t pn = 1, std::uint32_t pd = 1) {
    return PictureGeometry{W, H, w, h, pn, pd, aspect};
}

class DestinationRectTest : public testing::TestWithParam<GeometryCase> {};

TEST_P(DestinationRectTest, PlacesThePicture) {
    const GeometryCase& c = GetParam();
    const DestRect r = destination_rect(c.in);
    // Exact comparison is intended: positions and sizes are expected as whole pixels, so a result
    // left unrounded fails.
    EXPECT_EQ(r.x, c.out.x);
    EXPECT_EQ(r.y, c.out.y);
    EXPECT_EQ(r.width, c.out.width);
    EXPECT_EQ(r.height, c.out.height);
}

using A = AspectChoice;
// Sizes are rounded to the nearest pixel and offsets are half the leftover, rounded down. Down
// means towards minus infinity: OnePixelClientFill needs 1.78 columns, gets 2, and (1 - 2) / 2 =
// -0.5 becomes -1, not 0. The pixel aspect scales the ratio: 720 * 16 / (576 * 15) is 4:3, so 1080
// rows need 1440 columns and leave 240 on each side. Fill covers the client instead, which makes
// the offset on the cropped axis negative.
INSTANTIATE_TEST_SUITE_P(
    Table, DestinationRectTest,
    testing::Values(
        // 562.5 rows round up; the 437 leftover rows split 218 above, 219 below.
        GeometryCase{"AutoHdInSquare", geo(1000, 1000, 1920, 1080, A::Auto), {0, 218, 1000, 563}},
        GeometryCase{"AutoPalAnamorphic", geo(1920, 1080, 720, 576, A::Auto, 16, 15), {240, 0, 1440, 1080}},
        GeometryCase{"AutoNtscAnamorphic", geo(1920, 1080, 720, 480, A::Auto, 8, 9), {240, 0, 1440, 1080}},
        GeometryCase{"PixelAspectZeroIsSquare", geo(1000, 1000, 1920, 1080, A::Auto, 0, 0), {0, 218, 1000, 563}},
        GeometryCase{"FillCropsTheSides", geo(1000, 1000, 1920, 1080, A::Fill), {-389, 0, 1778, 1000}},
        GeometryCase{"FillFollowsPixelAspect", geo(1920, 1080, 720, 576, A::Fill, 16, 15), {0, -180, 1920, 1440}},
        GeometryCase{"WideWidensFourThree", geo(1920, 1080, 1440, 1080, A::Wide), {0, 0, 1920, 1080}},
        GeometryCase{"ClassicInHdWindow", geo(1920, 1080, 1920, 1080, A::Classic), {240, 0, 1440, 1080}},
        GeometryCase{"ClassicInSquare", geo(1000, 1000, 1920, 1080, A::Classic), {0, 125, 1000, 750}},
        GeometryCase{"AutoInUltrawideWindow", geo(2560, 1080, 1920, 1080, A::Auto), {320, 0, 1920, 1080}},
        // 64:27, not 21:9, fills a 2560 × 1080 panel exactly.
        GeometryCase{"UltrawideIs64To27", geo(2560, 1080, 1920, 1080, A::Ultrawide), {0, 0, 2560, 1080}},
        GeometryCase{"UltrawideInHdWindow", geo(1920, 1080, 1920, 1080, A::Ultrawide), {0, 135, 1920, 810}},
        GeometryCase{"StretchIsTheWindow", geo(1000, 700, 1920, 1080, A::Stretch), {0, 0, 1000, 700}},
        // The odd leftover column goes to the right bar.
        GeometryCase{"OddLeftoverRight", geo(1001, 600, 1440, 1080, A::Auto), {100, 0, 800, 600}},
        // 607.5 columns: the half rounds away from zero.
        GeometryCase{"PortraitHalfRoundsUp", geo(1920, 1080, 1080, 1920, A::Auto), {656, 0, 608, 1080}},
        GeometryCase{"OddPicture", geo(1280, 720, 1919, 1079, A::Auto), {0, 0, 1280, 720}},
        GeometryCase{"OnePixelPicture", geo(1920, 1080, 1, 1, A::Auto), {420, 0, 1080, 1080}},
        GeometryCase{"OnePixelClient", geo(1, 1, 1920, 1080, A::Auto), {0, 0, 1, 1}},
        GeometryCase{"OnePixelClientFill", geo(1, 1, 1920, 1080, A::Fill), {-1, 0, 2, 1}},
        GeometryCase{"OnePixelClientStretch", geo(1, 1, 1920, 1080, A::Stretch), {0, 0, 1, 1}},
        GeometryCase{"ZeroClientCountsAsOne", geo(0, 0, 1920, 1080, A::Wide), {0, 0, 1, 1}},
        // No width: nothing to draw, but no infinity reaches the viewport.
        GeometryCase{"ZeroWidthPicture", geo(1000, 1000, 0, 1080, A::Auto), {500, 0, 0, 1000}},
        GeometryCase{"ZeroWidthPictureFill", geo(1000, 1000, 0, 1080, A::Fill), {500, 0, 0, 1000}},
        GeometryCase{"HugePixelAspect", geo(1000, 1000, 1920, 1080, A::Auto, 0xFFFFFFFFu, 1), {0, 500, 1000, 0}},
        GeometryCase{"LargestWindow", geo(16384, 16384, 1920, 1080, A::Auto), {0, 3584, 16384, 9216}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(DisplayAspectTest, FixedChoicesAreFloatConstants) {
    // The fixed choices ignore the picture, which would be 1.25 by its own size, and must equal
    // the constants bit for bit.
    EXPECT_EQ(display_aspect(geo(1, 1, 720, 576, A::Wide)), 16.0f / 9.0f);
    EXPECT_EQ(display_aspect(geo(1, 1, 720, 576, A::Classic)), 4.0f / 3.0f);
    EXPECT_EQ(display_aspect(geo(1, 1, 720, 576, A::Ultrawide)), 64.0f / 27.0f);
    // Auto is computed from the picture and pixel aspect, so a few units of float rounding are
    // accepted.
    EXPECT_FLOAT_EQ(display_aspect(geo(1, 1, 720, 576, A::Auto, 16, 15)), 4.0f / 3.0f);
    EXPECT_EQ(display_aspect(geo(1, 1, 720, 0, A::Auto)), 720.0f); // height 0 counts as 1
}

TEST(DestinationRectTest, EveryChoiceStaysFiniteAtTheLimits) {
    const std::uint32_t big = std::numeric_limits<std::uint32_t>::max();
    for (A aspect : {A::Auto, A::Wide, A::Classic, A::Ultrawide, A::Stretch, A::Fill}) {
        // The three inputs are the widest ratio, the narrowest ratio and all zeros. In the first,
        // width times pixel aspect is about 1.8e19, far beyond 32 bits; filling a client of 4.3e9
        // rows then needs about 7.9e28 columns, which a float still holds.
        for (const PictureGeometry& g : {geo(big, big, big, 1, aspect, big, 1), geo(1, 1, 1, big, aspect, 1, big),
                                         geo(big, 1, 0, 0, aspect, 0, 0)}) {
            const DestRect r = destination_rect(g);
            EXPECT_TRUE(std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height))
                << static_cast<int>(aspect);
        }
    }
}

} // namespace
} // namespace ls
