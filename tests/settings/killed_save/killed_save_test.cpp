// The settings file under a save that is killed at a random moment: a child
// process of this program saves in a loop (each version numbered by
// hint_shown) and is killed again and again; after every kill the file must
// read as one complete version, never an older one than before and never the
// defaults.

#include "saver_process.h"
#include "settings/settings_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>

namespace ls {
namespace {

namespace fs = std::filesystem;

// Version n of the file: hint_shown = n, and enough device entries (each
// carrying n) that a save takes long enough to be cut in the middle.
Settings version(std::uint32_t n) {
    Settings s;
    s.hint_shown = n;
    s.device = "geraet-" + std::to_string(n % 97);
    for (int i = 0; i < 40; ++i) {
        DeviceSettings d;
        d.name = "Ger\xc3\xa4t " + std::to_string(i) + " v" + std::to_string(n);
        d.mode = ModeChoice{1920u + static_cast<std::uint32_t>(i), 1080u, 59.94, "NV12"};
        s.devices.emplace("\\\\?\\usb#vid_" + std::to_string(1000 + i), std::move(d));
    }
    return s;
}

// The saver: loads what is there (a torn or default read would show as a step
// back) and saves the next version until it is killed.
[[noreturn]] void save_forever(const fs::path& file) {
    const std::uint32_t start = load_settings(file).hint_shown;
    for (std::uint32_t n = start + 1;; ++n) save_settings(file, version(n));
}

const bool saver_started = [] {
    if (const char* file = std::getenv(test::saver_variable)) save_forever(fs::path(file));
    return false;
}();

std::string read_all(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The delay before a kill counts from the moment the saver is seen saving, so
// that slow starts (Wine 10, sanitizer builds) do not make every kill land
// before the first save.
#ifdef _WIN32
// Starting a process under Wine 10 takes some 60 ms: 300 kills take about
// half a minute there.
constexpr int kill_target = 300;
constexpr int longest_delay_us = 50'000;
constexpr auto time_bound = std::chrono::seconds(120);
#else
constexpr int kill_target = 400;
constexpr int longest_delay_us = 5'000;
constexpr auto time_bound = std::chrono::seconds(50);
#endif

// The saver has begun a save: its temporary file is there, or the file holds a
// newer version than last.
bool saving(const fs::path& file, std::uint32_t last) {
    if (fs::exists(settings_temp_path(file))) return true;
    const std::optional<Settings> read = try_parse_settings(read_all(file));
    return read && read->hint_shown > last;
}

TEST(KilledSave, FileAlwaysHoldsOneCompleteVersion) {
    ASSERT_FALSE(saver_started);
    const fs::path folder = fs::temp_directory_path() / ("ls-killed-save-" + std::to_string(std::random_device{}()));
    fs::remove_all(folder);
    const fs::path file = folder / "app.lumastrand" / "einstellungen.json";
    ASSERT_TRUE(save_settings(file, version(1)));

    const std::uint32_t seed = std::random_device{}();
    std::printf("killed save seed %u\n", seed);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delay_us(0, longest_delay_us);

    std::uint32_t last = 1;
    int kills = 0;
    int advanced = 0;    // kills after which a newer version was there
    int temp_left = 0;   // kills that left einstellungen.json.neu behind
    const auto deadline = std::chrono::steady_clock::now() + time_bound;
    while (kills < kill_target && std::chrono::steady_clock::now() < deadline) {
        // A temporary file left by the last kill would look like a save begun.
        fs::remove(settings_temp_path(file));
        auto saver = test::start_saver(file);
        ASSERT_NE(saver, nullptr);
        const auto started = std::chrono::steady_clock::now();
        while (!saving(file, last) && std::chrono::steady_clock::now() - started < std::chrono::seconds(10))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        saver->kill_and_wait();
        ++kills;

        const std::string bytes = read_all(file);
        const std::optional<Settings> read = try_parse_settings(bytes);
        ASSERT_TRUE(read.has_value()) << "kill " << kills << ": not a complete settings file (" << bytes.size()
                                      << " bytes)";
        const std::uint32_t n = read->hint_shown;
        ASSERT_GE(n, last) << "kill " << kills << ": an older version came back";
        ASSERT_EQ(bytes, write_settings(version(n))) << "kill " << kills << ": version " << n << " is not whole";
        if (n > last) ++advanced;
        if (fs::exists(settings_temp_path(file))) ++temp_left;
        last = n;
    }
    std::printf("%d kills, %d after a newer version, %d with the temporary file left, last version %u\n", kills,
                advanced, temp_left, last);
    EXPECT_GE(kills, kill_target / 2);
    // The kills landed while saves were going on, not only before the first.
    EXPECT_GT(advanced, 0);
    EXPECT_GT(temp_left, 0);
    fs::remove_all(folder);
}

} // namespace
} // namespace ls
