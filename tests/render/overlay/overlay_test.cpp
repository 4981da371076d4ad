// The overlay's texts as golden tables in both languages: status lines by
// capture state and liveness, the information block, the colour line, the
// hint and notice fades.

#include "capture/formats.h"
#include "render/overlay.h"
#include "render/text_append.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ls {
namespace {

using namespace std::chrono_literals;

// The defaults describe small, fully opaque text at the top left. A row therefore has to name the
// later fields only up to the last one that differs.
struct Expected {
    std::string text;
    bool large = false;
    Placement placement = Placement::TopLeft;
    float opacity = 1.0f;
};

// Compares the lines in drawing order, so a swapped pair fails as well. The size is asserted first
// because the loop indexes both lists. That assertion leaves only this helper, and the calling
// test goes on after it.
void expect_lines(std::span<const OverlayLine> got, const std::vector<Expected>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].text, want[i].text) << "line " << i;
        EXPECT_EQ(got[i].large, want[i].large) << "line " << i;
        EXPECT_EQ(got[i].placement, want[i].placement) << "line " << i;
        EXPECT_FLOAT_EQ(got[i].opacity, want[i].opacity) << "line " << i;
    }
}

// Holds the three shared blocks that an overlay is built from, each new for every fixture, so
// nothing carries over between languages or rows. Tests change the blocks first and then call
// build with a point in time relative to start.
class OverlayFixture {
public:
    OverlayFixture() {
        Settings settings;
        // The information block is off here so that status, hint and notice tests see only their
        // own line. Tests of the block must switch it on themselves.
        settings.info = false;
        // start is handed over as the end of the hint. Building at start or later leaves the hint
        // out, and building before it brings the hint in.
        state = std::make_shared<SharedState>(settings, start, Event::create());
    }
    std::span<const OverlayLine> build(Language language, bool live, std::optional<TextKey> message,
                                       TimePoint at) {
        // A new builder is made for each call, since the language is fixed when it is constructed.
        // This destroys the previous builder, so don't use a span from an earlier build after
        // calling build again.
        builder.emplace(language);
        return builder->build(*capture, *state, *sound, OverlayInputs{live, message, at});
    }
    // Writes state and device under one lock, so both change together. Passing no name clears the
    // device instead of leaving an old one behind.
    void set_capture(CaptureState s, std::optional<std::string> device_name) {
        auto st = capture->status().lock();
        st->state = std::move(s);
        if (device_name) {
            st->device = CaptureDevice{*device_name, "\\\\?\\usb#vid_1"};
        } else {
            st->device.reset();
        }
    }

    // An hour above the zero time point, so that tests can subtract several seconds for old
    // notices or a running hint and still get a positive time.
    const TimePoint start = TimePoint{} + 1h;
    std::shared_ptr<CaptureShared> capture = std::make_shared<CaptureShared>(Event::create());
    std::shared_ptr<SharedState> state;
    // Unmuted at 0.8, which is where the "80 %" in the MagewellDirect texts comes from, as that
    // setup leaves the volume alone.
    std::shared_ptr<SoundShared> sound = std::make_shared<SoundShared>(0.8f, false);
    std::optional<OverlayBuilder> builder;
};

// --- status lines ---------------------------------------------------------

struct StatusCase {
    const char* name;
    CaptureState::Kind kind;
    // Error text that a Failed row expects between the parentheses of its message. The other rows
    // leave it empty.
    std::string failure;
    bool live;
    // The signal message offered to the builder. Whether it is drawn depends on kind and live: the
    // Failed row passes one and still expects the failure text, because it is not live.
    std::optional<TextKey> message;
    std::string label; // device_label of SharedState
    // An empty list means that no line at all may be drawn, not that the text is left unchecked.
    std::vector<Expected> german;
    std::vector<Expected> english;
};

class StatusLineTest : public testing::TestWithParam<StatusCase> {};

TEST_P(StatusLineTest, ByStateAndLiveness) {
    const StatusCase& c = GetParam();
    for (Language language : {Language::German, Language::English}) {
        OverlayFixture f;
        f.set_capture(CaptureState{c.kind, c.failure}, "USB Video");
        // A label that is not empty takes the place of the device name: "Wohnzimmer" gives
        // "Opening Wohnzimmer …", while an empty label falls back to "USB Video".
        f.state->state().lock()->device_label = c.label;
        // Hint over: only the status line is left.
        const auto lines = f.build(language, c.live, c.message, f.start + 1s);
        SCOPED_TRACE(language == Language::German ? "German" : "English");
        expect_lines(lines, language == Language::German ? c.german : c.english);
    }
}

