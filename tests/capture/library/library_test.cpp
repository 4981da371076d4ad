// The vendor library binding over the simulated card's table: where the library
// is looked for, which functions it must offer, how links find channels and how
// a signal status is judged.

#include "capture/magewell_library.h"
#include "capture/sim/sim_card.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ls {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The loading tests below set no program directory, system root or ProgramFiles, so the first
// three paths must agree with the defaults of SimLibraryLoader. The four stand here in the order
// in which library_candidates returns them.
const std::string program_dll = "C:\\Programme\\Lumastrand\\LibMWCapture.dll";
const std::string system_dll = "C:\\Windows\\System32\\LibMWCapture.dll";
const std::string express_dll = "C:\\Program Files\\Magewell\\Magewell Capture Express\\LibMWCapture.dll";
const std::string express64_dll = "D:\\Programme\\Magewell\\Magewell Capture Express\\LibMWCapture.dll";

// ---- candidates ----

struct CandidateCase {
    const char* name;
    // An absent base means the loader does not know it, while an empty string is a known but
    // useless value. The cases cover both, and both must yield no candidate.
    std::optional<std::string> program_directory;
    std::optional<std::string> system_root;
    std::optional<std::string> program_files;
    std::optional<std::string> program_w6432;
    std::vector<std::string> expected;
};

class Candidates : public ::testing::TestWithParam<CandidateCase> {};

TEST_P(Candidates, AreBuiltFromAbsoluteKnownBasesInOrder) {
    const CandidateCase& c = GetParam();
    sim::SimLibraryLoader loader;
    // All four bases are set, even to nullopt, so that no default of the simulated loader can slip
    // into the result.
    loader.set_program_directory(c.program_directory);
    loader.set_environment("SystemRoot", c.system_root);
    loader.set_environment("ProgramFiles", c.program_files);
    loader.set_environment("ProgramW6432", c.program_w6432);
    // Comparing whole vectors checks order and length too. A candidate in the wrong place changes
    // which library is loaded first, so order is part of the contract.
    EXPECT_EQ(library_candidates(loader), c.expected);
}

