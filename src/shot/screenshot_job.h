#pragma once
// One screenshot: the picture read back becomes a PNG file in the screenshot
// folder and a CF_DIB on the clipboard. Runs on its own worker thread
// "bildschirmfoto", which owns the pixels and touches no shared record.

#include "base/thread.h"
#include "shot/shot_ports.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ls {

struct ScreenshotJob {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> bgra; // width × height × 4 bytes, top row first, alpha ignored
};

enum class ScreenshotResult { Saved, Failed };

// "Lumastrand 2025-03-07 21-04-09.png"; from counter 2 on
// "Lumastrand 2025-03-07 21-04-09 (2).png".
std::string screenshot_file_name(const LocalTime& time, std::uint64_t counter = 1);

// The rows without alpha: width × 3 bytes each, no padding. Empty when the
// buffer does not hold width × height pixels.
std::vector<std::uint8_t> bgr_from_bgra(std::uint32_t width, std::uint32_t height,
                                        std::span<const std::uint8_t> bgra);

// Bytes per clipboard row: width × 3 rounded up to a multiple of 4.
std::uint64_t dib_stride(std::uint32_t width);
// BITMAPINFOHEADER (40 bytes, 24 bits, BI_RGB, positive height) and the rows
// bottom-up, each padded with zeros to the stride. Empty when the sizes do not
// fit a DIB or do not match the buffer.
std::vector<std::uint8_t> clipboard_dib(std::uint32_t width, std::uint32_t height,
                                        std::span<const std::uint8_t> bgr);

// Saves and copies; Saved exactly when the whole PNG file was written. The
// clipboard copy is made whether or not the file could be written, but not
// when there is no folder. A file left half-written is removed.
ScreenshotResult run_screenshot_job(ShotPlatform& platform, ScreenshotJob job);

// Starts run_screenshot_job on a new thread "bildschirmfoto"; done gets the
// result on that thread. No thread (the error is returned) leaves done uncalled.
ThreadStart start_screenshot_worker(std::shared_ptr<ShotPlatform> platform, ScreenshotJob job,
                                    std::function<void(ScreenshotResult)> done);

} // namespace ls
