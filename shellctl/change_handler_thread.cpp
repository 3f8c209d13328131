#include "shellctl/change_handler_thread.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <unordered_set>
#include <vector>

namespace shellctl {
namespace {

constexpr std::uint32_t name_events = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
// How long a rename's "moved to" is waited for once its "moved from" has been read. It follows
// at once unless the target lies outside every watched folder, when it never comes.
constexpr int rename_half_wait_ms = 200;

}  // namespace

TChangeHandlerThread::TChangeHandlerThread(platform::window::Handle window, std::uint32_t message)
    : window_(window), message_(message) {
    inotify_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    control_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    thread_ = std::thread([this] { Run(); });
}

TChangeHandlerThread::~TChangeHandlerThread() {
    {
        std::lock_guard lock(mutex_);
        command_ = Command::stop;
        ++sequence_;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(control_fd_, &one, sizeof one);
    // The thread only waits in poll, which the write ends: join for real, so nothing it still
    // uses is freed under it.
    if (thread_.joinable()) thread_.join();
    // Closing the descriptor removes every watch on it.
    if (inotify_fd_ >= 0) ::close(inotify_fd_);
    if (control_fd_ >= 0) ::close(control_fd_);
}

bool TChangeHandlerThread::AddWatch(const std::string& path, std::uint32_t filter, int& slot,
                                    bool /*watch_subtree*/) {
    std::vector<int> slots;
    if (AddWatches({path}, filter, slots) == 0) return false;
    slot = slots.front();
    return true;
}

int TChangeHandlerThread::AddWatches(const std::vector<std::string>& paths, std::uint32_t filter,
                                     std::vector<int>& slots) {
    slots.assign(paths.size(), -1);
    if (inotify_fd_ < 0) return 0;
    std::vector<Slot> added;
    added.reserve(paths.size());
    bool any = false;
    for (const auto& path : paths) {
        const int wd =
            path.empty() ? -1 : ::inotify_add_watch(inotify_fd_, path.c_str(), name_events | IN_ONLYDIR);
        added.push_back({wd, filter});
        any = any || wd >= 0;
    }
    if (!any) return 0;
    {
        std::lock_guard lock(mutex_);
        // Watches left pending by an earlier add that got no acknowledgement are closed now, not
        // overwritten and leaked (unless this add or a slot holds the same directory).
        if (!pending_.empty()) {
            std::unordered_set<int> stale;
            for (const auto& p : pending_)
                if (p.wd >= 0) stale.insert(p.wd);
            for (const auto& a : added) stale.erase(a.wd);
            for (const auto& s : slots_) stale.erase(s.wd);
            for (int wd : stale) ::inotify_rm_watch(inotify_fd_, wd);
        }
        pending_ = std::move(added);
    }
    if (!SendCommand(Command::add, -1)) return 0;
    std::lock_guard lock(mutex_);
    if (result_slots_.size() != slots.size()) return 0;
    int watched = 0;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        slots[i] = result_slots_[i];
        watched += slots[i] >= 0 ? 1 : 0;
    }
    return watched;
}

std::uint64_t TChangeHandlerThread::CommandsSent() {
    std::lock_guard lock(mutex_);
    return sequence_;
}

void TChangeHandlerThread::RemoveAllWatches() {
    SendCommand(Command::remove_all, -1);
}

bool TChangeHandlerThread::SendCommand(Command cmd, int slot_argument) {
    std::unique_lock lock(mutex_);
    command_ = cmd;
    slot_argument_ = slot_argument;
    const std::uint64_t seq = ++sequence_;
    const std::uint64_t one = 1;
    if (::write(control_fd_, &one, sizeof one) != sizeof one) return false;
    return acknowledged_.wait_for(lock, std::chrono::milliseconds(AckTimeoutMs),
                                  [&] { return acknowledged_seq_ >= seq; });
}

void TChangeHandlerThread::Run() {
    pollfd fds[2] = {{control_fd_, POLLIN, 0}, {inotify_fd_, POLLIN, 0}};
    for (;;) {
        const int n = ::poll(fds, 2, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Changes already queued are taken before a command, so a command sees every change
        // made before it was sent: an add right after a directory went away finds its slot free.
        if ((fds[0].revents & POLLIN) || (fds[1].revents & POLLIN)) HandleEvents();
        if (fds[0].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] auto r = ::read(control_fd_, &count, sizeof count);
            std::unique_lock lock(mutex_);
            if (command_ == Command::stop) return;
            if (acknowledged_seq_ < sequence_) {
                CarryOut(command_, slot_argument_);
                acknowledged_seq_ = sequence_;
                lock.unlock();
                acknowledged_.notify_all();
            }
        }
    }
}

void TChangeHandlerThread::CarryOut(Command cmd, int slot_argument) {
    switch (cmd) {
        case Command::add: {
            result_slots_.assign(pending_.size(), -1);
            for (std::size_t p = 0; p < pending_.size(); ++p) {
                if (pending_[p].wd < 0) continue;
                std::size_t i = lowest_free_;
                while (i < slots_.size() && slots_[i].wd != -1) ++i;
                if (i == slots_.size()) slots_.emplace_back();
                slots_[i] = pending_[p];
                lowest_free_ = i + 1;
                result_slots_[p] = static_cast<int>(i);
            }
            pending_.clear();
            return;
        }
        case Command::remove_one:
            if (slot_argument >= 0 && static_cast<std::size_t>(slot_argument) < slots_.size()) {
                auto& s = slots_[static_cast<std::size_t>(slot_argument)];
                if (s.wd >= 0) CloseWatch(s.wd);
                s.wd = -1;
                lowest_free_ = std::min(lowest_free_, static_cast<std::size_t>(slot_argument));
            }
            return;
        case Command::remove_all:
            CloseAllWatches();
            return;
        case Command::stop:
            return;
    }
}

void TChangeHandlerThread::HandleEvents() {
    alignas(inotify_event) char buf[8192];
    std::vector<int> changed;  // slots to post, in order, each once per read
    // A rename queues its two halves one after the other, and the thread may wake between them:
    // the second half is waited for, so that one rename is one change (its owner drops its own
    // rename's notice, and a second one would refresh after all).
    std::vector<std::uint32_t> halves_missing;  // cookies of a "moved from" with no "moved to" yet
    // The wait counts from when a first half was read, not from when this call began.
    std::chrono::steady_clock::time_point wait_end;
    for (;;) {
        const ssize_t n = ::read(inotify_fd_, buf, sizeof buf);
        if (n <= 0) {
            if (halves_missing.empty()) break;
            // Rounded up, so that the wait is never cut short by a fraction of a millisecond.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(wait_end - std::chrono::steady_clock::now());
            // A command of the owner (a watch to add, the stop) does not wait for it: at worst
            // that rename is two changes.
            pollfd more[2] = {{inotify_fd_, POLLIN, 0}, {control_fd_, POLLIN, 0}};
            if (left.count() <= 0 || ::poll(more, 2, static_cast<int>(left.count())) == 0 ||
                (more[1].revents & POLLIN))
                break;
            continue;
        }
        std::lock_guard lock(mutex_);
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            if (e->mask & IN_MOVED_FROM) {
                if (halves_missing.empty())
                    wait_end =
                        std::chrono::steady_clock::now() + std::chrono::milliseconds(rename_half_wait_ms);
                halves_missing.push_back(e->cookie);
            }
            if (e->mask & IN_MOVED_TO) std::erase(halves_missing, e->cookie);
            for (std::size_t i = 0; i < slots_.size(); ++i) {
                auto& s = slots_[i];
                if (s.wd != e->wd) continue;
                if (e->mask & IN_IGNORED) {
                    s.wd = -1;  // the directory is gone (or its watch was removed): free the slot
                    lowest_free_ = std::min(lowest_free_, i);
                    continue;
                }
                const bool is_dir = e->mask & IN_ISDIR;
                const bool wanted = is_dir ? (s.filter & FILE_NOTIFY_CHANGE_DIR_NAME)
                                           : (s.filter & FILE_NOTIFY_CHANGE_FILE_NAME);
                if (wanted && (e->mask & name_events)) {
                    const int slot = static_cast<int>(i);
                    bool seen = false;
                    for (int c : changed) seen = seen || c == slot;
                    if (!seen) changed.push_back(slot);
                }
            }
        }
    }
    for (int slot : changed) {
        if (window_)
            platform::window::post_message(window_, message_, static_cast<platform::window::WParam>(slot), 0);
    }
}

void TChangeHandlerThread::CloseAllWatches() {
    // inotify gives a directory one descriptor however often it is added: each is removed
    // once, unless the pending add still uses it.
    std::unordered_set<int> held;
    for (const auto& s : slots_)
        if (s.wd >= 0) held.insert(s.wd);
    for (const auto& p : pending_) held.erase(p.wd);
    for (int wd : held) ::inotify_rm_watch(inotify_fd_, wd);
    slots_.clear();
    lowest_free_ = 0;
}

void TChangeHandlerThread::CloseWatch(int wd) {
    // inotify gives the same descriptor for the same directory: remove it only when no other
    // slot (or the pending add) still uses it.
    int users = PendingUsers(wd);
    for (const auto& s : slots_) users += s.wd == wd ? 1 : 0;
    if (users <= 1) ::inotify_rm_watch(inotify_fd_, wd);
}

int TChangeHandlerThread::PendingUsers(int wd) const {
    int users = 0;
    for (const auto& p : pending_) users += p.wd == wd ? 1 : 0;
    return users;
}

}  // namespace shellctl