// Shared by the rows with and without a live picture, because a missing device gives the same line
// in both cases, even when a signal message is offered.
const Expected de_no_device{
    "Keine Capture-Karte gefunden.\nKarte anschließen oder im Menü (Rechtsklick) ein Gerät wählen.", true,
    Placement::Centre};
const Expected en_no_device{"No capture card found.\nConnect one or pick a device from the menu (right-click).",
                            true, Placement::Centre};
// Signal messages are small and at the bottom centre, unlike the large centred texts about the
// device. The placement therefore also tells which of the two sources a line came from.
const Expected de_no_signal{"Kein Signal am Eingang – ist der Zuspieler an und das Kabel drin?", false,
                            Placement::BottomCentre};
const Expected en_no_signal{"No input signal – is the source on and the cable plugged in?", false,
                            Placement::BottomCentre};

// The rows fix which text wins. NoDevice and Busy are shown even over a live picture. Opening and
// Failed give their own text only without one; once live, they yield to the signal message, or to
// nothing if there is none. Running without a live picture draws nothing, even with a message at
// hand.
INSTANTIATE_TEST_SUITE_P(
    Table, StatusLineTest,
    testing::Values(
        StatusCase{"NoDevice", CaptureState::Kind::NoDevice, "", false, std::nullopt, "", {de_no_device},
                   {en_no_device}},
        StatusCase{"NoDeviceLive", CaptureState::Kind::NoDevice, "", true, TextKey::status_no_signal, "",
                   {de_no_device}, {en_no_device}},
        StatusCase{"Opening", CaptureState::Kind::Opening, "", false, std::nullopt, "",
                   {{"Öffne USB Video …", true, Placement::Centre}},
                   {{"Opening USB Video …", true, Placement::Centre}}},
        StatusCase{"OpeningWithOwnName", CaptureState::Kind::Opening, "", false, std::nullopt, "Wohnzimmer",
                   {{"Öffne Wohnzimmer …", true, Placement::Centre}},
                   {{"Opening Wohnzimmer …", true, Placement::Centre}}},
        StatusCase{"OpeningLiveNoSignal", CaptureState::Kind::Opening, "", true, TextKey::status_no_signal, "",
                   {de_no_signal}, {en_no_signal}},
        StatusCase{"OpeningLiveLocked", CaptureState::Kind::Opening, "", true, std::nullopt, "", {}, {}},
        StatusCase{"Busy",
                   CaptureState::Kind::Busy, "",
                   true,
                   std::nullopt,
                   "",
                   {{"USB Video wird gerade von einem anderen Programm benutzt\n(z. B. OBS oder Capture Express).\n"
                     "Sobald es frei ist, geht es hier von selbst weiter.",
                     true, Placement::Centre}},
                   {{"USB Video is being used by another program\n(e.g. OBS or Capture Express).\n"
                     "It continues here on its own once it is free.",
                     true, Placement::Centre}}},
        StatusCase{"Failed",
                   CaptureState::Kind::Failed, "0x80070005",
                   false,
                   TextKey::status_no_signal,
                   "",
                   {{"USB Video lässt sich gerade nicht öffnen (0x80070005).\nEs wird weiter versucht.", true,
                     Placement::Centre}},
                   {{"USB Video can’t be opened right now (0x80070005).\nStill trying.", true, Placement::Centre}}},
        // A name that itself holds "{}" keeps it; the error text goes into the parentheses.
        StatusCase{"FailedBracesInName",
                   CaptureState::Kind::Failed, "attrs",
                   false,
                   std::nullopt,
                   "Cam{}",
                   {{"Cam{} lässt sich gerade nicht öffnen (attrs).\nEs wird weiter versucht.", true,
                     Placement::Centre}},
                   {{"Cam{} can’t be opened right now (attrs).\nStill trying.", true, Placement::Centre}}},
        StatusCase{"FailedLiveShowsSignal", CaptureState::Kind::Failed, "0x1", true, TextKey::status_detecting, "",
                   {{"Signal wird erkannt …", false, Placement::BottomCentre}},
                   {{"Detecting signal …", false, Placement::BottomCentre}}},
        StatusCase{"RunningLiveUnsupported",
                   CaptureState::Kind::Running, "",
                   true,
                   TextKey::status_signal_unsupported,
                   "",
                   {{"Die Karte kann das Signal am Eingang nicht verarbeiten (z. B. zu hohe Auflösung, Bildrate oder "
                     "HDR).\nAm Zuspieler eine kleinere Ausgabe einstellen, z. B. 1080p mit 60 Hz.",
                     false, Placement::BottomCentre}},
                   {{"The card can’t handle the input signal (e.g. resolution, frame rate or HDR too high).\nSet the "
                     "source to a lower output, e.g. 1080p at 60 Hz.",
                     false, Placement::BottomCentre}}},
        StatusCase{"RunningNotLive", CaptureState::Kind::Running, "", false, TextKey::status_no_signal, "", {}, {}},
        StatusCase{"StartingLive", CaptureState::Kind::Starting, "", true, TextKey::status_no_signal, "",
                   {de_no_signal}, {en_no_signal}}),
    [](const auto& p) { return std::string(p.param.name); });

