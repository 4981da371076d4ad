/*
 * Runs the screenshot job on the simulated platform and reads the file it wrote back with libpng,
 * an independent decoder. Every pixel is then compared with the job's input, with the channel
 * order turned round and alpha left out.
 */
#include "shot/screenshot_job.h"
#include "shot/sim/sim_shot.h"

#include <gtest/gtest.h>
#include <png.h>

namespace ls {
namespace {

struct Decoded {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgb;
};

std::optional<Decoded> decode(const std::vector<std::uint8_t>& file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return std::nullopt;
    // After the header is read, format describes the file itself, so this refuses grey pictures
    // and any with alpha. It has to come before format is overwritten with the wanted output.
    if ((image.format & PNG_FORMAT_FLAG_COLOR) == 0 || (image.format & PNG_FORMAT_FLAG_ALPHA) != 0) {
        png_image_free(&image);
        return std::nullopt;
    }
    image.format = PNG_FORMAT_RGB;
    Decoded d{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
    // Finishing the read also releases libpng's state, on failure too, so no free is needed here.
    if (!png_image_finish_read(&image, nullptr, d.rgb.data(), 0, nullptr)) return std::nullopt;
    return d;
}

class SavedPngTest : public testing::TestWithParam<std::pair<std::uint32_t, std::uint32_t>> {};

// What the job writes is a PNG that any decoder reads back to the exact
// pixels, without alpha. 200 × 120 needs more than one stored block.
TEST_P(SavedPngTest, DecodesToTheExactPixels) {
    const auto [width, height] = GetParam();
    ScreenshotJob job{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    for (std::size_t i = 0; i < job.bgra.size(); ++i) job.bgra[i] = static_cast<std::uint8_t>(i * 31 + i / 3);
    // Copied first because the job is moved away below.
    const std::vector<std::uint8_t> bgra = job.bgra;
    sim::SimShotPlatform platform;
    ASSERT_EQ(run_screenshot_job(platform, std::move(job)), ScreenshotResult::Saved);
    const auto entries = platform.entries();
    const auto file = entries.find("/users/a/Pictures/Lumastrand/Lumastrand 2025-03-07 21-04-09.png");
    ASSERT_NE(file, entries.end());
    const std::optional<Decoded> d = decode(file->second.bytes);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->width, width);
    ASSERT_EQ(d->height, height);
    for (std::size_t p = 0; p < std::size_t{width} * height; ++p) {
        // Red is the first byte of a decoded pixel but the third of a BGRA one.
        ASSERT_EQ(d->rgb[p * 3 + 0], bgra[p * 4 + 2]) << p;
        ASSERT_EQ(d->rgb[p * 3 + 1], bgra[p * 4 + 1]) << p;
        ASSERT_EQ(d->rgb[p * 3 + 2], bgra[p * 4 + 0]) << p;
    }
}

// 200 × 120 gives 120 rows of 601 bytes with their filter byte, 72120 in all, and a stored deflate
// block holds at most 65535.
INSTANTIATE_TEST_SUITE_P(Sizes, SavedPngTest,
                         testing::Values(std::pair{1u, 1u}, std::pair{1281u, 2u}, std::pair{200u, 120u}));

} // namespace
} // namespace ls
