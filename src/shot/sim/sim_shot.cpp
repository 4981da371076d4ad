/*
 * Keeps a whole screenshot target in memory: folders and files are entries in one map, and the
 * options decide which steps fail. A screenshot goes from create_folders to create_new_file and on
 * to the returned File, whose writes append straight into the owner's map entry and count against
 * the disk space. encode_png records the BGR pixels when asked to, then stored_png wraps the
 * uncompressed rows in zlib and PNG framing with their checksums. The platform's state sits behind
 * one mutex, which File locks too.
 */
#include "shot/sim/sim_shot.h"

#include <algorithm>
#include <array>

namespace ls::sim {
namespace {

// The inversion on entry undoes the one on exit, so the result for one piece can be passed as crc
// to continue over the next.
std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (std::uint8_t b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The length counts the data only, while the CRC covers type and data, so start is taken after the
// length is out. The fifth char of type is the terminating null and is not written.
void chunk(std::vector<std::uint8_t>& out, const char (&type)[5], std::span<const std::uint8_t> data) {
    put_be32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put_be32(out, crc32(std::span(out).subspan(start)));
}

} // namespace

// Needs height rows of width * 3 bytes without padding, top row first. Each row gains a filter
// byte, so 2 x 2 pixels give 14 raw bytes.
std::vector<std::uint8_t> stored_png(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> bgr) {
    const std::size_t row = std::size_t{width} * 3;
    std::vector<std::uint8_t> raw;
    raw.reserve((row + 1) * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        raw.push_back(0); // filter None
        const std::uint8_t* p = bgr.data() + y * row;
        for (std::uint32_t x = 0; x < width; ++x, p += 3) {
            raw.push_back(p[2]);
            raw.push_back(p[1]);
            raw.push_back(p[0]);
        }
    }
    std::vector<std::uint8_t> z{0x78, 0x01};
    // Adler-32 runs over the raw rows, not over the blocks below. One black pixel is four zero
    // bytes: a stays 1, b reaches 4, and the trailer is 0x00040001.
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t v : raw) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    std::size_t at = 0;
    // A stored block has a 16-bit length, so 70000 raw bytes become blocks of 65535 and 4465.
    // Testing at the end still writes the final block that deflate needs when raw is empty.
    do {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        z.push_back(at + n == raw.size() ? 1 : 0);
        z.push_back(static_cast<std::uint8_t>(n));
        z.push_back(static_cast<std::uint8_t>(n >> 8));
        z.push_back(static_cast<std::uint8_t>(~n));
        z.push_back(static_cast<std::uint8_t>(~n >> 8));
        z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at), raw.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    } while (at < raw.size());
    put_be32(z, (b << 16) | a);

    std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> ihdr;
    put_be32(ihdr, width);
    put_be32(ihdr, height);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", {});
    return png;
}

// Refers to the platform without owning it, so the platform must outlive it. The entry is looked
// up again on each write, so a write fails once the entry is gone.
class SimShotPlatform::File final : public ShotFile {
public:
    File(SimShotPlatform& owner, std::filesystem::path path) : owner_(owner), path_(std::move(path)) {}
    bool write(std::span<const std::uint8_t> bytes) override {
        std::lock_guard lock(owner_.mutex_);
        auto found = owner_.entries_.find(path_);
        if (closed_ || found == owner_.entries_.end()) return false;
        // change() can set disk_free below used_, and the test keeps the unsigned difference from
        // wrapping. With disk_free 10 and 8 used, a write of 5 bytes stores 2 and returns false.
        const std::uint64_t room = owner_.options_.disk_free > owner_.used_ ? owner_.options_.disk_free - owner_.used_ : 0;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(room, bytes.size()));
        found->second.bytes.insert(found->second.bytes.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        owner_.used_ += n;
        return n == bytes.size();
    }
    bool close() override {
        std::lock_guard lock(owner_.mutex_);
        if (closed_) return false;
        closed_ = true;
        return !owner_.options_.close_fails;
    }

private:
    SimShotPlatform& owner_;
    std::filesystem::path path_;
    bool closed_ = false;
};

