/*
 * Runs menu commands on a simulated desktop and checks what they leave behind. A choice takes
 * three steps: a snapshot of context, devices and sound endpoints is taken, a menu model is built
 * from it, and run_menu_command acts on a number with both at hand. The effects are read from the
 * stored settings, the shared state for rendering, the messages in the capture and sound channels,
 * and the simulated desktop. Numbers are the first one of a group plus an offset, so the order of
 * the fixture's lists decides what a number means.
 */
#include "window/menu_commands.h"

#include "../window_harness.h"
#include "capture/formats.h"
#include "texts/texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ls::testing {
namespace {

// The rate is a fraction of num over den, so 60000 over 1001 gives about 59.94 frames a second and
// the default den of 1 a whole rate.
NativeFormat nv12(std::uint32_t w, std::uint32_t h, std::uint32_t num, std::uint32_t den = 1) {
    return NativeFormat{fourcc_subtype(fourcc('N', 'V', '1', '2')), w, h, num, den, 0, 0};
}

// One device in two spellings: the link as reported, which commands carry, and the lower-case key
// under which its settings are stored.
const std::string usb_link = "\\\\?\\USB#VID_534D&PID_2109";
const std::string usb_key = "\\\\?\\usb#vid_534d&pid_2109";

// A harness with both channels wired to receivers the test reads, the USB
// stick shown, and the menu opened at will.
class MenuCommands : public ::testing::Test {
protected:
    explicit MenuCommands(std::vector<SimMonitor> monitors = {full_hd()}) : h(Settings{}, std::move(monitors)) {
        auto [capture_tx, capture_rx] = make_channel<CaptureCommand>();
        auto [sound_tx, sound_rx] = make_channel<SoundRequest>();
        // The thread is an empty one: no worker runs, and messages stay in the queue until the
        // test reads them.
        h.context.capture_link.emplace(std::move(capture_tx), Thread{});
        h.context.sound_link.emplace(std::move(sound_tx), Thread{});
        capture = std::move(capture_rx);
        sound = std::move(sound_rx);
        // An outer size of 800 × 500, from which the window size test works out its first client
        // area.
        h.desktop.place(Rect{100, 100, 900, 600});
        show(usb_link);
    }

    void show(const std::string& link) {
        h.context.current_device = link;
        h.show_device(CaptureDevice{"USB Video", link});
    }

    // Builds the menu as open_context_menu does, then runs the command.
    void choose(std::uint32_t id) {
        // Taken anew for each choice, so a menu reflects what earlier choices changed. Tests about
        // a device that changes under an open menu take their own snapshot instead.
        const MenuSnapshot snapshot = take_menu_snapshot(h.context, devices, inputs, outputs);
        const MenuModel model = build_menu(snapshot, Language::German);
        run_menu_command(h.context, h.desktop, snapshot, model, id, h.clock, services);
    }

    // Doesn't wait: an empty queue gives no value, which is how the tests show that nothing was
    // sent.
    std::optional<CaptureCommand> next_capture() { return capture.try_receive(); }
    std::optional<SoundRequest> next_sound() { return sound.try_receive(); }

