// The screenshot job on Windows: real files in a folder of the test's own,
// WIC's encoder (read back with WIC's decoder) and the real clipboard.

#include "shot/screenshot_job.h"
#include "shot/shot_folder.h"
#include "shot/win/win_shot.h"

#include <gtest/gtest.h>
#include <wincodec.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace ls {
namespace {

namespace fs = std::filesystem;

// The Windows platform with the Pictures folder and the clock chosen by the
// test, so that names are known and nothing lands in the user's folder.
class TestPlatform final : public ShotPlatform {
public:
    // Shares ownership of the real platform, to which everything but the folder and the clock is
    // passed on.
    TestPlatform(std::shared_ptr<ShotPlatform> real, fs::path pictures) : real_(std::move(real)), pictures_(std::move(pictures)) {}
    std::optional<fs::path> pictures_folder() override { return pictures_; }
    bool create_folders(const fs::path& folder) override { return real_->create_folders(folder); }
    // The clock stands still, so every screenshot of a test wants the same name and later ones
    // need a counter.
    LocalTime local_time() override { return LocalTime{2025, 3, 7, 21, 4, 9}; }
    // Goes to the real file system, so the racing workers below are kept apart by Windows itself
    // and not by a simulation.
    FileCreation create_new_file(const fs::path& path) override { return real_->create_new_file(path); }
    bool remove_file(const fs::path& path) override { return real_->remove_file(path); }
    std::optional<std::vector<std::uint8_t>> encode_png(std::uint32_t w, std::uint32_t h,
                                                        std::span<const std::uint8_t> bgr) override {
        return real_->encode_png(w, h, bgr);
    }
    bool set_clipboard_dib(std::span<const std::uint8_t> dib) override { return real_->set_clipboard_dib(dib); }

private:
    std::shared_ptr<ShotPlatform> real_;
    fs::path pictures_;
};

ScreenshotJob pattern_job(std::uint32_t width, std::uint32_t height) {
    ScreenshotJob job{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    // Values wrap at 256: pixel 0 is 0, 13, 26, 39 and pixel 1 is 52, 66, 79, 92, so swapped
    // channels or shifted pixels do not go unnoticed.
    for (std::size_t i = 0; i < job.bgra.size(); ++i) job.bgra[i] = static_cast<std::uint8_t>(i * 13 + i / 5);
    return job;
}

// Reads a PNG file back as BGR rows without padding, the layout bgr_from_bgra gives, so the two
// can be compared directly. COM must be initialized on the calling thread. Width and height are
// only meaningful when a picture is returned.
std::optional<std::vector<std::uint8_t>> decode_bgr(const fs::path& file, UINT& width, UINT& height) {
    win::ComPtr<IWICImagingFactory> factory;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory))))
        return std::nullopt;
    win::ComPtr<IWICBitmapDecoder> decoder;
    if (FAILED(factory->CreateDecoderFromFilename(file.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                                  &decoder)))
        return std::nullopt;
    GUID container{};
    // WIC picks a decoder by the file's content, so this proves that the bytes are PNG and not
    // just the file name.
    if (FAILED(decoder->GetContainerFormat(&container)) || container != GUID_ContainerFormatPng) return std::nullopt;
    win::ComPtr<IWICBitmapFrameDecode> frame;
    if (FAILED(decoder->GetFrame(0, &frame)) || FAILED(frame->GetSize(&width, &height))) return std::nullopt;
    // The decoder may deliver another pixel format; the converter brings it to 24-bit BGR whatever
    // the frame holds.
    win::ComPtr<IWICFormatConverter> converter;
    if (FAILED(factory->CreateFormatConverter(&converter)) ||
        FAILED(converter->Initialize(frame.Get(), GUID_WICPixelFormat24bppBGR, WICBitmapDitherTypeNone, nullptr, 0.0,
                                     WICBitmapPaletteTypeCustom)))
        return std::nullopt;
    std::vector<std::uint8_t> bgr(std::size_t{width} * 3 * height);
    // The row length is passed as width * 3 with no rounding: 3843 bytes for 1281 pixels.
    if (FAILED(converter->CopyPixels(nullptr, width * 3, static_cast<UINT>(bgr.size()), bgr.data())))
        return std::nullopt;
    return bgr;
}