// Only the raw values 0 to 2 have a message. Value 3 and the larger values tried here give none,
// so an unexpected state leaves the picture without text rather than with a wrong one.
TEST(SignalMessageTest, ByRawState) {
    EXPECT_EQ(signal_message(0), TextKey::status_no_signal);
    EXPECT_EQ(signal_message(1), TextKey::status_signal_unsupported);
    EXPECT_EQ(signal_message(2), TextKey::status_detecting);
    EXPECT_EQ(signal_message(3), std::nullopt);
    EXPECT_EQ(signal_message(4), std::nullopt);
    EXPECT_EQ(signal_message(255), std::nullopt);
}

// --- information block ----------------------------------------------------

struct InfoCase {
    const char* name;
    // Called after the block has been switched on and with no lock held, so a setup is free to
    // lock each status itself.
    std::function<void(OverlayFixture&)> setup;
    std::string german;
    std::string english;
};

// The rate stays a fraction, as in 60000 / 1001 for 59.94 Hz. A zero denominator is allowed here
// and is used by no_sound to check that the text then reads 0.00 Hz.
NativeFormat format(std::uint32_t code, std::uint32_t w, std::uint32_t h, std::uint32_t num, std::uint32_t den) {
    NativeFormat f;
    f.subtype = fourcc_subtype(code);
    f.width = w;
    f.height = h;
    f.fps_num = num;
    f.fps_den = den;
    return f;
}

// Fills in enough for all eight lines of the block. The label replaces the device name in the
// first line. Rounding differs by value: the measured 59.94 is shown with one decimal as 59.9, and
// the buffer of 12.4 ms as a whole 12. The inner scopes release one lock before the next is taken.
void magewell_direct(OverlayFixture& f) {
    {
        auto st = f.capture->status().lock();
        st->state = {CaptureState::Kind::Running, {}};
        st->device = CaptureDevice{"00-00 Pro Capture HDMI 4K+", "\\\\?\\pci#ven_1cd7"};
        st->current = format(fourcc('N', 'V', '1', '2'), 1920, 1080, 60000, 1001);
        st->measured_fps = 59.94;
        // The last value marks an interlaced signal: false gives "1080p" in the input line, and
        // true in hdr_interlaced gives "1080i".
        st->signal = Signal{59.94, 1920, 1080, false};
        st->direct = DirectStatus::of(DirectStatus::Kind::Direct);
        st->latency_present = 1;
        st->latency_ms = 3.5f;
    }
    {
        auto s = f.state->state().lock();
        s->device_label = "Pro Capture HDMI 4K";
        // Stored as finished text and copied into the block unchanged. That is why the English
        // golden text also contains this German line; translating it is the job of
        // build_colour_text.
        s->colour_text = "Farbe: BT.709 · begrenzt (16–235) · SDR";
        s->shown_fps = 59.9f;
        s->refresh_hz = 60.0;
        s->delay_ms = 22.4f;
    }
    auto s = f.sound->status().lock();
    s->status = SoundStatus::of(SoundStatus::Kind::Playing);
    s->source = SoundEndpoint{"{0.0.1.00000000}.{a}", "Pro Capture HDMI 4K (Audio)"};
    s->buffer_ms = 12.4f;
}

// Leaves signal, colour text, shown rate, refresh rate and delay unset. Their lines must vanish
// entirely rather than show zeros, so only four lines remain. The converted flag adds the note
// after the format name.
void windows_route(OverlayFixture& f) {
    {
        auto st = f.capture->status().lock();
        st->state = {CaptureState::Kind::Running, {}};
        st->device = CaptureDevice{"USB Video", "\\\\?\\usb#vid_534d"};
        st->current = format(fourcc('Y', 'U', 'Y', '2'), 1280, 720, 30, 1);
        st->converted = true;
        st->measured_fps = 30.0;
        st->direct = DirectStatus::of(DirectStatus::Kind::OtherCard);
    }
    f.sound->status().lock()->status = SoundStatus::of(SoundStatus::Kind::NoMatch);
}