    WindowHarness h;
    Receiver<CaptureCommand> capture;
    Receiver<SoundRequest> sound;
    // The shown stick comes first and so answers to VideoAuto + 1, the second device to VideoAuto
    // + 2.
    std::vector<CaptureDevice> devices{{"USB Video", usb_link}, {"Pro Capture", "\\\\?\\PCI#VEN_1CD7&DEV_0010"}};
    std::vector<SoundEndpoint> inputs{{"{in-1}", "Line In"}, {"{in-2}", "HDMI Capture"}};
    std::vector<SoundEndpoint> outputs{{"{out-1}", "Speakers"}};
    // Starts out without callbacks; a test sets the ones it needs before choosing.
    MenuServices services;
};

TEST_F(MenuCommands, WideThenAutomaticLeavesNoEntry) {
    choose(menu_id::AspectFirst + 1);
    // Looked up by the lower-case key although the shown link has capitals.
    ASSERT_EQ(h.context.settings.devices.count(usb_key), 1u);
    EXPECT_EQ(h.context.settings.devices.at(usb_key).aspect, AspectChoice::Wide);
    EXPECT_EQ(h.context.shared->state().lock()->aspect, AspectChoice::Wide);
    EXPECT_TRUE(h.woken());
    EXPECT_TRUE(h.context.dirty_since.has_value());

    choose(menu_id::AspectFirst);
    // An entry that is back at its defaults is removed, not kept as an empty one.
    EXPECT_TRUE(h.context.settings.devices.empty());
    EXPECT_EQ(h.context.shared->state().lock()->aspect, AspectChoice::Auto);
}

TEST_F(MenuCommands, EveryPerDeviceGroupStoresItsValue) {
    choose(menu_id::MatrixFirst + 3);
    choose(menu_id::RangeFirst + 1);
    choose(menu_id::HdrFirst + 2);
    choose(menu_id::DeinterlaceFirst + 3);
    // Four choices one after the other end up in a single entry, so storing one value must leave
    // the others as they were.
    const DeviceSettings entry = h.context.settings.devices.at(usb_key);
    EXPECT_EQ(entry.matrix, Matrix::Bt2020);
    EXPECT_EQ(entry.range, RangeChoice::Limited);
    EXPECT_EQ(entry.hdr, Transfer::Pq);
    EXPECT_EQ(entry.deinterlace, DeinterlaceChoice::Bottom);
    auto state = h.context.shared->state().lock();
    EXPECT_EQ(state->matrix, Matrix::Bt2020);
    EXPECT_EQ(state->deinterlace, DeinterlaceChoice::Bottom);
}

TEST_F(MenuCommands, NothingHappensToADeviceThatWentAwayWhileTheMenuWasOpen) {
    // Both are taken while the stick is shown and then reused after the device has changed, as
    // with a menu left open. choose would take a fresh snapshot and miss the case.
    const MenuSnapshot snapshot = take_menu_snapshot(h.context, devices, inputs, outputs);
    const MenuModel model = build_menu(snapshot, Language::German);
    show("\\\\?\\usb#other");
    h.context.capture_shared->status().lock()->formats = {nv12(1920, 1080, 60)};
    run_menu_command(h.context, h.desktop, snapshot, model, menu_id::AspectFirst + 1, h.clock, services);
    run_menu_command(h.context, h.desktop, snapshot, model, menu_id::FormatAuto, h.clock, services);
    // No device at all counts as a different one too.
    h.context.current_device.reset();
    run_menu_command(h.context, h.desktop, snapshot, model, menu_id::MatrixFirst + 1, h.clock, services);
    EXPECT_TRUE(h.context.settings.devices.empty());
    EXPECT_FALSE(next_capture().has_value());
    EXPECT_FALSE(h.context.dirty_since.has_value());

    // The same device in another letter case is still the device.
    show(usb_key);
    // Now the snapshot says capitals and the context lower case, and the command goes through.
    run_menu_command(h.context, h.desktop, snapshot, model, menu_id::AspectFirst + 1, h.clock, services);
    EXPECT_EQ(h.context.settings.devices.at(usb_key).aspect, AspectChoice::Wide);
}

TEST_F(MenuCommands, FixedFormatSendsSetFixedFormat) {
    // The smaller format is listed first on purpose, so a number applied to the unsorted list
    // would pick the wrong one.
    h.context.capture_shared->status().lock()->formats = {nv12(1280, 720, 60), nv12(1920, 1080, 60000, 1001)};
    choose(menu_id::FormatAuto + 1); // the larger one sorts first
    // The same division as for the format's rate, so the two doubles can be compared exactly.
    const ModeChoice expected{1920, 1080, 60000.0 / 1001.0, "NV12"};
    EXPECT_EQ(h.context.settings.devices.at(usb_key).mode, expected);
    auto command = next_capture();
    ASSERT_TRUE(command.has_value());
    auto* fixed = std::get_if<capture_command::SetFixedFormat>(&*command);
    ASSERT_NE(fixed, nullptr);
    // The command names the device by its link as reported, not by the lower-case key of the
    // settings.
    EXPECT_EQ(fixed->key, usb_link);
    EXPECT_EQ(fixed->mode, expected);

    // Automatic clears the mode, which empties the entry and removes it, and still tells the
    // capture side by a command without a mode.
    choose(menu_id::FormatAuto);
    EXPECT_TRUE(h.context.settings.devices.empty());
    command = next_capture();
    ASSERT_TRUE(command.has_value());
    fixed = std::get_if<capture_command::SetFixedFormat>(&*command);
    ASSERT_NE(fixed, nullptr);
    EXPECT_FALSE(fixed->mode.has_value());

    // A number past the list does nothing.
    choose(menu_id::FormatAuto + 3);
    EXPECT_FALSE(next_capture().has_value());
    EXPECT_TRUE(h.context.settings.devices.empty());
}

TEST_F(MenuCommands, VideoSourceAndRoute) {
    choose(menu_id::VideoAuto + 2);
    // The chosen source is one setting for the program, kept as the reported link and not under a
    // device's key.
    EXPECT_EQ(h.context.settings.device, devices[1].link);
    auto command = next_capture();
    ASSERT_TRUE(command.has_value());
    EXPECT_EQ(std::get<capture_command::SelectDevice>(*command).link, devices[1].link);

    choose(menu_id::VideoAuto);
    EXPECT_FALSE(h.context.settings.device.has_value());
    command = next_capture();
    ASSERT_TRUE(command.has_value());
    EXPECT_FALSE(std::get<capture_command::SelectDevice>(*command).link.has_value());

    choose(menu_id::VideoAuto + 3); // no third device
    EXPECT_FALSE(next_capture().has_value());

    // The entry is a switch: the first choice turns direct off and sends WindowsOnly, the second
    // turns it on again and sends DirectFirst.
    choose(menu_id::Direct);
    EXPECT_FALSE(h.context.settings.direct);
    command = next_capture();
    ASSERT_TRUE(command.has_value());
    EXPECT_EQ(std::get<capture_command::SetRoute>(*command).mode, RouteMode::WindowsOnly);
    choose(menu_id::Direct);
    EXPECT_EQ(std::get<capture_command::SetRoute>(*next_capture()).mode, RouteMode::DirectFirst);
}

TEST_F(MenuCommands, SoundSourceAndOutput) {
    // SourceOff + 1 is the first input, so + 2 picks "{in-2}".
    choose(menu_id::SourceOff + 2);
    EXPECT_EQ(h.context.settings.audio_source, (SoundSource{SoundSource::Kind::Id, "{in-2}"}));
    auto request = next_sound();
    ASSERT_TRUE(request.has_value());
    const auto source = std::get<sound_request::Source>(*request);
    // The request carries the name of the video device shown along with the source, even when the
    // source is a fixed input.
    EXPECT_EQ(source.video_name, "USB Video");
    EXPECT_EQ(source.source, h.context.settings.audio_source);

    choose(menu_id::SourceOff);
    EXPECT_EQ(h.context.settings.audio_source.kind, SoundSource::Kind::Off);
    EXPECT_EQ(std::get<sound_request::Source>(*next_sound()).source.kind, SoundSource::Kind::Off);

    choose(menu_id::OutputDefault + 1);
    EXPECT_EQ(h.context.settings.audio_output, "{out-1}");
    EXPECT_EQ(std::get<sound_request::Output>(*next_sound()).id, "{out-1}");
    choose(menu_id::OutputDefault);
    EXPECT_FALSE(h.context.settings.audio_output.has_value());
    EXPECT_FALSE(std::get<sound_request::Output>(*next_sound()).id.has_value());

    // Without the sound thread the setting still changes.
    h.context.stop_sound();
    // The settings are written whether or not a link is there to take the request.
    choose(menu_id::SourceAuto);
    EXPECT_EQ(h.context.settings.audio_source.kind, SoundSource::Kind::Auto);
}

TEST_F(MenuCommands, VolumePresetsUnmuteAndTellTheVolume) {
    // Muting is kept in two places, the values shared with the sound side and the settings. Both
    // are set here, and a preset has to clear both.
    h.context.sound_shared->set_muted(true);
    h.context.settings.muted = true;
    // The offset in the menu is also the index into volume_presets and into the percent texts
    // below, so the three must keep the same order.
    for (std::uint32_t n = 0; n < 5; ++n) {
        choose(menu_id::VolumeFirst + n);
        EXPECT_FLOAT_EQ(h.context.sound_shared->volume(), volume_presets[n]);
        EXPECT_FLOAT_EQ(h.context.settings.volume, volume_presets[n]);
        EXPECT_FALSE(h.context.sound_shared->muted());
        EXPECT_FALSE(h.context.settings.muted);
        const auto notice = h.context.shared->state().lock()->notice;
        ASSERT_TRUE(notice.has_value());
        static const char* const percent[] = {"100", "75", "50", "25", "10"};
        // The expected text is put together from the program's own template, so the test holds for
        // the language in use.
        EXPECT_EQ(notice->text, fill(text(TextKey::notice_volume), percent[n]));
    }
}

TEST_F(MenuCommands, SharpTearingInfoAndQuit) {
    choose(menu_id::Sharp);
    EXPECT_TRUE(h.context.settings.sharp);
    EXPECT_TRUE(h.context.shared->state().lock()->sharp);
    choose(menu_id::Smooth);
    EXPECT_FALSE(h.context.shared->state().lock()->sharp);

    h.context.shared->set_tearing_supported(true);
    // Takes out the wakes left by the commands before, so that the check below speaks for NoVsync
    // alone.
    while (h.woken()) {}
    choose(menu_id::NoVsync);
    EXPECT_TRUE(h.context.settings.tearing);
    EXPECT_TRUE(h.context.shared->state().lock()->tearing);
    // Unlike the aspect choice, this one changes the shared state without waking anyone.
    EXPECT_FALSE(h.woken());

    choose(menu_id::Info);
    EXPECT_TRUE(h.context.settings.info);
    EXPECT_TRUE(h.context.shared->state().lock()->info);

    choose(menu_id::Quit);
    // Quit asks the window to close by a message rather than destroying it on the spot. The
    // simulated desktop keeps its calls as text, the latest at the back.
    EXPECT_EQ(h.desktop.calls.back(), "PostMessage(WM_CLOSE)");
}

TEST_F(MenuCommands, NoNumberOfAnyItemDoesAnything) {
    // These numbers lie between the groups or past them. They run on one context that isn't reset,
    // so after a failure the first number reported is the one to look at.
    for (const std::uint32_t id : {0u, 18u, 99u, 105u, 199u, 306u, 324u, 333u, 344u, 354u, 599u, 604u, 799u, 802u, 100000u}) {
        choose(id);
        EXPECT_FALSE(h.context.dirty_since.has_value()) << id;
    }
    // The channels are read once at the end, as a message sent for any of the numbers would still
    // be waiting.
    EXPECT_FALSE(next_capture().has_value());
    EXPECT_FALSE(next_sound().has_value());
}

TEST_F(MenuCommands, ScreenshotFolderOpensOnlyWhenKnown) {
    std::vector<std::string> opened;
    // Notes the folder instead of opening it, so the test can tell both whether and with what it
    // was called.
    services.open_folder = [&](const std::string& folder) { opened.push_back(folder); };
    choose(menu_id::OpenScreenshots); // no folder module answers yet
    EXPECT_TRUE(opened.empty());
    services.screenshot_folder = [] { return std::optional<std::string>("C:\\Users\\a\\Pictures\\Lumastrand"); };
    choose(menu_id::OpenScreenshots);
    EXPECT_EQ(opened, std::vector<std::string>{"C:\\Users\\a\\Pictures\\Lumastrand"});
}

TEST_F(MenuCommands, CardNameIsStoredClearedAndCancelled) {
    // Read by reference on each call, so the test can change the reply between choices. No value
    // stands for a cancelled dialog.
    std::optional<std::string> answer = "Konsole";
    std::vector<std::string> asked;
    int ticks = 0;
    services.ask_card_name = [&](const std::string& windows_name, const std::string& own) {
        // Notes what the dialog is offered: the device's name from Windows and the user's own
        // name, blank until one is stored.
        asked.push_back(windows_name + "|" + own);
        return answer;
    };
    services.housekeeping = [&] { ++ticks; };
    h.context.last_title = "USB Video \xE2\x80\x93 Lumastrand";
    choose(menu_id::NameCard);
    EXPECT_EQ(h.context.settings.devices.at(usb_key).name, "Konsole");
    EXPECT_TRUE(h.context.last_title.empty());
    // Housekeeping runs once for a stored name. Cancelling below adds no further run and leaves
    // the name alone.
    EXPECT_EQ(ticks, 1);

    answer.reset(); // cancelled
    choose(menu_id::NameCard);
    EXPECT_EQ(h.context.settings.devices.at(usb_key).name, "Konsole");
    EXPECT_EQ(ticks, 1);

    answer = "";
    choose(menu_id::NameCard);
    EXPECT_TRUE(h.context.settings.devices.empty());
    // The third call still offers "Konsole", which shows that the cancelled one before it changed
    // nothing.
    EXPECT_EQ(asked, (std::vector<std::string>{"USB Video|", "USB Video|Konsole", "USB Video|Konsole"}));

    h.show_device(std::nullopt);
    choose(menu_id::NameCard);
    // Without a shown device there is nothing to name, and the dialog isn't opened.
    EXPECT_EQ(asked.size(), 3u);

    // The card went while the menu was open: no dialog for it.
    h.show_device(CaptureDevice{"USB Video", usb_link});
    const MenuSnapshot snapshot = take_menu_snapshot(h.context, devices, inputs, outputs);
    const MenuModel model = build_menu(snapshot, Language::German);
    h.show_device(CaptureDevice{"Other", "\\\\?\\usb#other"});
    run_menu_command(h.context, h.desktop, snapshot, model, menu_id::NameCard, h.clock, services);
    EXPECT_EQ(asked.size(), 3u);
}

// A monitor large enough that the asked size is not fitted down.
class MenuWindowSize : public MenuCommands {
protected:
    // The double size of 2560 × 1440 plus the frame fits into the work area of 3840 × 2120; a full
    // HD monitor would be too narrow.
    MenuWindowSize()
        : MenuCommands({SimMonitor{Rect{0, 0, 3840, 2160}, Rect{0, 0, 3840, 2120}, 96, "\\\\.\\DISPLAY1", 60, true}}) {}
};

TEST_F(MenuWindowSize, HalfOriginalDoubleOfTheSignal) {
    choose(menu_id::SizeDouble); // no format in use: nothing
    // The window keeps its first size: 800 × 500 outside, less a frame of 16 and 39, is a client
    // area of 784 × 461.
    EXPECT_EQ(h.desktop.client_rect(), (Rect{0, 0, 800 - 16, 500 - 39}));

    h.context.capture_shared->status().lock()->current = nv12(1280, 720, 60);
    choose(menu_id::SizeDouble);
    // The sizes are meant for the client area and count from the signal, not from the window. So
    // Half after Double gives 640 × 360, half of 1280 × 720, and not 1280 × 720 again.
    EXPECT_EQ(h.desktop.client_rect(), (Rect{0, 0, 2560, 1440}));
    choose(menu_id::SizeHalf);
    EXPECT_EQ(h.desktop.client_rect(), (Rect{0, 0, 640, 360}));
    choose(menu_id::SizeOriginal);
    EXPECT_EQ(h.desktop.client_rect(), (Rect{0, 0, 1280, 720}));

    // Remove bars on a 4:3 choice in a 1280 × 720 window keeps the height.
    choose(menu_id::AspectFirst + 2);
    // Called by hand so that the shared window size matches the 1280 × 720 just set before the
    // bars are worked out.
    publish_window_size(h.context, h.desktop);
    choose(menu_id::RemoveBars);
    // A 4:3 picture 720 high is 720 × 4 / 3 = 960 wide, so the 320 columns of bars at the sides go
    // and the height stays.
    EXPECT_EQ(h.desktop.client_rect(), (Rect{0, 0, 960, 720}));
}

} // namespace
} // namespace ls::testing
