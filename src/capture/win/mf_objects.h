#pragma once
// The Media Foundation objects behind the video port: media-type conversion,
// source, reader, sample and buffer wrappers, and the COM reader callback.
// Private to the Windows adapter (and its tests).

#include "base/win/win32.h"
#include "capture/media_ports.h"

#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mfobjects.h>
#include <mfreadwrite.h>

#include <atomic>
#include <memory>
#include <optional>

namespace ls::win {

inline GUID to_win_guid(const Guid& g) {
    GUID out{};
    out.Data1 = g.data1;
    out.Data2 = g.data2;
    out.Data3 = g.data3;
    for (std::size_t i = 0; i < 8; ++i) out.Data4[i] = g.data4[i];
    return out;
}
inline Guid to_guid(const GUID& g) {
    Guid out;
    out.data1 = static_cast<std::uint32_t>(g.Data1);
    out.data2 = g.Data2;
    out.data3 = g.Data3;
    for (std::size_t i = 0; i < 8; ++i) out.data4[i] = g.Data4[i];
    return out;
}

// The modelled attributes of a media type; `origin` keeps a reference to the
// type itself, so writing the record back preserves every other attribute.
MediaType read_media_type(IMFMediaType& type);
// A new media type: a copy of the record's origin (when it has one) with the
// modelled attributes set from the record, and removed where the record has
// none. The origin itself is never modified.
Hresult write_media_type(const MediaType& record, ComPtr<IMFMediaType>& out);

class MfMediaSource final : public MediaSource {
public:
    explicit MfMediaSource(ComPtr<IMFMediaSource> source) : source_(std::move(source)) {}
    Hresult shutdown() override;
    IMFMediaSource* get() const { return source_.Get(); }

private:
    ComPtr<IMFMediaSource> source_;
};

class MfSourceReader final : public SourceReader {
public:
    explicit MfSourceReader(ComPtr<IMFSourceReader> reader) : reader_(std::move(reader)) {}
    TypeLookup native_type(std::uint32_t index) override;
    TypeSet set_current_type(const MediaType& type) override;
    std::optional<MediaType> current_type() override;
    Hresult select_stream(StreamId stream, bool selected) override;
    Hresult read_sample() override;
    Hresult flush() override;

private:
    ComPtr<IMFSourceReader> reader_;
};

// A contiguous buffer; a lock still held when it goes away is released then.
class MfMediaBuffer final : public MediaBuffer {
public:
    explicit MfMediaBuffer(ComPtr<IMFMediaBuffer> buffer);
    ~MfMediaBuffer() override;
    MfMediaBuffer(const MfMediaBuffer&) = delete;
    MfMediaBuffer& operator=(const MfMediaBuffer&) = delete;

    bool has_2d() const override { return two_d_.Get() != nullptr; }
    Hresult lock_2d(Locked2D& out) override;
    void unlock_2d() override;
    Hresult lock(LockedPlain& out) override;
    void unlock() override;

private:
    ComPtr<IMFMediaBuffer> buffer_;
    ComPtr<IMF2DBuffer2> two_d_;
    bool locked_2d_ = false;
    bool locked_ = false;
};

// A sample for the duration of one callback; the sample stays owned by the
// reader, which keeps it alive for the call.
class MfMediaSample final : public MediaSample {
public:
    explicit MfMediaSample(IMFSample* sample) : sample_(sample) {}
    std::optional<std::uint32_t> interlaced_attr() const override;
    std::optional<std::uint32_t> bottom_field_first_attr() const override;
    MediaBuffer* contiguous_buffer() override;

private:
    IMFSample* sample_;
    std::unique_ptr<MfMediaBuffer> buffer_;
    bool tried_ = false;
};

// IMFSourceReaderCallback for the asynchronous reader: every answer goes to the
// port's handler on the Media Foundation thread that delivers it. The handler
// lives as long as this object, which the reader holds until it is released.
class MfReaderCallback final : public IMFSourceReaderCallback {
public:
    explicit MfReaderCallback(std::shared_ptr<ReadSampleHandler> handler) : handler_(std::move(handler)) {}

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP OnReadSample(HRESULT status, DWORD stream_index, DWORD stream_flags, LONGLONG timestamp,
                              IMFSample* sample) override;
    STDMETHODIMP OnFlush(DWORD stream_index) override;
    STDMETHODIMP OnEvent(DWORD stream_index, IMFMediaEvent* event) override;

private:
    ~MfReaderCallback() = default;
    std::atomic<ULONG> references_{1};
    std::shared_ptr<ReadSampleHandler> handler_;
};

} // namespace ls::win
