#pragma once
// What the stand-in LibMWCapture.dll offers: one Pro Capture channel with a
// locked 1080p60 signal at this device path.

namespace ls::standin {

inline constexpr const char* device_path =
    "\\\\?\\pci#ven_1cd7&dev_0017&subsys_00011cd7#4&2b8e1c5&0&00e0#{6994ad05-93ef-11d0-a3cc-00a0c9223196}\\ch0";
// The same device as Windows lists it.
inline constexpr const char* device_link =
    "\\\\?\\PCI#VEN_1CD7&DEV_0017&SUBSYS_00011CD7#4&2B8E1C5&0&00E0#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";

} // namespace ls::standin