// A base must name a drive and a root, or a UNC share. "\Program Files" has no drive and
// "D:Programme" no separator after the drive, so both depend on the current drive or directory and
// are dropped. An empty system root would otherwise turn into "\System32\LibMWCapture.dll".
// Slashes inside a base stay as given and the added part uses backslashes, hence
// "C:/Windows\System32\LibMWCapture.dll". The name of a case becomes the test's suffix, so it may
// hold just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Library, Candidates,
    ::testing::Values(
        CandidateCase{"all_four", "C:\\Programme\\Lumastrand\\", "C:\\Windows", "C:\\Program Files", "D:\\Programme",
                      {program_dll, system_dll, express_dll, express64_dll}},
        CandidateCase{"unknown_bases_are_left_out", std::nullopt, std::nullopt, "C:\\Program Files", std::nullopt,
                      {express_dll}},
        CandidateCase{"relative_bases_are_left_out", "Lumastrand\\", "Windows", "\\Program Files", "D:Programme",
                      {}},
        CandidateCase{"empty_bases_are_left_out", "", "", "", "", {}},
        CandidateCase{"trailing_separator_is_not_doubled", "C:\\Programme\\Lumastrand\\", "C:\\Windows\\",
                      "C:\\Program Files\\", std::nullopt, {program_dll, system_dll, express_dll}},
        CandidateCase{"unc_and_forward_slash_bases", "\\\\server\\share\\", "C:/Windows", std::nullopt, std::nullopt,
                      {"\\\\server\\share\\LibMWCapture.dll", "C:/Windows\\System32\\LibMWCapture.dll"}}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// ---- loading ----

TEST(LibraryLoading, MissingLibraryYieldsNoTable) {
    // The loader is shared so that the test can still read its record of load attempts after
    // handing it to the library.
    auto loader = std::make_shared<sim::SimLibraryLoader>();
    MagewellLibrary library(loader);
    EXPECT_EQ(library.api(), nullptr);
    EXPECT_EQ(library.loaded_path(), std::nullopt);
    EXPECT_THAT(loader->load_attempts(), IsEmpty()) << "nothing that does not exist is handed to the loader";
}

// The candidates are taken in order. The program path is a directory and is passed over without a
// load attempt, the system file is tried and fails, and the third one loads. The fourth is
// loadable too but must not be touched, so the attempts are exactly the second and third paths.
TEST(LibraryLoading, DirectoriesAndUnloadableFilesAreSkippedAndTheFirstThatLoadsIsKept) {
    auto loader = std::make_shared<sim::SimLibraryLoader>();
    loader->add_directory(program_dll);
    loader->add_library(system_dll, /*loadable=*/false);
    loader->add_library(express_dll);
    // Gives the search a fourth candidate. Without this base, express64_dll would not be on the
    // list and its absence from the attempts would prove nothing.
    loader->set_environment("ProgramW6432", "D:\\Programme");
    loader->add_library(express64_dll);
    MagewellLibrary library(loader);
    ASSERT_NE(library.api(), nullptr);
    EXPECT_EQ(library.loaded_path(), express_dll);
    EXPECT_THAT(loader->load_attempts(), ElementsAre(system_dll, express_dll));
}

// The search stops at the first file that loads, not at the first that is usable. Here that file
// lacks a required function, so there is no table, although a complete library waits at the next
// path. loaded_path still names the rejected file, so a path being present does not mean that
// api() is non-null.
TEST(LibraryLoading, AnUnusableFirstLibraryEndsTheSearch) {
    auto loader = std::make_shared<sim::SimLibraryLoader>();
    loader->add_library(program_dll, true, {"MWGetChannelCount"});
    loader->add_library(system_dll);
    MagewellLibrary library(loader);
    EXPECT_EQ(library.api(), nullptr);
    EXPECT_EQ(library.loaded_path(), program_dll);
    EXPECT_THAT(loader->load_attempts(), ElementsAre(program_dll));
}

TEST(LibraryLoading, LoadsOnceEvenForConcurrentFirstUsers) {
    auto loader = std::make_shared<sim::SimLibraryLoader>();
    loader->add_library(system_dll);
    MagewellLibrary library(loader);
    // Sized before the threads start, so the vector does not reallocate while they write, and each
    // thread writes its own slot without a lock.
    std::vector<const mw::Api*> seen(6, nullptr);
    std::vector<std::thread> users;
    // The index is captured by value because the loop variable moves on while the thread runs. The
    // rest is captured by reference and must outlive the threads, which the joins below ensure.
    for (std::size_t i = 0; i < seen.size(); ++i) users.emplace_back([&, i] { seen[i] = library.api(); });
    for (auto& user : users) user.join();
    ASSERT_NE(seen[0], nullptr);
    for (const mw::Api* api : seen) EXPECT_EQ(api, seen[0]);
    EXPECT_EQ(library.api(), seen[0]);
    // One recorded attempt for six threads and a later call shows that the result of the first
    // load is kept and shared.
    EXPECT_THAT(loader->load_attempts(), ElementsAre(system_dll));
}

// The library can load and offer its functions and still be refused, because an initialisation
// result of 0 counts as failure. The card is not passed to the library: the static loader reaches
// it by itself, so the card must exist and be configured before api() is called.
TEST(LibraryLoading, InstanceThatFailsToInitialiseMakesTheLibraryUnusable) {
    sim::SimCard card;
    card.set_init_result(0);
    MagewellLibrary library(sim::SimCard::loader());
    EXPECT_EQ(library.api(), nullptr);
}

// ---- function groups ----

class MissingExport : public ::testing::TestWithParam<std::size_t> {};

// Each run leaves out one export, chosen by its index in mw::export_names. Indexes below
// required_export_count form the base group, without which there is no table. The others belong to
// the capture group, where one gap disables the whole group but keeps the table.
TEST_P(MissingExport, RequiredFunctionsAreNeededAndTheCaptureGroupIsAllOrNothing) {
    const std::string name = mw::export_names[GetParam()];
    const bool required = GetParam() < mw::required_export_count;
    sim::SimCard card;
    auto loader = std::make_shared<sim::SimLibraryLoader>();
    loader->add_library(program_dll, true, {name});
    MagewellLibrary library(loader);
    const mw::Api* api = library.api();
    if (required) {
        EXPECT_EQ(api, nullptr) << name;
        // Nothing more can be checked without a table, and the code below dereferences it.
        return;
    }
    ASSERT_NE(api, nullptr) << name;
    EXPECT_FALSE(api->has_capture_group) << name;
    // The function pointers have different types, so they are cast to one type to be compared in a
    // loop. All must be null, including those the library does export: without MWGetNotifyStatus,
    // start_video_capture is cleared as well. A caller can therefore not start a capture that it
    // could not follow or stop.
    const void* capture_group[] = {
        reinterpret_cast<const void*>(api->get_channel_info),
        reinterpret_cast<const void*>(api->get_hdmi_info_frame_valid_flag),
        reinterpret_cast<const void*>(api->get_hdmi_info_frame_packet),
        reinterpret_cast<const void*>(api->start_video_capture),
        reinterpret_cast<const void*>(api->stop_video_capture),
        reinterpret_cast<const void*>(api->register_notify),
        reinterpret_cast<const void*>(api->unregister_notify),
        reinterpret_cast<const void*>(api->get_notify_status),
        reinterpret_cast<const void*>(api->get_video_buffer_info),
        reinterpret_cast<const void*>(api->get_video_frame_info),
        reinterpret_cast<const void*>(api->capture_video_frame_to_virtual_address_ex),
        reinterpret_cast<const void*>(api->get_video_capture_status)};
    for (const void* fn : capture_group) EXPECT_EQ(fn, nullptr) << "with " << name << " missing";
    // The base group still serves the signal check.
    card.add_channel("\\\\?\\pci#ven_1cd7&dev_0010#a");
    // State 3 is the locked state, the one in which the validity cases below accept a signal.
    // Getting it here takes finding, opening and querying the channel, so it exercises the base
    // group as a whole.
    EXPECT_EQ(library.read_signal_status("\\\\?\\pci#ven_1cd7&dev_0010#a").signal_state, 3) << name;
}

// The range excludes its end, so it covers the indexes 0 to export_count - 1. Naming each run
// after the omitted function shows at once which export a failure concerns.
INSTANTIATE_TEST_SUITE_P(Library, MissingExport, ::testing::Range<std::size_t>(0, mw::export_count),
                         [](const auto& case_info) { return std::string(mw::export_names[case_info.param]); });

// The counterpart to the tests with a gap. No card is created here, so binding the table must not
// depend on one being present.
TEST(LibraryGroups, CompleteLibraryHasTheCaptureGroup) {
    MagewellLibrary library(sim::SimCard::loader());
    ASSERT_NE(library.api(), nullptr);
    EXPECT_TRUE(library.api()->has_capture_group);
    EXPECT_NE(library.api()->capture_video_frame_to_virtual_address_ex, nullptr);
}

// ---- links and channels ----

struct NormaliseCase {
    std::string path;
    std::string expected;
};

class Normalise : public ::testing::TestWithParam<NormaliseCase> {};

// Three steps bring the two spellings of a device path to one form: lower the case, strip a
// leading "\\?\", and cut from the first "#{" on. What stays identifies the device, and the
// interface GUID with its suffix goes.
TEST_P(Normalise, LowersStripsAndCuts) { EXPECT_EQ(normalise_device_path(GetParam().path), GetParam().expected); }

// The prefix is stripped just at the start, so "x\\?\y" stays whole. With two braces groups, as in
// "pci#a#{b}#{c}", the first one decides and leaves "pci#a". "#{only}" leaves nothing, so callers
// must cope with an empty result. "Straße" shows that lowering changes the S and leaves the bytes
// of the non-ASCII letter alone.
INSTANTIATE_TEST_SUITE_P(
    Library, Normalise,
    ::testing::Values(
        NormaliseCase{"\\\\?\\PCI#VEN_1CD7&DEV_0017&SUBSYS_00011CD7#4&3A1&0&0008#{65E8773D-8F56-11D0-A3B9-00A0C9223196}"
                      "\\GLOBAL",
                      "pci#ven_1cd7&dev_0017&subsys_00011cd7#4&3a1&0&0008"},
        NormaliseCase{"pci#ven_1cd7&dev_0017#x", "pci#ven_1cd7&dev_0017#x"},
        NormaliseCase{"\\\\?\\pci#a#{b}#{c}", "pci#a"}, NormaliseCase{"x\\\\?\\y", "x\\\\?\\y"},
        NormaliseCase{"#{only}", ""}, NormaliseCase{"Straße#{x}", "straße"}, NormaliseCase{"", ""}));

class CardFixture : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse, so the card exists before the
    // library and outlives it.
    sim::SimCard card;
    MagewellLibrary library{sim::SimCard::loader()};
};

