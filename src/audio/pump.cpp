/*
 * Carries captured sound to the output and applies the volume on the way. pump takes packets until
 * the capture side reports none waiting, works out from the output's padding how many frames still
 * fit, and lets gain_of and write_frames fill the space. Each buffer obtained has to be released
 * before the next round, on the failure paths too. When not everything fits, the older frames of
 * the packet are dropped, which keeps the delay bounded.
 */
#include "audio/pump.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ls {

// Clamping has to come before squaring: a volume of -0.5 would otherwise give 0.25 and a volume of
// 2 a gain of 4. Half volume gives a gain of 0.25.
float gain_of(float volume, bool muted) {
    if (muted) return 0.0f;
    const float v = SoundShared::clamp_volume(volume);
    return v * v;
}

bool is_unity_gain(float gain) { return std::fabs(gain - 1.0f) <= 0.0001f; }

void write_frames(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t frames, const SampleFormat& format,
                  float gain) {
    const std::size_t bytes = static_cast<std::size_t>(frames) * format.frame_bytes();
    if (bytes == 0) return;
    if (!src || gain == 0.0f) {
        // Exact silence, also for float samples that are no number.
        std::memset(dst, 0, bytes);
        return;
    }
    // A volume of 0.99997 gives a gain of about 0.99994 and still takes this path, so full volume
    // does not depend on an exact 1.
    if (is_unity_gain(gain)) {
        std::memcpy(dst, src, bytes);
        return;
    }
    // Samples go through memcpy: the buffers are the system's bytes, with no
    // alignment promised to us.
    if (format.type == SampleType::Float32) {
        const std::size_t samples = bytes / sizeof(float);
        for (std::size_t i = 0; i < samples; ++i) {
            float s;
            std::memcpy(&s, src + i * sizeof s, sizeof s);
            s *= gain;
            std::memcpy(dst + i * sizeof s, &s, sizeof s);
        }
    } else {
        // Every type other than Float32 is treated as 16-bit integers. The index is declared
        // outside both loops because the second carries on where the first stops: of 19 samples
        // the vector loop does 16 and the plain loop the last 3.
        const std::size_t samples = bytes / sizeof(std::int16_t);
        std::size_t i = 0;
#if defined(__SSE2__)
        // Eight samples at a time through the same float steps as the loop
        // below (exact conversion, one rounded product, clamp, truncation), so
        // the result is the same bit for bit; the pack cannot saturate after
        // the clamp.
        const __m128 g = _mm_set1_ps(gain);
        const __m128 lowest = _mm_set1_ps(-32768.0f);
        const __m128 highest = _mm_set1_ps(32767.0f);
        for (; i + 8 <= samples; i += 8) {
            const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * sizeof(std::int16_t)));
            // Pairs each sample with itself to fill a 32-bit lane, and the arithmetic shift then
            // leaves it sign-extended: 0xFFFE becomes 0xFFFEFFFE and then -2.
            const __m128i low = _mm_srai_epi32(_mm_unpacklo_epi16(in, in), 16);
            const __m128i high = _mm_srai_epi32(_mm_unpackhi_epi16(in, in), 16);
            const __m128 a = _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_cvtepi32_ps(low), g), lowest), highest);
            const __m128 b = _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_cvtepi32_ps(high), g), lowest), highest);
            const __m128i out = _mm_packs_epi32(_mm_cvttps_epi32(a), _mm_cvttps_epi32(b));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * sizeof(std::int16_t)), out);
        }
#endif
        for (; i < samples; ++i) {
            std::int16_t s;
            std::memcpy(&s, src + i * sizeof s, sizeof s);
            // Clamped while still a float, since converting a value outside the 16-bit range would
            // be undefined. At gain 0.5 a sample of -3 becomes -1.5 and is stored as -1.
            const float scaled = std::min(std::max(static_cast<float>(s) * gain, -32768.0f), 32767.0f);
            const auto out = static_cast<std::int16_t>(scaled); // truncates toward zero
            std::memcpy(dst + i * sizeof out, &out, sizeof out);
        }
    }
}

