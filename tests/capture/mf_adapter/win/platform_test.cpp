// Thread set-up, device listing and opening failures of the Media Foundation
// adapter.

#include "capture/win/mf_objects.h"
#include "mf_support.h"

#include <gtest/gtest.h>

#include <ostream>
#include <thread>

namespace ls::win {
namespace {

// How a thread stands with COM, probed by asking for a single-threaded
// apartment: S_OK means COM was not initialised on the thread, S_FALSE that it
// already is an STA, RPC_E_CHANGED_MODE that it is in the multithreaded one.
// The probe's own initialisation is undone.
HRESULT apartment_probe() {
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (SUCCEEDED(hr)) CoUninitialize();
    return hr;
}

struct ApartmentCase {
    const char* name;
    bool caller_sta;        // the thread entered an STA itself before using the port
    HRESULT while_started;  // probe between thread_started and thread_ending
    HRESULT after_ending;   // probe after thread_ending
};

std::ostream& operator<<(std::ostream& out, const ApartmentCase& c) { return out << c.name; }

class ThreadSetup : public ::testing::TestWithParam<ApartmentCase> {};

TEST_P(ThreadSetup, EntersTheMultithreadedApartmentAndUndoesOnlyWhatItDid) {
    const ApartmentCase c = GetParam();
    HRESULT while_started = E_UNEXPECTED;
    HRESULT after_ending = E_UNEXPECTED;
    bool listed = false;
    std::thread worker([&] {
        if (c.caller_sta) CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        MfVideoPlatform port;
        port.thread_started();
        while_started = apartment_probe();
        port.list_devices();
        listed = true;
        port.thread_ending();
        after_ending = apartment_probe();
        if (c.caller_sta) CoUninitialize();
    });
    worker.join();
    EXPECT_TRUE(listed);
    EXPECT_EQ(while_started, c.while_started);
    EXPECT_EQ(after_ending, c.after_ending);
}

INSTANTIATE_TEST_SUITE_P(
    Apartments, ThreadSetup,
    ::testing::Values(ApartmentCase{"fresh_thread", false, RPC_E_CHANGED_MODE, S_OK},
                      // The caller's STA stays; the port works without its own apartment.
                      ApartmentCase{"caller_in_sta", true, S_FALSE, S_FALSE}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(DeviceListing, ListsWithoutFailingAndEveryDeviceHasALink) {
    const std::vector<CaptureDevice> first = test::platform().list_devices();
    const std::vector<CaptureDevice> second = test::platform().list_devices();
    EXPECT_EQ(first, second);
    for (const CaptureDevice& device : first) EXPECT_FALSE(device.link.empty()) << device.name;
    // Wine knows no video capture devices.
    if (test::running_on_wine()) {
        EXPECT_TRUE(first.empty());
    }
}

TEST(OpenSource, UnknownLinkFailsWithoutAnObject) {
    // Wine (8 and 10) has no MFCreateDeviceSource: calling it ends the process.
    if (test::running_on_wine()) GTEST_SKIP() << "MFCreateDeviceSource is not implemented by Wine";
    const Opened<MediaSource> opened = test::platform().open_source(
        "\\\\?\\usb#vid_ffff&pid_ffff&mi_00#0&00000000&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\\global");
    EXPECT_TRUE(failed(opened.hr));
    EXPECT_EQ(opened.object, nullptr);
    EXPECT_FALSE(opened.attrs_failed);
}

TEST(CreateReader, RefusesASourceOfAnotherAdapter) {
    class ForeignSource : public MediaSource {
    public:
        Hresult shutdown() override { return hr_ok; }
    } foreign;
    const Opened<SourceReader> opened = test::platform().create_reader(foreign, nullptr);
    EXPECT_EQ(opened.hr, hresult(0x80070057)); // E_INVALIDARG
    EXPECT_EQ(opened.object, nullptr);
}

TEST(OpenFileSource, MissingFileFailsWithoutAnObject) {
    const test::ScratchFile missing(L".avi");
    const Opened<MediaSource> opened = test::platform().open_file_source(missing.path());
    EXPECT_TRUE(failed(opened.hr));
    EXPECT_EQ(opened.object, nullptr);
}

} // namespace
} // namespace ls::win
