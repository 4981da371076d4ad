#pragma once
// What the window shows besides the picture: the status message, the
// information block, the first-start hint and short notices, built on the
// render thread before each present; and the colour line it publishes in
// SharedState. Drawing goes through the renderer (overlay_style.h and
// overlay_layout.h give the box geometry).

#include "audio/sound_shared.h"
#include "base/clock.h"
#include "capture/capture_shared.h"
#include "render/overlay_style.h"
#include "render/shared_state.h"
#include "texts/texts.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace ls {

// The message for the card's raw signal state: none once locked (3) or while
// unknown (255).
std::optional<TextKey> signal_message(std::uint8_t signal_state);

// The picture as last converted, for the colour line.
struct ColourLine {
    Matrix matrix = Matrix::Bt709;   // resolved
    bool full_range = false;         // resolved
    Transfer transfer = Transfer::Sdr; // resolved
    bool hdr_output = false;         // the swap chain shows HDR
    bool fields = false;             // fields are being turned into frames
    RenderChoices choices;           // any fixed colour choice adds "(set)"
};

// Writes the colour line into out (cleared first; its capacity is reused).
void build_colour_text(std::string& out, const ColourLine& line, Language language);
// Render thread: replaces colour_text under the state lock when it differs.
void publish_colour_text(SharedState& state, const std::string& text);

struct OverlayInputs {
    bool live = false;                    // frames arrive (render thread's liveness)
    std::optional<TextKey> signal_message; // as last refreshed
    TimePoint now;
};

// Builds the lines on the render thread. Keeps its strings from one present to
// the next, so that steady state allocates nothing.
class OverlayBuilder {
public:
    explicit OverlayBuilder(Language language) : language_(language) {}

    // Copies the capture status under its lock alone, then holds the state
    // lock to the end, taking the sound status lock inside it (the one nesting
    // of the program: state lock first). Removes a notice that has been shown
    // for 1.8 s. The lines, in drawing order (status, information block, hint
    // or notice), stay valid until the next build.
    std::span<const OverlayLine> build(CaptureShared& capture, SharedState& state, SoundShared& sound,
                                       const OverlayInputs& in);

private:
    OverlayLine& next_line();
    void status_line(const OverlayInputs& in);
    void info_block(StateFields& fields, SoundShared& sound);
    void hint_or_notice(StateFields& fields, TimePoint now);

    Language language_;
    // Copy of the capture status block, reused between builds.
    std::string device_name_;
    std::string name_;
    CaptureState::Kind state_ = CaptureState::Kind::Starting;
    std::string failure_;
    std::optional<NativeFormat> current_;
    std::optional<Signal> signal_;
    std::optional<DirectStatus> direct_;
    std::uint32_t latency_present_ = 0;
    float latency_ms_ = 0.0f;
    double measured_fps_ = 0.0;
    bool converted_ = false;

    std::array<OverlayLine, 3> lines_;
    std::size_t count_ = 0;
};

// Seconds a notice is shown, and when it starts to fade.
inline constexpr double notice_fade_start = 1.4;
inline constexpr double notice_lifetime = 1.8;

} // namespace ls
