// The dispatcher's triggers, handler lists and notification.
//
// The scans decide under the locks which trigger fires and change its state there, then release
// every lock before NotifyHandlers sends anything: a handler may call back into the dispatcher
// (TakeChar, QueueBlock, StartTimerTrigger, RemoveWindowHandler) on another thread while the
// dispatch thread waits for it.
#include <algorithm>
#include <cassert>
#include <cstring>
#include <map>
#include <mutex>

#include "serial/dispatcher.h"
#include "serial/errors.h"

namespace serial {

namespace kernel = platform::kernel;
namespace win = platform::window;
using Guard = kernel::CriticalSectionGuard;

namespace {

// Windows-1252 upper case, for data triggers that ignore case.
char UpperAnsi(char c) {
    // Works on the unsigned byte value, so characters above 0x7F compare as 128 to 255 rather than
    // as negative numbers; bytes outside the ranges and cases below come back unchanged.
    auto b = static_cast<unsigned char>(c);
    if (b >= 'a' && b <= 'z') return static_cast<char>(b - 32);
    if (b >= 0xE0 && b <= 0xFE && b != 0xF7) return static_cast<char>(b - 32);
    switch (b) {
        case 0x9A:
            return static_cast<char>(0x8A);
        case 0x9C:
            return static_cast<char>(0x8C);
        case 0x9E:
            return static_cast<char>(0x8E);
        case 0xFF:
            return static_cast<char>(0x9F);
        default:
            return c;
    }
}

// Feeds one character to a data trigger; true when its string is now complete.
bool FeedDataTrigger(TDataTrigger& t, char c) {
    // A trigger with no string never completes.
    if (t.tLen == 0) return false;
    // Once complete, it stays complete until ScanDataTriggers clears tMatched after collecting it,
    // so further bytes are ignored for it meanwhile.
    if (t.tMatched) return true;
    char cc = t.tIgnoreCase ? UpperAnsi(c) : c;
    bool done = false;
    // Advances every match already under way; an entry whose next character differs is dropped
    // back to free. matched is below tLen here, so tData[matched] stays inside the string.
    for (auto& matched : t.tChkIndex) {
        if (matched <= 0) continue;
        if (t.tData[matched] == cc) {
            ++matched;
            if (static_cast<std::uint32_t>(matched) == t.tLen) done = true;
        } else {
            matched = 0;
        }
    }
    // A byte equal to the first character starts a new candidate, which lets overlapping
    // occurrences be followed in parallel. When every slot is busy, this start is not recorded.
    if (!done && t.tData[0] == cc) {
        // A one-character string completes on its first byte and needs no slot.
        if (t.tLen == 1) {
            done = true;
        } else {
            for (auto& matched : t.tChkIndex)
                if (matched <= 0) {
                    matched = 1;
                    break;
                }
        }
    }
    // On completion every partial match is cleared, so matching after this trigger fires starts
    // afresh from the next byte.
    if (done) {
        t.tMatched = 1;
        std::fill(std::begin(t.tChkIndex), std::end(t.tChkIndex), 0);
    }
    return done;
}

// Jobs of synchronised event handlers, by id: the main thread's window takes a job out of here
// before it runs it, and the dispatch thread takes it out when the send gave up before the window
// started, so that exactly one of them owns it.
struct SyncJobs {
    // Guards jobs and next; both the dispatch thread and the window's thread touch them.
    std::mutex mutex;
    std::map<std::uint64_t, std::function<void()>> jobs;
    // Ids start at 1 and only grow, so an id is never reused while its job may still be pending.
    std::uint64_t next = 1;
};
SyncJobs& sync_jobs() {
    static SyncJobs jobs;
    return jobs;
}
// The one message the sync window acts on; SyncWindowProc returns 0 for any other.
constexpr std::uint32_t kSyncMessage = 0x7E0F;
constexpr const char* kSyncWindowClass = "awSyncWindow";

// Runs on the thread that owns the sync window. The id arrives in wparam; when it is no longer in
// the map, RunSynchronised already gave up and erased it, and nothing runs. The job is moved out
// and erased under the mutex but called after the lock is released, so a long job does not block
// other threads queueing or erasing jobs. Returns 1 when a job ran.
win::Result SyncWindowProc(win::Handle window, std::uint32_t msg, win::WParam wparam, win::LParam) {
    (void)window;
    if (msg != kSyncMessage) return 0;
    std::function<void()> job;
    {
        std::lock_guard lock(sync_jobs().mutex);
        auto it = sync_jobs().jobs.find(static_cast<std::uint64_t>(wparam));
        if (it == sync_jobs().jobs.end()) return 0;
        job = std::move(it->second);
        sync_jobs().jobs.erase(it);
    }
    job();
    return 1;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Handles and timer triggers
// ---------------------------------------------------------------------------------------------

std::int32_t TSpBaseDispatcher::NextTriggerHandle() {
    // The caller must hold the general lock, because the counter and all three trigger lists are
    // read here.
    assert(general_lock_.held());
    // Handles are multiples of 8, which leaves the low three bits free for AddStatusTrigger to
    // store the status kind. The counter starts at 1, so the first handles are 8, 16, 24 and so
    // on.
    if (trigger_counter_ < 4096) return trigger_counter_++ * 8;
    // Once the counter is used up, the lowest free multiple of 8 from 8 up to 4096 is searched for
    // instead. A status handle is compared without its kind bits.
    auto used = [&](std::int32_t h) {
        for (auto& t : timer_triggers_)
            if (t.tHandle == h) return true;
        for (auto& t : status_triggers_)
            if ((t.tHandle & ~7) == h) return true;
        for (auto& t : data_triggers_)
            if (t.tHandle == h) return true;
        return false;
    };
    std::int32_t h = 8;
    while (h <= 4096 && used(h)) h += 8;
    // 0 means no handle is free; every caller turns it into ecNoMoreTriggers.
    return h > 4096 ? 0 : h;
}

std::int32_t TSpBaseDispatcher::AllocTimerTrigger() {
    std::int32_t handle;
    {
        // The handle is taken and the trigger added under one lock, so two callers cannot get the
        // same handle. The trigger starts unarmed, and the log entry is written after the lock is
        // released.
        Guard gen(general_lock_);
        handle = NextTriggerHandle();
        if (handle == 0) return ecNoMoreTriggers;
        TTimerTrigger t;
        t.tHandle = handle;
        timer_triggers_.push_back(t);
    }
    AddLogEntry(dtTriggerAlloc, dstTimerTrigger, static_cast<std::uint32_t>(handle));
    return handle;
}

std::int32_t TSpBaseDispatcher::StartTimerTrigger(std::int32_t handle, std::int32_t ticks, bool activate) {
    std::int32_t result;
    bool sooner = false;
    {
        // The lookup and arming run under the general lock, but DispatchWaitChanged is called only
        // after the lock is released.
        Guard gen(general_lock_);
        result = StartTimerTriggerLocked(handle, ticks, activate, sooner);
    }
    // Only an expiry before the end of the dispatch thread's wait needs to wake it: a later one
    // is in the wait it plans next.
    if (sooner) DispatchWaitChanged();
    return result;
}

std::int32_t TSpBaseDispatcher::StartTimerTriggerLocked(std::int32_t handle, std::int32_t ticks,
                                                        bool activate, bool& sooner) {
    // Handles below 2 are rejected before any comparison, which also keeps 0 (the "no handle"
    // value of NextTriggerHandle) from matching.
    auto it = std::find_if(timer_triggers_.begin(), timer_triggers_.end(),
                           [&](const TTimerTrigger& t) { return handle >= 2 && t.tHandle == handle; });
    if (it == timer_triggers_.end()) return ecBadTriggerHandle;
    if (activate) {
        // Passing 0 ticks re-arms the trigger with the tick count it had before.
        if (ticks != 0) it->tTicks = ticks;
        NewTimer(it->tET, it->tTicks);
        const std::uint64_t now = ClockMs();
        // dispatch_wait_end_ms_ is 0 whenever EndDispatchWait has marked the dispatch thread as
        // not waiting; the unsigned comparison is then false, and no wake is asked for.
        sooner = now + MsUntilExpiry(it->tET, now) < dispatch_wait_end_ms_;
        std::int32_t count = it->tTicks;
        // The tick count is logged as its 4 raw bytes.
        AddLogEntry(dtTriggerDataChange, dstTimerTrigger, static_cast<std::uint32_t>(handle), &count, 4);
    } else {
        static constexpr char kText[] = "Deactivated";
        // 11 is the length of "Deactivated" without its terminator.
        AddLogEntry(dtTriggerDataChange, dstTimerTrigger, static_cast<std::uint32_t>(handle), kText, 11);
    }
    // Deactivating keeps tTicks and tET, so a later activation with 0 ticks reuses the old period.
    it->tActive = activate;
    return 0;
}

std::int32_t TSpBaseDispatcher::AddDataTrigger(const std::string& data, bool ignore_case) {
    // The string must hold 1 to kMaxTriggerData characters.
    if (data.empty() || data.size() > kMaxTriggerData) return ecTriggerTooLong;
    std::int32_t handle;
    {
        Guard gen(general_lock_);
        handle = NextTriggerHandle();
        if (handle == 0) return ecNoMoreTriggers;
        TDataTrigger t;
        t.tHandle = handle;
        t.tLen = static_cast<std::uint32_t>(data.size());
        t.tIgnoreCase = ignore_case ? 1 : 0;
        // When case is ignored, the stored string is upper-cased here and FeedDataTrigger
        // upper-cases each incoming byte, so both sides compare in the same case.
        for (std::size_t i = 0; i < data.size(); ++i) t.tData[i] = ignore_case ? UpperAnsi(data[i]) : data[i];
        data_triggers_.push_back(t);
    }
    // Called after the general lock is released: UpdateReceiveLevel takes the input lock before
    // the general lock, the same order the scans and PassesNeeded use.
    UpdateReceiveLevel();  // data triggers look at every byte
    AddLogEntry(dtTriggerAlloc, dstData, static_cast<std::uint32_t>(handle), data.data(),
                static_cast<std::uint32_t>(data.size()));
    return handle;
}

std::int32_t TSpBaseDispatcher::AddStatusTrigger(std::uint16_t kind) {
    // Only the kinds from stModem through stOutSent are accepted.
    if (kind < stModem || kind > stOutSent) return ecBadArgument;
    std::int32_t handle;
    {
        Guard gen(general_lock_);
        std::int32_t base = NextTriggerHandle();
        if (base == 0) return ecNoMoreTriggers;
        // The kind goes into the low bits that the multiple-of-8 base leaves at zero; FindTrigger
        // later reads it back with handle & 7 for its log entry.
        handle = base | kind;
        TStatusTrigger t;
        t.tHandle = handle;
        t.tSType = kind;
        status_triggers_.push_back(t);
    }
    std::uint8_t k = static_cast<std::uint8_t>(kind);
    AddLogEntry(dtTriggerAlloc, dstStatusTrigger, static_cast<std::uint32_t>(handle), &k, 1);
    return handle;
}

std::int32_t TSpBaseDispatcher::SetStatusTrigger(std::int32_t handle, std::uint16_t value, bool activate) {
    {
        Guard gen(general_lock_);
        auto it = std::find_if(status_triggers_.begin(), status_triggers_.end(),
                               [&](const TStatusTrigger& t) { return handle >= 2 && t.tHandle == handle; });
        if (it == status_triggers_.end()) return ecBadTriggerHandle;
        if (activate) {
            // For a modem trigger the caller's low byte becomes the mask, kept in the high byte.
            // The low byte keeps the upper four bits of the current modem status as the reference.
            // For example, value 0x10 with a modem status of 0x30 stores 0x1030.
            // ScanStatusTriggers fires it when any masked bit differs from that reference.
            if (it->tSType == stModem)
                it->tValue = static_cast<std::uint16_t>(((value & 0xFF) << 8) | (modem_status_ & 0xF0));
            else
                it->tValue = value;
        }
        // Deactivating leaves tValue as it was. Both activating and deactivating clear StatusHit,
        // so a trigger that fired can fire again once re-armed.
        it->tSActive = activate;
        it->StatusHit = false;
    }
    // An armed status trigger is looked at every 50 ms: the dispatch thread may be in a longer wait.
    if (activate) DispatchWaitChanged();
    return 0;
}

// Tells whether the dispatch thread must keep making passes. That is so while any status trigger
// is armed, the ring is full, device input remains, or bytes already reaching the avail threshold
// have not been announced.
bool TSpBaseDispatcher::PassesNeeded() {
    // Both locks are taken, input lock first, because the ring state and the trigger lists are
    // read together.
    Guard in(input_lock_);
    Guard gen(general_lock_);
    if (std::any_of(status_triggers_.begin(), status_triggers_.end(),
                    [](const TStatusTrigger& t) { return t.tSActive; }))
        return true;
    if (ring_full_ || device_input_left_) return true;
    // Bytes announced to nobody (the handler did not take the notification) are offered again.
    return avail_threshold_ != 0 && bytes_since_avail_ > 0 && !ring_.empty() &&
           AvailableLocked() >= avail_threshold_;
}

// The search order is timer, then status, then data triggers. It returns the kind of trigger the
// handle belongs to, or ecBadTriggerHandle. With remove set, the trigger is also erased and its
// disposal logged outside the lock.
std::int32_t TSpBaseDispatcher::FindTrigger(std::int32_t handle, bool remove) {
    if (handle < 2) return ecBadTriggerHandle;
    std::int32_t kind = ttNone;
    std::uint8_t subtype = dstNone;
    std::uint8_t low = 0;
    {
        Guard gen(general_lock_);
        auto t = std::find_if(timer_triggers_.begin(), timer_triggers_.end(),
                              [&](const TTimerTrigger& r) { return r.tHandle == handle; });
        if (t != timer_triggers_.end()) {
            kind = ttTimer;
            subtype = dstTimer;
            if (remove) timer_triggers_.erase(t);
        } else {
            auto s = std::find_if(status_triggers_.begin(), status_triggers_.end(),
                                  [&](const TStatusTrigger& r) { return r.tHandle == handle; });
            if (s != status_triggers_.end()) {
                kind = ttStatus;
                subtype = dstStatusTrigger;
                // The low three bits of a status handle hold its kind, and they are kept for the
                // log entry.
                low = static_cast<std::uint8_t>(handle & 7);
                if (remove) status_triggers_.erase(s);
            } else {
                auto d = std::find_if(data_triggers_.begin(), data_triggers_.end(),
                                      [&](const TDataTrigger& r) { return (r.tHandle & ~7) == handle; });
                if (d != data_triggers_.end()) {
                    kind = ttData;
                    subtype = dstData;
                    if (remove) data_triggers_.erase(d);
                }
            }
        }
    }
    if (kind == ttNone) return ecBadTriggerHandle;
    if (remove)
        AddLogEntry(dtTriggerDispose, subtype, static_cast<std::uint32_t>(handle),
                    kind == ttStatus ? &low : nullptr, kind == ttStatus ? 1 : 0);
    // Removing a data trigger may let the device go back to reporting only at the avail threshold.
    if (remove && kind == ttData) UpdateReceiveLevel();
    return kind;
}

void TSpBaseDispatcher::ChangeAvailThreshold(std::uint32_t count) {
    bool changed;
    {
        Guard gen(general_lock_);
        // The new value is stored and logged even when it is unchanged; only a real change wakes
        // the dispatch thread.
        changed = avail_threshold_ != count;
        avail_threshold_ = count;
    }
    AddLogEntry(dtTriggerDataChange, dstAvailTrigger, count);
    // Called outside the general lock, keeping the lock order input then general.
    UpdateReceiveLevel();
    // Bytes already held may reach the new threshold: the dispatch thread plans its wait anew
    // rather than finding them at the end of a wait slice.
    if (changed) DispatchWaitChanged();
}

// Sets how many received bytes the device waits for before it reports. The level is 1 when each
// byte must be looked at (threshold 0 or 1, or any data trigger with a string) or when the bytes
// held already reach the threshold. Otherwise it is the number still missing: with threshold 100
// and 30 bytes held, the level is 70.
void TSpBaseDispatcher::UpdateReceiveLevel() {
    // Both locks for one consistent look at the threshold, the triggers and the ring; the device
    // call under them keeps a later look from being overtaken by an earlier one.
    Guard in(input_lock_);
    Guard gen(general_lock_);
    // With an empty ring_ nothing is set, and receive_level_ is left as it was.
    if (ring_.empty()) return;
    const bool every_byte =
        avail_threshold_ <= 1 || std::any_of(data_triggers_.begin(), data_triggers_.end(),
                                             [](const TDataTrigger& t) { return t.tLen != 0; });
    const std::uint32_t held = AvailableLocked();
    const std::uint32_t level = every_byte || held >= avail_threshold_ ? 1 : avail_threshold_ - held;
    // receive_level_ remembers the level last sent, so an unchanged level makes no device call.
    if (level == receive_level_) return;
    receive_level_ = level;
    SetReceiveLevel(level);
}

std::uint32_t TSpBaseDispatcher::AvailThreshold() {
    Guard gen(general_lock_);
    return avail_threshold_;
}

void TSpBaseDispatcher::RemoveAllTriggers() {
    {
        Guard gen(general_lock_);
        // Clears the avail threshold together with every trigger.
        avail_threshold_ = 0;
        timer_triggers_.clear();
        data_triggers_.clear();
        status_triggers_.clear();
        // Resetting the counter to 1 makes the next handle 8 again.
        trigger_counter_ = 1;
    }
    // Recomputes the receive level now that no trigger needs single bytes.
    UpdateReceiveLevel();
}

// Each accessor returns a copy taken under the general lock, so the caller can read it without
// holding any lock.
std::vector<TTimerTrigger> TSpBaseDispatcher::TimerTriggers() {
    Guard gen(general_lock_);
    return timer_triggers_;
}
std::vector<TDataTrigger> TSpBaseDispatcher::DataTriggers() {
    Guard gen(general_lock_);
    return data_triggers_;
}
std::vector<TStatusTrigger> TSpBaseDispatcher::StatusTriggers() {
    Guard gen(general_lock_);
    return status_triggers_;
}

// ---------------------------------------------------------------------------------------------
// Scans
// ---------------------------------------------------------------------------------------------

bool TSpBaseDispatcher::ScanTimerTriggers() {
    // 0 means no trigger has expired, since NextTriggerHandle never hands out 0.
    std::int32_t handle = 0;
    {
        Guard gen(general_lock_);
        std::int32_t now = CurrentTicks();
        // At most one timer fires per call: the first expired armed trigger in list order. Any
        // others fire on later passes.
        for (auto& t : timer_triggers_) {
            if (t.tActive && TimerExpiredAt(t.tET, now)) {
                t.tActive = false;  // one-shot: fires once per arming
                handle = t.tHandle;
                break;
            }
        }
    }
    if (handle == 0) return false;
    AddLogEntry(dtTrigger, dstTimer, static_cast<std::uint32_t>(handle));
    bool delivered = true;
    // The result is that of the notification; TIMER notifications make no use of the low word, so
    // it is 0.
    bool result = NotifyHandlers(APW_TRIGGERTIMER, static_cast<std::uintptr_t>(handle), 0, &delivered);
    if (!delivered) {
        // Nobody took it (the send gave up before the window started on it): arm it again, still
        // expired, so that the next pass offers it once more and the owner's time-out is not lost.
        Guard gen(general_lock_);
        for (auto& t : timer_triggers_)
            if (t.tHandle == handle) t.tActive = true;
        return false;
    }
    return result;
}

// Returns the smaller of limit and the milliseconds until each armed timer expires. With no armed
// timers, limit comes back unchanged.
std::uint64_t TSpBaseDispatcher::MsUntilNextTimer(std::uint64_t limit) {
    Guard gen(general_lock_);
    const std::uint64_t now = ClockMs();
    for (const auto& t : timer_triggers_)
        if (t.tActive) limit = std::min(limit, MsUntilExpiry(t.tET, now));
    return limit;
}

void TSpBaseDispatcher::EndDispatchWait() {
    // A zero end marks the dispatch thread as not waiting, so StartTimerTriggerLocked never asks
    // it to wake.
    Guard gen(general_lock_);
    dispatch_wait_end_ms_ = 0;
}

// Records and returns the absolute time at which the dispatch thread's coming wait ends. A pass
// already due gives a wait of 0. For example, with a pass due in 50 ms and a timer expiring in 20
// ms, until_timers makes the end now + 20.
std::uint64_t TSpBaseDispatcher::PlanDispatchWait(std::uint64_t pass_due_ms, bool until_timers) {
    Guard gen(general_lock_);
    const std::uint64_t now = ClockMs();
    const std::uint64_t until_pass = pass_due_ms > now ? pass_due_ms - now : 0;
    dispatch_wait_end_ms_ = now + (until_timers ? MsUntilNextTimer(until_pass) : until_pass);
    return dispatch_wait_end_ms_;
}

bool TSpBaseDispatcher::ScanStatusTriggers() {
    std::int32_t handle = 0;
    std::uint16_t value = 0;
    {
        Guard gen(general_lock_);
        for (auto& t : status_triggers_) {
            // A trigger that has fired keeps StatusHit until ClearStatusHits or SetStatusTrigger
            // clears it, and is skipped until then.
            if (!t.tSActive || t.StatusHit) continue;
            bool fire = false;
            std::uint16_t message_value = 0;
            switch (t.tSType) {
                case stModem: {
                    std::uint8_t reference = static_cast<std::uint8_t>(t.tValue & 0xFF);
                    std::uint8_t mask = static_cast<std::uint8_t>(t.tValue >> 8);
                    // Fires when any masked bit of the modem status differs from the reference
                    // stored when the trigger was armed.
                    fire = ((reference ^ modem_status_) & mask) != 0;
                    break;
                }
                case stLine: {
                    std::uint32_t errors = LastLineErrors();
                    fire = (t.tValue & errors) != 0;
                    // A line trigger fires when any of its error bits occur, and its value is then
                    // replaced by the errors actually seen.
                    if (fire) t.tValue = static_cast<std::uint16_t>(errors);
                    break;
                }
                case stOutBuffFree: {
                    std::uint32_t free = OutputFree();
                    fire = free >= t.tValue;
                    // The counts are capped at 0xFFFF because they travel in the 16-bit low word
                    // of the notification's lParam.
                    message_value = static_cast<std::uint16_t>(std::min<std::uint32_t>(free, 0xFFFF));
                    break;
                }
                case stOutBuffUsed: {
                    std::uint32_t used = OutputUsed();
                    fire = used <= t.tValue;
                    message_value = static_cast<std::uint16_t>(std::min<std::uint32_t>(used, 0xFFFF));
                    break;
                }
                case stOutSent:
                    // The exchange consumes the sent flag, so one burst of output fires at most
                    // one OutSent trigger.
                    fire = something_sent_.exchange(false);
                    break;
                default:
                    break;
            }
            if (fire) {
                // Only the first firing trigger is taken per call. It is disarmed and marked hit,
                // and status_hit_ records that some trigger hit.
                t.tSActive = false;
                t.StatusHit = true;
                status_hit_ = true;
                handle = t.tHandle;
                value = message_value;
                break;
            }
        }
    }
    if (handle == 0) return false;
    AddLogEntry(dtTrigger, dstStatus, static_cast<std::uint32_t>(handle));
    bool delivered = true;
    bool result = NotifyHandlers(APW_TRIGGERSTATUS, static_cast<std::uintptr_t>(handle), value, &delivered);
    // Undelivered: the trigger is armed again but keeps its hit mark, so it can be offered again
    // once that mark is cleared.
    if (!delivered) {
        Guard gen(general_lock_);
        for (auto& t : status_triggers_)
            if (t.tHandle == handle) t.tSActive = true;
        return false;
    }
    return result;
}

void TSpBaseDispatcher::ClearStatusHits() {
    Guard gen(general_lock_);
    for (auto& t : status_triggers_) t.StatusHit = false;
    status_hit_ = false;
}

// Walks the bytes received since the last scan through every data trigger and decides, under both
// locks, which notifications to send: an avail notification for bytes reaching the threshold and
// data notifications for completed strings. Both kinds are sent only after the locks are released.
bool TSpBaseDispatcher::ScanDataTriggers() {
    std::vector<std::pair<std::int32_t, std::uint32_t>> fired;  // handle, string length
    bool send_avail = false;
    std::uint32_t avail_count = 0;
    {
        Guard in(input_lock_);
        Guard gen(general_lock_);
        // With an empty ring_ there is nothing to scan.
        if (ring_.empty()) return false;
        bool any = std::any_of(data_triggers_.begin(), data_triggers_.end(),
                               [](const TDataTrigger& t) { return t.tLen != 0; });
        bool completed = false;
        std::uint32_t p = scan_position_;
        // The walk stops on the byte that completes a string. p is then left on that byte, and
        // unscanned_ still counts it; it is consumed in the completed branch below.
        if (any) {
            while (unscanned_ > 0) {
                char c = ring_[p];
                for (auto& t : data_triggers_)
                    if (FeedDataTrigger(t, c)) completed = true;
                ++bytes_since_avail_;
                if (completed) break;
                p = (p + 1) % kRingSize;
                --unscanned_;
            }
        } else {
            p = (p + unscanned_) % kRingSize;
            bytes_since_avail_ += unscanned_;
            unscanned_ = 0;
        }
        if (completed) {
            std::uint32_t longest = 0;
            for (auto& t : data_triggers_)
                if (t.tMatched) longest = std::max(longest, t.tLen);
            // Counts the bytes from ring_tail_ up to and including the completing byte. The bytes
            // before the longest matched string are announced as available first. For example,
            // with the tail at 0, completion at p = 9, longest 4 and threshold 5: through_p is 10,
            // and 10 - 4 = 6 reaches 5, so avail is sent with 6.
            std::uint32_t through_p = (p + kRingSize - ring_tail_) % kRingSize + 1;
            if (avail_threshold_ != 0 && bytes_since_avail_ > 0 && through_p >= longest &&
                through_p - longest >= avail_threshold_) {
                send_avail = true;
                avail_count = through_p - longest;
            }
            // Completed triggers are collected from the end of the list backwards, and each one's
            // tMatched is cleared so it can match again.
            for (auto it = data_triggers_.rbegin(); it != data_triggers_.rend(); ++it) {
                if (!it->tMatched) continue;
                it->tMatched = 0;
                fired.emplace_back(it->tHandle, it->tLen);
            }
            scan_position_ = (p + 1) % kRingSize;
            --unscanned_;
        } else {
            scan_position_ = p;
            // While an avail or data notification is in progress, bytes its handlers already
            // looked ahead at are not counted as available.
            std::uint32_t a = AvailableLocked() - (in_avail_ ? std::min(AvailableLocked(), look_ahead_) : 0);
            // An avail notification needs a nonzero threshold, bytes that have arrived since the
            // last announcement, and enough available bytes.
            if (avail_threshold_ == 0 || bytes_since_avail_ == 0 || a < avail_threshold_) return false;
            send_avail = true;
            avail_count = a;
        }
    }

    bool result = false;
    if (send_avail) {
        AddLogEntry(dtTrigger, dstAvail, avail_count);
        bool delivered = true;
        result = NotifyHandlers(APW_TRIGGERAVAIL, avail_count, 0, &delivered);
        // Only a delivered announcement clears the count. An undelivered one keeps
        // bytes_since_avail_ above 0, so PassesNeeded offers the bytes again.
        if (delivered) {
            Guard in(input_lock_);
            bytes_since_avail_ = 0;
        }
    }
    // Data notifications follow the avail notification and carry the string length in the low
    // word. A close requested meanwhile stops the remaining ones. The result returned is that of
    // the last notification sent.
    for (auto& [handle, length] : fired) {
        AddLogEntry(dtTrigger, dstData, static_cast<std::uint32_t>(handle));
        result = NotifyHandlers(APW_TRIGGERDATA, static_cast<std::uintptr_t>(handle),
                                static_cast<std::uint16_t>(length));
        if (close_requested_.load()) break;
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Handlers
// ---------------------------------------------------------------------------------------------

void TSpBaseDispatcher::AddWindowHandler(win::Handle window) {
    {
        Guard gen(general_lock_);
        // Adding any window handler sets the service flag directly, without the recount
        // UpdateHandlerService does.
        wnd_handlers_.push_back({window, false});
        handler_service_needed_ = true;
    }
    AddLogEntry(dtTriggerHandlerAlloc, dstWndHandler, window);
}

void TSpBaseDispatcher::RemoveWindowHandler(win::Handle window) {
    Guard gen(general_lock_);
    auto it = std::find_if(wnd_handlers_.begin(), wnd_handlers_.end(),
                           [&](const TWndHandlerRec& r) { return r.Window == window && !r.Deleted; });
    // Even when the window is not listed, the service flag is recomputed.
    if (it == wnd_handlers_.end()) {
        UpdateHandlerService(hsRecompute);
        return;
    }
    AddLogEntry(dtTriggerHandlerDispose, dstWndHandler, window);
    // During a notification the walking loops index the lists, so erasing would shift the records
    // under them. The record is only marked, and EndNotifying drops it.
    if (notifying_.load()) {
        it->Deleted = true;
        deletions_pending_ = true;
    } else {
        wnd_handlers_.erase(it);
    }
    UpdateHandlerService(hsRecompute);
}

std::uint32_t TSpBaseDispatcher::AddProcedureHandler(TSpNotifyProc proc) {
    Guard gen(general_lock_);
    // Procedure and event handlers share one id counter, so their ids differ.
    std::uint32_t id = next_handler_id_++;
    proc_handlers_.push_back({id, std::move(proc), false});
    UpdateHandlerService(hsRecompute);
    return id;
}

void TSpBaseDispatcher::RemoveProcedureHandler(std::uint32_t id) {
    Guard gen(general_lock_);
    auto it = std::find_if(proc_handlers_.begin(), proc_handlers_.end(),
                           [&](const TProcHandlerRec& r) { return r.Id == id && !r.Deleted; });
    if (it != proc_handlers_.end()) {
        if (notifying_.load()) {
            it->Deleted = true;
            deletions_pending_ = true;
        } else {
            proc_handlers_.erase(it);
        }
    }
    UpdateHandlerService(hsRecompute);
}

std::uint32_t TSpBaseDispatcher::AddEventHandler(TSpNotifyEvent event, void* user, bool synchronise) {
    // The sync window is created once, when the first synchronised handler is added, and outside
    // the general lock.
    if (synchronise && sync_window_.load() == 0)
        sync_window_ = win::create_window(kSyncWindowClass, 0, SyncWindowProc);  // on the main thread
    Guard gen(general_lock_);
    std::uint32_t id = next_handler_id_++;
    event_handlers_.push_back({id, std::move(event), user, false, synchronise});
    UpdateHandlerService(hsRecompute);
    return id;
}

void TSpBaseDispatcher::RemoveEventHandler(std::uint32_t id) {
    Guard gen(general_lock_);
    auto it = std::find_if(event_handlers_.begin(), event_handlers_.end(),
                           [&](const TEventHandlerRec& r) { return r.Id == id && !r.Deleted; });
    if (it != event_handlers_.end()) {
        if (notifying_.load()) {
            it->Deleted = true;
            deletions_pending_ = true;
        } else {
            event_handlers_.erase(it);
        }
    }
    UpdateHandlerService(hsRecompute);
}

// Recomputes whether notifications need the handler service. A single window handler alone does
// not need it, unless the port's own handler is installed; any procedure or event handler, or a
// second window handler, does. Records marked deleted are not counted.
void TSpBaseDispatcher::UpdateHandlerService(std::int32_t code) {
    Guard gen(general_lock_);
    auto live = [](const auto& list) {
        return std::count_if(list.begin(), list.end(), [](const auto& r) { return !r.Deleted; });
    };
    bool others = live(wnd_handlers_) > 1 || live(proc_handlers_) > 0 || live(event_handlers_) > 0;
    switch (code) {
        case hsPortHandlerInstalled:
            port_handler_installed_ = true;
            handler_service_needed_ = true;
            break;
        case hsPortHandlerRemoved:
            port_handler_installed_ = false;
            handler_service_needed_ = others;
            break;
        default:
            handler_service_needed_ = others || port_handler_installed_;
            break;
    }
}

bool TSpBaseDispatcher::HandlerServiceNeeded() {
    Guard gen(general_lock_);
    return handler_service_needed_;
}

std::size_t TSpBaseDispatcher::WindowHandlerCount() {
    Guard gen(general_lock_);
    return wnd_handlers_.size();
}

// Queues a copy of the job under a fresh id and sends its id to the sync window, waiting up to
// kNotifySendTimeoutMs. Whatever the send returns, the id is erased afterwards. When the window
// already ran the job, the id is gone and the erase does nothing; when the window had not started,
// the job is dropped and never runs.
void TSpBaseDispatcher::RunSynchronised(const std::function<void()>& job) {
    std::uint64_t id;
    {
        std::lock_guard lock(sync_jobs().mutex);
        id = sync_jobs().next++;
        sync_jobs().jobs.emplace(id, job);
    }
    win::send_message_timeout(sync_window_.load(), kSyncMessage, static_cast<win::WParam>(id), 0,
                              kNotifySendTimeoutMs);
    std::lock_guard lock(sync_jobs().mutex);
    sync_jobs().jobs.erase(id);  // not started in time: it never runs
}

bool TSpBaseDispatcher::CallWindowHandler(win::Handle window, std::uint32_t msg, std::uintptr_t wparam,
                                          std::intptr_t lparam) {
    // notifications_entered_ is sampled before the send, so a change during the send shows that
    // the window began handling this message.
    std::uint64_t entered = notifications_entered_.load();
    win::Result ignored = 0;
    win::SendStatus status =
        win::send_message_timeout(window, msg, wparam, lparam, kNotifySendTimeoutMs, &ignored);
    if (status == win::SendStatus::ok) return true;
    // A window that no longer exists has not taken the notification.
    if (status == win::SendStatus::no_window) return false;
    // Timed out: it counts as taken when the window started on it (it may still be running).
    if (notifications_entered_.load() != entered) return true;
    Guard in(input_lock_);
    // A window that timed out without that sign still counts as having taken the notification when
    // it looked ahead in the received data.
    return look_ahead_ > 0;
}

bool TSpBaseDispatcher::NotifyHandlers(std::uint32_t msg, std::uintptr_t wparam, std::uint16_t low,
                                       bool* delivered) {
    {
        Guard gen(general_lock_);
        // With no handler service needed, nothing is called, and the notification counts as
        // delivered and successful.
        if (!handler_service_needed_) {
            if (delivered) *delivered = true;
            return true;
        }
        // While notifying_ is set, removals only mark their records.
        notifying_ = true;
    }
    const bool avail = msg == APW_TRIGGERAVAIL || msg == APW_TRIGGERDATA;
    {
        // Look-ahead bookkeeping starts from zero for each notification. in_avail_ marks avail and
        // data notifications, whose look-ahead consumes ring bytes in EndLookAhead.
        Guard in(input_lock_);
        max_look_ahead_ = 0;
        look_ahead_ = 0;
        in_avail_ = avail;
    }
    TNotification n{.Msg = msg,
                    .WParam = wparam,
                    .LParam = static_cast<std::intptr_t>((static_cast<std::uint32_t>(handle_) << 16) | low)};
    // Event handlers are called first, then procedures, then windows; a close request ends the
    // walk at any point.
    NotifyEventHandlers(n);
    NotifyProcHandlers(n);
    NotifyWindowHandlers(n);
    const bool result = EndLookAhead(n, avail);
    EndNotifying();
    // A notification cut short by a close counts as delivered, so the caller does not re-arm its
    // trigger.
    if (delivered) *delivered = n.Taken || n.Early;
    return result;
}

// Each list is walked by index, a copy of each record taken under the general lock and the
// handler called with no lock held: a handler may add or remove handlers meanwhile (removals
// only mark the record while notifying_ is set).
void TSpBaseDispatcher::NotifyEventHandlers(TNotification& n) {
    // The condition and the size check are re-evaluated each step, so handlers appended during the
    // walk are reached too.
    for (std::size_t i = 0; !n.Early; ++i) {
        TEventHandlerRec rec;
        {
            Guard gen(general_lock_);
            if (i >= event_handlers_.size()) break;
            rec = event_handlers_[i];
        }
        // Each handler's look-ahead is measured from zero, so AfterHandler can keep the largest
        // one.
        ResetLookAhead();
        if (!rec.Deleted && rec.Event) {
            if (rec.Sync && sync_window_.load() != 0) {
                // The job owns copies: a send that gives up while it runs leaves it running alone.
                RunSynchronised([event = rec.Event, user = rec.UserData, msg = n.Msg, wparam = n.WParam,
                                 lparam = n.LParam] { event(user, msg, wparam, lparam); });
            } else {
                rec.Event(rec.UserData, n.Msg, n.WParam, n.LParam);
            }
            n.Taken = true;
        }
        AfterHandler(n);
    }
}

void TSpBaseDispatcher::NotifyProcHandlers(TNotification& n) {
    for (std::size_t i = 0; !n.Early; ++i) {
        TProcHandlerRec rec;
        {
            Guard gen(general_lock_);
            if (i >= proc_handlers_.size()) break;
            rec = proc_handlers_[i];
        }
        ResetLookAhead();
        if (!rec.Deleted && rec.Proc) {
            rec.Proc(n.Msg, n.WParam, n.LParam);
            n.Taken = true;
        }
        AfterHandler(n);
    }
}

// Window handlers: only when there are several, or the port's own handler is installed.
void TSpBaseDispatcher::NotifyWindowHandlers(TNotification& n) {
    for (std::size_t i = 0; !n.Early; ++i) {
        TWndHandlerRec rec;
        {
            Guard gen(general_lock_);
            if (i >= wnd_handlers_.size()) break;
            // Re-checked each step, since a handler may change the window list or the port handler
            // state during the walk.
            if (!(wnd_handlers_.size() > 1 || port_handler_installed_)) break;
            rec = wnd_handlers_[i];
        }
        ResetLookAhead();
        // A window that did not take the notification still goes through AfterHandler.
        if (!rec.Deleted && CallWindowHandler(rec.Window, n.Msg, n.WParam, n.LParam)) n.Taken = true;
        AfterHandler(n);
    }
}

void TSpBaseDispatcher::ResetLookAhead() {
    Guard in(input_lock_);
    look_ahead_ = 0;
}

// A close requested during the handler ends the walk; else the handler's look-ahead counts
// towards the bytes the notification consumed.
void TSpBaseDispatcher::AfterHandler(TNotification& n) {
    if (close_requested_.load()) {
        n.Early = true;
        return;
    }
    Guard in(input_lock_);
    max_look_ahead_ = std::max(max_look_ahead_, look_ahead_);
}

// Consumes what the handlers of an avail or data notification looked ahead at; the result of
// the notification: false when it ended early, or for an avail notification when the largest
// look-ahead differs from wParam.
bool TSpBaseDispatcher::EndLookAhead(const TNotification& n, bool avail) {
    // For example, with avail announcing 20 bytes and handlers reading ahead 10 and 6, the tail
    // moves by 10 and the result is false. The advance is capped at the bytes actually available.
    bool result = !n.Early;
    Guard in(input_lock_);
    if (avail) {
        in_avail_ = false;
        if (!n.Early) {
            std::uint32_t available = ring_.empty() ? 0 : AvailableLocked();
            std::uint32_t advance = std::min(max_look_ahead_, available);
            if (advance > 0) {
                ring_tail_ = (ring_tail_ + advance) % kRingSize;
                ring_full_ = false;
            }
            if (n.Msg == APW_TRIGGERAVAIL && max_look_ahead_ != n.WParam) result = false;
        }
    }
    // After an early end, look_ahead_ is left as it stands.
    if (!n.Early) look_ahead_ = 0;
    return result;
}

// Drops the records removed while the lists were walked.
void TSpBaseDispatcher::EndNotifying() {
    // notifying_ is cleared and the marked records are dropped under the same lock, so a removal
    // cannot mark a record after the sweep.
    Guard gen(general_lock_);
    notifying_ = false;
    // The exchange clears the pending flag, so the sweep runs once per batch of removals.
    if (deletions_pending_.exchange(false)) {
        std::erase_if(wnd_handlers_, [](const TWndHandlerRec& r) { return r.Deleted; });
        std::erase_if(proc_handlers_, [](const TProcHandlerRec& r) { return r.Deleted; });
        std::erase_if(event_handlers_, [](const TEventHandlerRec& r) { return r.Deleted; });
        UpdateHandlerService(hsRecompute);
    }
}

// ---------------------------------------------------------------------------------------------
// Saved trigger sets
// ---------------------------------------------------------------------------------------------

void TSpBaseDispatcher::FreeTriggerSet(TTriggerSave& save) {
    // Only the three lists are cleared; tsAvailTrigger keeps its value until SaveTriggerSet
    // overwrites it.
    save.tsTimerTriggers.clear();
    save.tsDataTriggers.clear();
    save.tsStatusTriggers.clear();
}

void TSpBaseDispatcher::SaveTriggerSet(TTriggerSave& save) {
    // The threshold and all three lists are copied under one lock, so they form one consistent
    // set.
    Guard gen(general_lock_);
    FreeTriggerSet(save);
    save.tsAvailTrigger = avail_threshold_;
    save.tsTimerTriggers = timer_triggers_;
    save.tsDataTriggers = data_triggers_;
    save.tsStatusTriggers = status_triggers_;
}

void TSpBaseDispatcher::RestoreTriggerSet(const TTriggerSave& save) {
    {
        Guard gen(general_lock_);
        // The saved set replaces the current threshold and triggers as a whole, including their
        // armed state.
        avail_threshold_ = save.tsAvailTrigger;
        timer_triggers_ = save.tsTimerTriggers;
        data_triggers_ = save.tsDataTriggers;
        status_triggers_ = save.tsStatusTriggers;
    }
    // Restored timers or status triggers may already be armed, so the dispatch thread plans its
    // wait again. The receive level follows the restored threshold and data triggers.
    DispatchWaitChanged();
    UpdateReceiveLevel();
}

}  // namespace serial
