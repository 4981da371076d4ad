#pragma once
// How the render thread reaches the UI thread. The window layer implements it
// by posting the private window messages (WM_APP + 1, WM_APP + 2) to the main
// window; tests record the calls. Called on the render thread (and by
// screenshot workers, see screenshot_saved); never blocks,
// and a window that is already gone just loses the message.


namespace ls {

class RenderUiPort {
public:
    virtual ~RenderUiPort() = default;
    // The render thread has seen quit and released its graphics objects
    // (WM_APP_RENDER_FINISHED). The last call the port gets.
    virtual void render_finished() = 0;
    // A screenshot request was answered (WM_APP_SCREENSHOT_RESULT): saved
    // means the PNG file was written. Called by the screenshot worker
    // "bildschirmfoto" when it ends, or by the render thread at once when no
    // picture could be read back or no worker started.
    virtual void screenshot_saved(bool saved) = 0;
};

} // namespace ls
