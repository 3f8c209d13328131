/*
 * Answers the message boxes and modal forms that the forms layer raises, in one of three ways
 * chosen at start-up: the person at the screen answers them, Zorrun answers them itself and logs
 * each answer to standard error, or a test process answers them over a Unix stream socket. On the
 * test channel each message is a line of fields joined by the wire module. The driver sends
 * "hello", "box" and "form" lines and replies "ok" or "error" to the test's get, set, do and
 * result requests, while "answer" lines fill a table of box answers keyed by id. A box spins a
 * nested message loop until its answer arrives, the channel closes or the time bound passes.
 * Whenever the channel is closed, the headless answers take over.
 */
#include "driver/zorrun/interaction.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

#include "driver/zorrun/driver_forms.h"
#include "driver/zorrun/interaction_wire.h"
#include "platform/forms/controls.h"
#include "platform/forms/properties.h"
#include "platform/window/window.h"
#include "serial/ansi.h"
#include "utilities/text.h"

namespace zorrun {

namespace forms = platform::forms;
namespace window = platform::window;

namespace {

// Sixty seconds: the longest a box waits for the test before the headless answer is given instead.
constexpr unsigned box_answer_bound_ms = 60000;
// With attempts 100 ms apart, the test gets about five seconds to open its socket before the
// constructor throws.
constexpr int connect_attempts = 50;  // 100 ms apart

// The text is made printable, cut to the message limit and turned from ANSI to UTF-8. It then goes
// to descriptor 2 in a single unbuffered write, and a failed write is dropped.
void report(const std::string& text) {
    const std::string line =
        "Zorrun: " + serial::AnsiToUtf8(putils::printable_text(text, putils::message_text_limit)) + "\n";
    [[maybe_unused]] const ssize_t written = ::write(2, line.data(), line.size());
}

}  // namespace

const char* dialog_type_name(forms::DialogType type) {
    switch (type) {
        case forms::DialogType::warning:
            return "warning";
        case forms::DialogType::error:
            return "error";
        case forms::DialogType::information:
            return "information";
        case forms::DialogType::confirmation:
            return "confirmation";
        case forms::DialogType::custom:
            return "custom";
    }
    // Reached only for a value outside the enumerators.
    return "custom";
}

// Joins the buttons with commas, so yes followed by no gives "yes,no". The names table is indexed
// by the enum's integer value, so its order must follow DialogButton's.
std::string button_set_text(const forms::ButtonSet& buttons) {
    static const char* const names[] = {"yes", "no", "ok", "cancel", "abort", "retry", "ignore"};
    std::string text;
    for (forms::DialogButton b : buttons.members()) {
        if (!text.empty()) text += ',';
        text += names[static_cast<int>(b)];
    }
    return text;
}

// ---- HeadlessInteraction ------------------------------------------------------------------

forms::ModalResult HeadlessInteraction::cautious_answer(const forms::ButtonSet& buttons) {
    using forms::DialogButton;
    // Picks the least committing button the box offers, trying cancel, ok, no and abort in that
    // order. A yes/no box gets the result of no and an ok/cancel box gets cancel. A set holding
    // none of the four, such as yes alone, gets mr_cancel.
    for (DialogButton b : {DialogButton::cancel, DialogButton::ok, DialogButton::no, DialogButton::abort})
        if (buttons.has(b)) return forms::result_of(b);
    return forms::mr_cancel;
}

forms::ModalResult HeadlessInteraction::answer_box(const forms::MessageBoxRequest& request) {
    const forms::ModalResult answer = cautious_answer(request.buttons);
    report(std::string(dialog_type_name(request.type)) + " box \"" + request.text + "\" answered " +
           std::to_string(answer));
    return answer;
}

// Nobody can fill in a modal form here, so it is logged, marked as closed unanswered in the dialog
// state and closed at once.
void HeadlessInteraction::modal_form_shown(forms::Form& form) {
    report("dialog " + std::string(form.class_name()) + " \"" + form.Caption + "\" closed");
    dialog_state().closed_unanswered = true;
    form.Close();
}

// ---- TestInteraction ----------------------------------------------------------------------

struct TestInteraction::Impl {
    // The value is -1 whenever the channel is closed; connected, answer_box and modal_form_shown
    // check it to decide whether to fall back.
    int fd = -1;
    window::WatchId watch = 0;
    // Bytes received but not yet cut into lines; a partial line waits here for its rest.
    std::string input;
    // Box and form notices share this counter, which starts at 1, so no two messages on the
    // channel carry the same id.
    int next_id = 1;
    std::map<int, forms::ModalResult> answers;  // boxes answered, by id
    // Gives the answers once the channel is closed or a box goes unanswered.
    HeadlessInteraction fallback;

