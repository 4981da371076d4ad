/*
 * Lists sound endpoints, looks them up by id or as the default output, and joins a capture and an
 * output device into one running stream pair. Both streams are initialized with the capture side's
 * mix format, and the pair owns every COM object and the event they need, so dropping it stops and
 * closes the sound. Calls need COM on their thread: SoundLoop::run() calls thread_started() first
 * and releases the streams before thread_ending(). Failures come back as a code beside a null
 * object, except in list_endpoints(), which just returns fewer entries.
 */
#include "audio/win/wasapi_sound.h"

#include "base/event.h"

#include <cstring>
#include <memory>

// propsys exports it; the SDK headers at hand do not declare it.
extern "C" HRESULT WINAPI PropVariantToBSTR(REFPROPVARIANT propvar, BSTR* out);

namespace ls::win {

namespace {

// PKEY_Device_FriendlyName
const PROPERTYKEY friendly_name_key = {
    {0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 14};
// KSDATAFORMAT_SUBTYPE_IEEE_FLOAT
const GUID float_subformat = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

constexpr REFERENCE_TIME capture_duration = 100000; // 10 ms in 100 ns units
// Only a requested length: the system may allot more, so open_streams() reads the real size back.
constexpr REFERENCE_TIME output_duration = 400000;  // 40 ms

// Counts the successful CoInitializeEx calls of this thread. COM setup belongs to a thread, not to
// a WasapiSoundSystem object, hence thread_local.
thread_local int com_setup = 0;

// A call that succeeded without giving its object counts as the code 0.
template <class T>
SoundOpened<T> opened_failure(HRESULT hr) {
    // Callers must test the object as well as the code: S_FALSE with a null pointer leaves here as
    // a success code.
    return {FAILED(hr) ? hr : hr_ok, nullptr};
}

HRESULT make_enumerator(ComPtr<IMMDeviceEnumerator>& out) {
    HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, IID_PPV_ARGS(&out));
    if (SUCCEEDED(hr) && !out) hr = hr_ok;
    return hr;
}

std::optional<std::string> endpoint_id(IMMDevice& device) {
    LPWSTR id = nullptr;
    if (FAILED(device.GetId(&id)) || !id) return std::nullopt;
    // GetId allocates the string for the caller, so it is copied to UTF-8 before being given back
    // to the COM allocator.
    std::string out = narrow(id);
    CoTaskMemFree(id);
    return out;
}

std::optional<std::string> friendly_name(IPropertyStore& store) {
    PROPVARIANT value;
    PropVariantInit(&value);
    if (FAILED(store.GetValue(friendly_name_key, &value))) return std::nullopt;
    BSTR text = nullptr;
    const HRESULT hr = PropVariantToBSTR(value, &text);
    // The BSTR is a copy of its own, so the property value can be cleared before the text is read,
    // and on the failure path too.
    PropVariantClear(&value);
    if (FAILED(hr) || !text) return std::nullopt;
    // A BSTR carries its length, so the view needs no search for a terminator.
    std::string out = narrow(std::wstring_view(text, SysStringLen(text)));
    SysFreeString(text);
    return out;
}

// A null result means different things to the callers: list_endpoints() drops the endpoint, while
// info() only leaves the name empty.
ComPtr<IPropertyStore> open_store(IMMDevice& device) {
    ComPtr<IPropertyStore> store;
    if (FAILED(device.OpenPropertyStore(STGM_READ, &store))) return nullptr;
    return store;
}

class WasapiDevice final : public SoundDevice {
public:
    explicit WasapiDevice(ComPtr<IMMDevice> device) : device_(std::move(device)) {}
    // Asks the device anew on each call. An id or name that cannot be read becomes an empty
    // string, so the caller sees no error.
    SoundEndpoint info() override {
        SoundEndpoint out;
        out.id = endpoint_id(*device_.Get()).value_or(std::string());
        if (ComPtr<IPropertyStore> store = open_store(*device_.Get())) {
            out.name = friendly_name(*store.Get()).value_or(std::string());
        }
        return out;
    }
    // Dereferences without a check; device() and default_output() build a WasapiDevice only after
    // testing the pointer.
    IMMDevice& get() const { return *device_.Get(); }

private:
    ComPtr<IMMDevice> device_;
};

// Lets a unique_ptr own the format block from GetMixFormat, so each early return in open_streams()
// frees it.
struct CoTaskFree {
    void operator()(void* p) const { CoTaskMemFree(p); }
};

// The event and client are filled in by open_streams() and used here unchecked, so the methods are
// for a completely opened pair only.
class WasapiCapture final : public CaptureClient {
public:
    bool wait(std::chrono::milliseconds timeout) override { return event->wait(timeout); }
    Hresult next_packet_size(std::uint32_t& frames) override {
        UINT32 n = 0;
        const HRESULT hr = client->GetNextPacketSize(&n);
        // A failed call reports 0 frames, so a stale count cannot pass for a waiting packet.
        frames = SUCCEEDED(hr) ? n : 0;
        return hr;
    }
    Hresult get_buffer(CapturePacket& out) override {
        BYTE* data = nullptr;
        UINT32 frames = 0;
        DWORD flags = 0;
        const HRESULT hr = client->GetBuffer(&data, &frames, &flags, nullptr, nullptr);
        // Cleared first, so that after a failure no pointer to an earlier, already released packet
        // remains. On success the data still lies in the system's buffer and is valid only until
        // release_buffer().
        out = {};
        if (SUCCEEDED(hr)) out = {data, frames, static_cast<std::uint32_t>(flags)};
        return hr;
    }
    Hresult release_buffer(std::uint32_t frames) override { return client->ReleaseBuffer(frames); }