PumpResult pump(SoundStreams& streams, const SoundShared& sound, PumpCounters* counters) {
    CaptureClient& capture = streams.capture();
    RenderClient& render = streams.render();
    const SampleFormat& format = streams.format();
    const std::uint32_t frame_bytes = format.frame_bytes();
    const std::uint32_t target = target_frames(format.rate);
    const std::uint32_t buffer = render.buffer_size();

    auto fail = [](Hresult hr) { return PumpResult{false, hr, std::nullopt}; };
    while (true) {
        std::uint32_t next = 0;
        if (Hresult hr = capture.next_packet_size(next); failed(hr)) return fail(hr);
        if (next == 0) break;
        CapturePacket packet;
        if (Hresult hr = capture.get_buffer(packet); failed(hr)) return fail(hr);
        // From here on the packet is held: every way out gives it back.
        auto give_back = [&](Hresult hr) {
            capture.release_buffer(packet.frames);
            return fail(hr);
        };
        std::uint32_t padding = 0;
        if (Hresult hr = render.padding(padding); failed(hr)) return give_back(hr);
        // The values are unsigned, so the comparison keeps a padding above the limit from wrapping
        // round to a huge count. No frame is written then, but the packet is still released and
        // counted as dropped.
        const std::uint32_t room = buffer > padding ? buffer - padding : 0;
        const std::uint32_t allowed = target > padding ? target - padding : 0;
        // With a buffer of 4800, a target of 1920, a padding of 1600 and a packet of 480 frames,
        // room is 3200 and allowed 320, so 320 frames are written and the oldest 160 dropped.
        const std::uint32_t n = std::min({room, allowed, packet.frames});
        const bool silent = !packet.data || (packet.flags & packet_flag::silent) != 0;
        if (n > 0) {
            std::uint8_t* out = nullptr;
            if (Hresult hr = render.get_buffer(n, out); failed(hr)) return give_back(hr);
            // The call succeeded but gave no memory. Both sides are released, the output with zero
            // frames, and the pass ends as not ok with a success code, which tells this case from
            // a failing call.
            if (!out) {
                render.release_buffer(0);
                return give_back(hr_ok);
            }
            // Skips the dropped frames at the front: 160 of them at 4 bytes each start the copy at
            // byte 640.
            const std::uint8_t* from =
                silent ? nullptr : packet.data + static_cast<std::size_t>(packet.frames - n) * frame_bytes;
            write_frames(out, from, n, format, gain_of(sound.volume(), sound.muted()));
            if (Hresult hr = render.release_buffer(n); failed(hr)) return give_back(hr);
        }
        // Uses fail and not give_back, because the release itself is what failed and must not be
        // tried a second time.
        if (Hresult hr = capture.release_buffer(packet.frames); failed(hr)) return fail(hr);
        // Reached only after both releases succeeded, so a packet whose pass failed is not
        // counted, and frames_in stays the sum of written and dropped.
        if (counters) {
            ++counters->packets;
            counters->frames_in += packet.frames;
            counters->frames_written += n;
            counters->frames_dropped += packet.frames - n;
            if (silent) counters->silent_frames += n;
        }
    }
    PumpResult result;
    std::uint32_t padding = 0;
    // A failure here only leaves the padding absent; the packets have been moved, so the pass
    // still counts as ok.
    if (succeeded(render.padding(padding))) result.padding = padding;
    return result;
}

float buffer_ms_of(std::optional<std::uint32_t> padding, std::uint32_t rate) {
    if (!padding || rate == 0) return 0.0f;
    // 480 frames at a rate of 48000 give 10 ms. The product is formed in double, which holds every
    // 32-bit count exactly where float would round large ones.
    return static_cast<float>(static_cast<double>(*padding) * 1000.0 / rate);
}

} // namespace ls
