// The layer rule of the source tree: every #include "x/..." in src/ points to
// the file's own module or to one the table below allows, no module reaches
// into another module's win/, sim/ or posix/ folder (main wires the adapters),
// and Windows headers appear only in win/ files.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Which modules each module may include, besides itself. The render thread
// reads the sound status for its overlay, so render sits above audio.
const std::map<std::string, std::set<std::string>>& allowed() {
    // The sets are not transitive: a module lists everything it may include directly, even what a
    // listed module already allows. Each set names only modules from entries above its own, so no
    // cycle of modules can arise. Keep that when adding an entry.
    static const std::map<std::string, std::set<std::string>> table = {
        {"base", {}},
        {"texts", {"base"}},
        {"settings", {"base", "texts"}},
        {"capture", {"base", "texts", "settings"}},
        {"audio", {"base", "texts", "settings"}},
        {"shot", {"base", "texts", "settings"}},
        {"dialog", {"base", "texts", "settings"}},
        {"render", {"base", "texts", "settings", "capture", "audio", "shot"}},
        {"diag", {"base", "texts", "settings", "capture", "audio"}},
        {"window", {"base", "texts", "settings", "capture", "audio", "shot", "render", "dialog"}},
        {"main", {"base", "texts", "settings", "capture", "audio", "shot", "render", "dialog", "window", "diag"}},
    };
    return table;
}

bool is_adapter_folder(const std::string& part) { return part == "win" || part == "sim" || part == "posix"; }

// Splits by text alone, without touching the disk: "capture/win/mf_reader.cpp" gives "capture",
// "win" and "mf_reader.cpp". The first part is the module, the last the file name.
std::vector<std::string> parts_of(const std::string& path) {
    std::vector<std::string> parts;
    for (const auto& p : fs::path(path)) parts.push_back(p.string());
    return parts;
}

// The fault of one include line, or none. file: path below src/ ("capture/formats.h").
std::optional<std::string> include_fault(const std::string& file, const std::string& include) {
    const std::vector<std::string> from = parts_of(file);
    const std::vector<std::string> to = parts_of(include);
    if (from.size() < 2 || to.size() < 2) return "not below a module folder";
    const std::string& module = from[0];
    const std::string& target = to[0];
    const auto rules = allowed().find(module);
    // The checks run from general to specific. A new folder in src/ fails here until it gets an
    // entry in the table, so it cannot slip past the rule.
    if (rules == allowed().end()) return "module " + module + " is missing from the layer table";
    if (!allowed().contains(target)) return "unknown module " + target;
    if (target != module && !rules->second.contains(target)) return module + " may not include " + target;
    bool file_in_win = false;
    // Looks at the folders between module and file name only, so a module or a file that happens
    // to be called "win" does not count.
    for (std::size_t i = 1; i + 1 < from.size(); ++i) file_in_win = file_in_win || from[i] == "win";
    for (std::size_t i = 1; i + 1 < to.size(); ++i) {
        if (!is_adapter_folder(to[i])) continue;
        // Has to come before the tests below: for a file in capture/win/ the target module is
        // base, and the include would otherwise be reported as reaching into another module's
        // folder. From a portable file the exception does not apply and the include is still a
        // fault.
        if (include == "base/win/win32.h" && file_in_win) continue; // the one Windows header gateway
        if (target == module || module == "main") {
            // Inside one module, sim/ and posix/ headers are open to all its files, but win/
            // headers only to its win/ files. So capture/formats.cpp may not include
            // capture/win/mf_objects.h, while capture/win/mf_reader.cpp may. main is exempt
            // because it wires the adapters.
            if (to[i] == "win" && !file_in_win && module != "main") return "a portable file includes a win/ header";
            continue;
        }
        return module + " reaches into " + target + "'s " + to[i] + "/ folder";
    }
    return std::nullopt;
}

// Windows SDK headers that only win/ files may include.
bool is_windows_header(const std::string& header) {
    // The whole header name must match, in upper or lower case, so "Windows.h" is caught too.
    // Patterns such as mf.* and d3d.* cover families of headers. An SDK header outside the list
    // goes unnoticed until it is added here.
    static const std::regex windows(
        R"((windows|winbase|winuser|winerror|objbase|combaseapi|unknwn|mf.*|mmdeviceapi|audioclient|)"
        R"(functiondiscoverykeys.*|propsys|propvarutil|d3d.*|dxgi.*|d2d1.*|dwrite.*|wincodec|shlobj|shellapi|)"
        R"(dwmapi|shellscalingapi|knownfolders|ks.*|wrl/.*|comdef|oleauto)\.h|wrl/.*)",
        std::regex::icase);
    return std::regex_match(header, windows);
}

