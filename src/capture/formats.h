#pragma once
// Format negotiation: reading a device's native media types, choosing one
// (fixed by the user or automatically), applying it to a source reader with a
// converting fallback, reading back what is in effect, and the menu label of a
// format. Called by the capture thread and the console modes; the reader calls
// happen on the calling thread.

#include "base/hresult.h"
#include "capture/capture_status.h"
#include "capture/capture_types.h"
#include "capture/frame.h"
#include "capture/media_ports.h"
#include "capture/stream_format.h"
#include "settings/settings_model.h"
#include "texts/texts.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ls {

// The types a reader offers before one is absent or fails; a device that keeps
// answering is cut off here.
inline constexpr std::uint32_t max_native_types = 2000;

// One native type; absent when subtype or frame size cannot be read.
std::optional<NativeFormat> read_native_format(const MediaType& type, std::uint32_t index);
// The readable native types of the first video stream, in reader order.
std::vector<NativeFormat> list_native_formats(SourceReader& reader);

// Only GUIDs of the FOURCC form qualify; everything else needs conversion.
SourceSubtype classify_subtype(const Guid& subtype);
// Preference of the automatic choice among formats of equal size and rate.
int subtype_score(const NativeFormat& format);
// "NV12", "H.264", "MJPEG", "RGB32", any other printable code, or "?".
std::string subtype_label(const Guid& subtype);
// 10-bit and higher sources, which convert to P010 first.
bool is_ten_bit(const Guid& subtype);

// The first format of the user's fixed size, rate (within 0.05) and label.
std::optional<NativeFormat> match_fixed_format(const std::vector<NativeFormat>& formats, const ModeChoice& mode);
// With a known signal, the best format of the signal's size and rate (within
// 0.6); otherwise the best by rate capped at the target (at least 30), area,
// exact rate and subtype. Later formats win ties; zero-size formats never count.
std::optional<NativeFormat> choose_format(const std::vector<NativeFormat>& formats, const std::optional<Signal>& signal,
                                          double target_rate);

// The device's fixed format when its list holds it, else the automatic choice.
// A fixed format that is not listed still counts as fixed when applying.
std::optional<NativeFormat> choose_device_format(const std::vector<NativeFormat>& formats,
                                                 const std::optional<ModeChoice>& fixed,
                                                 const std::optional<Signal>& signal, double target_rate);

// Failure texts of an opening attempt: no format to choose from, and a current
// format that cannot be read or is of a subtype the program does not read.
inline constexpr const char* no_format_text = "kein Format";
inline constexpr const char* unusable_format_text = "Format";

// A signal rate as a frame-rate fraction: r/1 near a whole number, else
// NTSC-style n/1001.
std::pair<std::uint32_t, std::uint32_t> signal_rate(double fps);

// What is in effect after applying a format.
struct FormatApplied {
    bool converted = false; // the reader converts to a subtype the program reads
    NativeFormat current;   // the chosen format with the size and rate actually set
    StreamFormat stream;    // read back from the reader
};

struct ApplyResult {
    std::optional<FormatApplied> applied; // present on success
    // On failure: Busy, or Failed with "0x…" (a failed call), "Format" (nothing
    // usable in effect) or the chosen subtype's label (no conversion accepted).
    CaptureState failure;
    std::optional<Hresult> hr; // the failed call's code, when a call failed
    bool ok() const { return applied.has_value(); }
};

// Sets the chosen format on the first video stream. Without a fixed format, a
// known signal whose size or rate differs from the type's is written over it;
// a device that refuses that gets its unmodified type.
ApplyResult apply_format(SourceReader& reader, const NativeFormat& chosen, const std::optional<Signal>& signal,
                         bool has_fixed);

// Size, stride, colour and interlacing of a current media type; invalid when
// unreadable or of a subtype the program does not read.
StreamFormat read_stream_format(const MediaType& type);
// The reader's current format (invalid when there is none).
StreamFormat read_current_format(SourceReader& reader);

// Menu text, e.g. "1920 × 1080  ·  59,94 Hz  ·  NV12 HDR".
std::string format_label(const NativeFormat& format, Language language);
std::string format_label(const NativeFormat& format);

} // namespace ls
