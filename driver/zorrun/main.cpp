// Zorrun: the run-time driver of the Zor, a local automation server on the session bus.
//
//   Zorrun                 serves the bus until SIGTERM or SIGINT
//   Zorrun -Embedding      started by a client or the bus: ends once no client holds it and no
//                          run is prepared or active
//   Zorrun -RegServer      writes the class registration and exits (-UnregServer removes it)
//   Zorrun --help          prints the usage and exits
//
// Start-up order: status 0, instance number 1, the core's session globals, the class factory;
// then the forms Tzor_lib, Twait_form, Tload_config_form, Tsyringe_change, Terror_form and
// Tnew_syr (none shown, unless the debug page is on), and the message loop.
//
// On a display (DISPLAY or WAYLAND_DISPLAY, and built with the Qt backend) the forms, boxes and
// dialogs are real windows that the person at the screen answers; without one Zorrun answers
// them itself and logs each question with its answer.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/zor_lib_form.h"
#include "driver/zorrun/command_line.h"
#include "driver/zorrun/driver_forms.h"
#include "driver/zorrun/interaction.h"
#include "driver/zorrun/lifetime.h"
#include "driver/zorrun/server.h"
#include "driver/zorrun/status_model.h"
#include "platform/com/bus.h"
#include "platform/forms/application.h"
#include "platform/forms/interaction.h"
#include "platform/registry/registry.h"
#include "platform/window/window.h"
#include "utilities/session.h"
#include "utilities/text.h"
#include "zor_version.h"

#ifdef ZOR_WITH_QT
#include "platform/forms_qt/qt_session.h"
#endif

namespace {

namespace window = platform::window;
namespace forms = platform::forms;

void say(const std::string& text) {
    std::fprintf(stderr, "Zorrun: %s\n", putils::printable_text(text, putils::message_text_limit).c_str());
}

// SIGTERM and SIGINT end the loop cleanly. They are blocked before any thread starts (the
// serial layer's workers inherit the mask) and read from a signalfd on the main thread.
int block_stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    return ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
}

// The switches that print something and end Zorrun before it does anything else: their exit
// code, or none when Zorrun goes on.
std::optional<int> answer_without_starting(const zorrun::Switches& switches) {
    if (!switches.unknown.empty()) {
        say("unknown argument " + switches.unknown.front() + " (Zorrun --help lists the switches)");
        return 2;
    }
    if (switches.version) {
        std::printf("Zorrun %s\n", ZOR_VERSION);
        return 0;
    }
    if (switches.help) {
        std::fputs(zorrun::usage_text().c_str(), stdout);
        return 0;
    }
    return std::nullopt;
}

// -RegServer and -UnregServer: the exit code.
int change_registration(const zorrun::Switches& switches, bool store_usable) {
    if (!store_usable) return 1;
    std::string error;
    const auto hr = switches.regserver ? zorrun::register_server(zorrun::own_program_path(), error)
                                       : zorrun::unregister_server(error);
    if (platform::com::failed(hr))
        say((switches.regserver ? "registration failed: " : "unregistration failed: ") + error +
            " (HRESULT " + platform::com::hresult_text(hr) + ")");
    return platform::com::failed(hr) ? 1 : 0;
}

// What a serving Zorrun holds until it ends; the members let go in the reverse order.
struct Serving {
#ifdef ZOR_WITH_QT
    std::unique_ptr<platform::forms_qt::QtSession> qt;
#endif
    std::unique_ptr<forms::InteractionProvider> provider;
};

