/*
 * Port calls work by bookkeeping instead of drawing: under the lock of a Core shared by the
 * platform object and its renderers, they consult a fault knob where one exists, log the outcome
 * and, on success, update the state they report. Conversion depends on an earlier upload, and
 * read-back on an earlier conversion. The Core remembers the newest renderer by serial, so the
 * test thread can query it and make room in its swap chain. The mutex is not recursive: code that
 * runs with it held must not call back into a method that locks.
 */
#include "render/sim/recording_renderer.h"

#include <algorithm>
#include <mutex>

// Calls are logged with designated initializers; every field of RenderCall has
// a default, so the fields left out are meant to be.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace ls::sim {

namespace {
constexpr Hresult device_removed = hresult(0x887A0005);
constexpr Hresult out_of_memory = hresult(0x8007000E);
constexpr Hresult failure = hresult(0x80004005);
} // namespace

// Held by shared_ptr from both sides, so a renderer that outlives the platform object can still
// log its release. Once construction is over, the mutex guards every field.
struct RecordingGraphics::Core {
    std::mutex mutex;
    RecordingOptions options;
    std::vector<RenderCall> calls;
    // Serials start at 1 because 0 in `current` means there is no current renderer. Log entries
    // that concern no renderer carry 0 as well.
    std::uint64_t next_serial = 1;
    std::size_t live = 0;
    // The live renderer's waitable and swap-chain room, for signal_waitable.
    Event* waitable = nullptr;
    bool room = false;
    std::uint64_t current = 0;
    RendererView view; // of the renderer `current`

    // The caller must hold the mutex. With keep_calls off the entry is dropped, so calls() and
    // count() find nothing, while knobs, view and room still advance.
    void log(RenderCall call) {
        if (!options.keep_calls) return;
        if (!options.record_lines) call.lines.clear();
        calls.push_back(std::move(call));
    }
};

namespace {

class RecordingRenderer final : public Renderer {
public:
    // The present callback, its context, the adapter name and the tearing flag are copied here, so
    // a later change() to them reaches only renderers made afterwards. The fault knobs are read
    // from the Core at each call and take effect at once.
    RecordingRenderer(std::shared_ptr<RecordingGraphics::Core> core, std::uint64_t serial, std::uint32_t width,
                      std::uint32_t height, const RecordingOptions& options, std::unique_ptr<Event> waitable)
        : core_(std::move(core)), serial_(serial), waitable_(std::move(waitable)), on_present_(options.on_present),
          on_present_context_(options.on_present_context) {
        info_.adapter_name = options.adapter_name;
        info_.tearing_supported = options.tearing_supported;
        info_.swap_width = std::max<std::uint32_t>(width, 1);
        info_.swap_height = std::max<std::uint32_t>(height, 1);
        info_.has_back_buffer = true;
        info_.hdr_output = false;
        info_.frame_latency = waitable_.get();
        info_.params = RenderParams{};
    }

    // The waitable is destroyed after this body, so the Core's pointer to it is cleared first,
    // under the lock; otherwise signal_waitable could reach a dead event. If serial 2 was created
    // while serial 1 lived, releasing 1 leaves the entries of 2 alone.
    ~RecordingRenderer() override {
        std::lock_guard lock(core_->mutex);
        --core_->live;
        if (core_->current == serial_) {
            core_->waitable = nullptr;
            core_->current = 0;
        }
        core_->log(RenderCall{.op = RenderOp::Release, .renderer = serial_});
    }

    RenderStatus resize(std::uint32_t width, std::uint32_t height) override {
        std::lock_guard lock(core_->mutex);
        const bool fails = core_->options.resize_fails;
        core_->log(RenderCall{.op = RenderOp::Resize, .renderer = serial_, .ok = !fails, .width = width, .height = height});
        if (fails) {
            // The old swap size stays in info_; only the missing back buffer and the loss status
            // tell the caller what happened.
            info_.has_back_buffer = false;
            return RenderStatus::loss(device_removed);
        }
        info_.swap_width = std::max<std::uint32_t>(width, 1);
        info_.swap_height = std::max<std::uint32_t>(height, 1);
        info_.has_back_buffer = true;
        // An older renderer that is still alive must not overwrite the view of the newer one.
        if (core_->current == serial_) {
            core_->view.swap_width = info_.swap_width;
            core_->view.swap_height = info_.swap_height;
        }
        return RenderStatus::success();
    }

    RenderStatus set_hdr_output(bool on) override {
        std::lock_guard lock(core_->mutex);
        const bool fails = core_->options.hdr_switch_fails;
        core_->log(RenderCall{.op = RenderOp::SetHdr, .renderer = serial_, .ok = !fails, .flag = on});
        if (fails) return RenderStatus::loss(device_removed);
        info_.hdr_output = on;
        return RenderStatus::success();
    }

