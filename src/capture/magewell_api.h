#pragma once
// The calls of the vendor capture library (LibMWCapture.dll) that the program
// uses, as a table of entry points, with the records they fill.
//
// Only the fields the program reads are named; everything else in a record is
// reserved filler. Records are packed (byte offsets as the library writes them)
// and the program always hands over a zeroed record at least as large as the
// library's own, so that a library writing more than we read cannot overrun it.
// Integer arguments whose exact width we do not rely on are passed as 32-bit
// values; in the x64 calling convention every argument occupies a full slot and
// the callee reads only the low bits it expects.
//
// The table is filled by the loader (capture/win on Windows) or by the simulated
// card (capture/sim); both hand out the same function types.

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define LS_MW_CALL __stdcall
#else
#define LS_MW_CALL
#endif

namespace ls::mw {

using Channel = void*;       // 0 = failure
using Notify = void*;        // 0 = failure
using Result = std::int32_t; // 0 = success

constexpr std::size_t device_path_units = 512; // UTF-16 units, NUL-terminated

#pragma pack(push, 1)

struct VideoSignalStatus {
    std::int32_t state;              // 0 none, 1 unsupported, 2 locking, 3 locked
    std::uint8_t reserved0[8];
    std::int32_t width;
    std::int32_t height;
    std::uint8_t reserved1[8];
    std::uint8_t interlaced;         // non-zero: interlaced
    std::int32_t frame_duration;     // 100-ns units
    std::int32_t aspect_x;
    std::int32_t aspect_y;
    std::uint8_t reserved2[5];
    std::int32_t color_format;       // 2 BT.601, 3 BT.709, 4/5 BT.2020
    std::uint8_t reserved3[206];
};

struct ChannelInfo {
    std::uint16_t family;            // 0 Pro Capture, 1 Eco Capture
    std::uint8_t reserved[254];
};

struct InfoFramePacket {
    std::uint8_t reserved0[4];
    std::uint8_t eotf;               // 2 PQ, 3 HLG
    std::uint8_t reserved1[27];
};

struct VideoBufferInfo {
    std::uint8_t reserved0[4];
    std::uint8_t frame_index;        // the frame being filled now
    std::uint8_t reserved1[1019];
};

struct VideoFrameInfo {
    std::uint8_t reserved0[6];
    std::uint8_t top_field_first;    // non-zero: top field first
    std::uint8_t reserved1[1017];
};

struct VideoCaptureStatus {
    std::uint8_t reserved0[21];
    std::uint8_t complete;           // non-zero once the whole frame is written
    std::uint16_t lines_done;
    std::uint8_t reserved1[8];
};

#pragma pack(pop)

static_assert(offsetof(VideoSignalStatus, state) == 0);
static_assert(offsetof(VideoSignalStatus, width) == 12);
static_assert(offsetof(VideoSignalStatus, height) == 16);
static_assert(offsetof(VideoSignalStatus, interlaced) == 28);
static_assert(offsetof(VideoSignalStatus, frame_duration) == 29);
static_assert(offsetof(VideoSignalStatus, aspect_x) == 33);
static_assert(offsetof(VideoSignalStatus, aspect_y) == 37);
static_assert(offsetof(VideoSignalStatus, color_format) == 46);
static_assert(sizeof(VideoSignalStatus) == 256);
static_assert(offsetof(ChannelInfo, family) == 0 && sizeof(ChannelInfo) == 256);
static_assert(offsetof(InfoFramePacket, eotf) == 4 && sizeof(InfoFramePacket) == 32);
static_assert(offsetof(VideoBufferInfo, frame_index) == 4);
static_assert(offsetof(VideoFrameInfo, top_field_first) == 6);
static_assert(offsetof(VideoCaptureStatus, complete) == 21);
static_assert(offsetof(VideoCaptureStatus, lines_done) == 22);
static_assert(sizeof(VideoCaptureStatus) == 32);

using CaptureInitInstanceFn = std::int32_t(LS_MW_CALL*)(); // non-zero = success
using RefreshDeviceFn = Result(LS_MW_CALL*)();
using GetChannelCountFn = std::int32_t(LS_MW_CALL*)();
using GetDevicePathFn = Result(LS_MW_CALL*)(std::int32_t index, char16_t* path /*device_path_units*/);
using OpenChannelByPathFn = Channel(LS_MW_CALL*)(const char16_t* path);
using CloseChannelFn = void(LS_MW_CALL*)(Channel channel);
using GetVideoSignalStatusFn = Result(LS_MW_CALL*)(Channel channel, VideoSignalStatus* status);
using GetChannelInfoFn = Result(LS_MW_CALL*)(Channel channel, ChannelInfo* info);
using GetHdmiInfoFrameValidFlagFn = Result(LS_MW_CALL*)(Channel channel, std::uint32_t* flags);
using GetHdmiInfoFramePacketFn = Result(LS_MW_CALL*)(Channel channel, std::int32_t type, InfoFramePacket* packet);
using StartVideoCaptureFn = Result(LS_MW_CALL*)(Channel channel, void* capture_event);
using StopVideoCaptureFn = Result(LS_MW_CALL*)(Channel channel);
using RegisterNotifyFn = Notify(LS_MW_CALL*)(Channel channel, void* notify_event, std::uint64_t mask);
using UnregisterNotifyFn = Result(LS_MW_CALL*)(Channel channel, Notify notify);
using GetNotifyStatusFn = Result(LS_MW_CALL*)(Channel channel, Notify notify, std::uint64_t* status);
using GetVideoBufferInfoFn = Result(LS_MW_CALL*)(Channel channel, VideoBufferInfo* info);
using GetVideoFrameInfoFn = Result(LS_MW_CALL*)(Channel channel, std::int32_t frame_index, VideoFrameInfo* info);
using GetVideoCaptureStatusFn = Result(LS_MW_CALL*)(Channel channel, VideoCaptureStatus* status);
// 28 arguments in the order the direct route passes them. Only the ones the
// program gives a meaning are named; the others carry fixed values.
using CaptureVideoFrameToVirtualAddressExFn = Result(LS_MW_CALL*)(
    Channel channel, std::int32_t frame_index, std::uint8_t* buffer, std::uint32_t size, std::uint32_t stride,
    std::int32_t arg6, void* arg7, std::uint32_t fourcc, std::int32_t width, std::int32_t height,
    std::int32_t arg11, std::int32_t progress_lines, void* arg13, void* arg14, std::int32_t arg15,
    std::int32_t arg16, std::int32_t arg17, std::int32_t arg18, std::int32_t arg19, std::int32_t arg20,
    std::int32_t arg21, void* arg22, void* arg23, std::int32_t arg24, std::int32_t arg25,
    std::int32_t color_format, std::int32_t arg27, std::int32_t arg28);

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

// Exported names. The first seven are required (instance set-up and the base
// group); the rest form the capture group, which is used only when complete.
inline constexpr const char* export_names[] = {
    "MWCaptureInitInstance", "MWRefreshDevice", "MWGetChannelCount", "MWGetDevicePath",
    "MWOpenChannelByPath", "MWCloseChannel", "MWGetVideoSignalStatus",
    // capture group
    "MWGetChannelInfo", "MWGetHDMIInfoFrameValidFlag", "MWGetHDMIInfoFramePacket", "MWStartVideoCapture",
    "MWStopVideoCapture", "MWRegisterNotify", "MWUnregisterNotify", "MWGetNotifyStatus",
    "MWGetVideoBufferInfo", "MWGetVideoFrameInfo", "MWCaptureVideoFrameToVirtualAddressEx",
    "MWGetVideoCaptureStatus"};
constexpr std::size_t required_export_count = 7;
constexpr std::size_t export_count = sizeof(export_names) / sizeof(export_names[0]);
static_assert(export_count == 19);

constexpr std::uint32_t info_frame_flag_hdr = 4;
constexpr std::int32_t info_frame_type_hdr = 10;
constexpr std::uint64_t notify_mask = 0x40100000124ull;
constexpr std::uint64_t notify_signal_changed = 0x40100000024ull;
constexpr std::uint64_t notify_frame_buffering = 0x100ull;
constexpr std::int32_t signal_locked = 3;
constexpr std::int32_t progress_lines = 64;

} // namespace ls::mw