// Copies the clipboard's bitmap out while the clipboard is open. The handle stays the clipboard's
// property, so it is unlocked but never freed here, and it must not be used after closing. The
// result can be longer than the bitmap, since GlobalSize reports the size of the memory block.
std::optional<std::vector<std::uint8_t>> clipboard_dib_bytes() {
    if (!OpenClipboard(nullptr)) return std::nullopt;
    std::optional<std::vector<std::uint8_t>> out;
    if (HANDLE data = GetClipboardData(CF_DIB)) {
        if (const void* bytes = GlobalLock(data)) {
            const auto* b = static_cast<const std::uint8_t*>(bytes);
            out.emplace(b, b + GlobalSize(data));
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return out;
}

class WicShotTest : public testing::Test {
protected:
    void SetUp() override {
        // Comes first because the tests decode with WIC on this thread, and that needs COM.
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        // Never shown; it only serves as the window handed to the platform. It belongs to this
        // thread, so its messages are handled only when this thread fetches them.
        window_ = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        wchar_t temp[MAX_PATH];
        ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
        // The process id keeps test programs running at the same time out of each other's folders.
        // Ids are reused, so whatever an earlier run left under this one is removed next.
        root_ = fs::path(temp) / ("ls-shot-" + std::to_string(GetCurrentProcessId()));
        fs::remove_all(root_);
        // Has a space and a letter outside ASCII, so a path that went through a narrow string on
        // the way could fail. It is not created here: the job has to make it.
        pictures_ = root_ / L"Bilder \u00e4";
        platform_ = std::make_shared<TestPlatform>(win::make_shot_platform(window_), pictures_);
    }
    // Also runs when an assertion in SetUp failed, hence the check for a window. The error code
    // keeps a file that cannot be deleted from throwing out of the cleanup.
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
        if (window_) DestroyWindow(window_);
        CoUninitialize();
    }

    HWND window_ = nullptr;
    fs::path root_;
    fs::path pictures_;
    std::shared_ptr<TestPlatform> platform_;
};

// 1281 pixels: PNG rows of 3843 bytes, clipboard rows of 3844.
TEST_F(WicShotTest, PngDecodesToTheExactPixelsAndTheClipboardHoldsTheDib) {
    const ScreenshotJob job = pattern_job(1281, 7);
    const std::vector<std::uint8_t> bgr = bgr_from_bgra(1281, 7, job.bgra);
    ASSERT_EQ(run_screenshot_job(*platform_, job), ScreenshotResult::Saved); // the folder and its parent made
    const fs::path file = pictures_ / "Lumastrand" / "Lumastrand 2025-03-07 21-04-09.png";
    ASSERT_TRUE(fs::is_regular_file(file));
    UINT width = 0, height = 0;
    const auto decoded = decode_bgr(file, width, height);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(width, 1281u);
    EXPECT_EQ(height, 7u);
    EXPECT_TRUE(*decoded == bgr) << "decoded pixels differ";

    const auto dib = clipboard_dib_bytes();
    ASSERT_TRUE(dib);
    const std::vector<std::uint8_t> expected = clipboard_dib(1281, 7, bgr);
    ASSERT_GE(dib->size(), expected.size()); // GlobalSize may round up
    EXPECT_EQ(std::memcmp(dib->data(), expected.data(), expected.size()), 0);
    BITMAPINFOHEADER header;
    // Copied into a header of its own because the bytes come from a plain byte vector.
    std::memcpy(&header, dib->data(), sizeof header);
    EXPECT_EQ(header.biHeight, 7); // bottom-up
    // 26908 bytes, seven more than the pixels alone: one byte of padding for each row.
    EXPECT_EQ(header.biSizeImage, 3844u * 7u);
}

TEST_F(WicShotTest, WorkersRacingInOneSecondGetFilesOfTheirOwn) {
    std::vector<Thread> threads;
    std::atomic<int> saved{0};
    std::atomic<int> finished{0};
    for (int i = 0; i < 4; ++i) {
        // Runs on the workers' threads, hence the atomic counters. They are locals of this test,
        // so the threads must be joined before it ends.
        ThreadStart started = start_screenshot_worker(platform_, pattern_job(64, 32), [&](ScreenshotResult r) {
            if (r == ScreenshotResult::Saved) ++saved;
            ++finished;
        });
        ASSERT_TRUE(started.thread);
        threads.push_back(std::move(*started.thread));
    }
    // The clipboard talks to its owner window on this thread: keep it answering.
    for (int spins = 0; finished.load() < 4 && spins < 10000; ++spins) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        // Each pass waits about a millisecond or longer, so the loop gives up after some ten
        // seconds at the earliest rather than pumping forever.
        Sleep(1);
    }
    // Joined only after the pump, because a thread blocked in join answers no window messages.
    for (Thread& t : threads) t.join();
    EXPECT_EQ(saved.load(), 4);
    const fs::path folder = pictures_ / "Lumastrand";
    for (int counter = 1; counter <= 4; ++counter) {
        const fs::path file = folder / screenshot_file_name(LocalTime{2025, 3, 7, 21, 4, 9}, std::uint64_t(counter));
        ASSERT_TRUE(fs::is_regular_file(file)) << file;
        UINT w = 0, h = 0;
        const auto decoded = decode_bgr(file, w, h);
        ASSERT_TRUE(decoded) << file;
        // Every worker had the same picture, so each file must decode to it completely; a file
        // that two of them had written into would not.
        EXPECT_TRUE(*decoded == bgr_from_bgra(64, 32, pattern_job(64, 32).bgra)) << file;
    }
}

