/*
 * Runs a real capture thread against a simulated video platform and lets a test steer it. start()
 * creates the command channel and passes the receiving end, the shared status and the platform to
 * the thread; the test then sends commands through the sender and polls the published status. Two
 * kinds of time are in play: waiting for the thread costs real time, while its intervals pass only
 * when advance() is called. A test therefore lets the loop turn first, so that a deadline is set,
 * and moves the clock afterwards. quit() must join the thread before the harness goes away.
 */
#pragma once
// A capture thread on the simulated video stack, with a clock the test moves
// by hand so that retry and restart intervals are exact and independent of the
// machine's load.

#include "base/channel.h"
#include "base/clock.h"
#include "base/event.h"
#include "capture/capture_shared.h"
#include "capture/capture_thread.h"
#include "capture/sim/sim_video.h"
#include "support/manual_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace ls::test {

// Polls until the condition holds; the limit only guards against a hang.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    // Measured with Clock and not with the harness's manual clock, so polling works while the test
    // holds time still.
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last look after the deadline, for a condition that came true during the final sleep.
    return condition();
}

// Long enough for several turns of the loop (each waits 250 ms for a command).
inline void let_loop_turn() { std::this_thread::sleep_for(std::chrono::milliseconds(700)); }

// The links are written in lower case. Tests of case-insensitive matching make an upper-case copy
// and expect the lower-case form back.
inline const std::string usb_link =
    "\\\\?\\usb#vid_534d&pid_2109&mi_00#7&1a2b3c&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\\global";
inline const std::string webcam_link =
    "\\\\?\\usb#vid_046d&pid_082d&mi_00#7&2b3c4d&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\\global";
inline const std::string magewell_pcie_link =
    "\\\\?\\pci#ven_1cd7&dev_0010&subsys_00011cd7&rev_00#4&3a5b&0&0008#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";
inline const std::string magewell_usb_link =
    "\\\\?\\usb#vid_2935&pid_0008&mi_00#8&1f2e&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\\global";

inline bool is_state(const CaptureStatus& s, CaptureState::Kind kind) { return s.state.kind == kind; }

class Harness {
public:
    // With false, clock stays null and advance() must not be called. Otherwise the platform and
    // the capture thread read the same manual clock, which makes recorded call times exact.
    explicit Harness(bool manual_clock = true) {
        if (manual_clock) {
            clock = std::make_shared<ManualClock>();
            video->set_clock([c = clock] { return c->now(); });
        }
    }
    // Joins in the destructor body, while the members the thread was started with are still there.
    ~Harness() { quit(); }
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    // The defaults mean automatic device choice, direct route first and no vendor library. A
    // failed ASSERT leaves only this function, so the test goes on without a thread and quit()
    // then does nothing.
    void start(std::optional<std::string> device = std::nullopt, RouteMode route = RouteMode::DirectFirst,
               std::shared_ptr<MagewellLibrary> library = nullptr, double target_rate = 60.0) {
        auto [tx, rx] = make_channel<CaptureCommand>();
        commands = std::move(tx);
        CapturePlatform platform;
        platform.video = video;
        platform.library = std::move(library);
        if (clock) platform.clock = [c = clock] { return c->now(); };
        CaptureStart start;
        start.shared = shared;
        start.commands = std::move(rx);
        start.device = std::move(device);
        start.target_rate = target_rate;
        start.route = route;
        ThreadStart started = start_capture_thread(std::move(platform), std::move(start));
        ASSERT_TRUE(started.thread.has_value());
        thread = std::move(started.thread);
    }

    void send(CaptureCommand command) { commands.send(std::move(command)); }

    // The sender is dropped after the join, so the thread ends through Quit and not through a
    // closed channel. A second call returns at once because the thread is already reset.
    void quit() {
        if (!thread) return;
        commands.send(capture_command::Quit{});
        thread->join();
        thread.reset();
        commands.reset();
    }

    CaptureStatus status() { return shared->status().snapshot(); }
    bool wait_state(CaptureState::Kind kind) {
        return eventually([&] { return is_state(status(), kind); });
    }
    bool wait_running_on(const std::string& link) {
        // State and device come from one snapshot. Two separate status() calls could pair the old
        // state with the new device.
        return eventually([&] {
            const CaptureStatus s = status();
            return is_state(s, CaptureState::Kind::Running) && s.device && s.device->link == link;
        });
    }
    // Counts failed attempts as well as successful ones.
    std::size_t opens(const std::string& link) { return video->open_attempts(link).size(); }
    void advance(Duration d) { clock->advance(d); }

    std::shared_ptr<sim::SimVideoPlatform> video = std::make_shared<sim::SimVideoPlatform>();
    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<CaptureShared> shared = std::make_shared<CaptureShared>(Event::create());
    Sender<CaptureCommand> commands;
    std::optional<Thread> thread;
};

inline sim::DeviceSpec device(std::string name, std::string link, std::vector<MediaType> types) {
    sim::DeviceSpec d;
    d.name = std::move(name);
    d.link = std::move(link);
    d.types = std::move(types);
    return d;
}

} // namespace ls::test
