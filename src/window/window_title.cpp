/*
 * Labels a capture device from the stored settings and wraps a label into the window title, with
 * plain string building and no state kept.
 */
#include "window/window_title.h"

#include "settings/settings.h"

#include <string_view>

namespace ls {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

} // namespace

std::string device_display_name(const Settings& settings, const CaptureDevice& device) {
    const DeviceSettings entry = look_up_device(settings, device.link);
    // `name` is a view into `entry`, so `entry` must outlive it. A stored name of blanks only
    // trims to nothing and ends like no stored name.
    const std::string_view name = entry.name ? trimmed(*entry.name) : std::string_view{};
    if (name.empty()) {
        return device.name;
    }
    std::string label(name);
    label += " (";
    label += device.name;
    label += ")";
    return label;
}

std::string window_title(const std::string& display_name) {
    if (display_name.empty()) {
        return program_title;
    }
    return display_name + " \u2013 " + program_title;
}

} // namespace ls