    RenderStatus upload(const CapturedFrame& frame) override {
        std::lock_guard lock(core_->mutex);
        // The port's contract: the buffer holds both planes of the frame's layout.
        const bool whole = frame.pixels.size() >= frame_size(frame.format, frame.width, frame.height);
        const bool ok = !core_->options.upload_fails && whole;
        core_->log(RenderCall{.op = RenderOp::Upload, .renderer = serial_, .ok = ok, .width = frame.width, .height = frame.height, .format = frame.format, .arrival = frame.arrival});
        // This code does not count as device loss, so the renderer stays usable. uploaded_ still
        // describes the previous frame, which a later convert() uses.
        if (!ok) return RenderStatus::failure(out_of_memory);
        uploaded_ = Uploaded{frame.width, frame.height, frame.arrival};
        if (core_->current == serial_) {
            core_->view.upload_width = frame.width;
            core_->view.upload_height = frame.height;
        }
        return RenderStatus::success();
    }

    RenderStatus convert(const RenderParams& params, std::optional<std::uint32_t> field) override {
        std::lock_guard lock(core_->mutex);
        // This return comes before the log, so a conversion without an upload leaves no entry for
        // count() to find.
        if (!uploaded_) return RenderStatus::success(); // nothing uploaded: nothing to do
        const bool fails = core_->options.convert_fails;
        core_->log(RenderCall{.op = RenderOp::Convert, .renderer = serial_, .ok = !fails, .params = params, .field = field});
        if (fails) return RenderStatus::failure(out_of_memory);
        info_.params = params;
        // The picture takes its size from the upload at this moment. After converting a 1920 ×
        // 1080 frame, uploading one of 1280 × 720 leaves the reported picture at 1920 × 1080 until
        // the next successful conversion.
        info_.picture_width = uploaded_->width;
        info_.picture_height = uploaded_->height;
        return RenderStatus::success();
    }

    RenderStatus draw(const FrameDrawing& drawing) override {
        std::lock_guard lock(core_->mutex);
        RenderCall call{.op = RenderOp::Draw,
                        .renderer = serial_,
                        .picture_rect = drawing.picture_rect,
                        .mode = drawing.mode,
                        .sharp = drawing.sharp,
                        .scale = drawing.overlay.scale,
                        .hdr_output = info_.hdr_output};
        // The lines are copied only when wanted, which spares benchmarks the allocation; log()
        // would clear them anyway.
        if (core_->options.record_lines) call.lines.assign(drawing.overlay.lines.begin(), drawing.overlay.lines.end());
        core_->log(std::move(call));
        return RenderStatus::success();
    }

    RenderStatus present(bool tearing) override {
        // Runs before the lock is taken, so the callback may itself use the locking methods, and
        // waiting for the mutex does not delay its time stamp.
        if (on_present_) on_present_(on_present_context_, uploaded_ ? uploaded_->arrival : 0);
        std::lock_guard lock(core_->mutex);
        RecordingOptions& o = core_->options;
        const bool fails = o.present_failures > 0;
        // Each failure uses up one count: with 2 set, two presents report loss and the third
        // succeeds. A failed present leaves the room as it was.
        if (fails) --o.present_failures;
        core_->log(RenderCall{.op = RenderOp::Present, .renderer = serial_, .ok = !fails, .flag = tearing, .would_block = !core_->room, .hdr_output = info_.hdr_output});
        if (fails) return RenderStatus::loss(device_removed);
        // The log entry above shows the room before this present. With room_after_present off, the
        // first present after creation logs would_block false and the second logs true, unless
        // signal_waitable() ran in between.
        core_->room = false;
        if (o.room_after_present) {
            core_->room = true;
            waitable_->signal();
        }
        return RenderStatus::success();
    }

    ReadBack read_picture() override {
        std::lock_guard lock(core_->mutex);
        // The sharp value doubles as the marker for "no picture yet": it differs from the sentinel
        // once a conversion has stored its parameters.
        const bool picture = info_.params.sharp != sharp_not_converted;
        const bool ok = picture && !core_->options.read_back_fails;
        core_->log(RenderCall{.op = RenderOp::ReadBack, .renderer = serial_, .ok = ok, .width = info_.picture_width, .height = info_.picture_height});
        if (!ok) return ReadBack{RenderStatus::failure(failure), std::nullopt};
        PictureRows rows;
        rows.width = info_.picture_width;
        rows.height = info_.picture_height;
        // Every byte is 0x80, alpha included. A 2 × 2 picture gives 16 bytes; the cast comes first
        // so that the product is computed in size_t.
        rows.bgra.assign(static_cast<std::size_t>(rows.width) * rows.height * 4, 0x80);
        return ReadBack{RenderStatus::success(), std::move(rows)};
    }

private:
    struct Uploaded {
        std::uint32_t width;
        std::uint32_t height;
        std::int64_t arrival;
    };
    std::shared_ptr<RecordingGraphics::Core> core_;
    std::uint64_t serial_;
    std::unique_ptr<Event> waitable_;
    std::optional<Uploaded> uploaded_;
    void (*on_present_)(void*, std::int64_t);
    void* on_present_context_;
};

} // namespace