TEST_F(WicShotTest, AFolderOfTheNameIsSkippedLikeAFile) {
    const fs::path folder = pictures_ / "Lumastrand";
    // A directory takes the plain name, parents included, so the job finds the screenshot folder
    // already there and has to go on to (2).
    fs::create_directories(folder / "Lumastrand 2025-03-07 21-04-09.png");
    ASSERT_EQ(run_screenshot_job(*platform_, pattern_job(4, 4)), ScreenshotResult::Saved);
    EXPECT_TRUE(fs::is_regular_file(folder / "Lumastrand 2025-03-07 21-04-09 (2).png"));
}

TEST_F(WicShotTest, NoFolderTouchesNothingAndAHeldClipboardStillSaves) {
    // A file where the folder should be: the folder cannot be made.
    fs::create_directories(pictures_);
    { std::FILE* f = _wfopen((pictures_ / "Lumastrand").c_str(), L"wb"); ASSERT_NE(f, nullptr); std::fclose(f); }
    // Windows raises this number whenever the clipboard's content changes, so an equal number
    // later means that nothing was written, not even the same data again.
    const DWORD sequence = GetClipboardSequenceNumber();
    EXPECT_EQ(run_screenshot_job(*platform_, pattern_job(4, 4)), ScreenshotResult::Failed);
    EXPECT_EQ(GetClipboardSequenceNumber(), sequence);
    // The file in the way is still there and still empty: the job neither replaced it nor wrote
    // into it.
    EXPECT_EQ(fs::file_size(pictures_ / "Lumastrand"), 0u);

    // With the file gone the folder can be made, so from here on only the clipboard stands in the
    // way.
    fs::remove(pictures_ / "Lumastrand");
    // Another window has the clipboard open: the file is still saved.
    const HWND other = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(OpenClipboard(other));
    ScreenshotResult result = ScreenshotResult::Failed;
    // The job runs on another thread while this one holds the clipboard open for its window.
    // Closing only after the join keeps it held for the whole job.
    std::thread worker([&] { result = run_screenshot_job(*platform_, pattern_job(4, 4)); });
    worker.join();
    CloseClipboard();
    DestroyWindow(other);
    // Starts out as Failed, so only a job that really reported Saved passes. The join makes the
    // worker's write visible here without a lock.
    EXPECT_EQ(result, ScreenshotResult::Saved);
    EXPECT_TRUE(fs::is_regular_file(pictures_ / "Lumastrand" / "Lumastrand 2025-03-07 21-04-09.png"));
    // Compared with the number from the start of the test, so it covers both jobs.
    EXPECT_EQ(GetClipboardSequenceNumber(), sequence);
}

// Only the failing path: a shown folder would start a file manager under the test.
TEST_F(WicShotTest, OpeningAFolderThatCannotBeMadeFailsAndLeavesTheFileInTheWay) {
    fs::create_directories(pictures_);
    { std::FILE* f = _wfopen((pictures_ / "Lumastrand").c_str(), L"wb"); ASSERT_NE(f, nullptr); std::fputc('x', f); std::fclose(f); }
    EXPECT_FALSE(win::open_screenshot_folder(*platform_, window_));
    // The one byte written above tells the untouched file from one that was emptied or created
    // anew.
    EXPECT_EQ(fs::file_size(pictures_ / "Lumastrand"), 1u);
}

// Uses the real platform without the test's wrapper, so the path is the user's own. The test only
// asks for it and takes no screenshot.
TEST_F(WicShotTest, TheUsersScreenshotFolderIsInPictures) {
    const auto real = win::make_shot_platform(window_);
    const std::optional<fs::path> folder = screenshot_folder(*real);
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->filename(), fs::path("Lumastrand"));
    EXPECT_EQ(folder->parent_path(), real->pictures_folder());
}

} // namespace
} // namespace ls
