/*
 * Carries render results to the window's thread through its message queue, so the calling thread
 * never waits for the handlers.
 */
#include "window/win/render_messages.h"

#include "window/window_messages.h"

namespace ls::win {
namespace {

// Inside the class the method screenshot_saved hides the constant of the same name, so this alias
// keeps its value reachable.
constexpr WPARAM screenshot_saved_value = screenshot_saved;

class RenderMessages final : public RenderUiPort {
public:
    explicit RenderMessages(HWND window) : window_(window) {}

    void render_finished() override { PostMessageW(window_, WM_APP_RENDER_FINISHED, 0, 0); }

    void screenshot_saved(bool saved) override {
        PostMessageW(window_, WM_APP_SCREENSHOT_RESULT, saved ? screenshot_saved_value : 0, 0);
    }

private:
    HWND window_;
};

} // namespace

std::shared_ptr<RenderUiPort> make_render_messages(HWND window) { return std::make_shared<RenderMessages>(window); }

} // namespace ls::win