    std::unique_ptr<Event> event;
    ComPtr<IAudioCaptureClient> client;
};

class WasapiRender final : public RenderClient {
public:
    std::uint32_t buffer_size() const override { return size; }
    // Padding is what is queued but not yet played; buffer_size() minus padding is the room that
    // get_buffer() can ask for.
    Hresult padding(std::uint32_t& frames) override {
        UINT32 n = 0;
        const HRESULT hr = audio->GetCurrentPadding(&n);
        frames = SUCCEEDED(hr) ? n : 0;
        return hr;
    }
    Hresult get_buffer(std::uint32_t frames, std::uint8_t*& data) override {
        BYTE* out = nullptr;
        const HRESULT hr = client->GetBuffer(frames, &out);
        data = SUCCEEDED(hr) ? out : nullptr;
        return hr;
    }
    // Flags 0 means the written samples are played as they are; AUDCLNT_BUFFERFLAGS_SILENT would
    // have them ignored.
    Hresult release_buffer(std::uint32_t frames) override { return client->ReleaseBuffer(frames, 0); }

    ComPtr<IAudioClient> audio;
    ComPtr<IAudioRenderClient> client;
    std::uint32_t size = 0;
};

// open_streams() fills this step by step and may give up after any of them, so the destructor has
// to cope with clients that are still null.
class WasapiStreams final : public SoundStreams {
public:
    ~WasapiStreams() override {
        // The flags also guard against null clients. If the output fails to start, for example,
        // only capture_started is set and only the capture is stopped.
        if (capture_started) capture_audio->Stop();
        if (output_started) render_.audio->Stop();
        // The clients go before the event they were given, so nothing can
        // signal a closed handle.
        capture_.client.Reset();
        capture_audio.Reset();
        render_.client.Reset();
        render_.audio.Reset();
        capture_.event.reset();
    }

    const SampleFormat& format() const override { return format_; }
    CaptureClient& capture() override { return capture_; }
    RenderClient& render() override { return render_; }

    // The format of both streams, taken from the capture endpoint.
    SampleFormat format_;
    ComPtr<IAudioClient> capture_audio;
    WasapiCapture capture_;
    WasapiRender render_;
    bool capture_started = false;
    bool output_started = false;
};

} // namespace

MixFormat read_mix_format(const WAVEFORMATEX& format) {
    MixFormat mix;
    mix.channels = format.nChannels;
    mix.rate = format.nSamplesPerSec;
    mix.bits = format.wBitsPerSample;
    // Float samples are announced either by the plain tag or by the SubFormat of an extensible
    // block. SubFormat is read only when cbSize covers the extension, 40 - 18 = 22 bytes; with a
    // smaller cbSize is_float keeps its default.
    if (format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
        mix.is_float = true;
    } else if (format.wFormatTag == WAVE_FORMAT_EXTENSIBLE &&
               format.cbSize >= sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX)) {
        GUID sub;
        std::memcpy(&sub, &reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(format).SubFormat, sizeof sub);
        mix.is_float = IsEqualGUID(sub, float_subformat) != 0;
    }
    return mix;
}