// Enters the pictures folder itself but not its parents. A folder set later through change() gets
// no entry from that.
SimShotPlatform::SimShotPlatform(SimShotOptions options) : options_(std::move(options)) {
    if (options_.pictures) entries_[*options_.pictures] = SimEntry{true, {}};
}

std::optional<std::filesystem::path> SimShotPlatform::pictures_folder() {
    std::lock_guard lock(mutex_);
    return options_.pictures;
}

// Walks up to the nearest existing entry and adds folders only after the walk, so a file in the
// way leaves the map unchanged. Folders that already exist succeed even with folders_fail set.
bool SimShotPlatform::create_folders(const std::filesystem::path& folder) {
    std::lock_guard lock(mutex_);
    std::vector<std::filesystem::path> missing;
    for (std::filesystem::path p = folder; !p.empty(); p = p.parent_path()) {
        auto found = entries_.find(p);
        if (found != entries_.end()) {
            if (!found->second.folder) return false; // a file in the way
            break;
        }
        missing.push_back(p);
        // A root is its own parent, so without this the walk would not end.
        if (p == p.parent_path()) break;
    }
    if (missing.empty()) return true;
    if (options_.folders_fail) return false;
    for (const auto& p : missing) entries_[p] = SimEntry{true, {}};
    return true;
}

LocalTime SimShotPlatform::local_time() {
    std::lock_guard lock(mutex_);
    return options_.time;
}

FileCreation SimShotPlatform::create_new_file(const std::filesystem::path& path) {
    std::lock_guard lock(mutex_);
    // Tested before create_fails, so a taken name, file or folder, answers Exists even while
    // creation is set to fail.
    if (entries_.count(path)) return {NewFile::Exists, nullptr};
    auto parent = entries_.find(path.parent_path());
    if (options_.create_fails || parent == entries_.end() || !parent->second.folder) return {NewFile::Failed, nullptr};
    entries_[path] = SimEntry{false, {}};
    return {NewFile::Created, std::make_unique<File>(*this, path)};
}

bool SimShotPlatform::remove_file(const std::filesystem::path& path) {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(path);
    if (found == entries_.end() || found->second.folder) return false;
    // add() does not count its bytes in used_, so removing such a file could subtract more than
    // was counted.
    used_ -= std::min<std::uint64_t>(used_, found->second.bytes.size());
    entries_.erase(found);
    return true;
}

std::optional<std::vector<std::uint8_t>> SimShotPlatform::encode_png(std::uint32_t width, std::uint32_t height,
                                                                     std::span<const std::uint8_t> bgr) {
    {
        // Covers only the options and the record; the encoding uses nothing but the arguments and
        // runs unlocked.
        std::lock_guard lock(mutex_);
        if (options_.encoder_fails) return std::nullopt;
        if (options_.keep_encoded) encoded_.push_back(EncodedPicture{width, height, {bgr.begin(), bgr.end()}});
    }
    return stored_png(width, height, bgr);
}

bool SimShotPlatform::set_clipboard_dib(std::span<const std::uint8_t> dib) {
    std::lock_guard lock(mutex_);
    if (options_.clipboard_held) return false;
    clipboard_.emplace(dib.begin(), dib.end());
    return true;
}

void SimShotPlatform::change(const std::function<void(SimShotOptions&)>& edit) {
    std::lock_guard lock(mutex_);
    // Runs under the lock, so edit must not call back into this platform.
    edit(options_);
}

void SimShotPlatform::add(const std::filesystem::path& path, SimEntry entry) {
    std::lock_guard lock(mutex_);
    entries_[path] = std::move(entry);
}

std::map<std::filesystem::path, SimEntry> SimShotPlatform::entries() {
    std::lock_guard lock(mutex_);
    return entries_;
}

std::vector<std::string> SimShotPlatform::file_names(const std::filesystem::path& folder) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& [path, entry] : entries_) {
        if (!entry.folder && path.parent_path() == folder) names.push_back(path.filename().string());
    }
    return names;
}

std::optional<std::vector<std::uint8_t>> SimShotPlatform::clipboard() {
    std::lock_guard lock(mutex_);
    return clipboard_;
}

std::vector<EncodedPicture> SimShotPlatform::encoded() {
    std::lock_guard lock(mutex_);
    return encoded_;
}

} // namespace ls::sim
