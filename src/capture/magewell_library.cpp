/*
 * Finds the capture DLL in a fixed list of absolute paths, resolves its entry points into a table
 * and uses them to match a device link to a channel and read its signal. Work starts in api(),
 * which runs State::load() once; load() walks library_candidates() and hands the first module that
 * loads to resolve(). The channel calls go through api() first, so they need no set-up by the
 * caller. Links and device paths are compared only after normalise_device_path(), and the raw
 * status record passes through evaluate_signal_status() before it leaves.
 */
#include "capture/magewell_library.h"

#include "base/utf.h"

#include <cstring>
#include <mutex>

namespace ls {

namespace {

constexpr const char* library_file = "LibMWCapture.dll";

// Function pointers travel through the loader port as void*; copying the bits
// is the portable way to turn them back into callable pointers.
template <class Fn>
Fn as_function(void* address) {
    static_assert(sizeof(Fn) == sizeof(void*));
    Fn fn = nullptr;
    std::memcpy(&fn, &address, sizeof fn);
    return fn;
}

// The base must not be empty, since back() is read unchecked; library_candidates() passes only
// absolute paths, which have at least three characters.
std::string join(const std::string& base, const std::string& tail) {
    if (base.back() == '\\' || base.back() == '/') return base + tail;
    return base + "\\" + tail;
}

bool in_range(std::int64_t value, std::int64_t low, std::int64_t high) { return value >= low && value <= high; }

} // namespace

// Held through a shared pointer, so copies of a MagewellLibrary share one load attempt and one
// table.
struct MagewellLibrary::State {
    std::shared_ptr<LibraryLoader> loader;
    std::once_flag once;
    std::optional<mw::Api> api;
    std::optional<std::string> path;

    void load() {
        if (!loader) return;
        for (const std::string& candidate : library_candidates(*loader)) {
            if (!loader->is_regular_file(candidate)) continue;
            void* module = loader->load(candidate);
            if (!module) continue;
            // The first library that loads is the one: it stays loaded, and no
            // later candidate is tried even when this one proves unusable.
            path = candidate;
            api = resolve(module);
            return;
        }
    }

