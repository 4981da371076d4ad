// The system loader on real DLLs: the stand-in LibMWCapture.dll beside this
// program, and an incomplete one (a capture function left out) in the
// "incomplete" folder below it.

#include "capture/direct_capture.h"
#include "capture/magewell_library.h"

#include "../standin/standin_card.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace ls {
namespace {

using namespace std::chrono_literals;

// The system loader with the program directory moved to a subfolder, so the
// first candidate is the DLL in that folder.
class SubfolderLoader : public LibraryLoader {
public:
    // Shares ownership of the wrapped loader, to which the overrides below pass each request
    // except the one for the program directory.
    SubfolderLoader(std::shared_ptr<LibraryLoader> system, std::string subfolder)
        : system_(std::move(system)), subfolder_(std::move(subfolder)) {}
    std::optional<std::string> environment(const std::string& name) override { return system_->environment(name); }
    std::optional<std::string> program_directory() override {
        auto directory = system_->program_directory();
        // An unknown directory stays unknown. Adding the subfolder to nothing would give a
        // relative path.
        if (!directory) return directory;
        // The wrapped directory ends in a backslash, and the result must do so too: "C:\t\"
        // becomes "C:\t\incomplete\". The tests append the file name directly.
        return *directory + subfolder_ + "\\";
    }
    bool is_regular_file(const std::string& path) override { return system_->is_regular_file(path); }
    void* load(const std::string& path) override { return system_->load(path); }
    void* symbol(void* library, const char* name) override { return system_->symbol(library, name); }

private:
    std::shared_ptr<LibraryLoader> system_;
    std::string subfolder_;
};

TEST(SystemLoader, FindsFilesDirectoriesAndTheEnvironment) {
    auto loader = make_system_library_loader();
    const std::optional<std::string> directory = loader->program_directory();
    ASSERT_TRUE(directory.has_value());
    EXPECT_TRUE(is_absolute_windows_path(*directory)) << *directory;
    // The trailing separator is part of the contract, since the lines below and the other tests
    // add a file name without inserting one.
    EXPECT_EQ(directory->back(), '\\');
    EXPECT_TRUE(loader->is_regular_file(*directory + "LibMWCapture.dll"));
    EXPECT_FALSE(loader->is_regular_file(*directory + "incomplete")) << "a directory is no candidate";
    EXPECT_FALSE(loader->is_regular_file(*directory + "nothing-here.dll"));
    // A failed load is reported as a null handle, which lets the search go on to the next
    // candidate.
    EXPECT_EQ(loader->load(*directory + "nothing-here.dll"), nullptr);
    EXPECT_TRUE(loader->environment("SystemRoot").has_value());
    EXPECT_EQ(loader->environment("LUMASTRAND_TEST_UNSET_VARIABLE"), std::nullopt);
}

TEST(SystemLoader, BindsTheStandInBesideTheProgram) {
    auto loader = make_system_library_loader();
    MagewellLibrary library(loader);
    const mw::Api* api = library.api();
    ASSERT_NE(api, nullptr);
    EXPECT_TRUE(api->has_capture_group);
    // Confirms that the DLL beside the program was bound, and not one that happens to be installed
    // on the machine in a later candidate's place.
    EXPECT_EQ(library.loaded_path(), *loader->program_directory() + "LibMWCapture.dll");

    // The link differs from the path the card reports in letter case, interface GUID and suffix,
    // so this also runs the normalising on paths fetched through the real DLL.
    const RawSignalStatus status = library.read_signal_status(standin::device_link);
    EXPECT_EQ(status.signal_state, 3);
    ASSERT_TRUE(status.signal.has_value());
    EXPECT_EQ(status.signal->width, 1920u);
    EXPECT_EQ(status.signal->height, 1080u);
    // The frame duration is a whole number of 100 ns units, so 60 fps cannot be met exactly:
    // 166,667 units give about 59.9999.
    EXPECT_NEAR(status.signal->fps, 60.0, 0.01);
    EXPECT_EQ(library.read_signal_status("\\\\?\\pci#ven_1cd7&dev_9999#0#{x}"), RawSignalStatus{});
}

TEST(SystemLoader, RefusesTheCaptureGroupOfAnIncompleteStandIn) {
    auto loader = std::make_shared<SubfolderLoader>(make_system_library_loader(), "incomplete");
    MagewellLibrary library(loader);
    const mw::Api* api = library.api();
    ASSERT_NE(api, nullptr) << "the base group is complete";
    EXPECT_FALSE(api->has_capture_group);
    EXPECT_EQ(api->get_channel_info, nullptr);
    // The subfolder's DLL is kept although its capture group is incomplete. The search does not
    // move on to look for a fuller library.
    EXPECT_EQ(library.loaded_path(), *loader->program_directory() + "LibMWCapture.dll");
    EXPECT_EQ(library.read_signal_status(standin::device_link).signal_state, 3);

    auto shared = std::make_shared<CaptureShared>(Event::create());
    auto [sender, receiver] = make_channel<CaptureEvent>();
    DirectStartOutcome outcome =
        start_direct_run(library, shared, sender, CaptureDevice{"Pro Capture", standin::device_link});
    EXPECT_EQ(outcome.run, nullptr);
    // The table exists here, yet the direct route reports NoLibrary: a library without the capture
    // group counts as none for capturing, and no run is created.
    EXPECT_EQ(outcome.status, DirectStatus::no(DirectReason::NoLibrary));
}

TEST(SystemLoader, DirectRouteRunsThroughTheStandIn) {
    MagewellLibrary library(make_system_library_loader());
    auto shared = std::make_shared<CaptureShared>(Event::create());
    auto [sender, receiver] = make_channel<CaptureEvent>();
    DirectStartOutcome outcome =
        start_direct_run(library, shared, sender, CaptureDevice{"Pro Capture", standin::device_link});
    // The status is optional, so it is tested before its name is printed. The assertion guards the
    // use of the run below.
    ASSERT_NE(outcome.run, nullptr) << (outcome.status ? direct_status_name(*outcome.status) : "");
    int frames = 0;
    // Bounds the wait, so a card that delivers nothing fails the test instead of hanging it. The
    // short wait inside the loop lets the deadline be checked again and again.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (frames < 3 && std::chrono::steady_clock::now() < deadline) {
        shared->frame_event().wait(100ms);
        // A wake-up or a timeout does not guarantee a frame, so an empty take goes round again and
        // does not count.
        if (auto frame = shared->take()) {
            EXPECT_EQ(frame->format, PixelFormat::Nv12);
            EXPECT_EQ(frame->width, 1920u);
            // NV12 holds one luma byte per pixel and half as many chroma bytes, here 2,073,600 +
            // 1,036,800 = 3,110,400.
            EXPECT_EQ(frame->pixels.size(), 1920u * 1080u * 3u / 2u);
            // Last luma row follows the first: the whole frame was written.
            EXPECT_EQ(static_cast<std::uint8_t>(frame->pixels[1079u * 1920u] - frame->pixels[0]),
                      static_cast<std::uint8_t>(1079));
            ++frames;
        }
    }
    EXPECT_EQ(frames, 3);
    // The run is stopped before the queue is examined, so the check also covers events that
    // stopping might send.
    outcome.run->stop();
    std::optional<CaptureEvent> event;
    // With no waiting time, Timeout means that nothing was queued, so the run raised no capture
    // event. The sender is still in scope at this point.
    EXPECT_EQ(receiver.receive(event, 0ms), ReceiveStatus::Timeout);
}

} // namespace
} // namespace ls
