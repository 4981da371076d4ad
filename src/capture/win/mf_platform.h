#pragma once
// The video capture port on Media Foundation. main wires this adapter into the
// platform bundle; the capture thread, the menu and the console modes use it
// through VideoPlatform only.

#include "capture/media_ports.h"

#include <memory>
#include <string>

namespace ls::win {

class MfVideoPlatform : public VideoPlatform {
public:
    // Each thread that calls the port brackets its use with these: COM in the
    // multithreaded apartment and MFStartup, undone in reverse order. Only what
    // succeeded is undone, so a thread that was already in another apartment
    // stays there untouched.
    void thread_started() override;
    void thread_ending() override;

    std::vector<CaptureDevice> list_devices() override;
    Opened<MediaSource> open_source(const std::string& link) override;
    Opened<SourceReader> create_reader(MediaSource& source, std::shared_ptr<ReadSampleHandler> handler) override;

    // Test-facing: a media source over a media file (through the source
    // resolver), so the reader code can be exercised without a capture device.
    // Not used by the program itself.
    Opened<MediaSource> open_file_source(const std::wstring& path);
};

} // namespace ls::win
