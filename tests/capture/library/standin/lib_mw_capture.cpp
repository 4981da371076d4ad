// A stand-in for LibMWCapture.dll: the simulated card behind the exported names
// of the vendor library, so the system loader can be tested on a real DLL.
// Built a second time without one function of the capture group.

#include "capture/sim/sim_card.h"
#include "standin_card.h"

#include <cstdint>

namespace {

// Each export below goes through this function, so whichever is called first creates the card.
// Initialisation of a function-local static runs once, and other threads wait until it has
// finished, so no caller sees the table without a card behind it.
const ls::mw::Api& table() {
    static const bool card_ready = [] {
        // Never destroyed: a library is not unloaded, and the card's worker
        // thread must not be joined while the process is exiting.
        auto* card = new ls::sim::SimCard();
        // Added inside the initialiser, so the channel is in place before the first call reaches
        // the table. A first query for the channel count already includes it.
        card->add_channel(ls::standin::device_path, ls::sim::CardFamily::Pro, ls::sim::signal_of(1920, 1080, 60.0));
        return true;
    }();
    (void)card_ready;
    // The table is static and finds the card by itself, which is why the pointer above need not be
    // kept.
    return ls::sim::SimCard::api();
}

} // namespace

using namespace ls::mw;

// C linkage keeps the plain function name, without C++ mangling, and dllexport places it in the
// DLL's export table. Both are needed because the loader looks functions up by name.
#define LS_EXPORT extern "C" __declspec(dllexport)

// Returns an integer and not a Result: the library tests treat 0 as failure here. The exported
// names must match the entries of mw::export_names exactly, or the binding takes the function as
// absent.
LS_EXPORT std::int32_t LS_MW_CALL MWCaptureInitInstance() { return table().capture_init_instance(); }
LS_EXPORT Result LS_MW_CALL MWRefreshDevice() { return table().refresh_device(); }
LS_EXPORT std::int32_t LS_MW_CALL MWGetChannelCount() { return table().get_channel_count(); }
// No buffer length is passed, so the caller must provide room for the longest path, counted in
// 16-bit characters.
LS_EXPORT Result LS_MW_CALL MWGetDevicePath(std::int32_t index, char16_t* path) {
    return table().get_device_path(index, path);
}
// The returned channel is the first argument of the calls below and stays open until it is passed
// to MWCloseChannel.
LS_EXPORT Channel LS_MW_CALL MWOpenChannelByPath(const char16_t* path) { return table().open_channel_by_path(path); }
LS_EXPORT void LS_MW_CALL MWCloseChannel(Channel channel) { table().close_channel(channel); }
LS_EXPORT Result LS_MW_CALL MWGetVideoSignalStatus(Channel channel, VideoSignalStatus* status) {
    return table().get_video_signal_status(channel, status);
}
LS_EXPORT Result LS_MW_CALL MWGetChannelInfo(Channel channel, ChannelInfo* info) {
    return table().get_channel_info(channel, info);
}
LS_EXPORT Result LS_MW_CALL MWGetHDMIInfoFrameValidFlag(Channel channel, std::uint32_t* flags) {
    return table().get_hdmi_info_frame_valid_flag(channel, flags);
}
LS_EXPORT Result LS_MW_CALL MWGetHDMIInfoFramePacket(Channel channel, std::int32_t type, InfoFramePacket* packet) {
    return table().get_hdmi_info_frame_packet(channel, type, packet);
}
LS_EXPORT Result LS_MW_CALL MWStartVideoCapture(Channel channel, void* capture_event) {
    return table().start_video_capture(channel, capture_event);
}
LS_EXPORT Result LS_MW_CALL MWStopVideoCapture(Channel channel) { return table().stop_video_capture(channel); }
// The returned value identifies the registration. It goes back, with the same channel, to
// MWGetNotifyStatus and finally to MWUnregisterNotify.
LS_EXPORT Notify LS_MW_CALL MWRegisterNotify(Channel channel, void* notify_event, std::uint64_t mask) {
    return table().register_notify(channel, notify_event, mask);
}
LS_EXPORT Result LS_MW_CALL MWUnregisterNotify(Channel channel, Notify notify) {
    return table().unregister_notify(channel, notify);
}
LS_EXPORT Result LS_MW_CALL MWGetNotifyStatus(Channel channel, Notify notify, std::uint64_t* status) {
    return table().get_notify_status(channel, notify, status);
}
LS_EXPORT Result LS_MW_CALL MWGetVideoBufferInfo(Channel channel, VideoBufferInfo* info) {
    return table().get_video_buffer_info(channel, info);
}
LS_EXPORT Result LS_MW_CALL MWGetVideoFrameInfo(Channel channel, std::int32_t index, VideoFrameInfo* info) {
    return table().get_video_frame_info(channel, index, info);
}
// The numbers in names such as arg6 give the position in the parameter list, counted from 1.
// Arguments are forwarded by position, and neighbours such as arg15 to arg21 share a type, so a
// swapped or shifted pair would compile without complaint. Keep this list, the call below and the
// table's signature in step.
LS_EXPORT Result LS_MW_CALL MWCaptureVideoFrameToVirtualAddressEx(
    Channel channel, std::int32_t frame_index, std::uint8_t* buffer, std::uint32_t size, std::uint32_t stride,
    std::int32_t arg6, void* arg7, std::uint32_t fourcc, std::int32_t width, std::int32_t height, std::int32_t arg11,
    std::int32_t progress_lines, void* arg13, void* arg14, std::int32_t arg15, std::int32_t arg16, std::int32_t arg17,
    std::int32_t arg18, std::int32_t arg19, std::int32_t arg20, std::int32_t arg21, void* arg22, void* arg23,
    std::int32_t arg24, std::int32_t arg25, std::int32_t color_format, std::int32_t arg27, std::int32_t arg28) {
    return table().capture_video_frame_to_virtual_address_ex(
        channel, frame_index, buffer, size, stride, arg6, arg7, fourcc, width, height, arg11, progress_lines, arg13,
        arg14, arg15, arg16, arg17, arg18, arg19, arg20, arg21, arg22, arg23, arg24, arg25, color_format, arg27,
        arg28);
}
#if !defined(LS_STANDIN_WITHOUT_CAPTURE_STATUS)
// Defining the macro drops this one export and leaves the others. That is enough for the binding
// to clear the whole capture group, while the base group and the signal check keep working.
LS_EXPORT Result LS_MW_CALL MWGetVideoCaptureStatus(Channel channel, VideoCaptureStatus* status) {
    return table().get_video_capture_status(channel, status);
}
#endif