TEST(LayerRule, IncludeTable) {
    struct Case {
        const char* file;
        const char* include;
        bool ok;
    };
    // The paths need not exist, because include_fault looks only at their text. Several rows come
    // in pairs that fix the direction: render may include audio, but audio may not include render.
    const Case cases[] = {
        {"capture/formats.h", "capture/frame.h", true},
        {"capture/formats.h", "settings/settings_model.h", true},
        {"capture/frame.h", "main/settings_model.h", false},
        {"capture/capture_thread.cpp", "window/window_context.h", false},
        {"settings/settings.cpp", "capture/devices.h", false},
        {"render/shared_state.h", "audio/sound_shared.h", true},
        {"audio/sound_shared.h", "render/shared_state.h", false},
        {"render/render_loop.cpp", "capture/sim/sim_video.h", false},
        {"capture/win/mf_reader.cpp", "base/win/win32.h", true},
        {"capture/formats.cpp", "base/win/win32.h", false},
        {"capture/formats.cpp", "capture/win/mf_objects.h", false},
        {"capture/win/mf_reader.cpp", "capture/win/mf_objects.h", true},
        {"capture/sim/sim_card.cpp", "capture/sim/sim_card.h", true},
        {"main/win/entry/win_main.cpp", "capture/win/mf_platform.h", true},
        {"main/startup.h", "capture/capture_commands.h", true},
        {"base/thread.cpp", "texts/texts.h", false},
        {"texts/texts.h", "base/unicode.h", true},
        {"window/window_context.h", "main/startup.h", false},
        {"newmodule/x.h", "base/event.h", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(!include_fault(c.file, c.include).has_value(), c.ok) << c.file << " -> " << c.include;
    }
    EXPECT_TRUE(is_windows_header("windows.h"));
    EXPECT_TRUE(is_windows_header("d3d11.h"));
    EXPECT_TRUE(is_windows_header("wrl/client.h"));
    EXPECT_TRUE(is_windows_header("mfreadwrite.h"));
    EXPECT_FALSE(is_windows_header("vector"));
    EXPECT_FALSE(is_windows_header("cstdint"));
    EXPECT_FALSE(is_windows_header("gtest/gtest.h"));
}

TEST(LayerRule, SourceTreeKeepsIt) {
    const fs::path root(LS_SOURCE_ROOT);
    ASSERT_TRUE(fs::is_directory(root));
    // Anchored at the line start with optional blanks, so an include behind // is not taken. The
    // first group holds the path between the quotes.
    const std::regex quoted(R"(^\s*#\s*include\s*"([^"]+)\")");
    const std::regex angled(R"(^\s*#\s*include\s*<([^>]+)>)");
    std::size_t files = 0;
    std::size_t includes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const std::string ext = entry.path().extension().string();
        if (ext != ".h" && ext != ".cpp" && ext != ".inc" && ext != ".hlsl") continue;
        // Relative to the root and with forward slashes on every platform, this is the form
        // include_fault expects, with the module first.
        const std::string file = fs::relative(entry.path(), root).generic_string();
        const std::vector<std::string> parts = parts_of(file);
        bool in_win = false;
        // The same folder test as in include_fault, needed again because Windows headers come in
        // angle brackets and do not pass through that function.
        for (std::size_t i = 1; i + 1 < parts.size(); ++i) in_win = in_win || parts[i] == "win";
        ++files;
        std::ifstream in(entry.path());
        std::string line;
        int number = 0;
        while (std::getline(in, line)) {
            ++number;
            std::smatch m;
            if (std::regex_search(line, m, quoted)) {
                ++includes;
                const std::string include = m[1].str();
                // A header beside the file (generated tables) is its own module's.
                if (include.find('/') == std::string::npos) continue;
                const auto fault = include_fault(file, include);
                // The fault text is read only when the check fails, as GoogleTest evaluates the
                // streamed message just then; the optional is therefore never read while empty.
                EXPECT_FALSE(fault.has_value()) << file << ":" << number << ": " << include << ": " << *fault;
            } else if (std::regex_search(line, m, angled)) {
                EXPECT_TRUE(in_win || !is_windows_header(m[1].str()))
                    << file << ":" << number << ": Windows header outside win/";
            }
        }
    }
    // A wrong root or a pattern that matches nothing would find no faults and pass. These lower
    // bounds make sure that the scan really saw the source tree.
    EXPECT_GT(files, 50u);
    EXPECT_GT(includes, 100u);
}

} // namespace
