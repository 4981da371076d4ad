/*
 * Turns Media Foundation's COM calls into the port's result records. Enumeration yields a symbolic
 * link per device, open_source() builds a media source from such a link, and create_reader() puts
 * a reader on that wrapped source. Failed COM calls come back as an HRESULT beside a null pointer.
 * Start-up is counted per thread, so thread_ending() has to run on the same thread as the
 * thread_started() it undoes.
 */
#include "capture/win/mf_platform.h"

#include "capture/win/mf_objects.h"

namespace ls::win {

namespace {

// What thread_started() achieved on this thread, so thread_ending() undoes
// exactly that.
struct ThreadSetup {
    // Counters rather than flags, so nested starts balance: after two successful starts, one
    // thread_ending() leaves both at 1 and the runtime stays up for the outer user.
    int com = 0;
    int mf = 0;
};
thread_local ThreadSetup thread_setup;

// An allocated wide-string attribute as UTF-8; empty when it cannot be read.
std::string allocated_string(IMFActivate& activate, REFGUID key) {
    WCHAR* text = nullptr;
    UINT32 length = 0;
    if (FAILED(activate.GetAllocatedString(key, &text, &length)) || !text) return {};
    // The reported length leaves out the terminating null, so the view covers just the text.
    std::string out = narrow(std::wstring_view(text, length));
    CoTaskMemFree(text);
    return out;
}

} // namespace

void MfVideoPlatform::thread_started() {
    // S_FALSE (already in the apartment) still has to be balanced;
    // RPC_E_CHANGED_MODE (another apartment) must not be.
    if (SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) ++thread_setup.com;
    if (SUCCEEDED(MFStartup(MF_VERSION, MFSTARTUP_FULL))) ++thread_setup.mf;
}

void MfVideoPlatform::thread_ending() {
    if (thread_setup.mf > 0) {
        --thread_setup.mf;
        MFShutdown();
    }
    if (thread_setup.com > 0) {
        --thread_setup.com;
        CoUninitialize();
    }
}

std::vector<CaptureDevice> MfVideoPlatform::list_devices() {
    std::vector<CaptureDevice> devices;
    ComPtr<IMFAttributes> attrs;
    if (FAILED(MFCreateAttributes(&attrs, 1)) || !attrs) return devices;
    if (FAILED(attrs->SetGUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE, MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID)))
        return devices;
    // The caller owns both the array and one reference on each entry, which is why the loop
    // releases the entries and the array is freed separately afterwards.
    IMFActivate** list = nullptr;
    UINT32 count = 0;
    if (FAILED(MFEnumDeviceSources(attrs.Get(), &list, &count)) || !list) return devices;
    for (UINT32 i = 0; i < count; ++i) {
        IMFActivate* activate = list[i];
        if (!activate) continue;
        // Release every entry even if building the record throws.
        try {
            // An exception here drops only this device; the loop goes on with the next one. An
            // unreadable attribute does not drop it but leaves that field empty.
            devices.push_back(CaptureDevice{
                allocated_string(*activate, MF_DEVSOURCE_ATTRIBUTE_FRIENDLY_NAME),
                allocated_string(*activate, MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_SYMBOLIC_LINK)});
        } catch (...) {
        }
        activate->Release();
    }
    CoTaskMemFree(list);
    return devices;
}

Opened<MediaSource> MfVideoPlatform::open_source(const std::string& link) {
    ComPtr<IMFAttributes> attrs;
    HRESULT hr = MFCreateAttributes(&attrs, 2);
    // The third field is set only when the attribute store could not be made, which keeps this
    // case apart from a device that failed to open.
    if (FAILED(hr) || !attrs) return {FAILED(hr) ? hr : hr_ok, nullptr, true};
    attrs->SetGUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE, MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID);
    attrs->SetString(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_SYMBOLIC_LINK, widen(link).c_str());
    ComPtr<IMFMediaSource> source;
    hr = MFCreateDeviceSource(attrs.Get(), &source);
    if (FAILED(hr)) return {hr, nullptr};
    // A success code can accompany a null pointer, so callers have to test the pointer as well as
    // the code.
    if (!source) return {hr_ok, nullptr};
    return {hr, std::make_shared<MfMediaSource>(std::move(source))};
}

Opened<SourceReader> MfVideoPlatform::create_reader(MediaSource& source, std::shared_ptr<ReadSampleHandler> handler) {
    // The reader needs the underlying COM source, so a MediaSource of another class, or one
    // wrapping nothing, is refused with E_INVALIDARG.
    auto* ours = dynamic_cast<MfMediaSource*>(&source);
    if (!ours || !ours->get()) return {E_INVALIDARG, nullptr};
    ComPtr<IMFAttributes> attrs;
    if (handler) {
        HRESULT hr = MFCreateAttributes(&attrs, 4);
        if (FAILED(hr) || !attrs) return {FAILED(hr) ? hr : hr_ok, nullptr, true};
        ComPtr<MfReaderCallback> callback;
        // Attach adopts the pointer without AddRef and so relies on the object being born with one
        // reference; callback gives that one up at the end of the block.
        callback.Attach(new MfReaderCallback(std::move(handler)));
        // Each setting on its own may fail; the reader then works without it.
        attrs->SetUINT32(MF_LOW_LATENCY, TRUE);
        attrs->SetUnknown(MF_SOURCE_READER_ASYNC_CALLBACK, callback.Get());
        attrs->SetUINT32(MF_SOURCE_READER_ENABLE_ADVANCED_VIDEO_PROCESSING, TRUE);
    }
    ComPtr<IMFSourceReader> reader;
    const HRESULT hr = MFCreateSourceReaderFromMediaSource(ours->get(), attrs.Get(), &reader);
    if (FAILED(hr)) return {hr, nullptr};
    if (!reader) return {hr_ok, nullptr};
    return {hr, std::make_shared<MfSourceReader>(std::move(reader))};
}

Opened<MediaSource> MfVideoPlatform::open_file_source(const std::wstring& path) {
    ComPtr<IMFSourceResolver> resolver;
    HRESULT hr = MFCreateSourceResolver(&resolver);
    if (FAILED(hr)) return {hr, nullptr};
    if (!resolver) return {hr_ok, nullptr};
    MF_OBJECT_TYPE kind = MF_OBJECT_INVALID;
    ComPtr<IUnknown> object;
    // The resolver hands back a plain IUnknown, so the media source interface still has to be
    // queried from it below.
    hr = resolver->CreateObjectFromURL(path.c_str(), MF_RESOLUTION_MEDIASOURCE, nullptr, &kind, &object);
    if (FAILED(hr)) return {hr, nullptr};
    ComPtr<IMFMediaSource> source;
    if (!object) return {hr_ok, nullptr};
    hr = object.As(&source);
    if (FAILED(hr)) return {hr, nullptr};
    return {hr, std::make_shared<MfMediaSource>(std::move(source))};
}

} // namespace ls::win