// Covers rounding at the edges: 29.97 measured becomes 30.0, a refresh rate of 119.88 becomes 120,
// and a buffer of 0.4 ms becomes 0. With no shown rate set, the line about the rates keeps only
// its display half, without a separator in front.
void hdr_interlaced(OverlayFixture& f) {
    {
        auto st = f.capture->status().lock();
        st->state = {CaptureState::Kind::Running, {}};
        st->device = CaptureDevice{"Pro Capture", "\\\\?\\pci#ven_1cd7"};
        st->current = format(fourcc('P', '0', '1', '0'), 1920, 1080, 30000, 1001);
        st->measured_fps = 29.97;
        st->signal = Signal{29.97, 1920, 1080, true};
        st->direct = DirectStatus::failed("0x80004005");
    }
    {
        auto s = f.state->state().lock();
        s->colour_text = "Colour: BT.2020 · limited (16–235) · HDR10 · HDR on HDR display";
        s->refresh_hz = 119.88;
    }
    // Muting replaces the percentage in the sound line with "Sound off". No source is set either,
    // so the name between "Sound:" and the first dot stays empty and leaves two blanks.
    f.sound->set_muted(true);
    auto s = f.sound->status().lock();
    s->status = SoundStatus::of(SoundStatus::Kind::Playing);
    s->buffer_ms = 0.4f;
}

// Without a device the block begins with the format line instead of an empty one. The measured
// rate is not set and still appears as 0.0, whereas the refresh rate, also not set, drops its half
// of the line. The shown rate of 24.96 rounds to 25.0.
void no_sound(OverlayFixture& f) {
    {
        auto st = f.capture->status().lock();
        st->state = {CaptureState::Kind::Running, {}};
        st->current = format(fourcc('N', 'V', '1', '2'), 720, 576, 25, 0);
        st->direct = DirectStatus::no(DirectReason::NoSignal);
    }
    f.state->state().lock()->shown_fps = 24.96f;
    f.sound->status().lock()->status = SoundStatus::of(SoundStatus::Kind::Off);
}

// The volume is set to show that an error hides it: the sound line carries only the error. The
// delay is just above 0.05 as a float, so one decimal gives 0.1. No capture format is set, hence
// no format or capture line.
void sound_error(OverlayFixture& f) {
    f.sound->set_volume(0.555f);
    {
        auto s = f.sound->status().lock();
        s->status = SoundStatus::error("0x88890004");
    }
    f.state->state().lock()->delay_ms = 0.05f;
}

// Leaves the sound status as constructed, which reads as "…". The volume of zero must not turn up
// in that line.
void sound_starting(OverlayFixture& f) { f.sound->set_volume(0.0f); }

class InfoBlockTest : public testing::TestWithParam<InfoCase> {};

