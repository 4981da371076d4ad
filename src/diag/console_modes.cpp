/*
 * Runs the two console diagnostics and formats their German output. The probe lists devices with
 * their card status, names the device and sound source that automatic choice picks, and on request
 * times the frames of a single run. The comparison keeps two runs on different routes alive at
 * once, gathers fingerprints from both and pairs them after collection. Both take frames from a
 * run's shared record and hand each pixel buffer back after its last use.
 */
#include "diag/console_modes.h"

#include "audio/matching.h"
#include "capture/devices.h"
#include "capture/formats.h"
#include "diag/capture_run.h"
#include "diag/fingerprint.h"
#include "diag/name_form.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <thread>

namespace ls::diag {
namespace {

void line(const LineOutput& out, std::string text) {
    text += '\n';
    out(text);
}

// The first 64 bytes of the card's signal status as 16 little-endian words, or
// nothing when the library, the channel or the query is missing.
std::optional<std::vector<std::uint32_t>> raw_status_words(MagewellLibrary* library, const std::string& link) {
    if (!library) return std::nullopt;
    const mw::Api* api = library->api();
    if (!api) return std::nullopt;
    // From here on the channel is open, so it is closed right after the query, before the result
    // is judged.
    const mw::Channel channel = library->open_channel_for_link(link);
    if (!channel) return std::nullopt;
    mw::VideoSignalStatus status{};
    const bool ok = api->get_video_signal_status(channel, &status) == 0;
    api->close_channel(channel);
    if (!ok) return std::nullopt;
    // Guarantees at compile time that the copy below does not read past the end of the structure.
    static_assert(sizeof(status) >= 64);
    std::array<std::uint8_t, 64> bytes{};
    std::memcpy(bytes.data(), &status, bytes.size());
    std::vector<std::uint32_t> words(16);
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Lowest byte first: the bytes 80 07 00 00 (hex) become 0x00000780, which is 1920.
        words[i] = static_cast<std::uint32_t>(bytes[4 * i]) | static_cast<std::uint32_t>(bytes[4 * i + 1]) << 8 |
                   static_cast<std::uint32_t>(bytes[4 * i + 2]) << 16 |
                   static_cast<std::uint32_t>(bytes[4 * i + 3]) << 24;
    }
    return words;
}

std::string bytes_text(std::size_t bytes) { return std::to_string(bytes); }

void measure_frames(const DiagPlatform& platform, const LineOutput& out, const DiagTimes& times) {
    CaptureRun run(platform, RouteMode::DirectFirst);
    const TimePoint start = now();
    std::size_t count = 0;
    std::optional<std::int64_t> previous;
    std::vector<double> intervals;
    // Without an event the loop is skipped and the report below still appears, with zero frames.
    // The wait is capped at 200 ms so that the end time is checked even when no frame comes.
    while (run.event() && now() - start < times.frames) {
        run.event()->wait(std::chrono::milliseconds(200));
        std::optional<CapturedFrame> frame = run.shared().take();
        if (!frame) continue;
        ++count;
        if (previous) {
            // Counter ticks to milliseconds: at a frequency of 10,000,000, a gap of 166,667 ticks
            // is 16.67 ms. The first frame has no predecessor, so n frames give n - 1 intervals.
            intervals.push_back(1000.0 * static_cast<double>(frame->arrival - *previous) /
                                static_cast<double>(platform.frequency));
        } else {
            line(out, "Erstes Bild: " + pixel_format_name(frame->format) + " " + std::to_string(frame->width) + "x" +
                          std::to_string(frame->height) + ", " + bytes_text(frame->pixels.size()) + " Bytes, Farbe " +
                          color_name(frame->color));
        }
        previous = frame->arrival;
        // Moves the pixels out of the frame, so this has to follow every use of them, including
        // the size printed for the first frame.
        run.shared().return_buffer(std::move(frame->pixels));
    }
    const CaptureStatus status = run.shared().status().snapshot();
    line(out, "Zustand: " + state_name(status.state));
    if (status.current) {
        line(out, "Format: " + format_label(*status.current, Language::German) + " (" +
                      std::to_string(status.formats.size()) + " Formate angeboten), Signal " +
                      optional_signal_name(status.signal) + ", gemessen " + two_decimals(status.measured_fps) + " fps");
    }
    std::vector<std::string> labels;
    for (const NativeFormat& format : status.formats) labels.push_back(subtype_label(format.subtype));
    // std::unique removes only neighbouring duplicates, so the labels must be sorted first: B, A,
    // B becomes A, B.
    std::sort(labels.begin(), labels.end());
    labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
    std::string joined;
    for (const std::string& label : labels) joined += (joined.empty() ? "" : ", ") + label;
    line(out, "Pixelformate der Karte:" + (joined.empty() ? std::string() : " " + joined));
    line(out, timing_line(count, std::move(intervals)));
}

std::string route_line(const char* prefix, const CaptureStatus& status, std::size_t frames) {
    const std::string direct = status.direct ? some(direct_name(*status.direct)) : std::string(none);
    const std::string current =
        status.current ? some(quoted(format_label(*status.current, Language::German))) : std::string(none);
    return std::string(prefix) + direct + ", " + current + ", " + two_decimals(status.measured_fps) +
           " Bilder/s, " + std::to_string(frames) + " Bilder";
}

// Takes at most one frame per call and does nothing when none is waiting. Only the small
// fingerprint is kept, so the pixel buffer can go back at once and long collections stay cheap in
// memory.
void collect(CaptureRun& run, std::vector<RouteFrame>& into) {
    std::optional<CapturedFrame> frame = run.shared().take();
    if (!frame) return;
    into.push_back(RouteFrame{frame->arrival, fingerprint(*frame)});
    run.shared().return_buffer(std::move(frame->pixels));
}

} // namespace