void WasapiSoundSystem::thread_started() {
    // S_FALSE (already in the apartment) still has to be balanced;
    // RPC_E_CHANGED_MODE (another apartment) must not be.
    if (SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) ++com_setup;
}

void WasapiSoundSystem::thread_ending() {
    // Without a counted setup there is nothing to undo, and an extra CoUninitialize would take COM
    // away from whoever set it up on this thread.
    if (com_setup > 0) {
        --com_setup;
        CoUninitialize();
    }
}

std::vector<SoundEndpoint> WasapiSoundSystem::list_endpoints(SoundDirection direction) {
    std::vector<SoundEndpoint> out;
    ComPtr<IMMDeviceEnumerator> enumerator;
    // An empty list can therefore mean a failed enumeration as well as no endpoints.
    if (FAILED(make_enumerator(enumerator)) || !enumerator) return out;
    ComPtr<IMMDeviceCollection> collection;
    const EDataFlow flow = direction == SoundDirection::Capture ? eCapture : eRender;
    // Disabled and unplugged endpoints are left out by the state mask.
    if (FAILED(enumerator->EnumAudioEndpoints(flow, DEVICE_STATE_ACTIVE, &collection)) || !collection) return out;
    UINT count = 0;
    if (FAILED(collection->GetCount(&count))) return out;
    for (UINT i = 0; i < count; ++i) {
        ComPtr<IMMDevice> device;
        // A device can disappear between the count and this call, so a bad entry is skipped and
        // the rest are kept.
        if (FAILED(collection->Item(i, &device)) || !device) continue;
        std::optional<std::string> id = endpoint_id(*device.Get());
        if (!id) continue;
        ComPtr<IPropertyStore> store = open_store(*device.Get());
        if (!store) continue;
        // A missing name is tolerated because device() needs only the id.
        out.push_back({std::move(*id), friendly_name(*store.Get()).value_or(std::string())});
    }
    return out;
}

SoundOpened<SoundDevice> WasapiSoundSystem::device(const std::string& id) {
    ComPtr<IMMDeviceEnumerator> enumerator;
    if (HRESULT hr = make_enumerator(enumerator); FAILED(hr) || !enumerator) return opened_failure<SoundDevice>(hr);
    ComPtr<IMMDevice> device;
    const HRESULT hr = enumerator->GetDevice(widen(id).c_str(), &device);
    if (FAILED(hr) || !device) return opened_failure<SoundDevice>(hr);
    return {hr_ok, std::make_unique<WasapiDevice>(std::move(device))};
}

// Resolves the default at the time of the call, for the console role.
SoundOpened<SoundDevice> WasapiSoundSystem::default_output() {
    ComPtr<IMMDeviceEnumerator> enumerator;
    if (HRESULT hr = make_enumerator(enumerator); FAILED(hr) || !enumerator) return opened_failure<SoundDevice>(hr);
    ComPtr<IMMDevice> device;
    const HRESULT hr = enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device);
    if (FAILED(hr) || !device) return opened_failure<SoundDevice>(hr);
    return {hr_ok, std::make_unique<WasapiDevice>(std::move(device))};
}

