#include "driver/zorrun/lifetime.h"

#include "driver/zorrun/automation.h"
#include "platform/com/bus.h"
#include "platform/window/window.h"

namespace zorrun {

namespace {

namespace window = platform::window;

// How often a run or job that outlived its clients is looked at.
constexpr unsigned run_check_interval_ms = 1000;
constexpr window::WParam run_check_timer = 1;

window::Handle watcher = 0;

void end_unless_held() {
    if (platform::com::bus_client_count() > 0) {
        window::kill_timer(watcher, run_check_timer);
        return;
    }
    if (run_prepared_or_active() || job_under_way()) {
        // Nobody may be left to stop it: the run goes on to its end, and the driver with it. A job
        // is finished too: an upload cut short would leave the instrument at 38400 baud and no
        // cache of its configuration.
        window::set_timer(watcher, run_check_timer, run_check_interval_ms);
        return;
    }
    window::kill_timer(watcher, run_check_timer);
    window::post_quit_message(0);
}

}  // namespace

void end_with_the_last_client() {
    if (!watcher) {
        watcher = window::create_window(
            "TZorrunLifetime", 0, [](window::Handle, std::uint32_t message, window::WParam, window::LParam) {
                if (message == window::WM_TIMER) end_unless_held();
                return window::Result{0};
            });
    }
    platform::com::set_last_client_handler(end_unless_held);
}

void stop_watching_the_clients() {
    platform::com::set_last_client_handler({});
    if (watcher) window::destroy_window(watcher);
    watcher = 0;
}

}  // namespace zorrun