std::string timing_line(std::size_t frames, std::vector<double> intervals_ms) {
    // Zero or one frame gives no interval, and front() and back() below need at least one element.
    if (intervals_ms.empty()) return std::to_string(frames) + " Bilder in 5 s";
    std::sort(intervals_ms.begin(), intervals_ms.end());
    // After sorting, the ends are the extremes and the middle index is the median. For an even
    // count it is the upper of the two middle values: 10, 16, 17, 40 gives 17.
    return std::to_string(frames) + " Bilder in 5 s, Abstand ms: min " + two_decimals(intervals_ms.front()) +
           ", Median " + two_decimals(intervals_ms[intervals_ms.size() / 2]) + ", max " +
           two_decimals(intervals_ms.back());
}

std::string result_line(std::vector<double> delays_ms, std::size_t unclear) {
    if (delays_ms.empty()) {
        return "Keine Bilder eindeutig zugeordnet (" + std::to_string(unclear) + " unklar) \u2013 bewegt sich das Bild?";
    }
    std::sort(delays_ms.begin(), delays_ms.end());
    // The 0.0 start value makes the sum run in double. Delays of 20, 22 and 30 give a mean of 24
    // and a median of 22. Single values may be negative, as match_frames() accepts Windows frames
    // that arrived slightly before the direct one.
    const double mean =
        std::accumulate(delays_ms.begin(), delays_ms.end(), 0.0) / static_cast<double>(delays_ms.size());
    return "Windows-Weg sp\u00e4ter als Direktweg: Mittel " + two_decimals(mean) + " ms, Median " +
           two_decimals(delays_ms[delays_ms.size() / 2]) + " ms, kleinster " + two_decimals(delays_ms.front()) +
           " ms, gr\u00f6\u00dfter " + two_decimals(delays_ms.back()) + " ms (" + std::to_string(delays_ms.size()) +
           " Bilder zugeordnet, " + std::to_string(unclear) + " unklar)";
}

