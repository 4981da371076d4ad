#pragma once
// Messages into the capture thread: commands from the main thread and events
// from the capture routes.

#include "base/hresult.h"
#include "settings/settings_model.h"

#include <optional>
#include <string>
#include <variant>

namespace ls {

enum class RouteMode : std::uint8_t { DirectFirst = 0, WindowsOnly = 1, DirectOnly = 2 };

namespace capture_command {
struct SelectDevice { std::optional<std::string> link; };          // absent = automatic
struct SetFixedFormat { std::string key; std::optional<ModeChoice> mode; };
struct SetRoute { RouteMode mode; };
struct Quit {};
} // namespace capture_command

using CaptureCommand = std::variant<capture_command::SelectDevice, capture_command::SetFixedFormat,
                                    capture_command::SetRoute, capture_command::Quit>;

namespace capture_event {
struct ReadError { Hresult hr; };       // a sample request failed
struct StreamEnded {};                  // error/end of stream, or the signal went away
struct DirectFailed { std::string text; }; // the running direct capture gave up
} // namespace capture_event

using CaptureEvent = std::variant<capture_event::ReadError, capture_event::StreamEnded, capture_event::DirectFailed>;

} // namespace ls
