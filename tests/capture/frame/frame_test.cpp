/*
 * Checks the memory layout of captured frames and how they are handed on. Plane sizes are computed
 * from format, width and height alone, and the total must equal the sum of the planes. Frames own
 * their pixels and can only be moved, which the compiler checks and a pointer comparison confirms.
 */
#include "capture/frame.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

namespace ls {
namespace {

static_assert(!std::is_copy_constructible_v<CapturedFrame>, "frames move between threads, never copied");
static_assert(!std::is_copy_assignable_v<CapturedFrame>);
// Without noexcept, a move could throw halfway through a handover and lose the frame.
static_assert(std::is_nothrow_move_constructible_v<CapturedFrame>);

struct PlaneCase {
    PixelFormat format;
    std::uint32_t width;
    std::uint32_t height;
    std::size_t luma_row;
    std::size_t chroma_row;
    std::size_t chroma_rows;
    std::size_t total;
};

class PlaneSizes : public ::testing::TestWithParam<PlaneCase> {};

// Odd sizes round up to whole chroma pairs. NV12 at 5x3 has 3 pairs of 2 bytes, so 6 bytes per
// row, and 2 chroma rows. YUY2 packs 2 pixels into 4 bytes, so 5 pixels need 12.
TEST_P(PlaneSizes, RowsArePackedAndChromaRoundsUp) {
    const PlaneCase& c = GetParam();
    const PlaneLayout layout = plane_layout(c.format, c.width, c.height);
    EXPECT_EQ(layout.luma_row, c.luma_row);
    EXPECT_EQ(layout.luma_rows, c.height);
    EXPECT_EQ(layout.chroma_row, c.chroma_row);
    EXPECT_EQ(layout.chroma_rows, c.chroma_rows);
    EXPECT_EQ(frame_size(c.format, c.width, c.height), c.total);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, PlaneSizes,
    ::testing::Values(PlaneCase{PixelFormat::Nv12, 5, 3, 5, 6, 2, 27},        // 15 + 2·6
                      PlaneCase{PixelFormat::Nv12, 1920, 1080, 1920, 1920, 540, 3110400},
                      PlaneCase{PixelFormat::Nv12, 1, 1, 1, 2, 1, 3},
                      PlaneCase{PixelFormat::P010, 5, 3, 10, 12, 2, 54},      // 30 + 2·12
                      PlaneCase{PixelFormat::P010, 3840, 2160, 7680, 7680, 1080, 24883200},
                      PlaneCase{PixelFormat::Yuy2, 5, 3, 12, 0, 0, 36},
                      PlaneCase{PixelFormat::Uyvy, 4, 2, 8, 0, 0, 16},
                      PlaneCase{PixelFormat::Bgra, 5, 3, 20, 0, 0, 60},
                      PlaneCase{PixelFormat::Nv12, 1920, 0, 1920, 1920, 0, 0},
                      // Sizes stay exact far beyond 32 bits.
                      PlaneCase{PixelFormat::Bgra, 0xFFFFFFFFu, 2, 4 * std::size_t{0xFFFFFFFFu}, 0, 0,
                                8 * std::size_t{0xFFFFFFFFu}}));

TEST(CapturedFrameMove, PixelsMoveWithoutCopy) {
    CapturedFrame a;
    a.pixels.assign(27, 9);
    a.width = 5;
    a.height = 3;
    // Set to false on purpose: it must arrive as a value and not as an empty optional.
    a.color.interlaced = false;
    const std::uint8_t* data = a.pixels.data();
    CapturedFrame b(std::move(a));
    EXPECT_EQ(b.pixels.data(), data);
    ASSERT_TRUE(b.color.interlaced.has_value());
    EXPECT_FALSE(*b.color.interlaced);
}

} // namespace
} // namespace ls
