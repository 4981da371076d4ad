/*
 * Runs the screenshot job against a simulated platform and checks what it leaves behind: files,
 * encoder input and clipboard. The lower tests pin down the pure steps, which are naming, dropping
 * alpha and laying out the clipboard bitmap. The job tests then use those same functions to build
 * their expected values, so a fault in a step shows up first in its own test. Further tests let
 * workers race for one name and inject one fault at a time. The simulated clock stands still
 * unless a test changes it, which is what makes file names predictable and collisions certain.
 */
#include "shot/screenshot_job.h"
#include "shot/shot_folder.h"
#include "shot/sim/sim_shot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <functional>
#include <thread>

namespace ls {
namespace {

const std::filesystem::path pictures = "/users/a/Pictures";
const std::filesystem::path folder = pictures / "Lumastrand";

ScreenshotJob pattern_job(std::uint32_t width, std::uint32_t height) {
    ScreenshotJob job{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    // Values wrap at 256. Pixel 0 is 0, 7, 14, 21 and pixel 1 is 29, 36, 43, 50, so swapped
    // channels or a shift by one pixel change the result.
    for (std::size_t i = 0; i < job.bgra.size(); ++i) job.bgra[i] = static_cast<std::uint8_t>(i * 7 + i / 4);
    return job;
}

// Reads four bytes as a little-endian number whatever the host's byte order: 40, 0, 0, 0 gives 40.
// The caller makes sure that at + 3 is inside b.
std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}

TEST(ScreenshotNameTest, DateAndTimeZeroPaddedWithCounterFromTwo) {
    const LocalTime t{2025, 3, 7, 21, 4, 9};
    EXPECT_EQ(screenshot_file_name(t), "Lumastrand 2025-03-07 21-04-09.png");
    EXPECT_EQ(screenshot_file_name(t, 2), "Lumastrand 2025-03-07 21-04-09 (2).png");
    EXPECT_EQ(screenshot_file_name(t, 10), "Lumastrand 2025-03-07 21-04-09 (10).png");
    // A year below 1000 is still padded to four digits, which keeps names in date order when
    // sorted as text.
    EXPECT_EQ(screenshot_file_name(LocalTime{999, 12, 31, 0, 0, 0}), "Lumastrand 0999-12-31 00-00-00.png");
    // The largest counter is printed in full, so it must not pass through a signed or narrower
    // type on the way.
    EXPECT_EQ(screenshot_file_name(t, UINT64_MAX), "Lumastrand 2025-03-07 21-04-09 (18446744073709551615).png");
}

TEST(ScreenshotFolderTest, PicturesPlusLumastrandMadeWhenMissing) {
    sim::SimShotPlatform platform;
    EXPECT_EQ(screenshot_folder(platform), folder);
    EXPECT_FALSE(platform.entries().count(folder)); // only asked, not made
    EXPECT_EQ(make_screenshot_folder(platform), folder);
    EXPECT_TRUE(platform.entries().at(folder).folder);

    // Without a Pictures folder there is nothing to build on, so both asking and making give no
    // path.
    sim::SimShotPlatform none(sim::SimShotOptions{.pictures = std::nullopt});
    EXPECT_EQ(screenshot_folder(none), std::nullopt);
    EXPECT_EQ(make_screenshot_folder(none), std::nullopt);

    sim::SimShotPlatform read_only(sim::SimShotOptions{.folders_fail = true});
    EXPECT_EQ(make_screenshot_folder(read_only), std::nullopt);
    read_only.add(folder, sim::SimEntry{true, {}});
    EXPECT_EQ(make_screenshot_folder(read_only), folder); // an existing folder needs no creation
}

TEST(PixelConversionTest, DropsAlphaAndChecksTheSize) {
    const std::vector<std::uint8_t> bgra{1, 2, 3, 255, 4, 5, 6, 0, 7, 8, 9, 128, 10, 11, 12, 1};
    EXPECT_EQ(bgr_from_bgra(2, 2, bgra), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    // 2 × 1 pixels need 8 bytes but 16 are given: a buffer that is too long is refused just like
    // one that is too short.
    EXPECT_TRUE(bgr_from_bgra(2, 1, bgra).empty());
    EXPECT_TRUE(bgr_from_bgra(0, 4, bgra).empty());
    // Width times height times 4 is about 2 to the power of 66 here and does not fit in 64 bits;
    // the size check has to cope with that.
    EXPECT_TRUE(bgr_from_bgra(UINT32_MAX, UINT32_MAX, bgra).empty());
}

// A width in pixels and the bytes one bitmap row must take: three per pixel, rounded up to a
// multiple of four.
struct StrideCase {
    std::uint32_t width;
    std::uint64_t stride;
};
class DibStrideTest : public testing::TestWithParam<StrideCase> {};

TEST_P(DibStrideTest, RowsBottomUpPaddedWithZerosToTheStride) {
    const auto [width, stride] = GetParam();
    EXPECT_EQ(dib_stride(width), stride);
    const std::uint32_t height = 3;
    const ScreenshotJob job = pattern_job(width, height);
    const std::vector<std::uint8_t> bgr = bgr_from_bgra(width, height, job.bgra);
    ASSERT_EQ(bgr.size(), std::size_t{width} * 3 * height); // the PNG rows are not padded
    const std::vector<std::uint8_t> dib = clipboard_dib(width, height, bgr);
    // A 40-byte BITMAPINFOHEADER comes first, then the padded rows; there is no file header, as
    // CF_DIB expects none.
    ASSERT_EQ(dib.size(), 40 + stride * height);
    EXPECT_EQ(u32_at(dib, 0), 40u);
    EXPECT_EQ(u32_at(dib, 4), width);
    EXPECT_EQ(u32_at(dib, 8), height);
    // One plane at offset 12 and 24 bits per pixel at offset 14, both 16-bit fields. The zero at
    // offset 16 means uncompressed, and offset 20 holds the size of the rows with their padding.
    EXPECT_EQ(dib[12] | dib[13] << 8, 1);
    EXPECT_EQ(dib[14] | dib[15] << 8, 24);
    EXPECT_EQ(u32_at(dib, 16), 0u);
    EXPECT_EQ(u32_at(dib, 20), stride * height);
    for (std::size_t at = 24; at < 40; ++at) EXPECT_EQ(dib[at], 0) << at;
    const std::size_t row = std::size_t{width} * 3;
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* stored = dib.data() + 40 + y * stride;
        // Stored row y is picture row height - 1 - y: with three rows, the first one stored is
        // picture row 2. The positive height in the header announces this order.
        EXPECT_EQ(std::memcmp(stored, bgr.data() + (height - 1 - y) * row, row), 0) << "row " << y;
        for (std::size_t pad = row; pad < stride; ++pad) EXPECT_EQ(stored[pad], 0) << "row " << y;
    }
}

// The widths cover every remainder of the row length by four: 1 pixel is 3 bytes and gets 1 of
// padding, 2 pixels get 2, 3 pixels get 3, and 4 pixels fill 12 bytes exactly. The same four cases
// return at real screen widths, such as 1281 pixels with 3843 bytes padded to 3844.
INSTANTIATE_TEST_SUITE_P(Widths, DibStrideTest,
                         testing::Values(StrideCase{1, 4}, StrideCase{2, 8}, StrideCase{3, 12}, StrideCase{4, 12},
                                         StrideCase{5, 16}, StrideCase{1280, 3840}, StrideCase{1281, 3844},
                                         StrideCase{1282, 3848}, StrideCase{1283, 3852}));

TEST(DibTest, SizesThatCannotBeADibGiveNone) {
    EXPECT_TRUE(clipboard_dib(0, 1, {}).empty());
    const std::vector<std::uint8_t> six(6);
    EXPECT_TRUE(clipboard_dib(1, 1, six).empty()); // buffer does not match
    // This width is also one more than the header's signed 32-bit field can hold.
    EXPECT_TRUE(clipboard_dib(0x80000000u, 1, six).empty());
    // The result is 12884901888, three times 2 to the power of 32, so the stride must be worked
    // out in 64 bits.
    EXPECT_EQ(dib_stride(UINT32_MAX), (std::uint64_t{UINT32_MAX} * 3 + 3) / 4 * 4); // no wrap
}

TEST(ScreenshotJobTest, SavesThePictureAndCopiesIt) {
    sim::SimShotPlatform platform;
    const ScreenshotJob job = pattern_job(5, 4);
    const std::vector<std::uint8_t> bgr = bgr_from_bgra(5, 4, job.bgra);
    EXPECT_EQ(run_screenshot_job(platform, job), ScreenshotResult::Saved);
    // Kept in a local because the iterator from find and the end it is compared with must belong
    // to the same container.
    const auto entries = platform.entries();
    const auto file = entries.find(folder / "Lumastrand 2025-03-07 21-04-09.png");
    ASSERT_NE(file, entries.end());
    EXPECT_EQ(file->second.bytes, sim::stored_png(5, 4, bgr));
    const auto encoded = platform.encoded();
    ASSERT_EQ(encoded.size(), 1u);
    EXPECT_EQ(encoded[0].width, 5u);
    EXPECT_EQ(encoded[0].height, 4u);
    EXPECT_EQ(encoded[0].bgr, bgr);
    EXPECT_EQ(platform.clipboard(), clipboard_dib(5, 4, bgr));
}

TEST(ScreenshotJobTest, TakenNamesGetTheNextCounter) {
    sim::SimShotPlatform platform;
    platform.add(folder, sim::SimEntry{true, {}});
    platform.add(folder / "Lumastrand 2025-03-07 21-04-09 (2).png", sim::SimEntry{true, {}}); // a folder counts too
    // The first run gets the plain name. The second finds that taken, and (2) as well because of
    // the folder, and gets (3); the third gets (4).
    for (int i = 0; i < 3; ++i) EXPECT_EQ(run_screenshot_job(platform, pattern_job(2, 2)), ScreenshotResult::Saved);
    EXPECT_EQ(platform.file_names(folder),
              (std::vector<std::string>{"Lumastrand 2025-03-07 21-04-09 (3).png",
                                        "Lumastrand 2025-03-07 21-04-09 (4).png",
                                        "Lumastrand 2025-03-07 21-04-09.png"}));
    // A new second gives a new base name, so counting starts over and the file has no counter. It
    // is listed last because 10 sorts after 09.
    platform.change([](sim::SimShotOptions& o) { o.time.second = 10; });
    EXPECT_EQ(run_screenshot_job(platform, pattern_job(2, 2)), ScreenshotResult::Saved);
    EXPECT_EQ(platform.file_names(folder).back(), "Lumastrand 2025-03-07 21-04-10.png");
}

TEST(ScreenshotJobTest, WorkersRacingInOneSecondGetFilesOfTheirOwn) {
    auto platform = std::make_shared<sim::SimShotPlatform>();
    constexpr int workers = 8;
    std::mutex mutex;
    std::vector<ScreenshotResult> results;
    std::vector<Thread> threads;
    for (int i = 0; i < workers; ++i) {
        // The callback runs on the worker's thread, hence the lock around the shared vector. It
        // refers to locals of this test, so the threads have to be joined before those go out of
        // scope.
        ThreadStart started = start_screenshot_worker(platform, pattern_job(16, 9), [&](ScreenshotResult r) {
            std::lock_guard lock(mutex);
            results.push_back(r);
        });
        ASSERT_TRUE(started.thread);
        threads.push_back(std::move(*started.thread));
    }
    // After the joins no worker is left to write, so the results are read below without the lock.
    for (Thread& t : threads) t.join();
    ASSERT_EQ(results.size(), std::size_t{workers});
    for (ScreenshotResult r : results) EXPECT_EQ(r, ScreenshotResult::Saved);
    const auto names = platform->file_names(folder);
    ASSERT_EQ(names.size(), std::size_t{workers});
    const LocalTime t{2025, 3, 7, 21, 4, 9};
    // Eight files and eight different names that must each be present: no counter was skipped and
    // none used twice.
    for (int counter = 1; counter <= workers; ++counter) {
        EXPECT_NE(std::find(names.begin(), names.end(), screenshot_file_name(t, std::uint64_t(counter))), names.end())
            << counter;
    }
    const auto png = sim::stored_png(16, 9, bgr_from_bgra(16, 9, pattern_job(16, 9).bgra));
    for (const auto& [path, entry] : platform->entries()) {
        if (!entry.folder) {
            EXPECT_EQ(entry.bytes, png) << path; // nobody wrote into another's file
        }
    }
}

TEST(ScreenshotJobTest, WorkerRunsOnItsOwnNamedThread) {
    auto platform = std::make_shared<sim::SimShotPlatform>();
    std::string name;
    std::optional<ScreenshotResult> result;
    ThreadStart started = start_screenshot_worker(platform, pattern_job(1, 1), [&](ScreenshotResult r) {
        // The name is read inside the callback because only there is the worker the current
        // thread. At 14 characters it fits the 15 that Linux allows.
        name = current_thread_name();
        result = r;
    });
    ASSERT_TRUE(started.thread);
    started.thread->join();
    EXPECT_EQ(name, "bildschirmfoto");
    EXPECT_EQ(result, ScreenshotResult::Saved);
}

// Each fault: failure reported, the clipboard copy as stated, no file half
// written, nothing that existed before lost.
struct FaultCase {
    // Becomes the last part of the test's name, so it has to be unique and made of letters, digits
    // or underscores.
    const char* name;
    // Changes the otherwise working options before the platform is built from them.
    std::function<void(sim::SimShotOptions&)> fault;
    bool clipboard_copied;
    bool folder_made = true; // the screenshot folder and an earlier screenshot are there
};
class ScreenshotFaultTest : public testing::TestWithParam<FaultCase> {};

TEST_P(ScreenshotFaultTest, FailsAndLosesNothingElse) {
    sim::SimShotOptions options;
    // A megabyte is ample for this small picture, so the disk is the cause of failure only in the
    // cases that lower this value.
    options.disk_free = 1 << 20;
    GetParam().fault(options);
    sim::SimShotPlatform platform(options);
    const std::filesystem::path earlier = folder / "Lumastrand 2025-03-07 21-04-09.png";
    if (GetParam().folder_made) {
        platform.add(folder, sim::SimEntry{true, {}});
        // The earlier file holds the plain name, so the job has to move on to a counter. Cleaning
        // up under the wrong name would remove this file and be noticed below.
        platform.add(earlier, sim::SimEntry{false, {1, 2, 3}});
    }
    const auto before = platform.entries();
    const ScreenshotJob job = pattern_job(40, 30);
    EXPECT_EQ(run_screenshot_job(platform, job), ScreenshotResult::Failed);
    // The same number of entries, with each earlier path still there and its bytes unchanged,
    // leaves no room for a partial new file or a newly made folder.
    EXPECT_EQ(platform.entries().size(), before.size());
    for (const auto& [path, entry] : before) {
        ASSERT_TRUE(platform.entries().count(path)) << path;
        EXPECT_EQ(platform.entries().at(path).bytes, entry.bytes) << path;
    }
    // Without a screenshot folder the job stops before the clipboard. Once the folder is there,
    // the picture is copied even when encoding or writing the file fails.
    if (GetParam().clipboard_copied) {
        EXPECT_EQ(platform.clipboard(), clipboard_dib(40, 30, bgr_from_bgra(40, 30, job.bgra)));
    } else {
        EXPECT_EQ(platform.clipboard(), std::nullopt);
    }
}

// The two folder faults start without a screenshot folder, and the others with one. In DiskFull,
// 40 × 30 pixels are 3600 colour bytes against 100 free.
INSTANTIATE_TEST_SUITE_P(
    Faults, ScreenshotFaultTest,
    testing::Values(FaultCase{"NoPictures", [](sim::SimShotOptions& o) { o.pictures.reset(); }, false, false},
                    FaultCase{"ReadOnlyPictures", [](sim::SimShotOptions& o) { o.folders_fail = true; }, false, false},
                    FaultCase{"FileNotCreatable", [](sim::SimShotOptions& o) { o.create_fails = true; }, true},
                    FaultCase{"DiskFull", [](sim::SimShotOptions& o) { o.disk_free = 100; }, true},
                    FaultCase{"DiskExactlyFull", [](sim::SimShotOptions& o) { o.disk_free = 3; }, true},
                    FaultCase{"CloseFails", [](sim::SimShotOptions& o) { o.close_fails = true; }, true},
                    FaultCase{"EncoderFails", [](sim::SimShotOptions& o) { o.encoder_fails = true; }, true}),
    [](const testing::TestParamInfo<FaultCase>& param) { return std::string(param.param.name); });

// A clipboard that cannot be set does not turn a saved file into a failure.
TEST(ScreenshotJobTest, ClipboardHeldByAnotherProgramStillSaves) {
    sim::SimShotPlatform platform(sim::SimShotOptions{.clipboard_held = true});
    EXPECT_EQ(run_screenshot_job(platform, pattern_job(3, 3)), ScreenshotResult::Saved);
    EXPECT_EQ(platform.file_names(folder).size(), 1u);
    EXPECT_EQ(platform.clipboard(), std::nullopt);
}

TEST(ScreenshotJobTest, PixelsThatDoNotMatchTheSizeFailWithoutTouchingAnything) {
    sim::SimShotPlatform platform;
    ScreenshotJob job = pattern_job(4, 4);
    // Leaves 63 bytes where 4 × 4 pixels need 64. The job must notice before it makes a folder,
    // encodes or copies.
    job.bgra.pop_back();
    EXPECT_EQ(run_screenshot_job(platform, job), ScreenshotResult::Failed);
    EXPECT_EQ(run_screenshot_job(platform, ScreenshotJob{}), ScreenshotResult::Failed);
    EXPECT_TRUE(platform.file_names(folder).empty());
    EXPECT_TRUE(platform.encoded().empty());
    EXPECT_EQ(platform.clipboard(), std::nullopt);
}

} // namespace
} // namespace ls