    // Gives no table when a required export is missing or initialisation returns 0.
    std::optional<mw::Api> resolve(void* module) {
        void* found[mw::export_count] = {};
        for (std::size_t i = 0; i < mw::export_count; ++i) found[i] = loader->symbol(module, mw::export_names[i]);
        for (std::size_t i = 0; i < mw::required_export_count; ++i) {
            if (!found[i]) return std::nullopt;
        }
        // One missing optional export drops the whole group, so has_capture_group alone tells
        // callers whether those entries were filled in.
        bool capture_group = true;
        for (std::size_t i = mw::required_export_count; i < mw::export_count; ++i) {
            if (!found[i]) capture_group = false;
        }

        mw::Api table;
        std::size_t i = 0;
        // Takes the addresses strictly in sequence, so the calls below must keep the order of
        // mw::export_names; a swapped pair would still compile and call the wrong function.
        auto next = [&]<class Fn>(Fn& field) { field = as_function<Fn>(found[i++]); };
        next(table.capture_init_instance);
        next(table.refresh_device);
        next(table.get_channel_count);
        next(table.get_device_path);
        next(table.open_channel_by_path);
        next(table.close_channel);
        next(table.get_video_signal_status);
        if (capture_group) {
            next(table.get_channel_info);
            next(table.get_hdmi_info_frame_valid_flag);
            next(table.get_hdmi_info_frame_packet);
            next(table.start_video_capture);
            next(table.stop_video_capture);
            next(table.register_notify);
            next(table.unregister_notify);
            next(table.get_notify_status);
            next(table.get_video_buffer_info);
            next(table.get_video_frame_info);
            next(table.capture_video_frame_to_virtual_address_ex);
            next(table.get_video_capture_status);
            table.has_capture_group = true;
        }
        if (table.capture_init_instance() == 0) return std::nullopt;
        return table;
    }
};

MagewellLibrary::MagewellLibrary(std::shared_ptr<LibraryLoader> loader) : state_(std::make_shared<State>()) {
    state_->loader = std::move(loader);
}

// A failed attempt is remembered too: later calls return null without searching again. The pointer
// refers into the shared state and stays valid as long as that state lives.
const mw::Api* MagewellLibrary::api() {
    std::call_once(state_->once, [this] { state_->load(); });
    return state_->api ? &*state_->api : nullptr;
}

std::optional<std::string> MagewellLibrary::loaded_path() {
    api();
    return state_->path;
}

mw::Channel MagewellLibrary::open_channel_for_link(const std::string& link) {
    const mw::Api* table = api();
    if (!table) return nullptr;
    const std::string wanted = normalise_device_path(link);
    // Without this, an empty link would match a device whose path also normalises to nothing.
    if (wanted.empty()) return nullptr;
    table->refresh_device();
    const std::int32_t count = table->get_channel_count();
    for (std::int32_t index = 0; index < count; ++index) {
        // One unit more than the library may write, so the path is always terminated.
        char16_t path[mw::device_path_units + 1] = {};
        if (table->get_device_path(index, path) != 0) continue;
        std::size_t length = 0;
        while (length < mw::device_path_units && path[length] != 0) ++length;
        const std::string found = utf16_to_utf8(std::u16string_view(path, length));
        // The comparison uses the normalised text, but the library gets the path exactly as it
        // reported it.
        if (normalise_device_path(found) == wanted) return table->open_channel_by_path(path);
    }
    return nullptr;
}

RawSignalStatus MagewellLibrary::read_signal_status(const std::string& link) {
    const mw::Channel channel = open_channel_for_link(link);
    if (!channel) return {};
    // Cannot be null here, because a channel is only returned when the table exists.
    const mw::Api* table = api();
    mw::VideoSignalStatus status{};
    const bool ok = table->get_video_signal_status(channel, &status) == 0;
    table->close_channel(channel);
    return evaluate_signal_status(ok ? &status : nullptr);
}

RawSignalStatus evaluate_signal_status(const mw::VideoSignalStatus* status) {
    RawSignalStatus result;
    // The range check comes before the narrowing cast; otherwise a state of 256 would turn into 0
    // instead of staying unknown.
    if (!status || status->state < 0 || status->state > mw::signal_locked) return result;
    result.signal_state = static_cast<std::uint8_t>(status->state);
    const bool valid = status->state == mw::signal_locked && in_range(status->frame_duration, 10'000, 2'000'000) &&
                       in_range(status->width, 64, 8192) && in_range(status->height, 64, 8192);
    if (valid) {
        // Frame duration counts 100 ns units: 400,000 gives 25 frames per second, and the accepted
        // limits correspond to 1000 and 5.
        result.signal = Signal{10'000'000.0 / status->frame_duration, static_cast<std::uint32_t>(status->width),
                               static_cast<std::uint32_t>(status->height), status->interlaced != 0};
    }
    return result;
}

// For example, "\\?\USB#ABC#{1234}" becomes "usb#abc", so two links that differ only in letter
// case, prefix or the part from "#{" on compare equal.
std::string normalise_device_path(const std::string& path) {
    std::string text = path;
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (text.rfind("\\\\?\\", 0) == 0) text.erase(0, 4);
    const std::size_t cut = text.find("#{");
    if (cut != std::string::npos) text.erase(cut);
    return text;
}

bool is_absolute_windows_path(const std::string& path) {
    const auto separator = [](char c) { return c == '\\' || c == '/'; };
    if (path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
        path[1] == ':' && separator(path[2]))
        return true;
    return path.size() >= 3 && path[0] == '\\' && path[1] == '\\' && !separator(path[2]);
}

std::vector<std::string> library_candidates(LibraryLoader& loader) {
    const std::string express_tail = std::string("Magewell\\Magewell Capture Express\\") + library_file;
    const std::optional<std::string> bases[] = {loader.program_directory(), loader.environment("SystemRoot"),
                                                loader.environment("ProgramFiles"),
                                                loader.environment("ProgramW6432")};
    // Paired with the bases by index. Both program folders take the same tail, so a candidate can
    // appear twice when the two variables agree.
    const std::string tails[] = {library_file, std::string("System32\\") + library_file, express_tail, express_tail};
    std::vector<std::string> candidates;
    for (std::size_t i = 0; i < 4; ++i) {
        if (!bases[i] || !is_absolute_windows_path(*bases[i])) continue;
        candidates.push_back(join(*bases[i], tails[i]));
    }
    return candidates;
}

} // namespace ls
