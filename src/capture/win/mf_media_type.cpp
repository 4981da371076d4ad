#include "capture/win/mf_objects.h"

namespace ls::win {

namespace {

// What a MediaType's origin points to on this adapter.
struct TypeOrigin {
    ComPtr<IMFMediaType> type;
};

std::optional<Guid> get_guid(IMFMediaType& type, REFGUID key) {
    GUID value{};
    if (FAILED(type.GetGUID(key, &value))) return std::nullopt;
    return to_guid(value);
}
std::optional<std::uint32_t> get_u32(IMFMediaType& type, REFGUID key) {
    UINT32 value = 0;
    if (FAILED(type.GetUINT32(key, &value))) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}
std::optional<std::uint64_t> get_u64(IMFMediaType& type, REFGUID key) {
    UINT64 value = 0;
    if (FAILED(type.GetUINT64(key, &value))) return std::nullopt;
    return static_cast<std::uint64_t>(value);
}

// Sets the attribute when the record has it, removes it otherwise, so the new
// type says exactly what the record says about the modelled attributes.
HRESULT put_guid(IMFMediaType& type, REFGUID key, const std::optional<Guid>& value) {
    if (!value) {
        type.DeleteItem(key); // a missing item is no failure
        return S_OK;
    }
    return type.SetGUID(key, to_win_guid(*value));
}
HRESULT put_u32(IMFMediaType& type, REFGUID key, const std::optional<std::uint32_t>& value) {
    if (!value) {
        type.DeleteItem(key); // a missing item is no failure
        return S_OK;
    }
    return type.SetUINT32(key, *value);
}
HRESULT put_u64(IMFMediaType& type, REFGUID key, const std::optional<std::uint64_t>& value) {
    if (!value) {
        type.DeleteItem(key); // a missing item is no failure
        return S_OK;
    }
    return type.SetUINT64(key, *value);
}

} // namespace

MediaType read_media_type(IMFMediaType& type) {
    MediaType out;
    out.major_type = get_guid(type, MF_MT_MAJOR_TYPE);
    out.subtype = get_guid(type, MF_MT_SUBTYPE);
    out.frame_size = get_u64(type, MF_MT_FRAME_SIZE);
    out.frame_rate = get_u64(type, MF_MT_FRAME_RATE);
    out.transfer_function = get_u32(type, MF_MT_TRANSFER_FUNCTION);
    out.yuv_matrix = get_u32(type, MF_MT_YUV_MATRIX);
    out.primaries = get_u32(type, MF_MT_VIDEO_PRIMARIES);
    out.nominal_range = get_u32(type, MF_MT_VIDEO_NOMINAL_RANGE);
    out.interlace_mode = get_u32(type, MF_MT_INTERLACE_MODE);
    // The stride is a signed value stored in a 32-bit attribute (negative for
    // bottom-up images).
    if (const auto stride = get_u32(type, MF_MT_DEFAULT_STRIDE)) out.default_stride = static_cast<std::int32_t>(*stride);
    out.sample_size = get_u32(type, MF_MT_SAMPLE_SIZE);
    out.pixel_aspect = get_u64(type, MF_MT_PIXEL_ASPECT_RATIO);
    auto origin = std::make_shared<TypeOrigin>();
    origin->type = &type;
    out.origin = std::move(origin);
    return out;
}

Hresult write_media_type(const MediaType& record, ComPtr<IMFMediaType>& out) {
    out.Reset();
    ComPtr<IMFMediaType> type;
    HRESULT hr = MFCreateMediaType(&type);
    if (FAILED(hr)) return hr;
    if (!type) return E_POINTER;
    if (record.origin) {
        // Only this adapter's reader hands out records with an origin here.
        const auto* origin = static_cast<const TypeOrigin*>(record.origin.get());
        if (origin->type) {
            hr = origin->type->CopyAllItems(type.Get());
            if (FAILED(hr)) return hr;
        }
    }
    const HRESULT results[] = {
        put_guid(*type.Get(), MF_MT_MAJOR_TYPE, record.major_type),
        put_guid(*type.Get(), MF_MT_SUBTYPE, record.subtype),
        put_u64(*type.Get(), MF_MT_FRAME_SIZE, record.frame_size),
        put_u64(*type.Get(), MF_MT_FRAME_RATE, record.frame_rate),
        put_u32(*type.Get(), MF_MT_TRANSFER_FUNCTION, record.transfer_function),
        put_u32(*type.Get(), MF_MT_YUV_MATRIX, record.yuv_matrix),
        put_u32(*type.Get(), MF_MT_VIDEO_PRIMARIES, record.primaries),
        put_u32(*type.Get(), MF_MT_VIDEO_NOMINAL_RANGE, record.nominal_range),
        put_u32(*type.Get(), MF_MT_INTERLACE_MODE, record.interlace_mode),
        put_u32(*type.Get(), MF_MT_DEFAULT_STRIDE,
                record.default_stride ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*record.default_stride))
                                      : std::nullopt),
        put_u32(*type.Get(), MF_MT_SAMPLE_SIZE, record.sample_size),
        put_u64(*type.Get(), MF_MT_PIXEL_ASPECT_RATIO, record.pixel_aspect),
    };
    for (const HRESULT result : results) {
        if (FAILED(result)) return result;
    }
    out = std::move(type);
    return S_OK;
}

} // namespace ls::win