// The first channel differs in its instance part, "aa" against "bb". The second and third are
// equal to the link after normalising, so the size of the signal tells which one was opened:
// 1920x1080 means the first match won, 3840x2160 would mean the last.
TEST_F(CardFixture, LinkOpensTheFirstChannelWhosePathMatchesAfterNormalising) {
    card.add_channel("\\\\?\\pci#ven_1cd7&dev_0010&subsys_00011cd7#4&aa&0&0008#{6994ad05-93ef-11d0-a3cc-00a0c9223196}"
                     "\\ch0",
                     sim::CardFamily::Pro, sim::signal_of(1280, 720, 50.0));
    card.add_channel("\\\\?\\pci#ven_1cd7&dev_0010&subsys_00011cd7#4&bb&0&0008#{6994ad05-93ef-11d0-a3cc-00a0c9223196}"
                     "\\ch1",
                     sim::CardFamily::Pro, sim::signal_of(1920, 1080, 60.0));
    card.add_channel("\\\\?\\pci#ven_1cd7&dev_0010&subsys_00011cd7#4&bb&0&0008#{other}", sim::CardFamily::Pro,
                     sim::signal_of(3840, 2160, 30.0));
    // The Windows link of the second channel: other case, another interface GUID.
    const std::string link =
        "\\\\?\\PCI#VEN_1CD7&DEV_0010&SUBSYS_00011CD7#4&BB&0&0008#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";
    const RawSignalStatus status = library.read_signal_status(link);
    ASSERT_TRUE(status.signal.has_value());
    EXPECT_EQ(status.signal->width, 1920u);
    EXPECT_EQ(status.signal->height, 1080u);
    EXPECT_EQ(card.open_handles(), 0) << "the signal check closes its channel";

    mw::Channel channel = library.open_channel_for_link(link);
    ASSERT_NE(channel, nullptr);
    // open_channel_for_link hands the open channel to the caller, who must close it through the
    // table. read_signal_status, in contrast, leaves no handle open.
    EXPECT_EQ(card.open_handles(), 1);
    library.api()->close_channel(channel);
}