TEST_P(InfoBlockTest, Golden) {
    const InfoCase& c = GetParam();
    for (Language language : {Language::German, Language::English}) {
        OverlayFixture f;
        f.state->state().lock()->info = true;
        c.setup(f);
        // Live without a message keeps status lines out, and one second past start keeps the hint
        // out. The block is then the only line, as the comparison demands.
        const auto lines = f.build(language, true, std::nullopt, f.start + 1s);
        SCOPED_TRACE(language == Language::German ? "German" : "English");
        expect_lines(lines, {{language == Language::German ? c.german : c.english, false, Placement::TopLeft}});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, InfoBlockTest,
    testing::Values(
        InfoCase{"MagewellDirect", magewell_direct,
                 "Pro Capture HDMI 4K\n"
                 "1920 × 1080  ·  59,94 Hz  ·  NV12  ·  gemessen 59,9\n"
                 "Eingang: 1920 × 1080p · 59,94 Hz\n"
                 "Abgriff: direkt von der Karte · fertig 3,5 ms nach Bildende\n"
                 "Farbe: BT.709 · begrenzt (16–235) · SDR\n"
                 "Ton: Pro Capture HDMI 4K (Audio) · Puffer 12 ms · 80 %\n"
                 "angezeigt: 59,9 Bilder/s  ·  Monitor: 60 Hz\n"
                 "Verzögerung durch dieses Programm: 22,4 ms",
                 "Pro Capture HDMI 4K\n"
                 "1920 × 1080  ·  59.94 Hz  ·  NV12  ·  measured 59.9\n"
                 "Input: 1920 × 1080p · 59.94 Hz\n"
                 "Capture: direct from card · ready 3.5 ms after the frame ends\n"
                 "Farbe: BT.709 · begrenzt (16–235) · SDR\n"
                 "Sound: Pro Capture HDMI 4K (Audio) · buffer 12 ms · 80 %\n"
                 "shown: 59.9 fps  ·  Display: 60 Hz\n"
                 "Delay added by this program: 22.4 ms"},
        InfoCase{"WindowsRoute", windows_route,
                 "USB Video\n"
                 "1280 × 720  ·  30,00 Hz  ·  YUY2 (umgewandelt)  ·  gemessen 30,0\n"
                 "Abgriff: über Windows – gibt es bisher nur für Magewell Pro Capture\n"
                 "Ton: keine passende Tonquelle – im Menü wählen",
                 "USB Video\n"
                 "1280 × 720  ·  30.00 Hz  ·  YUY2 (converted)  ·  measured 30.0\n"
                 "Capture: via Windows – only available for Magewell Pro Capture so far\n"
                 "Sound: no matching sound source – pick one in the menu"},
        InfoCase{"HdrInterlacedMuted", hdr_interlaced,
                 "Pro Capture\n"
                 "1920 × 1080  ·  29,97 Hz  ·  P010  ·  gemessen 30,0\n"
                 "Eingang: 1920 × 1080i · 29,97 Hz\n"
                 "Abgriff: über Windows – ging nicht (Fehler 0x80004005) – nächster Versuch beim Wechsel der Karte\n"
                 "Colour: BT.2020 · limited (16–235) · HDR10 · HDR on HDR display\n"
                 "Ton:  · Puffer 0 ms · Ton aus\n"
                 "Monitor: 120 Hz",
                 "Pro Capture\n"
                 "1920 × 1080  ·  29.97 Hz  ·  P010  ·  measured 30.0\n"
                 "Input: 1920 × 1080i · 29.97 Hz\n"
                 "Capture: via Windows – failed (error 0x80004005) – tried again when switching cards\n"
                 "Colour: BT.2020 · limited (16–235) · HDR10 · HDR on HDR display\n"
                 "Sound:  · buffer 0 ms · Sound off\n"
                 "Display: 120 Hz"},
        // No device name, a format without a rate denominator, sound off.
        InfoCase{"NoSound", no_sound,
                 "720 × 576  ·  0,00 Hz  ·  NV12  ·  gemessen 0,0\n"
                 "Abgriff: über Windows – kein Eingangssignal – sobald eins da ist, geht es direkt\n"
                 "Ton: aus\n"
                 "angezeigt: 25,0 Bilder/s",
                 "720 × 576  ·  0.00 Hz  ·  NV12  ·  measured 0.0\n"
                 "Capture: via Windows – no input signal – goes direct as soon as there is one\n"
                 "Sound: off\n"
                 "shown: 25.0 fps"},
        InfoCase{"SoundError", sound_error, "Ton: Fehler 0x88890004\nVerzögerung durch dieses Programm: 0,1 ms",
                 "Sound: error 0x88890004\nDelay added by this program: 0.1 ms"},
        InfoCase{"SoundStarting", sound_starting, "Ton: …", "Sound: …"}),
    [](const auto& p) { return std::string(p.param.name); });

// Rounds to the nearest percent: 0.994 is 99.4 and stays at 99, 0.996 is 99.6 and becomes 100, and
// 0.555 is 55.5 and goes up to 56. The untouched capture status adds no line here although nothing
// is live.
TEST(InfoBlockTest, VolumeIsRoundedToWholePercent) {
    for (const auto& [volume, percent] : std::vector<std::pair<float, std::string>>{
             {0.555f, "56 %"}, {0.994f, "99 %"}, {0.996f, "100 %"}, {0.0f, "0 %"}, {1.0f, "100 %"}}) {
        OverlayFixture f;
        f.state->state().lock()->info = true;
        f.sound->set_volume(volume);
        f.sound->status().lock()->status = SoundStatus::of(SoundStatus::Kind::Playing);
        const auto lines = f.build(Language::English, false, std::nullopt, f.start + 1s);
        // Has to stop the test on a mismatch, since the next line indexes the first element.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text, "Sound:  · buffer 0 ms · " + percent) << volume;
    }
}

// Three seconds before start the hint is still running, so status, block and hint are all due in
// one build. Their order in the list is the drawing order under test.
TEST(InfoBlockTest, DrawnAfterTheStatusLineAndBeforeTheHint) {
    OverlayFixture f;
    f.set_capture({CaptureState::Kind::NoDevice, {}}, std::nullopt);
    f.state->state().lock()->info = true;
    const auto lines = f.build(Language::German, false, std::nullopt, f.start - 3s);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].placement, Placement::Centre);
    EXPECT_EQ(lines[1].text, "Ton: …");
    EXPECT_EQ(lines[2].text, "Rechtsklick: Menü und Einstellungen  ·  Doppelklick: Vollbild  ·  Mausrad: Lautstärke");
}

