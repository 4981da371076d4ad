/*
 * Adapts Media Foundation's reader, samples and buffers to the port's interfaces. read_sample()
 * asks for one frame, and the answer arrives in OnReadSample(), which wraps the sample on the
 * stack and passes it to the handler. From there contiguous_buffer() leads to a buffer that can be
 * locked for reading. The wrapper and its buffer end with the callback, so pixel data needed later
 * must be copied before the handler returns.
 */
#include "capture/win/mf_objects.h"

namespace ls::win {

namespace {

constexpr DWORD first_video = static_cast<DWORD>(MF_SOURCE_READER_FIRST_VIDEO_STREAM);
constexpr DWORD all_streams = static_cast<DWORD>(MF_SOURCE_READER_ALL_STREAMS);

} // namespace

// --- source ---

Hresult MfMediaSource::shutdown() {
    if (!source_) return E_POINTER;
    return source_->Shutdown();
}

// --- reader ---

TypeLookup MfSourceReader::native_type(std::uint32_t index) {
    ComPtr<IMFMediaType> type;
    TypeLookup lookup;
    // Callers can count the index up from 0 until the call fails, as Media Foundation reports an
    // index past the last type as an error. On failure the type in the result keeps its default
    // value.
    lookup.hr = reader_->GetNativeMediaType(first_video, index, &type);
    if (SUCCEEDED(lookup.hr) && type) lookup.type = read_media_type(*type.Get());
    return lookup;
}

TypeSet MfSourceReader::set_current_type(const MediaType& type) {
    ComPtr<IMFMediaType> native;
    const Hresult hr = write_media_type(type, native);
    // The second field tells the two failures apart: false means the type could not be expressed
    // as a media type, true means the reader itself was asked and gave the code.
    if (failed(hr)) return {hr, false};
    return {reader_->SetCurrentMediaType(first_video, nullptr, native.Get()), true};
}

std::optional<MediaType> MfSourceReader::current_type() {
    ComPtr<IMFMediaType> type;
    if (FAILED(reader_->GetCurrentMediaType(first_video, &type)) || !type) return std::nullopt;
    return read_media_type(*type.Get());
}

Hresult MfSourceReader::select_stream(StreamId stream, bool selected) {
    return reader_->SetStreamSelection(stream == StreamId::AllStreams ? all_streams : first_video,
                                       selected ? TRUE : FALSE);
}

Hresult MfSourceReader::read_sample() {
    // Asynchronous form: every out-parameter null, the answer comes through the
    // callback.
    return reader_->ReadSample(first_video, 0, nullptr, nullptr, nullptr, nullptr);
}

Hresult MfSourceReader::flush() { return reader_->Flush(first_video); }

// --- buffer ---

MfMediaBuffer::MfMediaBuffer(ComPtr<IMFMediaBuffer> buffer) : buffer_(std::move(buffer)) {
    // Without IMF2DBuffer2 only the plain lock exists.
    if (buffer_) buffer_.As(&two_d_);
}

// Each unlock does nothing unless its lock is held, so a handler that leaves early cannot leave
// the buffer locked. The COM pointers are released after this body and are still valid here.
MfMediaBuffer::~MfMediaBuffer() {
    unlock_2d();
    unlock();
}

Hresult MfMediaBuffer::lock_2d(Locked2D& out) {
    // This code tells the caller that only lock() can work on this buffer.
    if (!two_d_) return E_NOINTERFACE;
    // One flag can record only one lock, so a second request is refused instead of nested.
    if (locked_2d_) return MF_E_INVALIDREQUEST;
    BYTE* first_row = nullptr;
    LONG pitch = 0;
    BYTE* start = nullptr;
    DWORD length = 0;
    const HRESULT hr = two_d_->Lock2DSize(MF2DBuffer_LockFlags_Read, &first_row, &pitch, &start, &length);
    if (FAILED(hr)) return hr;
    locked_2d_ = true;
    // The first row is the top row of the picture, while start is the lowest address. For a
    // bottom-up picture the pitch is negative: with -3840, row 2 lies 7680 bytes before first_row.
    out.first_row = first_row;
    out.pitch = static_cast<std::int32_t>(pitch);
    out.start = start;
    out.length = length;
    return hr;
}

void MfMediaBuffer::unlock_2d() {
    if (!locked_2d_) return;
    locked_2d_ = false;
    two_d_->Unlock2D();
}

Hresult MfMediaBuffer::lock(LockedPlain& out) {
    if (!buffer_) return E_POINTER;
    if (locked_) return MF_E_INVALIDREQUEST;
    BYTE* data = nullptr;
    DWORD current = 0;
    // The length taken is that of the valid data; the buffer's capacity is not asked for.
    const HRESULT hr = buffer_->Lock(&data, nullptr, &current);
    if (FAILED(hr)) return hr;
    locked_ = true;
    out.data = data;
    out.length = current;
    return hr;
}

void MfMediaBuffer::unlock() {
    if (!locked_) return;
    locked_ = false;
    buffer_->Unlock();
}

// --- sample ---

std::optional<std::uint32_t> MfMediaSample::interlaced_attr() const {
    UINT32 value = 0;
    // An absent attribute gives nullopt, which stays distinct from one that is present with value
    // 0.
    if (!sample_ || FAILED(sample_->GetUINT32(MFSampleExtension_Interlaced, &value))) return std::nullopt;
    return value;
}

std::optional<std::uint32_t> MfMediaSample::bottom_field_first_attr() const {
    UINT32 value = 0;
    if (!sample_ || FAILED(sample_->GetUINT32(MFSampleExtension_BottomFieldFirst, &value))) return std::nullopt;
    return value;
}

MediaBuffer* MfMediaSample::contiguous_buffer() {
    // The flag is set before the attempt, so a failed conversion is remembered too and later calls
    // return null without retrying. The returned pointer belongs to this sample.
    if (!tried_) {
        tried_ = true;
        ComPtr<IMFMediaBuffer> buffer;
        if (sample_ && SUCCEEDED(sample_->ConvertToContiguousBuffer(&buffer)) && buffer)
            buffer_ = std::make_unique<MfMediaBuffer>(std::move(buffer));
    }
    return buffer_.get();
}

// --- callback ---

STDMETHODIMP MfReaderCallback::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(IMFSourceReaderCallback))) {
        *out = static_cast<IMFSourceReaderCallback*>(this);
        // By COM's rules a returned interface carries its own reference, which the caller
        // releases.
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) MfReaderCallback::AddRef() { return ++references_; }

STDMETHODIMP_(ULONG) MfReaderCallback::Release() {
    // The count is kept in a local because the object may be gone by the time it is returned.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
}

STDMETHODIMP MfReaderCallback::OnReadSample(HRESULT status, DWORD stream_index, DWORD stream_flags, LONGLONG,
                                          IMFSample* sample) {
    if (!handler_) return S_OK;
    // Nothing may escape into Media Foundation's thread. The handler catches
    // its own allocation failures and keeps requesting; anything that still
    // escapes costs this sample and, as no request follows, the run.
    try {
        MfMediaSample wrapped(sample);
        // The handler is called even without a sample, since the status and flags can carry news
        // of their own, such as the end of the stream.
        handler_->on_read_sample(status, stream_index, stream_flags, sample ? &wrapped : nullptr);
    } catch (...) {
    }
    return S_OK;
}

STDMETHODIMP MfReaderCallback::OnFlush(DWORD) { return S_OK; }

STDMETHODIMP MfReaderCallback::OnEvent(DWORD, IMFMediaEvent*) { return S_OK; }

} // namespace ls::win