    ~Impl() { close_channel(); }

    // The watch is removed before the descriptor is closed, so the loop never polls a closed
    // descriptor. Both fields are reset, so a second call does nothing.
    void close_channel() {
        if (watch) window::remove_fd_watch(watch);
        watch = 0;
        if (fd >= 0) ::close(fd);
        fd = -1;
    }

    // Loops over partial sends. On EAGAIN it waits up to a second for room and tries again. Any
    // other error, or a zero return, closes the channel, so later sends return at once.
    // MSG_NOSIGNAL keeps a vanished peer from raising SIGPIPE.
    void send(const std::vector<std::string>& fields) {
        if (fd < 0) return;
        std::string line = wire::join(fields) + "\n";
        const char* p = line.data();
        std::size_t left = line.size();
        while (left > 0) {
            const ssize_t n = ::send(fd, p, left, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) {
                pollfd pfd{fd, POLLOUT, 0};
                ::poll(&pfd, 1, 1000);
                continue;
            }
            if (n <= 0) {
                close_channel();
                return;
            }
            p += n;
            left -= static_cast<std::size_t>(n);
        }
    }

    // Drains the non-blocking socket until it would block. A zero return means the peer closed its
    // end, and that is handled like an error.
    void on_readable() {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                input.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            // The test has gone: nobody will answer the dialog that is showing.
            close_channel();
            // Only modal forms that are visible are closed; other forms stay as they are.
            for (forms::Form* form : forms::screen().forms())
                if (form->modal() && form->Visible) form->Close();
            break;
        }
        // A request may open a box whose answer comes in a nested loop, which runs this
        // again: each line is taken off the input before it is handled.
        for (;;) {
            const std::size_t end = input.find('\n');
            if (end == std::string::npos) break;
            std::string line = input.substr(0, end);
            input.erase(0, end + 1);
            // CRLF endings are accepted, and empty lines are skipped.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) handle(wire::split(line));
        }
    }

    // A request is checked and turned into an action before any reply is sent, so a bad request
    // gets "error" with its reason and changes nothing. A "get" is answered directly with the
    // property's value.
    void handle(const std::vector<std::string>& f) {
        const std::string& verb = f[0];
        if (verb == "answer" && f.size() >= 3) {
            // No reply: a test may answer from a thread of its own while it waits for the
            // reply to a request of its main thread.
            answers[std::atoi(f[1].c_str())] = std::atoi(f[2].c_str());
            return;
        }
        std::function<void()> action;
        try {
            // Every request needs a verb, a component and a third field. A "set" with only three
            // fields falls through to "unknown request set".
            if (f.size() < 3) throw forms::FormError("malformed request");
            forms::Component* component = forms::resolve_component(f[1]);
            if (!component) throw forms::FormError("no component " + f[1]);
            if (verb == "get") {
                send({"ok", forms::get_property(*component, f[2])});
                return;
            }
            if (verb == "set" && f.size() >= 4) {
                if (!forms::has_property(*component, f[2])) throw forms::FormError("no property " + f[2]);
                action = [component, name = f[2], value = f[3]] {
                    forms::set_property(*component, name, value);
                };
            } else if (verb == "do") {
                // The argument is empty when the request has only three fields.
                action = [component, name = f[2], argument = f.size() >= 4 ? f[3] : std::string()] {
                    forms::perform_action(*component, name, argument);
                };
            } else if (verb == "result") {
                auto* form = dynamic_cast<forms::Form*>(component);
                if (!form) throw forms::FormError(f[1] + " is no form");
                // The result is stored, then form_msg_wake is posted to the form's window. A
                // non-numeric result reads as 0.
                action = [form, result = std::atoi(f[2].c_str())] {
                    form->modal_result = result;
                    window::post_message(form->handle(), forms::form_msg_wake);
                };
            } else {
                throw forms::FormError("unknown request " + verb);
            }
        } catch (const std::exception& e) {
            send({"error", e.what()});
            return;
        }
        // The reply goes first, so that a box the action opens follows it.
        send({"ok"});
        try {
            // By now the request has already been answered "ok", so a failing action is only
            // reported on standard error.
            action();
        } catch (const std::exception& e) {
            report(std::string("test request failed: ") + e.what());
        }
    }
};