// --- hint and notice ------------------------------------------------------

struct FadeCase {
    const char* name;
    std::optional<Duration> notice_age; // none: no notice
    Duration before_hint_end;           // negative: the hint is over
    // None means that the build must return no lines at all.
    std::optional<Expected> line;
    // Whether the notice is still in the shared state after the build. Building is not read-only:
    // it removes a notice that has run out.
    bool notice_kept;
};

class FadeTest : public testing::TestWithParam<FadeCase> {};

TEST_P(FadeTest, OpacityAndRemoval) {
    const FadeCase& c = GetParam();
    OverlayFixture f; // hint_until = f.start
    // A positive value lies before the end of the hint: 250ms builds at start - 250ms. A value of
    // -1s builds one second after it, which keeps the hint out of the notice rows.
    const TimePoint at = f.start - c.before_hint_end;
    // The age counts back from the moment of the build, so an age of 1600ms means a notice set 1.6
    // seconds earlier.
    if (c.notice_age) f.state->set_notice("Lautstärke 40 %", at - *c.notice_age);
    const auto lines = f.build(Language::German, false, std::nullopt, at);
    if (c.line) {
        expect_lines(lines, {*c.line});
    } else {
        EXPECT_TRUE(lines.empty());
    }
    // Read after the build on purpose, because the build is what drops an expired notice.
    EXPECT_EQ(f.state->state().lock()->notice.has_value(), c.notice_kept);
}

// Must match the builder's German hint to the character, including the double blanks around the
// dots.
const std::string hint_de =
    "Rechtsklick: Menü und Einstellungen  ·  Doppelklick: Vollbild  ·  Mausrad: Lautstärke";

// The hint fades over its last 500 ms in proportion to the time left: 500 ms still gives 1.0, and
// 250 / 500 gives 0.5. At exactly 0 ms it is gone. For a notice, the rows pin full opacity at 1390
// ms, half at 1600 ms and removal by 1800 ms.
INSTANTIATE_TEST_SUITE_P(
    Table, FadeTest,
    testing::Values(
        FadeCase{"HintFullyShown", std::nullopt, 5s, Expected{hint_de, false, Placement::BottomCentre, 1.0f}, false},
        FadeCase{"HintHalfSecondLeft", std::nullopt, 500ms, Expected{hint_de, false, Placement::BottomCentre, 1.0f},
                 false},
        FadeCase{"HintQuarterSecondLeft", std::nullopt, 250ms,
                 Expected{hint_de, false, Placement::BottomCentre, 0.5f}, false},
        FadeCase{"HintOver", std::nullopt, 0ms, std::nullopt, false},
        FadeCase{"NoticeFresh", 0ms, -1s, Expected{"Lautstärke 40 %", false, Placement::BottomCentre, 1.0f}, true},
        FadeCase{"NoticeBeforeFade", 1390ms, -1s, Expected{"Lautstärke 40 %", false, Placement::BottomCentre, 1.0f},
                 true},
        FadeCase{"NoticeFading", 1600ms, -1s, Expected{"Lautstärke 40 %", false, Placement::BottomCentre, 0.5f},
                 true},
        FadeCase{"NoticeExpired", 1800ms, -1s, std::nullopt, false},
        // A notice hides the hint while it lasts, and the hint is not drawn the
        // moment the notice expires either.
        FadeCase{"NoticeOverHint", 100ms, 5s, Expected{"Lautstärke 40 %", false, Placement::BottomCentre, 1.0f},
                 true},
        FadeCase{"NoticeExpiresDuringHint", 2s, 5s, std::nullopt, false}),
    [](const auto& p) { return std::string(p.param.name); });

// The notice is five seconds old at the first build, which removes it and draws nothing. The
// second build at the same time finds no notice and shows the hint. As the fixture makes a new
// builder for each call, the removal has to happen in the shared state and not in the builder.
TEST(FadeTest, ExpiredNoticeGivesWayToTheHintNextTime) {
    OverlayFixture f;
    f.state->set_notice("Ton aus", f.start - 10s);
    EXPECT_TRUE(f.build(Language::German, false, std::nullopt, f.start - 5s).empty());
    const auto lines = f.build(Language::German, false, std::nullopt, f.start - 5s);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, hint_de);
}

// --- colour line ----------------------------------------------------------