RecordingGraphics::RecordingGraphics(RecordingOptions options) : core_(std::make_shared<Core>()) {
    core_->options = std::move(options);
}

// Drops only this object's share of the Core; renderers still alive keep theirs.
RecordingGraphics::~RecordingGraphics() = default;

CreatedRenderer RecordingGraphics::create_renderer(std::uint32_t width, std::uint32_t height) {
    std::lock_guard lock(core_->mutex);
    RecordingOptions& o = core_->options;
    // Checked before anything is made, so a planned failure uses no serial and leaves the current
    // renderer in place. With create_failures at 2, the third call succeeds.
    if (o.create_failures > 0) {
        --o.create_failures;
        core_->log(RenderCall{.op = RenderOp::CreateFailed, .ok = false, .width = width, .height = height});
        return CreatedRenderer{nullptr, o.create_failure};
    }
    std::unique_ptr<Event> waitable;
    if (o.with_waitable) {
        waitable = Event::create();
        if (!waitable) {
            core_->log(RenderCall{.op = RenderOp::CreateFailed, .ok = false, .width = width, .height = height});
            return CreatedRenderer{nullptr, CreateFailure{CreateStep::FrameLatency, failure}};
        }
        waitable->signal(); // a fresh swap chain has room for one frame
    }
    const std::uint64_t serial = core_->next_serial++;
    ++core_->live;
    // From here on the new renderer is the current one, even if an older one has not been released
    // yet.
    core_->current = serial;
    // The upload sizes start empty, so current_view() does not report a frame that went to the
    // previous renderer.
    core_->view = RendererView{std::max<std::uint32_t>(width, 1), std::max<std::uint32_t>(height, 1), {}, {}};
    core_->waitable = waitable.get();
    core_->room = true;
    core_->log(RenderCall{.op = RenderOp::Create, .renderer = serial, .width = width, .height = height});
    auto renderer = std::make_unique<RecordingRenderer>(core_, serial, width, height, o, std::move(waitable));
    if (!o.with_waitable) {
        // Without a waitable nothing gates presents.
        core_->waitable = nullptr;
    }
    return CreatedRenderer{std::move(renderer), {}};
}

bool RecordingGraphics::check_hdr_monitor() {
    std::lock_guard lock(core_->mutex);
    const bool hdr = core_->options.hdr_monitor;
    core_->log(RenderCall{.op = RenderOp::CheckMonitor, .flag = hdr});
    return hdr;
}

// The edit runs with the lock held, so several knobs change together as seen by the render thread.
// It must not call other methods of this object, which would lock the same mutex again.
void RecordingGraphics::change(const std::function<void(RecordingOptions&)>& edit) {
    std::lock_guard lock(core_->mutex);
    edit(core_->options);
}

RecordingOptions RecordingGraphics::options() {
    std::lock_guard lock(core_->mutex);
    return core_->options;
}

// Returns a copy, so the caller can walk it while the render thread keeps logging.
std::vector<RenderCall> RecordingGraphics::calls() {
    std::lock_guard lock(core_->mutex);
    return core_->calls;
}

std::size_t RecordingGraphics::count(RenderOp op) {
    std::lock_guard lock(core_->mutex);
    return static_cast<std::size_t>(
        std::count_if(core_->calls.begin(), core_->calls.end(), [op](const RenderCall& c) { return c.op == op; }));
}

void RecordingGraphics::clear_calls() {
    std::lock_guard lock(core_->mutex);
    core_->calls.clear();
}

bool RecordingGraphics::signal_waitable() {
    std::lock_guard lock(core_->mutex);
    if (core_->current == 0) return false;
    // Room is recorded even without a waitable, so the next present then logs would_block false.
    // Repeated calls do not add up: room is a flag, not a count.
    core_->room = true;
    if (core_->waitable) core_->waitable->signal();
    return true;
}

std::size_t RecordingGraphics::live_renderers() {
    std::lock_guard lock(core_->mutex);
    return core_->live;
}

std::optional<RendererView> RecordingGraphics::current_view() {
    std::lock_guard lock(core_->mutex);
    if (core_->current == 0) return std::nullopt;
    return core_->view;
}

const char* op_name(RenderOp op) {
    // There is no default case, so compilers that check enum switches can point out a missing
    // enumerator. The fallback below is reached only by a value outside the list.
    switch (op) {
    case RenderOp::Create: return "Create";
    case RenderOp::CreateFailed: return "CreateFailed";
    case RenderOp::CheckMonitor: return "CheckMonitor";
    case RenderOp::Resize: return "Resize";
    case RenderOp::SetHdr: return "SetHdr";
    case RenderOp::Upload: return "Upload";
    case RenderOp::Convert: return "Convert";
    case RenderOp::Draw: return "Draw";
    case RenderOp::Present: return "Present";
    case RenderOp::ReadBack: return "ReadBack";
    case RenderOp::Release: return "Release";
    }
    return "?";
}

} // namespace ls::sim
