// Windows paths: LOCALAPPDATA beyond MAX_PATH characters and outside ASCII,
// read and written through the wide-character file functions.

#include "../test_env.h"
#include "settings/settings_file.h"

#include "base/win/win32.h"

#include <gtest/gtest.h>

namespace ls {
namespace {

namespace fs = std::filesystem;

// The path has 403 characters before the file name is added, so a fixed buffer of MAX_PATH (260)
// could not hold it. The folder is never created; only the path is compared.
TEST(SettingsWindows, LongLocalAppDataIsReadWhole) {
    const fs::path base = fs::path(L"C:\\") / std::wstring(400, L'a');
    test::ScopedEnvironment env("LOCALAPPDATA", base);
    EXPECT_EQ(settings_file_path(), base / L"app.lumastrand" / L"einstellungen.json");
}

TEST(SettingsWindows, NonAsciiFolderRoundTrips) {
    test::ScratchFolder scratch;
    const fs::path base = scratch.path() / L"J\u00FCrgen \u00C4\u00D6 \u6771\u4EAC";
    test::ScopedEnvironment env("LOCALAPPDATA", base);
    Settings s;
    s.device = "\\\\?\\usb#vid_2935&pid_0006#\xC3\xA4";
    ASSERT_TRUE(save_settings(settings_file_path(), s));
    const std::wstring file = (base / L"app.lumastrand" / L"einstellungen.json").wstring();
    // Looks for the file under an independently built path: a wrong conversion used by both save
    // and load would still round-trip.
    EXPECT_NE(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(load_settings(settings_file_path()), s);
}

} // namespace
} // namespace ls