struct ColourCase {
    const char* name;
    // Filled by position in the table: matrix, full range, transfer, HDR output, fields being
    // turned into frames, and last the user's choices. The first five are the values in effect and
    // supply the wording; the choices decide only about the "(set)" at the end.
    ColourLine in;
    std::string german;
    std::string english;
};

// Aspect and sharpness have defaults because they don't affect the colour line; only the row that
// proves this passes them.
RenderChoices choices(Matrix m, RangeChoice r, Transfer t, DeinterlaceChoice d, AspectChoice a = AspectChoice::Auto,
                      bool sharp = false) {
    RenderChoices c;
    c.matrix = m;
    c.range = r;
    c.hdr = t;
    c.deinterlace = d;
    c.aspect = a;
    c.sharp = sharp;
    return c;
}
// Choices as constructed, for which the text carries no "(set)".
const RenderChoices all_auto{};

class ColourTextTest : public testing::TestWithParam<ColourCase> {};

TEST_P(ColourTextTest, Golden) {
    const ColourCase& c = GetParam();
    // Begins with other text to prove that the function replaces the content instead of appending.
    // The second call checks the same again, as it gets the German result as its starting content.
    std::string out = "stale";
    build_colour_text(out, c.in, Language::German);
    EXPECT_EQ(out, c.german);
    build_colour_text(out, c.in, Language::English);
    EXPECT_EQ(out, c.english);
}

// The HDR remark appears only if the transfer is not SDR, and then depends on the output: true
// reads "HDR on HDR display", false "HDR mapped for SDR display". The remark about fields follows.
// A single "(set)" closes the line as soon as matrix, range, transfer or deinterlacing was chosen,
// and switching deinterlacing off counts as a choice too.
INSTANTIATE_TEST_SUITE_P(
    Table, ColourTextTest,
    testing::Values(
        ColourCase{"HdSdr", {Matrix::Bt709, false, Transfer::Sdr, false, false, all_auto},
                   "Farbe: BT.709 · begrenzt (16–235) · SDR", "Colour: BT.709 · limited (16–235) · SDR"},
        ColourCase{"PqOnHdrDisplay", {Matrix::Bt2020, false, Transfer::Pq, true, false, all_auto},
                   "Farbe: BT.2020 · begrenzt (16–235) · HDR10 · HDR auf HDR-Monitor",
                   "Colour: BT.2020 · limited (16–235) · HDR10 · HDR on HDR display"},
        ColourCase{"PqMapped", {Matrix::Bt2020, false, Transfer::Pq, false, false, all_auto},
                   "Farbe: BT.2020 · begrenzt (16–235) · HDR10 · HDR für normalen Monitor umgerechnet",
                   "Colour: BT.2020 · limited (16–235) · HDR10 · HDR mapped for SDR display"},
        ColourCase{"HlgFull", {Matrix::Bt2020, true, Transfer::Hlg, false, false, all_auto},
                   "Farbe: BT.2020 · voll (0–255) · HLG · HDR für normalen Monitor umgerechnet",
                   "Colour: BT.2020 · full (0–255) · HLG · HDR mapped for SDR display"},
        // SDR on an HDR swap chain says nothing about HDR.
        ColourCase{"SdrOnHdrOutput", {Matrix::Bt601, true, Transfer::Sdr, true, false, all_auto},
                   "Farbe: BT.601 · voll (0–255) · SDR", "Colour: BT.601 · full (0–255) · SDR"},
        ColourCase{"FieldsChosen",
                   {Matrix::Bt601, false, Transfer::Sdr, false, true,
                    choices(Matrix::Auto, RangeChoice::Auto, Transfer::Auto, DeinterlaceChoice::Top)},
                   "Farbe: BT.601 · begrenzt (16–235) · SDR · Halbbilder werden zu Vollbildern (eingestellt)",
                   "Colour: BT.601 · limited (16–235) · SDR · fields turned into full frames (set)"},
        ColourCase{"FieldsAuto", {Matrix::Bt709, false, Transfer::Sdr, false, true, all_auto},
                   "Farbe: BT.709 · begrenzt (16–235) · SDR · Halbbilder werden zu Vollbildern",
                   "Colour: BT.709 · limited (16–235) · SDR · fields turned into full frames"},
        ColourCase{"RangeSet",
                   {Matrix::Bt709, true, Transfer::Sdr, false, false,
                    choices(Matrix::Auto, RangeChoice::Full, Transfer::Auto, DeinterlaceChoice::Auto)},
                   "Farbe: BT.709 · voll (0–255) · SDR (eingestellt)", "Colour: BT.709 · full (0–255) · SDR (set)"},
        ColourCase{"MatrixSet",
                   {Matrix::Bt2020, false, Transfer::Sdr, false, false,
                    choices(Matrix::Bt2020, RangeChoice::Auto, Transfer::Auto, DeinterlaceChoice::Auto)},
                   "Farbe: BT.2020 · begrenzt (16–235) · SDR (eingestellt)",
                   "Colour: BT.2020 · limited (16–235) · SDR (set)"},
        ColourCase{"HdrSet",
                   {Matrix::Bt709, false, Transfer::Hlg, true, false,
                    choices(Matrix::Auto, RangeChoice::Auto, Transfer::Hlg, DeinterlaceChoice::Auto)},
                   "Farbe: BT.709 · begrenzt (16–235) · HLG · HDR auf HDR-Monitor (eingestellt)",
                   "Colour: BT.709 · limited (16–235) · HLG · HDR on HDR display (set)"},
        ColourCase{"DeinterlaceOffIsSet",
                   {Matrix::Bt709, false, Transfer::Sdr, false, false,
                    choices(Matrix::Auto, RangeChoice::Auto, Transfer::Auto, DeinterlaceChoice::Off)},
                   "Farbe: BT.709 · begrenzt (16–235) · SDR (eingestellt)",
                   "Colour: BT.709 · limited (16–235) · SDR (set)"},
        // Aspect and sharpness are no colour choices.
        ColourCase{"AspectAndSharpAreNotColour",
                   {Matrix::Bt709, false, Transfer::Sdr, false, false,
                    choices(Matrix::Auto, RangeChoice::Auto, Transfer::Auto, DeinterlaceChoice::Auto,
                            AspectChoice::Fill, true)},
                   "Farbe: BT.709 · begrenzt (16–235) · SDR", "Colour: BT.709 · limited (16–235) · SDR"}),
    [](const auto& p) {
        // GoogleTest accepts only letters, digits and underscores in parameter names, so other
        // characters are dropped. Two names that differ only in those would collide, and names
        // must be unique within the suite.
        std::string n;
        for (const char* c = p.param.name; *c; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c))) n.push_back(*c);
        return n;
    });