TEST_F(CardFixture, NoMatchingChannelGivesNoChannelAndAnUnknownSignal) {
    card.add_channel("\\\\?\\pci#ven_1cd7&dev_0010#4&aa&0&0008#{x}");
    // The link differs from the channel in one digit, 0009 against 0008, so a near match or a
    // common prefix must not be enough.
    EXPECT_EQ(library.open_channel_for_link("\\\\?\\pci#ven_1cd7&dev_0010#4&aa&0&0009#{x}"), nullptr);
    EXPECT_EQ(library.open_channel_for_link(""), nullptr);
    // A default RawSignalStatus is the answer for an unknown signal. Callers get the same value
    // whether the channel was not found, the query failed or no library was loaded.
    EXPECT_EQ(library.read_signal_status("\\\\?\\pci#ven_1cd7&dev_0010#4&aa&0&0009#{x}"), RawSignalStatus{});
    EXPECT_EQ(card.open_handles(), 0);
}

TEST_F(CardFixture, FailedStatusQueryGivesAnUnknownSignal) {
    card.add_channel("pci#ven_1cd7&dev_0010#1");
    // The channel is found and opened here, and the query fails afterwards. The handle count below
    // checks that the channel is closed on this path as well.
    card.fail_signal_query(true);
    EXPECT_EQ(library.read_signal_status("pci#ven_1cd7&dev_0010#1"), RawSignalStatus{});
    EXPECT_EQ(card.open_handles(), 0);
}

