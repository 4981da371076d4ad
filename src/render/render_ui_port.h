#pragma once
// How the render thread reaches the UI thread. The window layer implements it
// by posting the private window messages (WM_APP + 1, WM_APP + 2) to the main
// window; tests record the calls. Called on the render thread; never blocks,
// and a window that is already gone just loses the message.

#include "render/renderer.h"

#include <optional>

namespace ls {

class RenderUiPort {
public:
    virtual ~RenderUiPort() = default;
    // The render thread has seen quit and released its graphics objects
    // (WM_APP_RENDER_FINISHED). The last call the port gets.
    virtual void render_finished() = 0;
    // A screenshot request was answered: the picture read back (owned by the
    // port from here on, for the screenshot worker), or none when it could not
    // be taken (WM_APP_SCREENSHOT_RESULT with failure, at once).
    virtual void screenshot_result(std::optional<PictureRows> picture) = 0;
};

} // namespace ls
