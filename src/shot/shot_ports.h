#pragma once
// What a screenshot needs from the system: the Pictures folder, folders and
// files, the PNG encoder and the clipboard. win/ holds the Windows adapter,
// sim/ an in-memory one with fault knobs. Called on a screenshot worker; one
// platform may serve several workers at once, so every call is thread-safe.
// Failures are values; nothing throws.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace ls {

struct LocalTime {
    int year = 0;
    int month = 0;  // 1…12
    int day = 0;    // 1…31
    int hour = 0;   // 0…23
    int minute = 0; // 0…59
    int second = 0; // 0…59
};

// A file this worker created; closing it is part of writing it.
class ShotFile {
public:
    virtual ~ShotFile() = default; // closes without reporting
    virtual bool write(std::span<const std::uint8_t> bytes) = 0;
    virtual bool close() = 0; // false: the data may not all be on disk
};

enum class NewFile { Created, Exists, Failed };

struct FileCreation {
    NewFile outcome = NewFile::Failed;
    std::unique_ptr<ShotFile> file; // present exactly when Created
};

class ShotPlatform {
public:
    virtual ~ShotPlatform() = default;
    // The user's Pictures folder; none when it cannot be determined.
    virtual std::optional<std::filesystem::path> pictures_folder() = 0;
    // Makes the folder and every missing parent; true when it exists afterwards.
    virtual bool create_folders(const std::filesystem::path& folder) = 0;
    virtual LocalTime local_time() = 0;
    // Creates the file only when nothing (file or folder) has that name, in
    // one step, so two workers can never get the same file.
    virtual FileCreation create_new_file(const std::filesystem::path& path) = 0;
    virtual bool remove_file(const std::filesystem::path& path) = 0;
    // The whole PNG file of 24-bit BGR rows (top first, width × 3 bytes each).
    virtual std::optional<std::vector<std::uint8_t>> encode_png(std::uint32_t width, std::uint32_t height,
                                                                std::span<const std::uint8_t> bgr) = 0;
    // Replaces the clipboard's contents with this CF_DIB (header and rows).
    virtual bool set_clipboard_dib(std::span<const std::uint8_t> dib) = 0;
};

} // namespace ls
