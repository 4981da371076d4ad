#pragma once
// A recording renderer: the renderer port without a GPU, for the render loop's
// tests and benchmarks. It keeps the state a real renderer reports (swap-chain
// size, HDR output, the converted picture's size and parameters, a
// frame-latency waitable), logs every call with its arguments, and has fault
// knobs: creation failing N times at a chosen step, resize, HDR switch,
// upload, conversion, present and read-back failing, an HDR monitor, and a
// waitable the test signals by hand.
//
// Threads: the render thread calls the port; the test thread turns knobs and
// reads the log at any time (one lock inside).

#include "render/renderer.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ls::sim {

enum class RenderOp : std::uint8_t {
    Create,       // a renderer was made
    CreateFailed, // creation failed at options.create_failure
    CheckMonitor,
    Resize,
    SetHdr,
    Upload,
    Convert,
    Draw,
    Present,
    ReadBack,
    Release, // a renderer was dropped
};

struct RenderCall {
    RenderOp op = RenderOp::Create;
    std::uint64_t renderer = 0;        // serial of the renderer called (the new one for Create)
    bool ok = true;                    // what the call answered
    std::uint32_t width = 0;           // Create, Resize: size; Upload: frame size
    std::uint32_t height = 0;
    bool flag = false;                 // SetHdr: on; Present: tearing; CheckMonitor: the answer
    PixelFormat format = PixelFormat::Nv12; // Upload
    std::int64_t arrival = 0;          // Upload: the frame's arrival, naming it
    RenderParams params;               // Convert
    std::optional<std::uint32_t> field; // Convert: parity kept
    std::optional<RectF> picture_rect; // Draw
    OutputMode mode = OutputMode::Direct; // Draw
    bool sharp = false;                // Draw
    float scale = 1.0f;                // Draw: overlay scale
    std::vector<OverlayLine> lines;    // Draw: copied when options.record_lines
    bool would_block = false;          // Present: the swap chain had no room (the waitable was not signalled since the last present)
    bool hdr_output = false;           // Draw, Present: the swap chain's state at the call
};

struct RecordingOptions {
    unsigned create_failures = 0; // the next N creations fail …
    CreateFailure create_failure{CreateStep::FrameLatency, hresult(0x80004001)}; // … here (E_NOTIMPL)
    bool resize_fails = false;
    bool hdr_switch_fails = false;
    bool upload_fails = false;
    bool convert_fails = false;
    unsigned present_failures = 0; // the next N presents fail with DXGI_ERROR_DEVICE_REMOVED
    bool read_back_fails = false;
    bool hdr_monitor = false;
    bool tearing_supported = true;
    bool with_waitable = true; // false: the renderer reports no frame-latency waitable
    // The swap chain has room again right after each present (the display took
    // the frame at once). Off: only signal_waitable() makes room.
    bool room_after_present = true;
    bool record_lines = true; // off for benchmarks: Draw then copies nothing
    bool keep_calls = true;   // off for benchmarks: calls are not logged at all
    // Called on the render thread as each present begins, before anything else
    // (benchmarks stamp the moment), with on_present_context and the arrival of
    // the frame last uploaded (0 before the first). A plain pointer so that
    // presenting copies nothing.
    void (*on_present)(void* context, std::int64_t arrival) = nullptr;
    void* on_present_context = nullptr;
    std::string adapter_name = "Recording GPU";
};

// What the newest live renderer holds now, without the call log.
struct RendererView {
    std::uint32_t swap_width = 0;
    std::uint32_t swap_height = 0;
    std::optional<std::uint32_t> upload_width;  // of the frame uploaded last
    std::optional<std::uint32_t> upload_height;
};

class RecordingGraphics final : public GraphicsPlatform {
public:
    explicit RecordingGraphics(RecordingOptions options = {});
    ~RecordingGraphics() override;

    CreatedRenderer create_renderer(std::uint32_t width, std::uint32_t height) override;
    bool check_hdr_monitor() override;

    // --- test thread
    void change(const std::function<void(RecordingOptions&)>& edit);
    RecordingOptions options();
    std::vector<RenderCall> calls();
    std::size_t count(RenderOp op);
    // Drops the log (long benchmark runs).
    void clear_calls();
    // Makes room in the current renderer's swap chain and signals its waitable.
    // False when no renderer exists.
    bool signal_waitable();
    std::size_t live_renderers();
    // None while no renderer exists.
    std::optional<RendererView> current_view();

    struct Core; // shared with the renderers it made

private:
    std::shared_ptr<Core> core_;
};

const char* op_name(RenderOp op);

} // namespace ls::sim