// The order follows WASAPI: Initialize before GetService and GetBufferSize, and the event handle
// before Start. Both streams start last, when nothing else can fail.
SoundOpened<SoundStreams> WasapiSoundSystem::open_streams(SoundDevice& capture, SoundDevice& output) {
    using Fail = SoundOpened<SoundStreams>;
    auto* cap = dynamic_cast<WasapiDevice*>(&capture);
    auto* out = dynamic_cast<WasapiDevice*>(&output);
    // Only devices made by this adapter carry an IMMDevice to activate.
    if (!cap || !out) return Fail{E_INVALIDARG, nullptr};
    // Everything made so far is released with the pair on any failure.
    auto pair = std::make_unique<WasapiStreams>();

    HRESULT hr = cap->get().Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                                     reinterpret_cast<void**>(pair->capture_audio.GetAddressOf()));
    if (FAILED(hr) || !pair->capture_audio) return opened_failure<SoundStreams>(hr);
    WAVEFORMATEX* raw_mix = nullptr;
    hr = pair->capture_audio->GetMixFormat(&raw_mix);
    if (FAILED(hr) || !raw_mix) return opened_failure<SoundStreams>(hr);
    const std::unique_ptr<WAVEFORMATEX, CoTaskFree> mix(raw_mix);
    const std::optional<SampleFormat> format = sample_format_of(read_mix_format(*mix));
    // The capture is not converted, so a mix format that sample_format_of() does not accept ends
    // the attempt here.
    if (!format) return Fail{hr_not_implemented, nullptr};
    pair->format_ = *format;

    pair->capture_.event = Event::create();
    if (!pair->capture_.event) return Fail{HRESULT_FROM_WIN32(last_event_error()), nullptr};
    hr = pair->capture_audio->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, capture_duration,
                                         0, mix.get(), nullptr);
    if (FAILED(hr)) return Fail{hr, nullptr};
    // A stream initialized with the event flag refuses to start until it has its handle.
    hr = pair->capture_audio->SetEventHandle(static_cast<HANDLE>(pair->capture_.event->native_handle()));
    if (FAILED(hr)) return Fail{hr, nullptr};

    // An alias only; the pair keeps ownership, so a failure further down still releases the
    // client.
    ComPtr<IAudioClient>& render_audio = pair->render_.audio;
    hr = out->get().Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                             reinterpret_cast<void**>(render_audio.GetAddressOf()));
    if (FAILED(hr) || !render_audio) return opened_failure<SoundStreams>(hr);
    // The system converts rate, channel layout and sample type to the output.
    hr = render_audio->Initialize(AUDCLNT_SHAREMODE_SHARED,
                                  AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY,
                                  output_duration, 0, mix.get(), nullptr);
    if (FAILED(hr)) return Fail{hr, nullptr};

    hr = pair->capture_audio->GetService(IID_PPV_ARGS(&pair->capture_.client));
    if (FAILED(hr) || !pair->capture_.client) return opened_failure<SoundStreams>(hr);
    hr = render_audio->GetService(IID_PPV_ARGS(&pair->render_.client));
    if (FAILED(hr) || !pair->render_.client) return opened_failure<SoundStreams>(hr);
    UINT32 size = 0;
    hr = render_audio->GetBufferSize(&size);
    if (FAILED(hr)) return Fail{hr, nullptr};
    pair->render_.size = size;

    // 10 ms of silence ahead, so the first packet does not find the output dry.
    const UINT32 prefill = prefill_frames(format->rate);
    BYTE* ahead = nullptr;
    // The silence is optional: if no buffer is given, the pair opens without it. With 480 frames
    // of 8 bytes, 3840 bytes are zeroed.
    if (prefill > 0 && SUCCEEDED(pair->render_.client->GetBuffer(prefill, &ahead))) {
        if (ahead) {
            std::memset(ahead, 0, static_cast<std::size_t>(prefill) * format->frame_bytes());
            pair->render_.client->ReleaseBuffer(prefill, 0);
        } else {
            // A successful GetBuffer must be matched by a release before the next one; 0 frames
            // hands it back with nothing queued.
            pair->render_.client->ReleaseBuffer(0, 0);
        }
    }

    hr = pair->capture_audio->Start();
    if (FAILED(hr)) return Fail{hr, nullptr};
    // Set only after Start succeeded and before the output is tried, so the destructor stops the
    // capture if the output fails.
    pair->capture_started = true;
    hr = render_audio->Start();
    if (FAILED(hr)) return Fail{hr, nullptr};
    pair->output_started = true;
    return {hr_ok, std::move(pair)};
}

} // namespace ls::win
