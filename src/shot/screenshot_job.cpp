/*
 * Turns one captured picture into a PNG file and a clipboard bitmap. The worker thread takes over
 * the job and passes it to run_screenshot_job, which strips the alpha bytes once and gives the
 * same BGR rows to the encoder and to clipboard_dib. save_png finds a free name by trying to
 * create it, and write_whole removes the file unless both write and close succeed. Only the saved
 * file decides the result.
 */
#include "shot/screenshot_job.h"

#include "shot/shot_folder.h"

#include <cstdio>
#include <cstring>
#include <limits>

namespace ls {
namespace {

// Stores the low byte first, as the DIB header needs, whatever the byte order of the machine or
// the alignment of at.
void put_u16(std::uint8_t* at, std::uint16_t v) {
    at[0] = static_cast<std::uint8_t>(v);
    at[1] = static_cast<std::uint8_t>(v >> 8);
}

void put_u32(std::uint8_t* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

constexpr std::size_t dib_header_size = 40;

// A file that could not be written completely must not look like a screenshot.
bool write_whole(ShotPlatform& platform, const std::filesystem::path& path, std::unique_ptr<ShotFile> file,
                 std::span<const std::uint8_t> png) {
    const bool written = file->write(png);
    // Called even after a failed write, and the object is destroyed before remove_file, so this
    // worker no longer holds the file open when it is deleted.
    const bool closed = file->close();
    file.reset();
    if (written && closed) return true;
    platform.remove_file(path);
    return false;
}

bool save_png(ShotPlatform& platform, const std::filesystem::path& folder, const LocalTime& time,
              std::span<const std::uint8_t> png) {
    // Exclusive creation picks the name: a worker that loses the race for a
    // name simply goes on to the next counter.
    for (std::uint64_t counter = 1; counter != 0; ++counter) {
        const std::filesystem::path path = folder / screenshot_file_name(time, counter);
        FileCreation created = platform.create_new_file(path);
        switch (created.outcome) {
        // Continues the loop, not the switch: with the plain name and " (2)" taken, counter 3 is
        // tried next.
        case NewFile::Exists: continue;
        case NewFile::Failed: return false;
        case NewFile::Created:
            if (!created.file) return false;
            return write_whole(platform, path, std::move(created.file), png);
        }
        return false;
    }
    // Reached only once the 64-bit counter has wrapped to 0.
    return false;
}

} // namespace

std::string screenshot_file_name(const LocalTime& time, std::uint64_t counter) {
    char base[64];
    std::snprintf(base, sizeof base, "Lumastrand %04d-%02d-%02d %02d-%02d-%02d", time.year, time.month, time.day,
                  time.hour, time.minute, time.second);
    std::string name = base;
    if (counter >= 2) name += " (" + std::to_string(counter) + ")";
    return name + ".png";
}

std::vector<std::uint8_t> bgr_from_bgra(std::uint32_t width, std::uint32_t height,
                                        std::span<const std::uint8_t> bgra) {
    const std::uint64_t pixels = std::uint64_t{width} * height;
    // The product of two 32-bit sizes fits 64 bits; the limit then keeps pixels * 4 and the pixels
    // * 3 allocation within size_t, so a wrapped product cannot match the buffer size by accident.
    if (pixels == 0 || pixels > std::numeric_limits<std::size_t>::max() / 4 || bgra.size() != pixels * 4) return {};
    std::vector<std::uint8_t> bgr(static_cast<std::size_t>(pixels) * 3);
    const std::uint8_t* from = bgra.data();
    std::uint8_t* to = bgr.data();
    for (std::size_t i = 0; i < pixels; ++i, from += 4, to += 3) {
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
    }
    return bgr;
}

// Width 5 needs 15 bytes: 18 / 4 is 4, times 4 gives 16, one byte of padding. Width 4 needs 12 and
// stays at 12.
std::uint64_t dib_stride(std::uint32_t width) { return (std::uint64_t{width} * 3 + 3) / 4 * 4; }

std::vector<std::uint8_t> clipboard_dib(std::uint32_t width, std::uint32_t height,
                                        std::span<const std::uint8_t> bgr) {
    constexpr std::uint32_t int_max = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
    // Width and height are signed 32-bit fields in the header, and a height beyond this would read
    // as negative, which means top-down rows. The limit also keeps the products below within 64
    // bits.
    if (width == 0 || height == 0 || width > int_max || height > int_max) return {};
    const std::uint64_t row = std::uint64_t{width} * 3;
    const std::uint64_t stride = dib_stride(width);
    if (bgr.size() != row * height) return {};
    const std::uint64_t image = stride * height;
    if (image > std::numeric_limits<std::uint32_t>::max()) return {}; // biSizeImage is 32 bits
    // Zero-filled, so the header fields not set below and the padding after each row are already
    // right.
    std::vector<std::uint8_t> dib(dib_header_size + static_cast<std::size_t>(image), 0);
    std::uint8_t* h = dib.data();
    put_u32(h + 0, dib_header_size);
    put_u32(h + 4, width);
    put_u32(h + 8, height); // positive: bottom-up rows
    put_u16(h + 12, 1);     // planes
    put_u16(h + 14, 24);    // bits per pixel
    put_u32(h + 16, 0);     // BI_RGB
    put_u32(h + 20, static_cast<std::uint32_t>(image));
    std::uint8_t* rows = h + dib_header_size;
    for (std::uint64_t y = 0; y < height; ++y) {
        // With height 3, output row 0 copies picture row 2 and output row 2 copies picture row 0.
        const std::uint8_t* from = bgr.data() + (height - 1 - y) * row;
        std::memcpy(rows + y * stride, from, static_cast<std::size_t>(row));
    }
    return dib;
}

ScreenshotResult run_screenshot_job(ShotPlatform& platform, ScreenshotJob job) {
    const LocalTime time = platform.local_time(); // the moment of the picture, before the encoding
    const std::optional<std::filesystem::path> folder = make_screenshot_folder(platform);
    if (!folder) return ScreenshotResult::Failed;
    std::vector<std::uint8_t> bgr = bgr_from_bgra(job.width, job.height, job.bgra);
    job.bgra = {};
    // A zero size or a buffer that does not match it ends the job with neither file nor clipboard
    // copy, though the folder has been made by then.
    if (bgr.empty()) return ScreenshotResult::Failed;

    // Encoded in memory first, so a failing encoder leaves no file behind.
    bool saved = false;
    if (std::optional<std::vector<std::uint8_t>> png = platform.encode_png(job.width, job.height, bgr)) {
        // An empty encoder result counts as a failure and creates no file.
        saved = !png->empty() && save_png(platform, *folder, time, *png);
    }
    // The clipboard copy does not depend on the file, and its failure does not
    // change the result.
    const std::vector<std::uint8_t> dib = clipboard_dib(job.width, job.height, bgr);
    if (!dib.empty()) platform.set_clipboard_dib(dib);
    return saved ? ScreenshotResult::Saved : ScreenshotResult::Failed;
}

// The closure shares ownership of platform, keeping it alive while the worker runs. It is mutable
// so that the job can be moved on instead of copying the pixels. A null platform still reports
// Failed through done.
ThreadStart start_screenshot_worker(std::shared_ptr<ShotPlatform> platform, ScreenshotJob job,
                                    std::function<void(ScreenshotResult)> done) {
    return start_thread("bildschirmfoto",
                        [platform = std::move(platform), job = std::move(job), done = std::move(done)]() mutable {
                            const ScreenshotResult result = platform ? run_screenshot_job(*platform, std::move(job))
                                                                     : ScreenshotResult::Failed;
                            if (done) done(result);
                        });
}

} // namespace ls