// Each attempt uses a fresh socket, because one whose connect failed is closed rather than reused.
TestInteraction::TestInteraction(const std::string& socket_path) : impl_(std::make_unique<Impl>()) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must hold the path and its terminating zero, hence the >= test; the copy includes
    // the terminator.
    if (socket_path.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long");
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    for (int attempt = 0;; ++attempt) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) throw std::runtime_error("no socket");
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            impl_->fd = fd;
            break;
        }
        ::close(fd);
        if (attempt + 1 >= connect_attempts)
            throw std::runtime_error("cannot reach the test interaction socket " + socket_path);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::fcntl(impl_->fd, F_SETFL, ::fcntl(impl_->fd, F_GETFL) | O_NONBLOCK);
    // The watch captures the raw Impl pointer. Impl lives as long as this object, and its
    // destructor removes the watch before the Impl goes away.
    Impl* impl = impl_.get();
    impl_->watch = window::add_fd_watch(impl_->fd, POLLIN, [impl](short) { impl->on_readable(); });
    // The greeting carries this process's id.
    impl_->send({"hello", std::to_string(::getpid())});
}

TestInteraction::~TestInteraction() = default;

bool TestInteraction::connected() const {
    return impl_->fd >= 0;
}

forms::ModalResult TestInteraction::answer_box(const forms::MessageBoxRequest& request) {
    Impl& impl = *impl_;
    if (impl.fd < 0) return impl.fallback.answer_box(request);
    const int id = impl.next_id++;
    impl.send({"box", std::to_string(id), dialog_type_name(request.type), request.caption, request.text,
               button_set_text(request.buttons)});
    // The nested loop keeps running on_readable, so other requests are served while the box waits.
    // It stops once this id has an answer or the channel has closed.
    const bool answered = window::run_nested_loop_for(
        [&impl, id] { return impl.answers.count(id) > 0 || impl.fd < 0; }, box_answer_bound_ms);
    auto it = impl.answers.find(id);
    // After a timeout or a lost channel, the headless answer is given and logged.
    if (!answered || it == impl.answers.end()) return impl.fallback.answer_box(request);
    const forms::ModalResult result = it->second;
    // Erasing the answer keeps the map to answers that are still unclaimed.
    impl.answers.erase(it);
    return result;
}

void TestInteraction::modal_form_shown(forms::Form& form) {
    Impl& impl = *impl_;
    if (impl.fd < 0) {
        impl.fallback.modal_form_shown(form);
        return;
    }
    // Unlike a box, nothing waits here: the form stays shown, and the test can end it with a
    // "result" request.
    impl.send({"form", std::to_string(impl.next_id++), form.class_name(), form.Caption});
}

// A non-empty ZOR_TEST_INTERACTION path wins over a display, and the TestInteraction constructor
// throws when the socket cannot be reached. The forms layer keeps only the raw pointer, so the
// caller must clear it before dropping the returned owner.
std::unique_ptr<forms::InteractionProvider> install_interaction_provider(bool on_display) {
    std::unique_ptr<forms::InteractionProvider> provider;
    const char* path = std::getenv("ZOR_TEST_INTERACTION");
    if (path && *path) {
        provider = std::make_unique<TestInteraction>(path);
    } else if (on_display) {
        provider = std::make_unique<forms::PersonInteraction>();
    } else {
        provider = std::make_unique<HeadlessInteraction>();
    }
    forms::set_interaction_provider(provider.get());
    return provider;
}

}  // namespace zorrun
