#pragma once
// Which capture device to show: scoring friendly names, the choice between the
// enumerated devices, and recognising Magewell hardware by its link. Stateless;
// callable from any thread.

#include "capture/capture_types.h"
#include "settings/device_key.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ls {

// How much a friendly name looks like a capture card (positive) rather than a
// webcam or a virtual camera (negative).
std::int32_t score_name(std::string_view name);

// The device to show. A saved link picks its device (letter case ignored); when
// it is absent from a non-empty list the automatic choice applies. An empty
// list with a saved link gives none.
std::optional<CaptureDevice> choose_device(const std::vector<CaptureDevice>& devices,
                                           const std::optional<std::string>& saved_link);

// Magewell Pro Capture / Eco Capture (PCI vendor 1cd7).
bool is_magewell_pcie(std::string_view link);
// Magewell USB Capture (USB vendor 2935).
bool is_magewell_usb(std::string_view link);

} // namespace ls