void run_probe(const DiagPlatform& platform, bool frames, const LineOutput& out, const DiagTimes& times) {
    platform.video->thread_started();
    const std::vector<CaptureDevice> devices = platform.video->list_devices();
    for (const CaptureDevice& device : devices) {
        line(out, "Ger\u00e4t: " + device.name + " (Karte? " + std::to_string(score_name(device.name)) + ")");
        line(out, "  " + device.link);
        if (is_magewell_pcie(device.link) || is_magewell_usb(device.link)) {
            const auto words = raw_status_words(platform.library.get(), device.link);
            line(out, "  Magewell-Status roh: " + (words ? some(number_list(*words)) : std::string(none)));
            // Without the library a default record stands in, so the signal line is printed either
            // way.
            const RawSignalStatus raw =
                platform.library ? platform.library->read_signal_status(device.link) : RawSignalStatus{};
            line(out, "  Magewell-Signal: " + optional_signal_name(raw.signal));
        }
    }
    // The device list holds plain strings, so it stays usable after the video port is closed on
    // this thread. A later frame measurement does its capturing on a thread of its own.
    platform.video->thread_ending();
    const std::optional<CaptureDevice> chosen = choose_device(devices, std::nullopt);
    line(out, "Automatisch gew\u00e4hlt: " + (chosen ? some(quoted(chosen->name)) : std::string(none)));

    platform.sound->thread_started();
    const std::vector<SoundEndpoint> inputs = platform.sound->list_endpoints(SoundDirection::Capture);
    platform.sound->thread_ending();
    for (const SoundEndpoint& input : inputs) line(out, "Tonquelle: " + input.name);
    // With no device there is no name to match a sound source against and nothing to measure.
    if (!chosen) return;
    const std::optional<SoundEndpoint> matched = match_source(chosen->name, inputs);
    line(out, "Passende Tonquelle: " + (matched ? some(quoted(matched->name)) : std::string(none)));
    if (frames) measure_frames(platform, out, times);
}

void run_comparison(const DiagPlatform& platform, const LineOutput& out, const DiagTimes& times) {
    // CaptureRun can be neither copied nor moved, so it is built in place; the optional allows it
    // to be stopped at a chosen point further down. With the default times, both waits take 4 s
    // and the collection another 10 s.
    std::optional<CaptureRun> direct(std::in_place, platform, RouteMode::DirectOnly);
    std::this_thread::sleep_for(times.direct_lead);
    std::optional<CaptureRun> windows(std::in_place, platform, RouteMode::WindowsOnly);
    std::this_thread::sleep_for(times.settle);

    std::vector<RouteFrame> direct_frames;
    std::vector<RouteFrame> windows_frames;
    std::optional<float> card_delay;
    // Holds only events that exist, since a run may have been left without one. If both are
    // missing, the loop sleeps instead of spinning.
    std::vector<Event*> events;
    if (direct->event()) events.push_back(direct->event());
    if (windows->event()) events.push_back(windows->event());
    const TimePoint start = now();
    while (now() - start < times.collect) {
        if (events.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } else {
            wait_any(std::span<Event* const>(events), std::chrono::milliseconds(100));
        }
        // Both runs are polled after each wake-up, whichever event fired, and also after a
        // timeout.
        collect(*direct, direct_frames);
        collect(*windows, windows_frames);
        {
            // The inner block drops the lock before the next wait. card_delay keeps the last
            // reported value even if later statuses carry none.
            auto status = direct->shared().status().lock();
            if (status->latency_present != 0) card_delay = status->latency_ms;
        }
    }
    // The snapshots are taken while both threads still run, so they show the running state and not
    // the one after Quit.
    const CaptureStatus direct_status = direct->shared().status().snapshot();
    const CaptureStatus windows_status = windows->shared().status().snapshot();
    line(out, route_line("Direktweg: ", direct_status, direct_frames.size()));
    line(out, route_line("Windows-Weg: ", windows_status, windows_frames.size()));
    if (card_delay) {
        line(out, "Direktweg: Bild im Programm " + two_decimals(*card_delay) +
                      " ms nach seiner letzten Zeile (aus den Teilmeldungen der Karte)");
    }
    // The Windows frames go first: a positive delay means that the Windows route delivered the
    // picture later.
    const MatchResult match = match_frames(windows_frames, direct_frames, platform.frequency);
    line(out, result_line(match.delays_ms, match.unclear));
    // Each reset sends Quit and waits for that thread to finish, so both have ended when the
    // function returns.
    direct.reset();
    windows.reset();
}

} // namespace ls::diag
