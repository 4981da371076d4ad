/*
 * Turns decoded window messages into changes of one shared WindowContext and calls on the desktop;
 * drawing is left to the render thread, which is woken or handed new values. A settings change
 * only stamps dirty_since, and on_timer later writes the file through save_settings. The same tick
 * compares device links to notice a changed capture device and then passes on picture choices and
 * sound source. Closing spans several messages: on_close saves, hides the window and stops the
 * workers, on_render_finished destroys the window, and on_destroy ends the message loop.
 */
#include "window/main_window.h"

#include "settings/settings.h"
#include "texts/texts.h"
#include "window/window_commands.h"
#include "window/window_messages.h"
#include "window/window_title.h"

#include <string>
#include <utility>

namespace ls {

// The letter cases rely on Win32 giving a letter key the code of its capital ASCII letter, so 'F'
// matches with or without Shift.
Key key_from_virtual_key(std::uint32_t virtual_key) {
    switch (virtual_key) {
    case 0x0D: return Key::Enter;  // VK_RETURN
    case 0x7A: return Key::F11;    // VK_F11
    case 0x1B: return Key::Escape; // VK_ESCAPE
    case 0x26: return Key::Up;     // VK_UP
    case 0x28: return Key::Down;   // VK_DOWN
    case 'B': return Key::B;
    case 'F': return Key::F;
    case 'I': return Key::I;
    case 'M': return Key::M;
    case 'S': return Key::S;
    case 'T': return Key::T;
    default: return Key::Other;
    }
}

MainWindow::MainWindow(WindowContext& context, Desktop& desktop, WindowHooks hooks)
    : context_(context), desktop_(desktop), hooks_(std::move(hooks)) {}

// The window field is refreshed just before writing, which is why on_move need only mark the
// settings dirty. Without a save hook the answer is true, so on_timer does not retry a save that
// has nowhere to go.
bool MainWindow::save_settings() {
    refresh_window_field(context_, desktop_);
    return !hooks_.save || hooks_.save(context_.settings);
}

void MainWindow::toggle_fullscreen() {
    switch_fullscreen(context_, desktop_, !fullscreen_on(*context_.shared), time());
}

void MainWindow::on_destroy() { desktop_.post_quit(); }

void MainWindow::on_size(SizeKind kind) {
    publish_window_size(context_, desktop_);
    // Entering full screen changes the size too; skipping that case keeps the maximized flag of
    // the windowed state in the settings.
    if (!fullscreen_on(*context_.shared)) {
        context_.settings.maximized = kind == SizeKind::Maximized;
        mark_dirty(context_.dirty_since, time());
    }
}

void MainWindow::on_move() { mark_dirty(context_.dirty_since, time()); }

void MainWindow::on_paint() {
    // Windows keeps sending WM_PAINT until the area is validated, so this is needed even though
    // nothing is drawn.
    desktop_.validate_paint();
    context_.shared->wake();
}

void MainWindow::on_close() {
    // Saved first, while the window is still shown and its place can be read. The result is
    // dropped: a failed save does not hold up closing.
    static_cast<void>(save_settings());
    desktop_.show(ShowCommand::Hide);
    context_.shared->quit();
    context_.stop_capture();
    context_.stop_sound();
}

bool MainWindow::on_set_cursor(HitTest area) {
    if (area == HitTest::Client && context_.cursor_hidden) {
        desktop_.set_cursor_visible(false);
        return true;
    }
    return false;
}

Size MainWindow::min_track_size() {
    const auto d = static_cast<std::int32_t>(effective_dpi(desktop_.window_dpi()));
    // Multiplied before dividing, in whole numbers: 144 DPI gives 360 × 202, the half pixel of
    // 202.5 being cut off.
    return Size{240 * d / 96, 135 * d / 96};
}

void MainWindow::on_display_change() {
    context_.shared->set_refresh_rate(measure_refresh_rate(desktop_));
    context_.shared->wake();
}

void MainWindow::on_dpi_changed(std::uint32_t dpi, const Rect& suggested) {
    desktop_.set_window_pos(ZOrder::None, suggested, swp::NoZOrder | swp::NoActivate);
    context_.shared->set_dpi(dpi);
    desktop_.reload_icons(effective_dpi(dpi));
    context_.shared->wake();
}

void MainWindow::on_sizing(SizingEdge edge, Rect& proposed) { aspect_sizing(context_, desktop_, edge, proposed); }

bool MainWindow::on_nc_calc_size(Rect& proposed) {
    if (!frameless_applies(context_)) {
        return false;
    }
    frameless_client_area(desktop_, proposed);
    return true;
}

std::optional<HitTest> MainWindow::on_nc_hit_test(Point screen) {
    if (!frameless_applies(context_)) {
        return std::nullopt;
    }
    return frameless_hit(desktop_, screen);
}

bool MainWindow::on_nc_double_click() {
    if (!frameless_applies(context_)) {
        return false;
    }
    switch_fullscreen(context_, desktop_, true, time());
    return true;
}

bool MainWindow::on_nc_right_button_down(HitTest area) {
    // Swallowed, so that Windows shows no system menu over the picture.
    return area == HitTest::Caption && frameless_applies(context_);
}

bool MainWindow::on_nc_right_button_up(HitTest area) {
    // While frameless, a right click on a caption area arrives as a non-client message, so the
    // menu must be opened from here as well as from on_context_menu's own messages.
    if (area != HitTest::Caption || !frameless_applies(context_)) {
        return false;
    }
    on_context_menu();
    return true;
}

void MainWindow::on_nc_mouse_move() { context_.last_mouse_move = time(); }

void MainWindow::on_mouse_move() {
    context_.last_mouse_move = time();
    if (context_.cursor_hidden) {
        context_.cursor_hidden = false;
        desktop_.set_cursor_visible(true);
    }
}

void MainWindow::on_double_click() { toggle_fullscreen(); }

void MainWindow::on_context_menu() {
    if (hooks_.open_context_menu) {
        hooks_.open_context_menu();
    }
}

// One wheel notch is 120 and moves the volume by 0.05; a finer wheel's delta of -30 lowers it by
// 0.0125.
void MainWindow::on_wheel(std::int16_t delta) { volume_step(context_, delta / 120.0 * 0.05, time()); }

bool MainWindow::on_key(Key key, bool system) {
    const bool fullscreen = fullscreen_on(*context_.shared);
    const TimePoint at = time();
    switch (key) {
    case Key::Enter:
        if (!system) {
            return false;
        }
        switch_fullscreen(context_, desktop_, !fullscreen, at);
        return true;
    case Key::F11:
        switch_fullscreen(context_, desktop_, !fullscreen, at);
        return true;
    case Key::Escape:
        // Passes false instead of toggling, so Escape can leave full screen but not enter it.
        switch_fullscreen(context_, desktop_, false, at);
        return true;
    case Key::Up:
        volume_step(context_, 0.05, at);
        return true;
    case Key::Down:
        volume_step(context_, -0.05, at);
        return true;
    case Key::Other:
        return false;
    default:
        break;
    }
    // Letters with Alt belong to the system (Alt+F4, the system menu).
    if (system) {
        return false;
    }
    switch (key) {
    case Key::B: toggle_frameless(context_, desktop_, at); break;
    case Key::F: switch_fullscreen(context_, desktop_, !fullscreen, at); break;
    case Key::I: toggle_info(context_, at); break;
    case Key::M: toggle_mute(context_, at); break;
    case Key::S: request_screenshot(context_); break;
    case Key::T: toggle_topmost(context_, desktop_, at); break;
    default: return false;
    }
    return true;
}

void MainWindow::on_timer() {
    WindowContext& c = context_;
    const TimePoint at = time();
    c.tick += 1;
    const bool fullscreen = fullscreen_on(*c.shared);

    if (fullscreen && !c.cursor_hidden && at - c.last_mouse_move > cursor_hide_delay) {
        // Set before the cursor is touched: on_set_cursor runs inside set_cursor_pos and hides the
        // cursor only if it finds this flag.
        c.cursor_hidden = true;
        // Putting the cursor where it is makes Windows send WM_SETCURSOR at once.
        if (const auto point = desktop_.cursor_pos()) {
            desktop_.set_cursor_pos(*point);
        }
    }

    // The device is copied and the lock ends with this statement, before the desktop calls below.
    const std::optional<CaptureDevice> device = c.capture_shared->status().lock()->device;
    std::optional<std::string> link;
    if (device) {
        link = device->link;
    }
    // True when a device comes, goes or is swapped. Render choices are pushed even without a
    // device, a sound source only with one.
    if (link != c.current_device) {
        c.current_device = std::move(link);
        c.shared->push_render_choices(render_choices(c.settings, c.current_device));
        if (device) {
            c.send_sound(sound_request::Source{device->name, c.settings.audio_source});
        }
    }

    const std::string display = device ? device_display_name(c.settings, *device) : std::string{};
    std::string title = window_title(display);
    if (title != c.last_title) {
        desktop_.set_title(title);
        c.last_title = std::move(title);
        c.shared->state().lock()->device_label = display;
    }

    if (c.tick % 8 == 0) {
        c.shared->set_refresh_rate(measure_refresh_rate(desktop_));
    }

    // Kept so that a failed save can put the old time back. A time set anew during the save is
    // left alone.
    const std::optional<TimePoint> unsaved_since = c.dirty_since;
    if (take_due_settings_save(c.dirty_since, at) && !save_settings()) {
        // Nothing is lost: the change stays unsaved and is due again at the next tick.
        if (!c.dirty_since) {
            c.dirty_since = unsaved_since;
        }
    }

    bool keep_drawing = false;
    {
        auto state = c.shared->state().lock();
        // A notice or the fading hint needs fresh frames; the lock is released before the render
        // thread is woken.
        keep_drawing = state->notice.has_value() || at < state->hint_until + hint_fade;
    }
    if (keep_drawing) {
        c.shared->wake();
    }
}

void MainWindow::on_render_finished() { desktop_.destroy_window(); }

void MainWindow::on_screenshot_result(std::uintptr_t result) {
    const TextKey key = result == screenshot_saved ? TextKey::notice_screenshot_saved : TextKey::notice_screenshot_failed;
    context_.shared->set_notice(std::string(text(key)), time());
}

} // namespace ls
