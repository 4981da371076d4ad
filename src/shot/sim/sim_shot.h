#pragma once
// An in-memory screenshot platform: folders and files in a map, a stored PNG
// encoder, a clipboard slot, and knobs for every failure a screenshot can
// meet. Thread-safe, so racing workers share one.

#include "shot/shot_ports.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ls::sim {

struct SimShotOptions {
    std::optional<std::filesystem::path> pictures = std::filesystem::path("/users/a/Pictures"); // none: unknown
    bool folders_fail = false;       // creating any folder fails (read-only location)
    bool create_fails = false;       // creating any file fails
    std::uint64_t disk_free = UINT64_MAX; // bytes; a write past it stores what fits and fails
    bool close_fails = false;        // closing a written file fails
    bool encoder_fails = false;
    bool clipboard_held = false;     // another program has the clipboard open
    bool keep_encoded = true;        // off for long runs: encoded() then stays empty
    LocalTime time{2025, 3, 7, 21, 4, 9};
};

struct SimEntry {
    bool folder = false;
    std::vector<std::uint8_t> bytes;
};

struct EncodedPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> bgr;
};

class SimShotPlatform final : public ShotPlatform {
public:
    explicit SimShotPlatform(SimShotOptions options = {});

    std::optional<std::filesystem::path> pictures_folder() override;
    bool create_folders(const std::filesystem::path& folder) override;
    LocalTime local_time() override;
    FileCreation create_new_file(const std::filesystem::path& path) override;
    bool remove_file(const std::filesystem::path& path) override;
    std::optional<std::vector<std::uint8_t>> encode_png(std::uint32_t width, std::uint32_t height,
                                                        std::span<const std::uint8_t> bgr) override;
    bool set_clipboard_dib(std::span<const std::uint8_t> dib) override;

    void change(const std::function<void(SimShotOptions&)>& edit);
    // Puts a file or folder in place (a name already taken).
    void add(const std::filesystem::path& path, SimEntry entry);
    std::map<std::filesystem::path, SimEntry> entries();
    // Only the files, by name, in the given folder.
    std::vector<std::string> file_names(const std::filesystem::path& folder);
    std::optional<std::vector<std::uint8_t>> clipboard();
    std::vector<EncodedPicture> encoded();

private:
    class File;
    std::mutex mutex_;
    SimShotOptions options_;
    std::map<std::filesystem::path, SimEntry> entries_;
    std::uint64_t used_ = 0;
    std::optional<std::vector<std::uint8_t>> clipboard_;
    std::vector<EncodedPicture> encoded_;
};

// A valid PNG of 24-bit rows (colour type 2, 8 bits) with stored deflate
// blocks: any decoder reads it back. BGR rows in, RGB written.
std::vector<std::uint8_t> stored_png(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> bgr);

} // namespace ls::sim
