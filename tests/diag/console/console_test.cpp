// Both console modes end to end on the simulated video devices and card.

#include "audio/sim/sim_sound.h"
#include "capture/sim/sim_card.h"
#include "capture/sim/sim_video.h"
#include "diag/console_modes.h"

#include <gtest/gtest.h>

#include <regex>

namespace ls::diag {
namespace {

using namespace std::chrono_literals;

const std::string usb_link =
    "\\\\?\\usb#vid_534d&pid_2109&mi_00#7&1a2b3c&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\\global";
const std::string pcie_link =
    "\\\\?\\pci#ven_1cd7&dev_0010&subsys_00011cd7&rev_00#4&3a5b&0&0008#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";

struct Console {
    std::shared_ptr<sim::SimVideoPlatform> video = std::make_shared<sim::SimVideoPlatform>();
    std::shared_ptr<sim::SimSoundSystem> sound = std::make_shared<sim::SimSoundSystem>();
    std::shared_ptr<MagewellLibrary> library;
    std::string text;

    DiagPlatform platform() { return DiagPlatform{video, library, sound}; }
    LineOutput out() {
        return [this](std::string_view line) { text += line; };
    }
};

sim::DeviceSpec device(std::string name, std::string link, std::vector<MediaType> types) {
    sim::DeviceSpec spec;
    spec.name = std::move(name);
    spec.link = std::move(link);
    spec.types = std::move(types);
    return spec;
}

TEST(ProbeTest, NoDevicesGivesTheChoiceAndTheSoundInputs) {
    Console c;
    c.sound->add_endpoint(SoundDirection::Capture, sim::SimEndpoint{"{a}", "Mikrofon (Realtek Audio)"});
    c.sound->add_endpoint(SoundDirection::Capture, sim::SimEndpoint{"{b}", "Line In"});
    run_probe(c.platform(), true, c.out());
    EXPECT_EQ(c.text, "Automatisch gew\u00e4hlt: None\nTonquelle: Mikrofon (Realtek Audio)\nTonquelle: Line In\n");
}

TEST(ProbeTest, DeviceBlocksChoiceAndMatchedInput) {
    Console c;
    c.video->add_device(device("Integrated Webcam", "\\\\?\\usb#vid_046d&pid_082d#x", {sim::nv12(640, 480, 30)}));
    c.video->add_device(device("USB Video", usb_link, {sim::nv12(1920, 1080, 60)}));
    c.video->add_device(device("00-00 Pro Capture HDMI 4K+", pcie_link, {sim::nv12(1920, 1080, 60)}));
    c.sound->add_endpoint(SoundDirection::Capture, sim::SimEndpoint{"{a}", "Mikrofon (Realtek Audio)"});
    c.sound->add_endpoint(SoundDirection::Capture, sim::SimEndpoint{"{b}", "Digitale Audioschnittstelle (USB Video)"});
    // Without the library the Magewell lines say None.
    run_probe(c.platform(), false, c.out());
    EXPECT_EQ(c.text,
              "Ger\u00e4t: Integrated Webcam (Karte? -40)\n"
              "  \\\\?\\usb#vid_046d&pid_082d#x\n"
              "Ger\u00e4t: USB Video (Karte? 10)\n"
              "  " + usb_link + "\n"
              "Ger\u00e4t: 00-00 Pro Capture HDMI 4K+ (Karte? 20)\n"
              "  " + pcie_link + "\n"
              "  Magewell-Status roh: None\n"
              "  Magewell-Signal: None\n"
              "Automatisch gew\u00e4hlt: Some(\"00-00 Pro Capture HDMI 4K+\")\n"
              "Tonquelle: Mikrofon (Realtek Audio)\n"
              "Tonquelle: Digitale Audioschnittstelle (USB Video)\n"
              "Passende Tonquelle: None\n");
}

TEST(ProbeTest, MagewellCardWithTheLibraryShowsItsRawStatusAndSignal) {
    sim::SimCard card;
    card.add_channel(pcie_link, sim::CardFamily::Pro, sim::signal_of(1920, 1080, 60));
    Console c;
    c.library = std::make_shared<MagewellLibrary>(sim::SimCard::loader());
    c.video->add_device(device("00-00 Pro Capture HDMI 4K+", pcie_link, {sim::nv12(1920, 1080, 60)}));
    run_probe(c.platform(), false, c.out());
    // The packed record read as little-endian words: state 3 at byte 0, width
    // and height at 12 and 16, the interlace byte at 28 followed by the frame
    // duration 166667 (0x28B0B), the aspect 16:9 at 33 and 37, the colour
    // format 3 at 46.
    EXPECT_NE(c.text.find("  Magewell-Status roh: Some([3, 0, 0, 1920, 1080, 0, 0, 42666752, 4096, 2304, 0, 196608, 0, "
                          "0, 0, 0])\n"),
              std::string::npos)
        << c.text;
    EXPECT_NE(c.text.find("  Magewell-Signal: Some(Signal { width: 1920, height: 1080, fps: 59.99988000024, "
                          "interlaced: false })\n"),
              std::string::npos)
        << c.text;
    EXPECT_EQ(c.text.find("Passende Tonquelle: None\n"), c.text.size() - 25);
}

TEST(ProbeTest, FramesMeasuresTheChosenDevice) {
    Console c;
    c.video->add_device(device("USB Video", usb_link, {sim::yuy2(1280, 720, 30), sim::nv12(1280, 720, 60), sim::nv12(640, 480, 60)}));
    c.sound->add_endpoint(SoundDirection::Capture, sim::SimEndpoint{"{c}", "Digitale Audioschnittstelle (USB Video)"});
    DiagTimes times;
    times.frames = 1500ms;
    run_probe(c.platform(), true, c.out(), times);
    const std::regex expected(
        "Ger\u00e4t: USB Video \\(Karte\\? 10\\)\n  .*\n"
        "Automatisch gew\u00e4hlt: Some\\(\"USB Video\"\\)\n"
        "Tonquelle: Digitale Audioschnittstelle \\(USB Video\\)\n"
        "Passende Tonquelle: Some\\(\"Digitale Audioschnittstelle \\(USB Video\\)\"\\)\n"
        "Erstes Bild: Nv12 1280x720, 1382400 Bytes, Farbe ColorInfo \\{ matrix: Bt709, full_range: false, hdr: Sdr, "
        "interlaced: None, pixel_aspect: \\(1, 1\\) \\}\n"
        "Zustand: Running\n"
        "Format: [^\n]+ \\(3 Formate angeboten\\), Signal None, gemessen \\d+\\.\\d\\d fps\n"
        "Pixelformate der Karte: NV12, YUY2\n"
        "(\\d+) Bilder in 5 s, Abstand ms: min \\d+\\.\\d\\d, Median (\\d+\\.\\d\\d), max \\d+\\.\\d\\d\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(c.text, m, expected)) << c.text;
    // 60 frames a second by the simulator's clock; a loaded machine (or Wine)
    // delivers fewer, so only a lower bound is checked.
    EXPECT_GT(std::stoi(m[1].str()), 20);
    EXPECT_GT(std::stod(m[2].str()), 10.0);
}

TEST(ProbeTest, ACaptureThatNeverDeliversGivesTheShortTimingLine) {
    Console c;
    sim::DeviceSpec busy = device("USB Video", usb_link, {sim::nv12(1280, 720, 60)});
    c.video->add_device(busy);
    c.video->set_open_outcome(usb_link, sim::OpenOutcome::fail(hresult(0x80070005)));
    DiagTimes times;
    times.frames = 600ms;
    run_probe(c.platform(), true, c.out(), times);
    const auto at = c.text.find("Zustand: ");
    ASSERT_NE(at, std::string::npos) << c.text;
    EXPECT_EQ(c.text.substr(at), "Zustand: Busy\nPixelformate der Karte:\n0 Bilder in 5 s\n");
}

// One scene seen by both routes: the card shows picture n = frames since the
// epoch, the Windows route delivers each picture one frame after the card has
// finished it (two frame periods after it started). At 30 Hz: a period long
// against the scheduling delays of a loaded machine, whose threads then still
// take every frame of both routes.
struct SharedScene {
    TimePoint epoch = now();
    Duration period = std::chrono::nanoseconds(33'333'300);
    bool still = false;

    std::uint8_t at(TimePoint t) const {
        if (still) return 7;
        return static_cast<std::uint8_t>((t - epoch) / period);
    }
    // The card's pattern in NV12: luma row y is (n + y) mod 256, chroma neutral.
    std::vector<std::uint8_t> nv12(std::uint32_t w, std::uint32_t h, std::uint8_t n) const {
        std::vector<std::uint8_t> planes(frame_size(PixelFormat::Nv12, w, h), 0x80);
        for (std::uint32_t y = 0; y < h; ++y) {
            std::fill_n(planes.begin() + static_cast<std::ptrdiff_t>(y) * w, w, static_cast<std::uint8_t>(n + y));
        }
        return planes;
    }
};

struct ComparisonRig {
    sim::SimCard card;
    Console c;
    SharedScene scene;

    explicit ComparisonRig(bool still) {
        scene.still = still;
        card.add_channel(pcie_link, sim::CardFamily::Pro, sim::signal_of(640, 360, 30));
        card.set_scene([this](TimePoint t) { return scene.at(t); });
        c.library = std::make_shared<MagewellLibrary>(sim::SimCard::loader());
        sim::DeviceSpec spec = device("00-00 Pro Capture HDMI 4K+", pcie_link, {sim::nv12(640, 360, 30)});
        spec.picture = [this](const MediaType&, std::uint32_t, TimePoint delivered) {
            return scene.nv12(640, 360, scene.at(delivered - 2 * scene.period));
        };
        c.video->add_device(spec);
    }
    std::string run() {
        DiagTimes times;
        times.direct_lead = 300ms;
        times.settle = 700ms;
        times.collect = 3s;
        run_comparison(c.platform(), c.out(), times);
        return c.text;
    }
};

TEST(ComparisonTest, TheWindowsRouteOneFrameLaterIsMeasured) {
    ComparisonRig rig(false);
    const std::string text = rig.run();
    const std::regex expected(
        "Direktweg: Some\\(Direct\\), Some\\(\"[^\"]+\"\\), (\\d+\\.\\d\\d) Bilder/s, (\\d+) Bilder\n"
        "Windows-Weg: Some\\(Off\\), Some\\(\"[^\"]+\"\\), (\\d+\\.\\d\\d) Bilder/s, (\\d+) Bilder\n"
        "(Direktweg: Bild im Programm \\d+\\.\\d\\d ms nach seiner letzten Zeile \\(aus den Teilmeldungen der Karte\\)\n)?"
        "Windows-Weg sp\u00e4ter als Direktweg: Mittel (-?\\d+\\.\\d\\d) ms, Median (-?\\d+\\.\\d\\d) ms, "
        "kleinster -?\\d+\\.\\d\\d ms, gr\u00f6\u00dfter -?\\d+\\.\\d\\d ms \\((\\d+) Bilder zugeordnet, (\\d+) unklar\\)\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, expected)) << text;
    const int windows_frames = std::stoi(m[4].str());
    const double median = std::stod(m[7].str());
    const int matched = std::stoi(m[8].str());
    EXPECT_GT(std::stoi(m[2].str()), 45) << text;
    EXPECT_GT(windows_frames, 30) << text;
    // About one frame period (33.3 ms); single frames lie anywhere from 0 to 2
    // periods by the way the Windows route's frames fall between the card's.
    // The simulated Windows route chooses its picture as the frame leaves the
    // device, so its own lateness hardly adds to the delay. A loaded machine
    // wakes the direct route's thread late for frames the card has finished,
    // though: their arrival is stamped then, while the card chose their picture
    // at the frame's start, and that lateness comes off the delay (up to 15 ms
    // off the median with every core busy twice over). What load cannot change
    // is the order of the routes and the two-period limit.
    EXPECT_GT(median, 0.0) << text;
    EXPECT_LT(median, 66.7) << text;
    EXPECT_GT(matched * 10, windows_frames * 8) << "most frames are matched: " << text;
}

TEST(ComparisonTest, AStillPictureGivesNoResult) {
    ComparisonRig rig(true);
    const std::string text = rig.run();
    const std::regex expected("Direktweg: Some\\(Direct\\), .* (\\d+) Bilder\n"
                              "Windows-Weg: .* (\\d+) Bilder\n"
                              "(Direktweg: Bild im Programm .*\n)?"
                              "Keine Bilder eindeutig zugeordnet \\((\\d+) unklar\\) \u2013 bewegt sich das Bild\\?\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, expected)) << text;
    EXPECT_GT(std::stoi(m[2].str()), 30);
    EXPECT_EQ(m[2].str(), m[4].str()) << "every Windows frame is unclear";
}

TEST(ComparisonTest, ACardThatIsNotAProCaptureLeavesTheDirectRouteEmpty) {
    Console c;
    c.video->add_device(device("USB Video", usb_link, {sim::nv12(1280, 720, 60)}));
    DiagTimes times;
    times.direct_lead = 200ms;
    times.settle = 300ms;
    times.collect = 1s;
    run_comparison(c.platform(), c.out(), times);
    const std::regex expected("Direktweg: Some\\(OtherCard\\), None, 0\\.00 Bilder/s, 0 Bilder\n"
                              "Windows-Weg: Some\\(OtherCard\\), Some\\(\"[^\"]+\"\\), \\d+\\.\\d\\d Bilder/s, (\\d+) Bilder\n"
                              "Keine Bilder eindeutig zugeordnet \\((\\d+) unklar\\) \u2013 bewegt sich das Bild\\?\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(c.text, m, expected)) << c.text;
    EXPECT_EQ(m[1].str(), m[2].str());
}

} // namespace
} // namespace ls::diag
