#pragma once
// The calls of the vendor capture library (LibMWCapture.dll) that the program
// uses, as a table of entry points. Declared here from what the program relies
// on; records are zeroed byte buffers read at fixed offsets (little-endian,
// packed). The table is filled by the loader (capture/win on Windows) or by the
// simulated card (capture/sim).

#include <cstdint>

#if defined(_WIN32)
#define LS_MW_CALL __stdcall
#else
#define LS_MW_CALL
#endif

namespace ls::mw {

using Channel = void*; // 0 = failure
using Notify = void*;  // 0 = failure
using Result = std::int32_t; // 0 = success

// Record sizes we hand over; larger than every offset the program reads.
constexpr int record_size = 256;
constexpr int device_path_units = 512;
constexpr int info_frame_size = 32;
constexpr int capture_status_size = 32;

using CaptureInitInstanceFn = std::int32_t(LS_MW_CALL*)();
using RefreshDeviceFn = Result(LS_MW_CALL*)();
using GetChannelCountFn = std::int32_t(LS_MW_CALL*)();
using GetDevicePathFn = Result(LS_MW_CALL*)(std::int32_t index, char16_t* path /*512 units*/);
using OpenChannelByPathFn = Channel(LS_MW_CALL*)(const char16_t* path);
using CloseChannelFn = Result(LS_MW_CALL*)(Channel);
using GetVideoSignalStatusFn = Result(LS_MW_CALL*)(Channel, std::uint8_t* record);
using GetChannelInfoFn = Result(LS_MW_CALL*)(Channel, std::uint8_t* info /*256*/);
using GetHdmiInfoFrameValidFlagFn = Result(LS_MW_CALL*)(Channel, std::uint32_t* flags);
using GetHdmiInfoFramePacketFn = Result(LS_MW_CALL*)(Channel, std::int32_t type, std::uint8_t* packet /*32*/);
using StartVideoCaptureFn = Result(LS_MW_CALL*)(Channel, void* capture_event);
using StopVideoCaptureFn = Result(LS_MW_CALL*)(Channel);
using RegisterNotifyFn = Notify(LS_MW_CALL*)(Channel, void* notify_event, std::uint64_t mask);
using UnregisterNotifyFn = Result(LS_MW_CALL*)(Channel, Notify);
using GetNotifyStatusFn = Result(LS_MW_CALL*)(Channel, Notify, std::uint64_t* status);
using GetVideoBufferInfoFn = Result(LS_MW_CALL*)(Channel, std::uint8_t* record);
using GetVideoFrameInfoFn = Result(LS_MW_CALL*)(Channel, std::int32_t index, std::uint8_t* record);
using GetVideoCaptureStatusFn = Result(LS_MW_CALL*)(Channel, std::uint8_t* status /*32*/);
// 28 arguments, in the order the direct route passes them.
using CaptureVideoFrameToVirtualAddressExFn = Result(LS_MW_CALL*)(
    Channel channel, std::int32_t frame_index, std::uint8_t* buffer, std::uint32_t size, std::uint32_t stride,
    std::int32_t bottom_up, void* context, std::uint32_t fourcc, std::int32_t width, std::int32_t height,
    std::uint32_t process_switches, std::int32_t partial_notify_lines, void* osd_image, const void* osd_rects,
    std::int32_t osd_rect_count, std::int16_t contrast, std::int16_t brightness, std::int16_t saturation,
    std::int16_t hue, std::int32_t deinterlace_mode, std::int32_t aspect_convert_mode, const void* src_rect,
    const void* dest_rect, std::int32_t aspect_x, std::int32_t aspect_y, std::int32_t color_format,
    std::int32_t quant_range, std::int32_t sat_range);

struct Api {
    CaptureInitInstanceFn capture_init_instance = nullptr;
    // base group (required)
    RefreshDeviceFn refresh_device = nullptr;
    GetChannelCountFn get_channel_count = nullptr;
    GetDevicePathFn get_device_path = nullptr;
    OpenChannelByPathFn open_channel_by_path = nullptr;
    CloseChannelFn close_channel = nullptr;
    GetVideoSignalStatusFn get_video_signal_status = nullptr;
    // capture group (all or nothing)
    GetChannelInfoFn get_channel_info = nullptr;
    GetHdmiInfoFrameValidFlagFn get_hdmi_info_frame_valid_flag = nullptr;
    GetHdmiInfoFramePacketFn get_hdmi_info_frame_packet = nullptr;
    StartVideoCaptureFn start_video_capture = nullptr;
    StopVideoCaptureFn stop_video_capture = nullptr;
    RegisterNotifyFn register_notify = nullptr;
    UnregisterNotifyFn unregister_notify = nullptr;
    GetNotifyStatusFn get_notify_status = nullptr;
    GetVideoBufferInfoFn get_video_buffer_info = nullptr;
    GetVideoFrameInfoFn get_video_frame_info = nullptr;
    CaptureVideoFrameToVirtualAddressExFn capture_video_frame_to_virtual_address_ex = nullptr;
    GetVideoCaptureStatusFn get_video_capture_status = nullptr;

    bool has_capture_group = false;
};

// Exported names, in the order of the fields above.
inline constexpr const char* export_names[] = {
    "MWCaptureInitInstance", "MWRefreshDevice", "MWGetChannelCount", "MWGetDevicePath",
    "MWOpenChannelByPath", "MWCloseChannel", "MWGetVideoSignalStatus", "MWGetChannelInfo",
    "MWGetHDMIInfoFrameValidFlag", "MWGetHDMIInfoFramePacket", "MWStartVideoCapture",
    "MWStopVideoCapture", "MWRegisterNotify", "MWUnregisterNotify", "MWGetNotifyStatus",
    "MWGetVideoBufferInfo", "MWGetVideoFrameInfo", "MWCaptureVideoFrameToVirtualAddressEx",
    "MWGetVideoCaptureStatus"};

// Offsets the program reads.
namespace offset {
constexpr int signal_state = 0, signal_width = 12, signal_height = 16, signal_interlaced = 28,
              signal_frame_duration = 29, signal_aspect_x = 33, signal_aspect_y = 37, signal_color_format = 46;
constexpr int channel_family = 0;
constexpr int info_frame_eotf = 4;
constexpr int buffer_frame_index = 4;
constexpr int frame_top_field_first = 6;
constexpr int capture_complete = 21, capture_lines_done = 22;
} // namespace offset

constexpr std::uint32_t info_frame_flag_hdr = 4;
constexpr std::int32_t info_frame_type_hdr = 10;
constexpr std::uint64_t notify_mask = 0x40100000124ull;
constexpr std::uint64_t notify_signal_changed = 0x40100000024ull;
constexpr std::uint64_t notify_frame_buffering = 0x100ull;

} // namespace ls::mw
