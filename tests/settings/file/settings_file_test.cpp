// The file on disk: its path, loading, and the save through the temporary file.

#include "settings/settings_file.h"
#include "test_env.h"

#include <gtest/gtest.h>

namespace ls {
namespace {

namespace fs = std::filesystem;
using test::read_bytes;
using test::write_bytes;

// Changes a plain number, a value inside a device entry and the audio source, so a round trip has
// to carry nested values as well as top-level ones.
Settings changed_settings() {
    Settings s;
    s.volume = 0.35f;
    s.devices["usb#x"].aspect = AspectChoice::Fill;
    s.audio_source.kind = SoundSource::Kind::Off;
    return s;
}

// Counts files and folders at every depth; a default-constructed iterator marks the end of the
// walk.
std::size_t count_entries(const fs::path& folder) {
    std::size_t n = 0;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) ++n;
    return n;
}

TEST(SettingsPath, IsBuiltFromLocalAppData) {
    // A missing base folder and an empty one are treated alike. Without the second rule an empty
    // variable would give the relative path app.lumastrand/einstellungen.json, which depends on
    // the working directory.
    EXPECT_EQ(settings_file_path_in(std::nullopt), std::nullopt);
    EXPECT_EQ(settings_file_path_in(fs::path()), std::nullopt);
    const fs::path base = fs::path("base") / "Local";
    const std::optional<fs::path> file = settings_file_path_in(base);
    ASSERT_TRUE(file);
    EXPECT_EQ(*file, base / "app.lumastrand" / "einstellungen.json");
    EXPECT_EQ(settings_temp_path(*file), base / "app.lumastrand" / "einstellungen.json.neu");
}

TEST(SettingsPath, ComesFromTheEnvironment) {
    test::ScratchFolder scratch;
    {
        // The inner blocks end one override before the next begins, so the same variable is never
        // overridden twice at once.
        test::ScopedEnvironment env("LOCALAPPDATA", scratch.path());
        EXPECT_EQ(settings_file_path(), scratch.path() / "app.lumastrand" / "einstellungen.json");
    }
    {
        test::ScopedEnvironment env("LOCALAPPDATA", fs::path());
        EXPECT_EQ(settings_file_path(), std::nullopt);
    }
    test::ScopedEnvironment env("LOCALAPPDATA", std::nullopt);
    EXPECT_EQ(settings_file_path(), std::nullopt);
}

TEST(SettingsPath, WithoutLocalAppDataNothingIsWritten) {
    test::ScratchFolder scratch;
    test::ScopedEnvironment env("LOCALAPPDATA", std::nullopt);
    const fs::path old_cwd = fs::current_path();
    // A save that fell back to a relative path would write into the working directory. Moving to
    // the scratch folder puts such a file where count_entries finds it.
    fs::current_path(scratch.path());
    const bool saved = save_settings(settings_file_path(), changed_settings());
    const Settings loaded = load_settings(settings_file_path());
    // Goes back before the checks and before scratch is destroyed, so the process does not stay in
    // a folder that belongs to this test.
    fs::current_path(old_cwd);
    EXPECT_FALSE(saved);
    EXPECT_EQ(count_entries(scratch.path()), 0u);
    EXPECT_EQ(loaded, Settings{});
}

class SettingsSave : public testing::Test {
protected:
    // Members are initialised in the order of their declaration: file needs scratch, and temp
    // needs file, so these three lines cannot be reordered.
    test::ScratchFolder scratch;
    // Several parent folders are missing at first, so a save has to create the whole chain and not
    // just the last folder.
    fs::path file = scratch.path() / "Lokal" / "Tief" / "app.lumastrand" / "einstellungen.json";
    fs::path temp = settings_temp_path(file);
};

TEST_F(SettingsSave, CreatesTheFoldersAndLeavesNoTemporaryFile) {
    ASSERT_TRUE(save_settings(file, changed_settings()));
    EXPECT_EQ(read_bytes(file), write_settings(changed_settings()));
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_EQ(load_settings(file), changed_settings());
}

TEST_F(SettingsSave, ReplacesTheOldFileAndAStaleTemporaryFile) {
    fs::create_directories(file.parent_path());
    // Both old contents are made long, 5000 and 9000 filler bytes, so that a write which did not
    // cut the file to its new length would leave a visible tail and fail the comparison with
    // write_settings.
    write_bytes(file, "old content that is longer than the new one " + std::string(5000, 'x'));
    write_bytes(temp, "stale " + std::string(9000, 'y'));
    ASSERT_TRUE(save_settings(file, Settings{}));
    EXPECT_EQ(read_bytes(file), write_settings(Settings{}));
    EXPECT_FALSE(fs::exists(temp));
}

TEST_F(SettingsSave, AFailedTemporaryFileLeavesTheOldFileAsItWas) {
    // This also creates the parent folder, which the settings file written next needs.
    fs::create_directories(temp); // a folder where the temporary file should go
    write_bytes(file, "{\"muted\": true}");
    EXPECT_FALSE(save_settings(file, changed_settings()));
    EXPECT_EQ(read_bytes(file), "{\"muted\": true}");
}

TEST_F(SettingsSave, AFailedRenameLeavesTheTemporaryFileBehind) {
    // The inner folder keeps the blocking one from being empty, and a file cannot be renamed over
    // a folder. The save therefore gets as far as a complete temporary file and fails only at the
    // last step.
    fs::create_directories(file / "blocked"); // the settings file's name is taken by a folder
    EXPECT_FALSE(save_settings(file, changed_settings()));
    EXPECT_EQ(read_bytes(temp), write_settings(changed_settings()));
    EXPECT_TRUE(fs::is_directory(file));
}

TEST_F(SettingsSave, AFolderThatCannotBeCreatedIsNoCrash) {
    // A plain file has the name of the first missing folder, so the failure comes while the
    // folders are created, before there is a place for the temporary file.
    write_bytes(scratch.path() / "Lokal", "a file where the folder should be");
    EXPECT_FALSE(save_settings(file, changed_settings()));
    EXPECT_EQ(read_bytes(scratch.path() / "Lokal"), "a file where the folder should be");
}

TEST_F(SettingsSave, LoadLeavesAnUnreadableFileUntilTheNextSave) {
    fs::create_directories(file.parent_path());
    // In order: JSON cut off before its brace, bytes that are not UTF-8, valid JSON that breaks
    // the rule of four window numbers, and a file of no bytes.
    const std::string cases[] = {"{\"volume\": 0.5", "\xFF\xFE{}", "{\"window\": [1, 2, 3]}", ""};
    for (const std::string& corrupt : cases) {
        write_bytes(file, corrupt);
        EXPECT_EQ(load_settings(file), Settings{});
        // Loading only reads. The broken bytes stay as they are, and just an explicit save
        // replaces them.
        EXPECT_EQ(read_bytes(file), corrupt);
        EXPECT_FALSE(fs::exists(temp));
    }
    ASSERT_TRUE(save_settings(file, changed_settings()));
    EXPECT_EQ(load_settings(file), changed_settings());
}

// A valid file padded with white space to exactly the bound is read; one byte
// more and it counts as unreadable: defaults, and the next save replaces it.
TEST_F(SettingsSave, AFileOverTheSizeBoundLoadsTheDefaults) {
    fs::create_directories(file.parent_path());
    const std::string head = "{\"volume\": 0.5}";
    // The head is 15 bytes long, so the padding is the bound minus 15 and the file has exactly the
    // bound's size.
    write_bytes(file, head + std::string(max_settings_file_bytes - head.size(), ' '));
    EXPECT_EQ(load_settings(file).volume, 0.5f);
    const std::string over = head + std::string(max_settings_file_bytes + 1 - head.size(), ' ');
    write_bytes(file, over);
    EXPECT_EQ(load_settings(file), Settings{});
    EXPECT_EQ(read_bytes(file), over);
    ASSERT_TRUE(save_settings(file, changed_settings()));
    EXPECT_EQ(load_settings(file), changed_settings());
}

// Reserves the final size first, because the results run up to the size bound and would otherwise
// be copied repeatedly while they grow.
std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// Files just under the size bound built to cost the reader the most: deep
// nesting is rejected, a huge unknown member is skipped, and neither crashes.
TEST_F(SettingsSave, HostileFilesUnderTheSizeBoundAreNoCrash) {
    struct Case {
        const char* why;
        std::string bytes;
        bool valid; // volume 0.5; otherwise the defaults
    };
    const std::string head = "{\"volume\": 0.5, \"x\": ";
    // Sets aside the head and 16 more bytes for the closing characters, so that every case stays
    // within the bound.
    const std::size_t room = max_settings_file_bytes - head.size() - 16;
    std::string keys = "{\"volume\": 0.5";
    // The loop stops after the member that reaches room, so keys can run past it by part of one
    // member. It does not start with head, and the bytes subtracted for head absorb that excess.
    for (std::size_t i = 0; keys.size() < room; ++i) keys += ", \"k" + std::to_string(i) + "\": 0";
    // The divisors are the bytes used per repetition: an opening and a closing bracket take 2, the
    // five bytes of an object opening plus its brace take 6, a further array element takes 2 and
    // one unicode escape takes 6. The last case repeats the very first generated key, so the
    // reader must still know it after all the others.
    const Case cases[] = {
        {"deep arrays", head + repeat("[", room / 2) + repeat("]", room / 2) + "}", false},
        {"deep objects", head + repeat("{\"a\":", room / 6) + "1" + repeat("}", room / 6) + "}", false},
        {"huge unknown array", head + "[0" + repeat(",0", room / 2) + "]}", true},
        {"huge unknown string", head + "\"" + repeat("\\u00e4", room / 6) + "\"}", true},
        {"many unknown keys", keys + "}", true},
        {"many unknown keys, the first one again at the end", keys + ", \"k0\": 0}", false},
    };
    fs::create_directories(file.parent_path());
    Settings valid;
    valid.volume = 0.5f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // A file over the bound would give the defaults for its size alone, and the rejected cases
        // would then pass without testing their content.
        ASSERT_LE(c.bytes.size(), max_settings_file_bytes);
        write_bytes(file, c.bytes);
        EXPECT_EQ(load_settings(file), c.valid ? valid : Settings{});
    }
}

