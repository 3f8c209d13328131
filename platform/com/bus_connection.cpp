// The session bus connection in the window layer's loop, the window broadcast signal, and the
// values of calls and replies.
#include "platform/com/bus_connection.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/com/bus.h"
#include "platform/com/com_state.h"
#include "platform/com/text.h"

namespace platform::com {

namespace detail {

namespace {

// Counts the connections opened in this process. Each new connection takes the next value, the
// first one getting 1, so a connection opened later never has the serial of an earlier one.
std::uint64_t next_serial = 0;

// The reply callback of an asynchronous call. sd-bus only lends the message for the callback, so
// it takes its own reference for the waiting caller. Setting done ends the wait loop in call().
// Returning 1 marks the message as handled.
int on_reply(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* p = static_cast<PendingCall*>(userdata);
    p->reply = sd_bus_message_ref(m);
    p->done = true;
    return 1;
}

// sd-bus reports failures as negative errno values, while errno itself is positive; both map to
// the same text, so -2 and 2 give the same message.
std::string errno_text(int r) {
    return std::strerror(r < 0 ? -r : r);
}

// The served BringToFront(s) -> b method. It is marked unprivileged, so any peer on the session
// bus may call it.
const sd_bus_vtable window_vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD(window_foreground_member, "s", "b", &BusConnection::on_bring_to_front,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

}  // namespace

// Joins the name and the message with ": " only when both are present. For example, ("X", "y")
// gives "X: y", (null, "y") gives "y", and ("X", "") gives "X". The result replaces the process's
// previous last error.
void note_bus_error(const char* name, const char* message) {
    std::string text = name ? name : "";
    if (message && *message) text += std::string(text.empty() ? "" : ": ") + message;
    com_state().last_error = text;
}

// Any failure fills `error` and returns null. Once the BusConnection exists, the unique_ptr's
// destructor releases whatever part was already made: the bus, the fds and the slots. Before that
// point only the bus needs freeing, which happens at the unique-name failure.
std::unique_ptr<BusConnection> BusConnection::open(std::string& error) {
    sd_bus* bus = nullptr;
    int r = sd_bus_open_user(&bus);
    if (r < 0) {
        error = "cannot connect to the session bus: " + errno_text(r);
        return nullptr;
    }
    // The unique name is fetched now so that on_window_signal can recognise and skip this
    // process's own broadcasts.
    const char* unique = nullptr;
    r = sd_bus_get_unique_name(bus, &unique);
    if (r < 0 || !unique) {
        error = "cannot connect to the session bus: " + errno_text(r);
        sd_bus_flush_close_unref(bus);
        return nullptr;
    }
    std::unique_ptr<BusConnection> c(new BusConnection());
    c->bus_ = bus;
    c->unique_name_ = unique;
    // The opening thread becomes the owner. connection() refuses use from any other thread, and
    // the broadcaster uses this id to choose between emitting at once and queueing.
    c->owner_ = kernel::current_thread_id();
    c->serial_ = ++next_serial;
    // The timerfd carries both the bus's own deadlines and the wake-ups for deferred work.
    // set_timer arms it with absolute CLOCK_MONOTONIC times.
    c->timer_fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    // The outbox is shared with the broadcaster closure only through a weak_ptr. A broadcast from
    // another thread after the connection is gone then finds nothing to queue into.
    c->outbox_ = std::make_shared<Outbox>();
    c->outbox_->eventfd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    c->outbox_->owner = c->owner_;
    // Returning here leaves closing whichever fd did open to the destructor.
    if (c->timer_fd_ < 0 || c->outbox_->eventfd < 0) {
        error = "cannot make the bus's timer or wake-up fd: " + errno_text(errno);
        return nullptr;
    }

    sd_bus_slot* slot = nullptr;
    // No sender is given, so Broadcast signals from every peer match, including this process's
    // own.
    r = sd_bus_match_signal(bus, &slot, nullptr, window_signal_path, window_signal_interface,
                            window_signal_member, &BusConnection::on_window_signal, c.get());
    if (r < 0) {
        error = "cannot subscribe to window broadcasts: " + errno_text(r);
        return nullptr;
    }
    c->keep_slot(slot);

    // Found by the other processes when they look for a window of theirs here.
    slot = nullptr;
    // Every process serves BringToFront at the shared window path, so the other processes can ask
    // it about its windows.
    r = sd_bus_add_object_vtable(bus, &slot, window_signal_path, window_signal_interface, window_vtable,
                                 c.get());
    if (r < 0) {
        error = "cannot serve window requests: " + errno_text(r);
        return nullptr;
    }
    c->keep_slot(slot);
    // The peer name is window_peer_prefix followed by this process id. Only -EALREADY, meaning
    // this connection already owns the name, is accepted as success.
    c->peer_name_ = window_peer_prefix + std::to_string(::getpid());
    r = sd_bus_request_name(bus, c->peer_name_.c_str(), 0);
    if (r < 0 && r != -EALREADY) {
        error = "cannot take the bus name " + c->peer_name_ + ": " + errno_text(r);
        return nullptr;
    }

    BusConnection* self = c.get();
    // Reading drains the expiration count so the fd stops being readable. Resetting
    // timer_set_usec_ matters because set_timer skips a value equal to the armed one, and a later
    // request for the same deadline would otherwise never re-arm the timer.
    c->timer_watch_ = window::add_fd_watch(c->timer_fd_, POLLIN, [self](short) {
        std::uint64_t expirations;
        [[maybe_unused]] const ssize_t n = ::read(self->timer_fd_, &expirations, sizeof expirations);
        self->timer_set_usec_.reset();  // fired: no longer armed
        self->service();
    });
    // Another thread's write to the eventfd wakes this loop, which then emits the queued
    // broadcasts.
    c->outbox_watch_ =
        window::add_fd_watch(c->outbox_->eventfd, POLLIN, [self](short) { self->drain_outbox(); });
    c->attached_ = true;

    std::weak_ptr<Outbox> weak_outbox = c->outbox_;
    // On the owner thread the signal is emitted at once, but only if the current connection still
    // owns this outbox rather than a replacement. On any other thread the item is queued under the
    // lock and the eventfd is bumped to wake the owner; once the outbox is closed, the item is
    // dropped.
    window::set_remote_broadcaster([weak_outbox](std::string_view class_name, std::uint32_t message,
                                                 window::WParam wparam, window::LParam lparam) {
        auto outbox = weak_outbox.lock();
        if (!outbox) return;
        if (kernel::current_thread_id() == outbox->owner) {
            BusConnection* conn = current_connection();
            if (conn && conn->outbox_ == outbox)
                conn->emit_window_broadcast(class_name, message, wparam, lparam);
            return;
        }
        std::lock_guard lock(outbox->lock);
        if (!outbox->open) return;
        outbox->items.push_back({std::string(class_name), message, static_cast<std::uint64_t>(wparam),
                                 static_cast<std::int64_t>(lparam)});
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(outbox->eventfd, &one, sizeof one);
    });
    // Asking the peers waits in a nested loop, so this only works on the owner thread of the live
    // connection. In every other case it answers that no window was brought forward.
    window::set_remote_foreground([weak_outbox](std::string_view class_name) {
        auto outbox = weak_outbox.lock();
        BusConnection* conn = current_connection();
        if (!outbox || !conn || conn->outbox_ != outbox || !conn->on_owner_thread()) return false;
        return conn->bring_to_front_elsewhere(class_name);
    });
    // Installs the first socket watch and arms the timer for whatever the bus already wants.
    c->update_io();
    return c;
}

// Pending calls end as done with no reply, so their waiters see a disconnection. Their slots are
// dropped before the bus is closed, so no callback can reach a waiter's stack frame afterwards.
// Closing the outbox under its lock stops other threads from writing to a closed eventfd.
BusConnection::~BusConnection() {
    *alive_ = false;
    for (PendingCall* p : pending_) {
        if (p->slot) p->slot = sd_bus_slot_unref(p->slot);
        p->done = true;
    }
    for (sd_bus_slot* s : kept_slots_) sd_bus_slot_unref(s);
    if (bus_) sd_bus_flush_close_unref(bus_);
    if (timer_fd_ >= 0) ::close(timer_fd_);
    if (outbox_) {
        std::lock_guard lock(outbox_->lock);
        outbox_->open = false;
        if (outbox_->eventfd >= 0) ::close(outbox_->eventfd);
        outbox_->eventfd = -1;
    }
}

// Can run more than once: the loop hooks are removed only while attached, but the outbox is closed
// and pending calls are ended each time. A call ended here has no reply, so call() returns
// RPC_E_DISCONNECTED.
void BusConnection::detach_from_loop() {
    if (attached_) {
        if (fd_watch_) window::remove_fd_watch(fd_watch_);
        if (timer_watch_) window::remove_fd_watch(timer_watch_);
        if (outbox_watch_) window::remove_fd_watch(outbox_watch_);
        fd_watch_ = timer_watch_ = outbox_watch_ = 0;
        watched_events_ = 0;
        window::set_remote_broadcaster({});
        window::set_remote_foreground({});
        attached_ = false;
    }
    if (outbox_) {
        std::lock_guard lock(outbox_->lock);
        outbox_->open = false;
    }
    for (PendingCall* p : pending_) {
        if (p->slot) p->slot = sd_bus_slot_unref(p->slot);
        p->done = true;
    }
    pending_.clear();
}

// Runs only once per connection. Detaching first means the lost handler, which may quit the loop,
// finds no watches left on the dead socket.
void BusConnection::mark_broken(int error) {
    if (broken_) return;
    broken_ = true;
    note_bus_error("the session bus connection was lost", errno_text(error).c_str());
    detach_from_loop();
    // A copy: the handler may replace itself.
    const std::function<void()> handler = com_state().bus_lost_handler;
    if (handler) handler();
}

// An absolute deadline of 1 µs lies long in the past, so the timer fires at the loop's next wait.
// While service() is running, run_deferred picks up the work anyway.
void BusConnection::defer(std::function<void()> work) {
    const bool was_empty = deferred_.empty();
    deferred_.push_back(std::move(work));
    // Make the loop come back at once, in case nobody is processing right now.
    if (was_empty && !servicing_) set_timer(1);
}

// UINT64_MAX leaves the itimerspec all zero, which disarms the timer. Any other value is an
// absolute microsecond time: 2'500'000 becomes 2 s and 500'000'000 ns.
void BusConnection::set_timer(std::uint64_t usec) {
    if (timer_fd_ < 0 || timer_set_usec_ == usec) return;
    itimerspec when{};
    if (usec != UINT64_MAX) {
        when.it_value.tv_sec = static_cast<time_t>(usec / 1'000'000);
        when.it_value.tv_nsec = static_cast<long>((usec % 1'000'000) * 1000);
    }
    timerfd_settime(timer_fd_, TFD_TIMER_ABSTIME, &when, nullptr);
    timer_set_usec_ = usec;
}

// The socket watch is re-created only when the events sd-bus wants change, for example when
// POLLOUT is added while output is queued. The timer follows the bus's next deadline; if deferred
// work is waiting, it is brought forward to fire at once.
void BusConnection::update_io() {
    if (broken_ || !attached_) return;
    const int events = sd_bus_get_events(bus_);
    if (events < 0) {
        mark_broken(events);
        return;
    }
    if (fd_watch_ == 0 || static_cast<short>(events) != watched_events_) {
        if (fd_watch_) window::remove_fd_watch(fd_watch_);
        BusConnection* self = this;
        fd_watch_ = window::add_fd_watch(sd_bus_get_fd(bus_), static_cast<short>(events),
                                         [self](short) { self->service(); });
        watched_events_ = static_cast<short>(events);
    }
    std::uint64_t usec = UINT64_MAX;
    if (sd_bus_get_timeout(bus_, &usec) < 0) usec = UINT64_MAX;
    if (!deferred_.empty()) usec = 0;
    // An absolute time already past fires at once; {0, 0} would disarm instead.
    set_timer(usec == 0 ? 1 : usec);
}

// Processes until sd-bus reports nothing more to do. Deferred incoming calls run after the loop,
// outside the library's callbacks. If that work destroyed the connection, which the expired weak
// flag shows, no member may be touched afterwards.
void BusConnection::service() {
    if (broken_) return;
    servicing_ = true;
    for (;;) {
        const int r = sd_bus_process(bus_, nullptr);
        if (r < 0) {
            mark_broken(r);
            break;
        }
        if (r == 0) break;
    }
    servicing_ = false;
    const std::weak_ptr<bool> alive = alive_;
    run_deferred();
    if (alive.expired()) return;
    update_io();
}

// Takes items front first. Work deferred while this runs is picked up in the same pass, and the
// loop stops as soon as the connection is gone.
void BusConnection::run_deferred() {
    const std::weak_ptr<bool> alive = alive_;
    while (!alive.expired() && !deferred_.empty()) {
        std::function<void()> work = std::move(deferred_.front());
        deferred_.pop_front();
        work();
    }
}

// The read resets the eventfd counter. Items are swapped out under the lock but emitted outside
// it, so threads that broadcast are never held up by the bus.
void BusConnection::drain_outbox() {
    std::vector<Outbox::Item> items;
    {
        std::lock_guard lock(outbox_->lock);
        std::uint64_t count;
        [[maybe_unused]] const ssize_t n = ::read(outbox_->eventfd, &count, sizeof count);
        items.swap(outbox_->items);
    }
    for (const Outbox::Item& item : items)
        emit_window_broadcast(item.class_name, item.message, item.wparam, item.lparam);
}

// Bus strings are UTF-8, while window class names are Windows-1252. sd-bus only queues the signal,
// so update_io makes the loop watch for writability until it is sent.
void BusConnection::emit_window_broadcast(std::string_view class_name_cp1252, std::uint32_t message,
                                          std::uint64_t wparam, std::int64_t lparam) {
    if (broken_) return;
    const std::string name = utf8_from_cp1252(class_name_cp1252);
    sd_bus_emit_signal(bus_, window_signal_path, window_signal_interface, window_signal_member, "sutx",
                       name.c_str(), message, wparam, lparam);
    update_io();
}

// Returning 0 leaves the message to any other handler. A malformed signal is ignored.
int BusConnection::on_window_signal(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<BusConnection*>(userdata);
    const char* sender = sd_bus_message_get_sender(m);
    if (sender && self->unique_name_ == sender)
        return 0;  // our own broadcast: its windows were posted to already
    const char* class_name = nullptr;
    std::uint32_t message = 0;
    std::uint64_t wparam = 0;
    std::int64_t lparam = 0;
    if (sd_bus_message_read(m, "sutx", &class_name, &message, &wparam, &lparam) < 0) return 0;
    window::deliver_from_remote(cp1252_from_utf8(class_name), message, static_cast<window::WParam>(wparam),
                                static_cast<window::LParam>(lparam));
    return 0;
}

// A malformed request is answered with false rather than an error, so the asking process simply
// moves on to the next peer.
int BusConnection::on_bring_to_front(sd_bus_message* m, void*, sd_bus_error*) {
    const char* class_name = nullptr;
    if (sd_bus_message_read(m, "s", &class_name) < 0) return sd_bus_reply_method_return(m, "b", 0);
    const std::vector<window::Handle> found = window::find_windows_of_class(cp1252_from_utf8(class_name));
    const bool brought = !found.empty() && window::set_foreground_window(found.front());
    return sd_bus_reply_method_return(m, "b", brought ? 1 : 0);
}

// Peers are asked in sorted name order, and each answer is bounded by
// window_foreground_timeout_ms. Every call waits in a nested loop that may destroy this
// connection, which is why alive is checked after each one.
bool BusConnection::bring_to_front_elsewhere(std::string_view class_name_cp1252) {
    const std::weak_ptr<bool> alive = alive_;
    // The other processes, in the order of their names.
    sd_bus_message* m = nullptr;
    if (sd_bus_message_new_method_call(bus_, &m, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", "ListNames") < 0)
        return false;
    sd_bus_message* reply = nullptr;
    HRESULT hr = call(m, window_foreground_timeout_ms, &reply);
    sd_bus_message_unref(m);
    if (failed(hr) || alive.expired()) return false;
    std::vector<std::string> peers;
    char** names = nullptr;
    // sd_bus_message_read_strv hands over malloc'd strings, each of which is freed here along with
    // the array.
    if (!sd_bus_message_get_error(reply) && sd_bus_message_read_strv(reply, &names) >= 0 && names) {
        for (char** n = names; *n; ++n) {
            const std::string name = *n;
            if (name.starts_with(window_peer_prefix) && name != peer_name_) peers.push_back(name);
            std::free(*n);
        }
        std::free(names);
    }
    sd_bus_message_unref(reply);
    std::sort(peers.begin(), peers.end());

    const std::string class_name = utf8_from_cp1252(class_name_cp1252);
    for (const std::string& peer : peers) {
        if (sd_bus_message_new_method_call(bus_, &m, peer.c_str(), window_signal_path,
                                           window_signal_interface, window_foreground_member) < 0)
            return false;
        sd_bus_message_append(m, "s", class_name.c_str());
        hr = call(m, window_foreground_timeout_ms, &reply);
        sd_bus_message_unref(m);
        if (alive.expired()) return false;
        if (failed(hr)) continue;  // gone meanwhile, or not answering: the next one
        int brought = 0;
        const bool ok = !sd_bus_message_get_error(reply) && sd_bus_message_read(reply, "b", &brought) >= 0;
        sd_bus_message_unref(reply);
        if (ok && brought) return true;
    }
    return false;
}

// Serves the bus without the window layer, polling its socket and the timer directly. The 100 ms
// slices keep the deadline checks frequent, and EINTR only restarts the wait.
void BusConnection::wait_directly(const std::function<bool()>& done, const kernel::Deadline& deadline) {
    const std::weak_ptr<bool> alive = alive_;
    while (!alive.expired() && !broken_ && !done() && !deadline.expired()) {
        const int events = sd_bus_get_events(bus_);
        pollfd fds[2] = {{sd_bus_get_fd(bus_), static_cast<short>(events < 0 ? POLLIN : events), 0},
                         {timer_fd_, POLLIN, 0}};
        // Slices of at most 100 ms, so the deadline is met even if the bus goes quiet.
        const int slice = static_cast<int>(std::min(deadline.remaining_ms(), 100u));
        if (::poll(fds, 2, slice) < 0 && errno != EINTR) break;
        if (fds[1].revents & POLLIN) {
            std::uint64_t expirations;
            [[maybe_unused]] const ssize_t n = ::read(timer_fd_, &expirations, sizeof expirations);
            timer_set_usec_.reset();  // fired: no longer armed
        }
        service();
    }
}

// The deadline is taken before the nested loop runs, so wait_directly only gets the time that
// remains.
bool BusConnection::wait_for(const std::function<bool()>& done, unsigned timeout_ms) {
    const std::weak_ptr<bool> alive = alive_;
    const kernel::Deadline deadline(timeout_ms);
    if (done()) return true;
    window::run_nested_loop_for(done, timeout_ms);
    // The nested loop also ends when the thread's loop is quitting; the answer may still come.
    if (!done() && !alive.expired() && !deadline.expired()) wait_directly(done, deadline);
    return done();
}

// The PendingCall lives on this stack frame. Its slot is dropped before returning, or by detach or
// the destructor, so on_reply never writes to it afterwards. With timeout_ms 60000, the bus's own
// time-out is 62 s.
HRESULT BusConnection::call(sd_bus_message* m, unsigned timeout_ms, sd_bus_message** reply) {
    *reply = nullptr;
    if (broken_) return RPC_E_DISCONNECTED;
    PendingCall p;
    // The bus's own time-out comes later than ours, so ours decides and is told apart from a
    // server that went away.
    const std::uint64_t usec = (std::uint64_t{timeout_ms} + 2000) * 1000;
    const int r = sd_bus_call_async(bus_, &p.slot, m, on_reply, &p, usec);
    if (r < 0) {
        note_bus_error("cannot send the call", errno_text(r).c_str());
        // A send that fails because the connection is down counts as a disconnection. Any other
        // send failure is reported as invalid data.
        return (r == -ENOTCONN || r == -ECONNRESET || r == -EPIPE) ? RPC_E_DISCONNECTED : RPC_E_INVALID_DATA;
    }
    pending_.insert(&p);
    update_io();
    const std::weak_ptr<bool> alive = alive_;
    // While this waits, incoming calls and window messages are still served, and the connection
    // itself may be destroyed.
    wait_for([&] { return p.done; }, timeout_ms);
    if (!alive.expired()) {
        pending_.erase(&p);
        if (p.slot) p.slot = sd_bus_slot_unref(p.slot);
    }
    // done still false means the wait gave up: no reply arrived before the deadline.
    if (!p.done) {
        note_bus_error("com.hox.Zor.Error.Timeout",
                       ("no answer within " + std::to_string(timeout_ms) + " ms").c_str());
        return RPC_E_TIMEOUT;
    }
    // done but no reply is what detach_from_loop and the destructor leave behind when they end a
    // pending call.
    if (!p.reply) {
        note_bus_error("com.hox.Zor.Error.Disconnected",
                       "the connection to the bus was lost during the call");
        return RPC_E_DISCONNECTED;
    }
    *reply = p.reply;
    return S_OK;
}

// A broken connection counts as none here, but it is only discarded by connection().
BusConnection* current_connection() {
    auto& bus = com_state().bus;
    return bus && !bus->broken() ? bus.get() : nullptr;
}

// A broken connection is dropped and a fresh one is opened. Either failure sets last_error, and
// writes the HRESULT to `why` when the caller gave one.
BusConnection* connection(HRESULT* why) {
    auto& state = com_state();
    if (state.bus && state.bus->broken()) {
        state.bus->detach_from_loop();
        state.bus.reset();
    }
    if (!state.bus) {
        std::string error;
        state.bus = BusConnection::open(error);
        if (!state.bus) {
            state.last_error = error;
            if (why) *why = RPC_E_DISCONNECTED;
            return nullptr;
        }
    }
    if (!state.bus->on_owner_thread()) {
        state.last_error = "the session bus belongs to another thread";
        if (why) *why = RPC_E_WRONG_THREAD;
        return nullptr;
    }
    return state.bus.get();
}

}  // namespace detail

using detail::com_state;

// ---------------------------------------------------------------------------------------------

HRESULT join_session_bus() {
    // S_OK also when a connection already existed, since connection() simply returns it.
    HRESULT why = S_OK;
    return detail::connection(&why) ? S_OK : why;
}

std::string missing_session_bus_text() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address)
        return "no session bus (nothing answers at DBUS_SESSION_BUS_ADDRESS=" + std::string(address) + ")";
    return "no session bus (DBUS_SESSION_BUS_ADDRESS is not set)";
}

bool server_gone(HRESULT hr) {
    return hr == RPC_E_DISCONNECTED || hr == CO_E_SERVER_EXEC_FAILURE || hr == RPC_E_INVALID_DATA;
}

bool joined_session_bus() {
    return detail::current_connection() != nullptr;
}

std::string bus_unique_name() {
    const detail::BusConnection* c = detail::current_connection();
    return c ? c->unique_name() : std::string();
}

// GetId is answered by the daemon only after everything sent earlier. The reply's error message
// counts as E_FAIL.
HRESULT bus_ping() {
    HRESULT why = S_OK;
    detail::BusConnection* c = detail::connection(&why);
    if (!c) return why;
    sd_bus_message* m = nullptr;
    if (sd_bus_message_new_method_call(c->bus(), &m, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", "GetId") < 0)
        return RPC_E_INVALID_DATA;
    sd_bus_message* reply = nullptr;
    HRESULT hr = c->call(m, com_state().call_timeout_ms, &reply);
    sd_bus_message_unref(m);
    if (reply) {
        if (sd_bus_message_is_method_error(reply, nullptr)) hr = E_FAIL;
        sd_bus_message_unref(reply);
    }
    return hr;
}

void set_call_timeout_ms(unsigned ms) {
    com_state().call_timeout_ms = ms;
}
unsigned call_timeout_ms() {
    return com_state().call_timeout_ms;
}
void set_activation_timeout_ms(unsigned ms) {
    com_state().activation_timeout_ms = ms;
}
unsigned activation_timeout_ms() {
    return com_state().activation_timeout_ms;
}
std::string last_bus_error() {
    return com_state().last_error;
}

// Every dot becomes a slash, and nothing is checked: an empty name gives "/".
std::string bus_name_to_path(std::string_view bus_name) {
    std::string path = "/";
    for (char c : bus_name) path += (c == '.') ? '/' : c;
    return path;
}

namespace {

// A short synchronous question to the bus daemon, which always answers at once.
sd_bus_message* ask_daemon(const char* member, const char* name) {
    // The call is synchronous, without a nested loop, so no incoming call or window message runs
    // during it. No connection gives null.
    detail::BusConnection* c = detail::connection();
    if (!c) return nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const int r = sd_bus_call_method(c->bus(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", member, &error, &reply, "s", name);
    sd_bus_error_free(&error);
    // The call may have read other messages; have the loop process them.
    c->update_io();
    return r < 0 ? nullptr : reply;
}

}  // namespace

// Any failure, whether no bus, a failed call or a bad reply, counts as no owner.
bool bus_name_has_owner(std::string_view bus_name) {
    const std::string name(bus_name);
    sd_bus_message* reply = ask_daemon("NameHasOwner", name.c_str());
    if (!reply) return false;
    int owned = 0;
    if (sd_bus_message_read(reply, "b", &owned) < 0) owned = 0;
    sd_bus_message_unref(reply);
    return owned != 0;
}

// StartServiceByName takes flags 0. A time-out means the program did not take the name in time, so
// it is reported as an exec failure.
HRESULT start_bus_service(std::string_view bus_name) {
    HRESULT hr = S_OK;
    detail::BusConnection* c = detail::connection(&hr);
    if (!c) return hr;
    sd_bus_message* m = nullptr;
    if (sd_bus_message_new_method_call(c->bus(), &m, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", "StartServiceByName") < 0)
        return E_OUTOFMEMORY;
    const std::string name(bus_name);
    if (sd_bus_message_append(m, "su", name.c_str(), 0u) < 0) {
        sd_bus_message_unref(m);
        return E_OUTOFMEMORY;
    }
    sd_bus_message* reply = nullptr;
    hr = c->call(m, com_state().activation_timeout_ms, &reply);
    sd_bus_message_unref(m);
    if (failed(hr)) return hr == RPC_E_TIMEOUT ? CO_E_SERVER_EXEC_FAILURE : hr;
    if (const sd_bus_error* error = sd_bus_message_get_error(reply)) {
        detail::note_bus_error(error->name, error->message);
        const bool unknown =
            error->name && std::string_view(error->name) == "org.freedesktop.DBus.Error.ServiceUnknown";
        sd_bus_message_unref(reply);
        return unknown ? REGDB_E_CLASSNOTREG : CO_E_SERVER_EXEC_FAILURE;
    }
    sd_bus_message_unref(reply);
    return S_OK;
}

// 0 stands for no owner and for any failure alike.
pid_t bus_name_owner_pid(std::string_view bus_name) {
    const std::string name(bus_name);
    sd_bus_message* reply = ask_daemon("GetConnectionUnixProcessID", name.c_str());
    if (!reply) return 0;
    std::uint32_t pid = 0;
    if (sd_bus_message_read(reply, "u", &pid) < 0) pid = 0;
    sd_bus_message_unref(reply);
    return static_cast<pid_t>(pid);
}

// ---------------------------------------------------------------------------------------------
// BusValues

BusValues& BusValues::read(std::int32_t& value) {
    // note() keeps only the first failure, and each later read still runs and records nothing new.
    return note(sd_bus_message_read_basic(m_, 'i', &value));
}
BusValues& BusValues::read(std::uint32_t& value) {
    return note(sd_bus_message_read_basic(m_, 'u', &value));
}
BusValues& BusValues::read(double& value) {
    return note(sd_bus_message_read_basic(m_, 'd', &value));
}

BusValues& BusValues::read_text(std::string& cp1252) {
    const char* s = nullptr;
    note(sd_bus_message_read_basic(m_, 's', &s));
    cp1252 = s ? cp1252_from_utf8(s) : std::string();
    return *this;
}

// The BSTR is made from the UTF-8 text. A failed read gives a null BSTR.
BusValues& BusValues::read_bstr(BSTR* value) {
    const char* s = nullptr;
    note(sd_bus_message_read_basic(m_, 's', &s));
    *value = s ? bstr_from_utf8(s) : nullptr;
    return *this;
}

// A failed read gives an empty vector.
BusValues& BusValues::read_bytes(std::vector<std::uint8_t>& bytes) {
    const void* data = nullptr;
    std::size_t size = 0;
    note(sd_bus_message_read_array(m_, 'y', &data, &size));
    const auto* p = static_cast<const std::uint8_t*>(data);
    bytes.assign(p, p + (data ? size : 0));
    return *this;
}

BusValues& BusValues::read_path(std::string& path) {
    const char* s = nullptr;
    note(sd_bus_message_read_basic(m_, 'o', &s));
    path = s ? s : "";
    return *this;
}

BusValues& BusValues::append(std::int32_t value) {
    return note(sd_bus_message_append_basic(m_, 'i', &value));
}
BusValues& BusValues::append(std::uint32_t value) {
    return note(sd_bus_message_append_basic(m_, 'u', &value));
}
BusValues& BusValues::append(double value) {
    return note(sd_bus_message_append_basic(m_, 'd', &value));
}

BusValues& BusValues::append_text(std::string_view cp1252) {
    const std::string s = utf8_from_cp1252(cp1252);
    return note(sd_bus_message_append_basic(m_, 's', s.c_str()));
}

// For example, a BSTR of "ab", then a 0 unit, then "c" is sent as "ab".
BusValues& BusValues::append_bstr(BSTR value) {
    // A BSTR may hold a 0 unit, which a bus string cannot: the text ends there.
    std::string s = utf8_from_bstr(value);
    s.resize(std::strlen(s.c_str()));
    return note(sd_bus_message_append_basic(m_, 's', s.c_str()));
}

// An empty array still needs a non-null pointer, so a static byte stands in for the data.
BusValues& BusValues::append_bytes(std::span<const std::uint8_t> bytes) {
    static const std::uint8_t none = 0;
    return note(sd_bus_message_append_array(m_, 'y', bytes.empty() ? &none : bytes.data(), bytes.size()));
}

BusValues& BusValues::append_path(std::string_view path) {
    const std::string s(path);
    return note(sd_bus_message_append_basic(m_, 'o', s.c_str()));
}

}  // namespace platform::com