// Two different texts in a row: the second must replace the first in the shared state. The lock
// taken for each check ends with its statement, so it is not held during the next publish.
TEST(ColourTextTest, PublishedOnlyWhenChanged) {
    OverlayFixture f;
    publish_colour_text(*f.state, "Farbe: BT.709 · begrenzt (16–235) · SDR");
    EXPECT_EQ(f.state->state().lock()->colour_text, "Farbe: BT.709 · begrenzt (16–235) · SDR");
    publish_colour_text(*f.state, "Farbe: BT.601 · voll (0–255) · SDR");
    EXPECT_EQ(f.state->state().lock()->colour_text, "Farbe: BT.601 · voll (0–255) · SDR");
}

// --- number text ----------------------------------------------------------

TEST(NumberTextTest, MatchesDecimalInBothLanguages) {
    // Uses decimal as the reference, so both must agree on the decimal sign, the rounding and the
    // awkward inputs: negative values, a large 1e15, and the infinities that the two divisions by
    // zero produce.
    for (Language language : {Language::German, Language::English}) {
        for (double v : {0.0, 59.94, 12.5, 0.05, -3.25, 1e15, 119.88, 22.4, 1.0 / 0.0, -1.0 / 0.0}) {
            for (int d : {0, 1, 2}) {
                EXPECT_EQ(NumberText(v, d, language).view(), decimal(v, d, language)) << v << " " << d;
            }
        }
    }
    // The largest 64-bit value, with all 20 digits. A detour through double would round it to a
    // number ending in 616, so this also proves that integers are written directly.
    EXPECT_EQ(NumberText(std::uint64_t{18446744073709551615u}).view(), "18446744073709551615");
}

// Text already in the output stays in front. The braces inside "a{}" are not filled by "b", since
// inserted values are not scanned again, and the third pair in the template has no value left and
// stays as it is. append_fill_all puts its one value into both places under the same rule.
TEST(AppendFillTest, FillsInOrderAndScansOnlyTheTemplate) {
    std::string out = "x";
    append_fill(out, "{} und {} ({})", {"a{}", "b"});
    EXPECT_EQ(out, "xa{} und b ({})");
    // Needed because append_fill_all appends as well and would otherwise add to the first result.
    out.clear();
    append_fill_all(out, "{}-{}", "v{}");
    EXPECT_EQ(out, "v{}-v{}");
}

} // namespace
} // namespace ls