// The automation unit's initialization, then the bus; false, with the reason said, when Zorrun
// cannot serve.
bool start_up(Serving& serving) {
    zorrun::reset_vzor_state();
    if (putils::session().instance_number == 0) putils::session().instance_number = 1;
    core::init_session(false, false, true, false, true, false, ".PME", "Zorrun", "");
    zorrun::log_automation_call("initialization");
#ifdef ZOR_WITH_QT
    if (!std::getenv("ZOR_TEST_INTERACTION")) serving.qt = platform::forms_qt::QtSession::on_display();
    const bool on_display = serving.qt != nullptr;
#else
    const bool on_display = false;
#endif
    try {
        serving.provider = zorrun::install_interaction_provider(on_display);
    } catch (const std::exception& e) {
        say(e.what());
        return false;
    }
    if (const auto hr = zorrun::start_serving(); platform::com::failed(hr)) {
        say("cannot serve on the session bus: " + platform::com::hresult_text(hr) + " " +
            platform::com::last_bus_error());
        return false;
    }
    return true;
}

// The main block: the forms, none of them the program's main form.
void create_forms() {
    forms::Application& app = forms::application();
    app.ShowMainForm = false;
    app.create_form<core::Tzor_lib>();
    zorrun::create_driver_forms();
    // The debug page is a window to look at, not the program: closing it hides it, and Zorrun
    // ends as it does without the page (a signal, its bus, or its last client letting go).
    app.MainForm = nullptr;
}

// What ends the message loop besides its forms: a stop signal, the last client (for a server
// the bus started) and the bus going away. The signal's watch, or 0.
window::WatchId watch_for_the_end(const zorrun::Switches& switches, int signal_fd) {
    window::WatchId signal_watch = 0;
    if (signal_fd >= 0) {
        signal_watch = window::add_fd_watch(signal_fd, POLLIN, [signal_fd](short) {
            signalfd_siginfo info;
            while (::read(signal_fd, &info, sizeof info) == sizeof info) {
            }
            window::post_quit_message(0);
        });
    }
    if (switches.started_by_com()) zorrun::end_with_the_last_client();
    // Without its bus nobody can reach the driver: a Zorrun the bus started ends with the session
    // instead of keeping the instrument's port.
    platform::com::set_bus_lost_handler([] {
        say("the session bus went away");
        window::post_quit_message(0);
    });
    return signal_watch;
}

void shut_down(const zorrun::Switches& switches, Serving& serving, window::WatchId signal_watch,
               int signal_fd) {
    if (signal_watch) window::remove_fd_watch(signal_watch);
    if (switches.started_by_com()) zorrun::stop_watching_the_clients();
    zorrun::stop_serving();
    forms::application().free_all_forms();
    forms::set_interaction_provider(nullptr);
    serving.provider.reset();
    // The unit's finalization.
    zorrun::vzor_state().barcode_text.clear();
    if (signal_fd >= 0) ::close(signal_fd);
#ifdef ZOR_WITH_QT
    serving.qt.reset();
#endif
}

}  // namespace

int main(int argc, char** argv) {
    const zorrun::Switches switches = zorrun::parse_switches(std::vector<std::string>(argv + 1, argv + argc));
    if (const std::optional<int> exit_code = answer_without_starting(switches)) return *exit_code;
    // A server the bus started without a service manager has its standard error on /dev/null:
    // its messages (boxes answered, refusals and their reasons) go to a file of the user's instead.
    if (switches.started_by_com() && zorrun::keep_discarded_messages())
        say("started by the bus (process " + std::to_string(::getpid()) + ", " + zorrun::own_program_path() +
            "); messages go to " + zorrun::messages_file_path());

    // A store that cannot be used is named now: without it every setting would read as missing
    // and the first complaint would be about a setting, not about the file. Zorrun still serves,
    // so that a caller hears the same reason (every call fails with it) rather than that the
    // program could not be started.
    const bool store_usable = platform::registry::store_available();
    if (!store_usable) say(platform::registry::last_store_error());
    const int signal_fd = block_stop_signals();

    if (switches.regserver || switches.unregserver) return change_registration(switches, store_usable);

    Serving serving;
    if (!start_up(serving)) return 1;
    create_forms();
    const window::WatchId signal_watch = watch_for_the_end(switches, signal_fd);

    const int exit_code = forms::application().run();

    shut_down(switches, serving, signal_watch, signal_fd);
    return exit_code;
}