TEST(LibraryChannels, MissingLibraryGivesNoChannelAndAnUnknownSignal) {
    sim::SimCard card;
    card.add_channel("pci#ven_1cd7&dev_0010#1");
    // The card does hold a matching channel, so the null result can come just from the loader,
    // which has no library to offer. Both calls must cope with a null table.
    MagewellLibrary library(std::make_shared<sim::SimLibraryLoader>());
    EXPECT_EQ(library.open_channel_for_link("pci#ven_1cd7&dev_0010#1"), nullptr);
    EXPECT_EQ(library.read_signal_status("pci#ven_1cd7&dev_0010#1"), RawSignalStatus{});
}

// ---- signal validity ----

struct ValidityCase {
    const char* name;
    // The inputs are signed like the fields of the record, so negative values can be tried. The
    // judged state is an unsigned byte, with 255 for states outside 0 to 3.
    std::int32_t state;
    std::int32_t width;
    std::int32_t height;
    std::int32_t duration;
    std::uint8_t expected_state;
    bool valid;
};

class Validity : public ::testing::TestWithParam<ValidityCase> {};

// A signal is reported just for state 3 with size and duration within bounds. The duration counts
// units of 100 ns, so the rate is 10,000,000 divided by it: 166,667 gives about 59.9999 fps.
TEST_P(Validity, FollowsTheStateSizeAndDurationBounds) {
    const ValidityCase& c = GetParam();
    mw::VideoSignalStatus record{};
    record.state = c.state;
    record.width = c.width;
    record.height = c.height;
    record.frame_duration = c.duration;
    // Set in each case so that a valid result shows the flag being carried over from the record,
    // since a default of false would go unnoticed.
    record.interlaced = 1;
    const RawSignalStatus status = evaluate_signal_status(&record);
    EXPECT_EQ(status.signal_state, c.expected_state);
    // This has to be an assertion because the signal is dereferenced below.
    ASSERT_EQ(status.signal.has_value(), c.valid);
    if (c.valid) {
        EXPECT_DOUBLE_EQ(status.signal->fps, 10'000'000.0 / c.duration);
        EXPECT_EQ(status.signal->width, static_cast<std::uint32_t>(c.width));
        EXPECT_EQ(status.signal->height, static_cast<std::uint32_t>(c.height));
        EXPECT_TRUE(status.signal->interlaced);
    }
}

// The bounds are inclusive: 64 to 8192 for width and height, and 10,000 to 2,000,000 for the
// duration, which is 1000 down to 5 fps. A locked signal out of bounds keeps state 3 but carries
// no signal. States 1 and 2 pass through with a plausible size that must be ignored. A plain cast
// to a byte would also turn -1 into 255, so it is state 4 that proves the range check.
INSTANTIATE_TEST_SUITE_P(
    Library, Validity,
    ::testing::Values(ValidityCase{"locked_1080p60", 3, 1920, 1080, 166'667, 3, true},
                      ValidityCase{"smallest", 3, 64, 64, 10'000, 3, true},
                      ValidityCase{"largest", 3, 8192, 8192, 2'000'000, 3, true},
                      ValidityCase{"duration_too_short", 3, 1920, 1080, 9'999, 3, false},
                      ValidityCase{"duration_too_long", 3, 1920, 1080, 2'000'001, 3, false},
                      ValidityCase{"too_narrow", 3, 63, 1080, 166'667, 3, false},
                      ValidityCase{"too_tall", 3, 1920, 8193, 166'667, 3, false},
                      ValidityCase{"negative_size", 3, -1920, 1080, 166'667, 3, false},
                      ValidityCase{"locking", 2, 1920, 1080, 166'667, 2, false},
                      ValidityCase{"unsupported", 1, 1920, 1080, 166'667, 1, false},
                      ValidityCase{"none", 0, 0, 0, 0, 0, false},
                      ValidityCase{"state_above_locked_is_unknown", 4, 1920, 1080, 166'667, 255, false},
                      ValidityCase{"negative_state_is_unknown", -1, 1920, 1080, 166'667, 255, false}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// A null record is how a failed query is passed on to the evaluation.
TEST(LibraryValidity, FailedQueryIsUnknown) { EXPECT_EQ(evaluate_signal_status(nullptr), RawSignalStatus{}); }

} // namespace
} // namespace ls