// An endless source (here a pipe that would deliver many times the bound) is
// read only up to the bound.
TEST(SettingsLoad, StopsReadingAtTheSizeBound) {
    test::ScratchFolder scratch;
    const std::size_t total = 8 * max_settings_file_bytes;
    test::FeedingPipe pipe(scratch.path(), "{\"volume\": 0.5}", total);
    EXPECT_EQ(load_settings(pipe.path()), Settings{});
    const std::size_t taken = pipe.finish();
    // More than the bound must be taken, since only a byte past it shows that the source is too
    // long. Staying below eight times the bound shows that reading stopped.
    EXPECT_GT(taken, max_settings_file_bytes);
    EXPECT_LT(taken, total);
}

TEST_F(SettingsSave, AMissingFileLoadsTheDefaults) {
    EXPECT_EQ(load_settings(file), Settings{});
    // Loading must not create the folder either; that is left to the first save.
    EXPECT_FALSE(fs::exists(file.parent_path()));
}

// The program's path end to end: LOCALAPPDATA, first save creates the folder,
// the next start reads what was saved.
TEST(SettingsFile, SaveAndLoadThroughTheEnvironment) {
    test::ScratchFolder scratch;
    test::ScopedEnvironment env("LOCALAPPDATA", scratch.path());
    ASSERT_TRUE(save_settings(settings_file_path(), changed_settings()));
    EXPECT_TRUE(fs::exists(scratch.path() / "app.lumastrand" / "einstellungen.json"));
    EXPECT_EQ(load_settings(settings_file_path()), changed_settings());
}

} // namespace
} // namespace ls
