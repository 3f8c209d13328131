// The serial port component.
#include "serial/com_port.h"

#include <algorithm>
#include <cstdio>

#include "platform/forms/form.h"
#include "serial/errors.h"
#include "serial/exceptions.h"
#include "serial/misc.h"
#include "serial/select_port.h"
#include "serial/win32_dispatcher.h"

namespace serial {

namespace kernel = platform::kernel;
namespace win = platform::window;
namespace forms = platform::forms;
using Guard = kernel::CriticalSectionGuard;

// ---------------------------------------------------------------------------------------------
// Unit state
// ---------------------------------------------------------------------------------------------

ComPortUnitState& com_port_unit_state() {
    // One state for every port in the process, built on first use; the main thread id, the
    // window-class flag and the exception handler live here.
    static ComPortUnitState state;
    return state;
}

void reset_com_port_unit_state_for_tests() {
    // Assigns a value-initialized state, so the main thread id returns to 0 and any installed
    // handler is dropped.
    com_port_unit_state() = ComPortUnitState{};
}

void HandleApplicationException(std::exception_ptr error) {
    // An installed handler gets the exception as is; without one it is rethrown only to reach its
    // message, printed to stderr and then dropped, so the fallback lets nothing propagate.
    auto& handler = com_port_unit_state().application_exception_handler;
    if (handler) {
        handler(error);
        return;
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "serial port: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "serial port: unknown exception\n");
    }
}

namespace {

bool OnMainThread() {
    auto main = com_port_unit_state().main_thread;
    // main_thread is 0 until the first open records it, so before any open every thread counts as
    // the main one.
    return main == 0 || main == kernel::current_thread_id();
}

std::string ComName(std::uint16_t n) {
    return "COM" + std::to_string(n);
}
std::string DeviceNameOf(std::uint16_t n) {
    // Port 3 gives "COM3" as the display name and the device path \\.\COM3 for opening, the Win32
    // form that also works above COM9.
    return "\\\\.\\COM" + std::to_string(n);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------------------------

TSpCustomComPort::TSpCustomComPort() = default;

TSpCustomComPort::~TSpCustomComPort() {
    try {
        // Only a fully open port is closed here; an exception from the close sequence or its
        // notices is swallowed.
        if (port_state_ == psOpen) RunCloseSequence();
    } catch (...) {
        // a destructor must not raise; the close still finishes below
    }
    // A close still finishing (deferred from a handler) ends here: the dispatcher's destruction
    // waits for its threads, serving messages.
    if (dispatcher_) {
        // The window goes first because DestroyNotifyWindow unregisters it from the dispatcher,
        // which must still exist for that.
        DestroyNotifyWindow();
        dispatcher_.reset();
    }
    // Covers a window left without a dispatcher; after the block above it does nothing.
    DestroyNotifyWindow();
    users_.clear();
    // Frees the trigger set saved by the last close or by Assign, whether or not it was ever
    // restored.
    TSpBaseDispatcher::FreeTriggerSet(saved_triggers_);
}

std::int32_t TSpCustomComPort::Check(std::int32_t result) const {
    // Callers use the returned value, such as a new trigger handle, so a non-error result is
    // passed back through.
    return CheckResult(this, result);
}

// ---------------------------------------------------------------------------------------------
// Open and close
// ---------------------------------------------------------------------------------------------

void TSpCustomComPort::SetOpen(bool open) {
    // A close still finishing counts before the equality test (Open stays true meanwhile): a
    // reopen asked for now happens as soon as the close has finished, and a close cancels it.
    if (port_state_ == psClosing && !Loading() && !Designing()) {
        reopen_requested_ = open;
        return;
    }
    // open_ is the requested state, so setting it to the value it already has does nothing.
    if (open == open_) return;
    // While loading or designing no device is touched: only the flag is kept, and open_after_load_
    // makes Loaded open the port later.
    if (Loading() || Designing()) {
        open_ = open;
        if (open) open_after_load_ = true;
        return;
    }
    // Any state other than closed only records the open in reopen_requested_, which
    // HandleDeferredClose acts on once a close completes.
    if (!open)
        RunCloseSequence();
    else if (port_state_ != psClosed)
        reopen_requested_ = true;
    else
        RunOpenSequence();
}

void TSpCustomComPort::Loaded() {
    // At design time the stored flag stays as set and no device opens.
    if (Designing()) return;
    if (open_after_load_) open_ = true;
    if (open_) {
        // The pending flag is consumed before opening, so a failed open is not tried again by a
        // later Loaded.
        open_after_load_ = false;
        open_ = false;  // RunOpenSequence sets it on success
        try {
            // A failed open is reported through HandleApplicationException rather than thrown, so
            // the rest of the load carries on with the port closed.
            RunOpenSequence();
        } catch (...) {
            open_ = false;
            HandleApplicationException(std::current_exception());
        }
    }
}

void TSpCustomComPort::AskForPort() {
    // A number already set skips the dialog; with prompting off and no number, ecNoPortSelected
    // goes to RaiseResult.
    if (com_number_ != 0) return;
    if (!prompt_for_port_) RaiseResult(ecNoPortSelected);
    auto form = forms::make_form<TComSelectForm>();
    forms::ModalResult result = form->ShowModal();
    int chosen = result == forms::mr_ok ? form->SelectedPortNumber() : -1;
    // An empty list gives no number: that is "no port chosen", not a conversion error.
    if (chosen <= 0 || chosen > 0xFFFF) RaiseResult(ecNoPortSelected);
    com_number_ = static_cast<std::uint16_t>(chosen);
}

std::unique_ptr<TSpBaseDispatcher> TSpCustomComPort::CreateDispatcher() {
    // An installed DispatcherFactory wins over the device layer and TAPI mode; otherwise only the
    // Win32 layer builds a dispatcher, the TAPI variant when tmOn is set.
    if (DispatcherFactory) return DispatcherFactory(*this);
    if (device_layer_ != dlWin32) RaiseResult(ecNullApi);
    if (tapi_mode_ == tmOn) return std::make_unique<TSpTAPI32Dispatcher>(this, tapi_handle_);
    return std::make_unique<TSpWin32Dispatcher>(this);
}

std::int32_t TSpCustomComPort::OpenDevice() {
    // Builds the open options bitmask from the DTR and RTS levels and the hardware flow choices,
    // so the lines start in the wanted state.
    std::uint8_t options = 0;
    if (dtr_) options |= ooDTR;
    if (rts_) options |= ooRTS;
    if (hw_flow_.has(hwfUseDTR)) options |= ooDTRFlow;
    if (hw_flow_.has(hwfUseRTS)) options |= ooRTSFlow;
    // In TAPI mode the line comes from the TAPI handle, so no device path is passed.
    std::string name = tapi_mode_ == tmOn ? std::string() : DeviceNameOf(com_number_);
    std::int32_t r = dispatcher_->OpenLine(
        name, baud_, options, out_size_, in_size_, static_cast<std::uint8_t>(stop_bits_),
        static_cast<std::uint8_t>(data_bits_), static_cast<std::uint8_t>(parity_));
    // Access denied becomes ecAlreadyOpen and a missing file or path becomes ecBadId below; every
    // other result passes unchanged, 0 meaning success.
    if (r == ecAccessDenied) return ecAlreadyOpen;
    // The dispatcher reports this system error as its negated code, which the comparison mirrors.
    if (r == -static_cast<std::int32_t>(platform::comm::error::permission_denied)) {
        // Its own error, with the system's reason and the device's path: "already open" would
        // send the user looking for another program.
        std::string reason;
        // Only the Win32 dispatcher keeps the system's message; other dispatchers give the bare
        // error text.
        if (auto* w = dynamic_cast<TSpWin32Dispatcher*>(dispatcher_.get())) reason = w->LastOpenMessage();
        throw EPermissionDenied(ecPermissionDenied, ErrorText(ecPermissionDenied) +
                                                        (reason.empty() ? std::string() : ": " + reason));
    }
    if (r == ecFileNotFound || r == ecPathNotFound) return ecBadId;
    return r;
}

void TSpCustomComPort::RunOpenSequence() {
    auto& unit = com_port_unit_state();
    // The first open fixes the thread that OnMainThread treats as main.
    if (unit.main_thread == 0) unit.main_thread = kernel::current_thread_id();
    // TAPI ports never prompt; the com number is still used below for the device name.
    if (tapi_mode_ != tmOn) AskForPort();
    // A fresh dispatcher is made on each open; the close released the previous one.
    dispatcher_ = CreateDispatcher();
    dispatcher_->SetDeviceName(ComName(com_number_));
    try {
        // Inside the try so the rollback below also runs when the TAPI handle is missing.
        if (tapi_mode_ == tmOn && tapi_handle_ <= 0) RaiseResult(ecNotOpenedByTapi);
        std::int32_t r = OpenDevice();
        if (r != 0) RaiseResult(r);
        if (tapi_mode_ == tmOn) {
            // The device was set up by its owner: take its settings into the properties.
            TDCB dcb = dispatcher_->DeviceStateCopy();
            // Stop bits other than two are taken as one.
            baud_ = static_cast<std::int32_t>(dcb.baud);
            data_bits_ = dcb.data_bits;
            parity_ = static_cast<TParity>(dcb.parity);
            stop_bits_ = dcb.stop_bits == platform::comm::StopBits::two ? 2 : 1;
        }
        // Set before the setters below, since each only reaches the dispatcher when port_state_ is
        // psOpen.
        port_state_ = psOpen;
        RecheckTriggerHandlers();
        // force_ makes every setter push its stored value to the fresh device even though it
        // equals the requested one.
        force_ = true;
        SetTracing(tracing_);
        SetLogging(logging_);
        SetHWFlowOptions(hw_flow_);
        SetSWFlowOptions(sw_flow_);
        SetXOnChar(xon_char_);
        SetXOffChar(xoff_char_);
        SetAvailThreshold(avail_threshold_);
        SetDTR(dtr_);
        SetRTS(rts_);
        SetUseEventWord(use_event_word_);
        SetRS485Mode(rs485_mode_);
        SetPriorityRaise(priority_raise_);
        force_ = false;
        // open_ turns true only once every setting has been applied; any failure above leaves it
        // false.
        open_ = true;
        SetNotifyWindow(true);
        if (restore_pending_) {
            restore_pending_ = false;
            // Triggers saved by the previous close or by Assign go into the new dispatcher once,
            // and restore_pending_ is cleared first.
            dispatcher_->RestoreTriggerSet(saved_triggers_);
        }
    } catch (...) {
        // Rolls back to a closed port, dropping the window and dispatcher, and rethrows; no open
        // notices are sent.
        force_ = false;
        open_ = false;
        port_state_ = psClosed;
        DestroyNotifyWindow();
        dispatcher_.reset();
        throw;
    }
    // Outside the try so a throwing notice handler does not undo an open that succeeded.
    SendOpenNotices();
}

void TSpCustomComPort::RunCloseSequence() {
    // A closing or closed port is left alone, so a second close request does nothing.
    if (port_state_ != psOpen) return;
    // Dumps trace and log while the state is still psOpen, since ApplyTraceState only writes
    // through the dispatcher then; both end as tlOff.
    SetTracing(tlDump);
    SetLogging(tlDump);
    // From here the operations return neutral values and PortWindowProc ignores trigger
    // notifications.
    port_state_ = psClosing;
    SendClosingNotices();
    // The trigger set is kept so the next open restores it.
    dispatcher_->SaveTriggerSet(saved_triggers_);
    restore_pending_ = true;
    bool deferred = dispatcher_->CloseLine();
    if (deferred) {
        // Called from a handler that a notification runs: the dispatch thread finishes the close,
        // and the hidden window completes it once the threads have ended (it is told then, so
        // it need not poll).
        win::LParam lparam =
            static_cast<win::LParam>(static_cast<std::uint32_t>(dispatcher_->Handle()) << 16);
        // The dispatcher handle rides in the high 16 bits of lparam, as HandleDeferredClose and
        // PortWindowProc decode it; with handle 5, lparam is 0x50000.
        if (auto* w = dynamic_cast<TSpWin32Dispatcher*>(dispatcher_.get()))
            w->NotifyWhenThreadsEnd(notify_window_, APW_CLOSEPENDING, lparam);
        else
            win::post_message(notify_window_, APW_CLOSEPENDING, 0, lparam);
        PumpOneMessage();
    } else {
        DestroyNotifyWindow();
        dispatcher_.reset();
        // An immediate close finishes here: no window, no dispatcher, open_ false.
        port_state_ = psClosed;
        open_ = false;
    }
    // Sent on both paths; on the deferred one the state is still psClosing and open_ still true
    // when users hear of it.
    SendCloseNotices();
}

void TSpCustomComPort::HandleDeferredClose(win::LParam lparam) {
    // Stale messages are dropped: only a close in progress on the dispatcher whose handle matches
    // lparam is finished.
    if (port_state_ != psClosing || !dispatcher_) return;
    if (dispatcher_->Handle() !=
        static_cast<std::int32_t>((static_cast<std::uint32_t>(lparam) >> 16) & 0xFFFF))
        return;
    if (auto* w = dynamic_cast<TSpWin32Dispatcher*>(dispatcher_.get()); w && w->ThreadsStarted()) {
        w->NotifyWhenThreadsEnd(notify_window_, APW_CLOSEPENDING, lparam);  // not yet: told again at the end
        return;
    }
    DestroyNotifyWindow();
    dispatcher_.reset();
    port_state_ = psClosed;
    open_ = false;
    // An open asked for during the close, from SetOpen or SetComNumber, happens now with the
    // current com number.
    if (reopen_requested_) {
        reopen_requested_ = false;
        RunOpenSequence();
    }
}

void TSpCustomComPort::SetNotifyWindow(bool on) {
    if (on) {
        // Marks the window class as used in the shared unit state.
        com_port_unit_state().window_class_registered = true;
        // Created only when missing, then registered with the dispatcher so its notifications
        // reach PortWindowProc.
        if (notify_window_ == 0) notify_window_ = win::create_window(kComWindowClass, 0, &PortWindowProc);
        if (dispatcher_) dispatcher_->AddWindowHandler(notify_window_);
    } else {
        DestroyNotifyWindow();
    }
}

void TSpCustomComPort::DestroyNotifyWindow() {
    if (notify_window_ == 0) return;
    // Unregistered before destruction so the dispatcher keeps no handle to a destroyed window.
    if (dispatcher_) dispatcher_->RemoveWindowHandler(notify_window_);
    win::destroy_window(notify_window_);
    notify_window_ = 0;
}

// ---------------------------------------------------------------------------------------------
// Notices to port users
// ---------------------------------------------------------------------------------------------

std::uint32_t TSpCustomComPort::AddUser(TUserListEntry entry) {
    // Ids come from a per-port counter that only goes up, so a deregistered id is not handed out
    // again until the counter wraps.
    entry.Id = next_user_id_++;
    users_.push_back(std::move(entry));
    return users_.back().Id;
}

std::uint32_t TSpCustomComPort::RegisterUser(win::Handle window, bool wants_closing) {
    TUserListEntry e;
    e.Window = window;
    e.WantsClosing = wants_closing;
    return AddUser(std::move(e));
}

std::uint32_t TSpCustomComPort::RegisterUserCallback(TPortCallback callback, void* user, bool wants_closing) {
    TUserListEntry e;
    e.Callback = std::move(callback);
    e.UserData = user;
    e.WantsClosing = wants_closing;
    return AddUser(std::move(e));
}

void TSpCustomComPort::DeregisterUser(std::uint32_t id) {
    // An unknown id removes nothing.
    std::erase_if(users_, [&](const TUserListEntry& e) { return e.Id == id; });
}

void TSpCustomComPort::SendOpenNotices() {
    // Iterates a copy, so a user that registers or deregisters from its notice does not disturb
    // the loop; a user removed meanwhile may still get this notice.
    auto users = users_;
    // Newest user first; a window is sent the message synchronously and takes precedence over a
    // callback in the same entry.
    for (auto it = users.rbegin(); it != users.rend(); ++it) {
        if (it->Window != 0)
            win::send_message(it->Window, APW_PORTOPEN, 0, 0);
        else if (it->Callback)
            it->Callback(*this, APW_PORTOPEN, it->UserData);
    }
    // The component's own event comes after every registered user.
    if (OnPortOpen) OnPortOpen(*this);
}

void TSpCustomComPort::SendCloseNotices() {
    auto users = users_;
    for (auto it = users.rbegin(); it != users.rend(); ++it) {
        if (it->Window != 0)
            win::send_message(it->Window, APW_PORTCLOSE, 0, 0);
        else if (it->Callback)
            it->Callback(*this, APW_PORTCLOSE, it->UserData);
    }
    if (OnPortClose) OnPortClose(*this);
}

void TSpCustomComPort::SendClosingNotices() {
    auto users = users_;
    for (auto it = users.rbegin(); it != users.rend(); ++it) {
        // Only users that asked for it at registration hear of a pending close; there is no
        // component event for it.
        if (!it->WantsClosing) continue;
        if (it->Window != 0)
            win::send_message(it->Window, APW_CLOSEPENDING, 0, 0);
        else if (it->Callback)
            it->Callback(*this, APW_CLOSEPENDING, it->UserData);
    }
}

// ---------------------------------------------------------------------------------------------
// The hidden window
// ---------------------------------------------------------------------------------------------

win::Result TSpCustomComPort::PortWindowProc(win::Handle window, std::uint32_t msg, win::WParam wparam,
                                             win::LParam lparam) {
    // Trigger messages form a contiguous range; besides them only the deferred-close message is
    // served.
    bool notification = msg >= APW_TRIGGERAVAIL && msg <= APW_TRIGGERSTATUS;
    if (!notification && msg != APW_CLOSEPENDING) return 0;
    TSpBaseDispatcher* dispatcher = nullptr;
    TSpCustomComPort* port = nullptr;
    {
        // The list lock only guards the lookup; it is not held while the handlers run, so that
        // no lock is held while code outside this layer runs.
        auto& dl = dispatcher_list();
        Guard guard(dl.lock);
        // The dispatcher's index sits in the high 16 bits of lparam, as packed in
        // RunCloseSequence.
        auto index = static_cast<std::size_t>((static_cast<std::uint32_t>(lparam) >> 16) & 0xFFFF);
        if (index >= dl.list.size() || dl.list[index] == nullptr) return 0;
        dispatcher = dl.list[index];
        port = dynamic_cast<TSpCustomComPort*>(dispatcher->Owner());
        // Rejects messages meant for an earlier dispatcher or window of the port, or for a slot
        // now held by another owner.
        if (!port || port->dispatcher_.get() != dispatcher || port->notify_window_ != window) return 0;
    }
    try {
        if (notification) {
            // Counted before the state test, so a notification arriving during a close is still
            // recorded.
            dispatcher->NoteNotificationEntered();
            // While a close runs the data is being discarded: no events (ReadChar gives #0 then).
            if (port->port_state_ != psOpen) return 0;
            // wparam carries the trigger handle and the low 16 bits of lparam its data.
            auto handle = static_cast<std::uint16_t>(wparam);
            auto data = static_cast<std::uint16_t>(lparam & 0xFFFF);
            // For an availability trigger wparam holds the byte count, so it is passed as both
            // handle and data, and as the count below.
            if (msg == APW_TRIGGERAVAIL)
                port->FireTrigger(static_cast<std::uint16_t>(msg), handle, handle);
            else
                port->FireTrigger(static_cast<std::uint16_t>(msg), handle, data);
            switch (msg) {
                case APW_TRIGGERAVAIL:
                    port->FireTriggerAvail(handle);
                    break;
                case APW_TRIGGERDATA:
                    port->FireTriggerData(handle);
                    break;
                case APW_TRIGGERTIMER:
                    port->FireTriggerTimer(handle);
                    break;
                case APW_TRIGGERSTATUS: {
                    port->FireTriggerStatus(handle);
                    // The low three bits of the status handle select the kind of status event.
                    switch (handle & 7) {
                        case stModem:
                            port->FireTriggerModemStatus();
                            break;
                        case stLine: {
                            // Re-checked because the status handler just run may have closed the
                            // port; no break and no error are reported then.
                            bool line_break = port->port_state_ == psOpen && port->dispatcher_
                                                  ? port->dispatcher_->TakeLineBreak()
                                                  : false;
                            std::uint16_t error = port->port_state_ == psOpen && port->dispatcher_
                                                      ? port->dispatcher_->TakeLineError()
                                                      : 0;
                            port->FireTriggerLineError(error, line_break);
                            break;
                        }
                        case stOutBuffFree:
                            port->FireTriggerOutbuffFree();
                            break;
                        case stOutBuffUsed:
                            port->FireTriggerOutbuffUsed();
                            break;
                        case stOutSent:
                            port->FireTriggerOutSent();
                            break;
                        default:
                            break;
                    }
                    break;
                }
                default:
                    break;
            }
        } else {
            port->HandleDeferredClose(lparam);
        }
    } catch (...) {
        // Handler exceptions are reported only on the main thread; elsewhere they are dropped, and
        // the procedure returns 0 in every case.
        if (OnMainThread()) HandleApplicationException(std::current_exception());
    }
    return 0;
}

void TSpCustomComPort::FireTrigger(std::uint16_t msg, std::uint16_t handle, std::uint16_t data) {
    if (on_trigger_) on_trigger_(*this, msg, handle, data);
}
void TSpCustomComPort::FireTriggerAvail(std::uint16_t count) {
    if (on_trigger_avail_) on_trigger_avail_(*this, count);
}
void TSpCustomComPort::FireTriggerData(std::uint16_t handle) {
    if (on_trigger_data_) on_trigger_data_(*this, handle);
}
void TSpCustomComPort::FireTriggerStatus(std::uint16_t handle) {
    if (on_trigger_status_) on_trigger_status_(*this, handle);
}
void TSpCustomComPort::FireTriggerTimer(std::uint16_t handle) {
    if (on_trigger_timer_) on_trigger_timer_(*this, handle);
}
void TSpCustomComPort::FireTriggerLineError(std::uint16_t error, bool line_break) {
    if (on_trigger_line_error_) on_trigger_line_error_(*this, error, line_break);
}
void TSpCustomComPort::FireTriggerModemStatus() {
    if (on_trigger_modem_status_) on_trigger_modem_status_(*this);
}
void TSpCustomComPort::FireTriggerOutbuffFree() {
    if (on_trigger_outbuff_free_) on_trigger_outbuff_free_(*this);
}
void TSpCustomComPort::FireTriggerOutbuffUsed() {
    if (on_trigger_outbuff_used_) on_trigger_outbuff_used_(*this);
}
void TSpCustomComPort::FireTriggerOutSent() {
    if (on_trigger_out_sent_) on_trigger_out_sent_(*this);
}
void TSpCustomComPort::FirePortCallback(std::int32_t value) {
    if (OnPortCallback) OnPortCallback(*this, value);
}

bool TSpCustomComPort::AnyTriggerHandler() const {
    // Any one handler is enough for the dispatcher to keep delivering trigger notices.
    return on_trigger_ || on_trigger_avail_ || on_trigger_data_ || on_trigger_status_ || on_trigger_timer_ ||
           on_trigger_line_error_ || on_trigger_modem_status_ || on_trigger_outbuff_free_ ||
           on_trigger_outbuff_used_ || on_trigger_out_sent_;
}

void TSpCustomComPort::RecheckTriggerHandlers() {
    // Only an open port tells the dispatcher; RunOpenSequence calls this again after opening.
    if (port_state_ != psOpen || !dispatcher_) return;
    dispatcher_->UpdateHandlerService(AnyTriggerHandler() ? hsPortHandlerInstalled : hsPortHandlerRemoved);
}

void TSpCustomComPort::SetOnTrigger(TTriggerEvent handler) {
    InstallTriggerHandler(on_trigger_, std::move(handler));
}
void TSpCustomComPort::SetOnTriggerAvail(TTriggerAvailEvent handler) {
    InstallTriggerHandler(on_trigger_avail_, std::move(handler));
}
void TSpCustomComPort::SetOnTriggerData(TTriggerDataEvent handler) {
    InstallTriggerHandler(on_trigger_data_, std::move(handler));
}
void TSpCustomComPort::SetOnTriggerStatus(TTriggerStatusEvent handler) {
    InstallTriggerHandler(on_trigger_status_, std::move(handler));
}
void TSpCustomComPort::SetOnTriggerTimer(TTriggerTimerEvent handler) {
    InstallTriggerHandler(on_trigger_timer_, std::move(handler));
}
void TSpCustomComPort::SetOnTriggerLineError(TTriggerLineErrorEvent handler) {
    InstallTriggerHandler(on_trigger_line_error_, std::move(handler));
}
void TSpCustomComPort::SetOnTriggerModemStatus(TNotifyEvent handler) {
    InstallTriggerHandler(on_trigger_modem_status_, std::move(handler));
}
void TSpCustomComPort::SetOnTriggerOutbuffFree(TNotifyEvent handler) {
    InstallTriggerHandler(on_trigger_outbuff_free_, std::move(handler));
}
void TSpCustomComPort::SetOnTriggerOutbuffUsed(TNotifyEvent handler) {
    InstallTriggerHandler(on_trigger_outbuff_used_, std::move(handler));
}
void TSpCustomComPort::SetOnTriggerOutSent(TNotifyEvent handler) {
    InstallTriggerHandler(on_trigger_out_sent_, std::move(handler));
}

// ---------------------------------------------------------------------------------------------
// Properties
// ---------------------------------------------------------------------------------------------

void TSpCustomComPort::SetDeviceLayer(TDeviceLayer layer) {
    // Changes only while fully closed, and dlWin32 is the only value accepted before
    // DeviceLayerChanged runs.
    if (port_state_ != psClosed || layer != dlWin32) return;  // the only layer this build has
    device_layer_ = layer;
    DeviceLayerChanged();
}

void TSpCustomComPort::SetComNumber(std::uint16_t number) {
    if (number == com_number_) return;
    if (port_state_ != psOpen) {
        com_number_ = number;  // closed, or a close still finishing: the reopen takes the new number
        return;
    }
    TTriggerSave carried;
    // Triggers and trace/log states are captured before the close dumps trace and log and turns
    // both off.
    dispatcher_->SaveTriggerSet(carried);
    TTraceLogState tracing = tracing_;
    TTraceLogState logging = logging_;
    // Runs the full close with its notices; the reopen prompts only when the new number is 0.
    SetOpen(false);
    com_number_ = number;
    // Only tlOn survives the move; a paused trace or log comes back off, and the reopen's setters
    // start tlOn with fresh buffers.
    tracing_ = tracing == tlOn ? tlOn : tlOff;
    logging_ = logging == tlOn ? tlOn : tlOff;
    SetOpen(true);
    // Applies only when the reopen finished at once; after a deferred close HandleDeferredClose
    // does the reopen.
    if (port_state_ == psOpen && dispatcher_) dispatcher_->RestoreTriggerSet(carried);
}

void TSpCustomComPort::ApplyLine() {
    if (port_state_ != psOpen || !dispatcher_) return;
    std::int32_t r = dispatcher_->ApplyLineSettings(baud_, static_cast<std::uint8_t>(parity_),
                                                    static_cast<std::uint8_t>(data_bits_),
                                                    static_cast<std::uint8_t>(stop_bits_));
    // The flag is set before Check so it records the failure even when Check raises.
    line_settings_failed_ = r < 0;
    Check(r);
}

void TSpCustomComPort::SetBaud(std::int32_t baud) {
    SetLineField(baud_, baud);
}
void TSpCustomComPort::SetParity(TParity parity) {
    SetLineField(parity_, parity);
}
void TSpCustomComPort::SetDataBits(std::uint16_t bits) {
    SetLineField(data_bits_, bits);
}
void TSpCustomComPort::SetStopBits(std::uint16_t bits) {
    SetLineField(stop_bits_, bits);
}

void TSpCustomComPort::SetInSize(std::uint16_t size) {
    // Kept while closed for the next open; an open port gets both queue sizes at once.
    in_size_ = size;
    if (port_state_ == psOpen && dispatcher_) dispatcher_->SetDriverQueues(in_size_, out_size_);
}
void TSpCustomComPort::SetOutSize(std::uint16_t size) {
    out_size_ = size;
    if (port_state_ == psOpen && dispatcher_) dispatcher_->SetDriverQueues(in_size_, out_size_);
}

void TSpCustomComPort::SetDTR(bool on) {
    if (on == dtr_ && !force_) return;
    if (port_state_ != psOpen || !dispatcher_) {
        dtr_ = on;
        return;
    }
    std::int32_t r = dispatcher_->SetDTRLine(on);
    // 0 confirms the change; a positive result leaves dtr_ as it was without error, and only a
    // negative one goes to Check.
    if (r == 0)
        dtr_ = on;
    else if (r < 0)
        Check(r);
}

void TSpCustomComPort::SetRTS(bool on) {
    if (on == rts_ && !force_) return;
    if (port_state_ != psOpen || !dispatcher_) {
        rts_ = on;
        return;
    }
    std::int32_t r = dispatcher_->SetRTSLine(on);
    // Same rule as SetDTR for the RTS line.
    if (r == 0)
        rts_ = on;
    else if (r < 0)
        Check(r);
}

void TSpCustomComPort::SetRS485Mode(bool on) {
    // force_ lets the open sequence re-send the mode, and with it the stripping below.
    if (on == rs485_mode_ && !force_) return;
    rs485_mode_ = on;
    if (port_state_ == psOpen && dispatcher_) dispatcher_->SetRS485(on);
    // RS-485 mode and RTS/CTS flow exclude each other: enabling the mode strips those options and
    // drops RTS, and SetHWFlowOptions turns it off when they are chosen; the stripped set cannot
    // call back here.
    if (on) {
        THWFlowOptionSet without = hw_flow_;
        without.remove(hwfUseRTS).remove(hwfRequireCTS);
        SetHWFlowOptions(without);
        SetRTS(false);
    }
}

void TSpCustomComPort::SetHWFlowOptions(THWFlowOptionSet options) {
    if (options == hw_flow_ && !force_) return;
    // code 0 means no hardware flow option; the thresholds are then left alone.
    std::uint32_t code = options.code();
    if (code != 0) {
        // Thresholds are filled in only when unset or out of range: with in_size_ 1000, full
        // becomes 900 and resume 100.
        if (buffer_full_ == 0 || buffer_full_ > in_size_)
            buffer_full_ = static_cast<std::uint16_t>(in_size_ * 0.9);
        if (buffer_resume_ == 0 || buffer_resume_ > buffer_full_)
            buffer_resume_ = static_cast<std::uint16_t>(in_size_ * 0.1);
    }
    // The device is updated before hw_flow_ is stored, so if Check raises the old options remain.
    if (port_state_ == psOpen && dispatcher_)
        Check(dispatcher_->ApplyHardwareFlow(buffer_full_, buffer_resume_, code));
    hw_flow_ = options;
    if (options.has(hwfUseRTS) || options.has(hwfRequireCTS)) SetRS485Mode(false);
}

void TSpCustomComPort::SetSWFlowOptions(TSWFlowOptions options) {
    if (options == sw_flow_ && !force_) return;
    std::uint32_t code = 0;
    // Maps the option to the dispatcher's receive and transmit flow bits; any other value turns
    // software flow off.
    switch (options) {
        case swfBoth:
            code = sfReceiveFlow | sfTransmitFlow;
            break;
        case swfReceive:
            code = sfReceiveFlow;
            break;
        case swfTransmit:
            code = sfTransmitFlow;
            break;
        default:
            code = 0;
            break;
    }
    if (code != 0) {
        // Software flow uses 75% and 25%, so in_size_ 1000 gives 750 and 250; thresholds already
        // set in range by hardware flow are kept, so whichever flow is set first decides them.
        if (buffer_full_ == 0 || buffer_full_ > in_size_)
            buffer_full_ = static_cast<std::uint16_t>(in_size_ * 0.75);
        if (buffer_resume_ == 0 || buffer_resume_ > buffer_full_)
            buffer_resume_ = static_cast<std::uint16_t>(in_size_ * 0.25);
    }
    if (port_state_ == psOpen && dispatcher_) {
        // With code 0 an open port has software flow switched off explicitly.
        if (code != 0)
            Check(dispatcher_->ApplySoftwareFlow(buffer_full_, buffer_resume_, code));
        else
            Check(dispatcher_->SoftwareFlowOff());
    }
    sw_flow_ = options;
}

void TSpCustomComPort::SetBufferFull(std::uint16_t value) {
    // A value above in_size_ becomes 90% of it; force_ then makes both flow setters resend the
    // thresholds, and is restored even when one throws.
    buffer_full_ = value > in_size_ ? static_cast<std::uint16_t>(in_size_ * 0.9) : value;
    bool was = force_;
    force_ = true;
    try {
        SetHWFlowOptions(hw_flow_);
        SetSWFlowOptions(sw_flow_);
    } catch (...) {
        force_ = was;
        throw;
    }
    force_ = was;
}

void TSpCustomComPort::SetBufferResume(std::uint16_t value) {
    // A value above buffer_full_ becomes 10% of it: full 900 and value 950 give 90.
    buffer_resume_ = value > buffer_full_ ? static_cast<std::uint16_t>(buffer_full_ * 0.1) : value;
    bool was = force_;
    force_ = true;
    try {
        SetHWFlowOptions(hw_flow_);
        SetSWFlowOptions(sw_flow_);
    } catch (...) {
        force_ = was;
        throw;
    }
    force_ = was;
}

void TSpCustomComPort::SetXOnChar(char c) {
    xon_char_ = c;
    // Both characters go to the device together, so each setter sends the pair.
    if (port_state_ == psOpen && dispatcher_) Check(dispatcher_->SetFlowChars(xon_char_, xoff_char_));
}

void TSpCustomComPort::SetXOffChar(char c) {
    xoff_char_ = c;
    if (port_state_ == psOpen && dispatcher_) Check(dispatcher_->SetFlowChars(xon_char_, xoff_char_));
}

void TSpCustomComPort::SetUseEventWord(bool on) {
    use_event_word_ = on;
    if (port_state_ == psOpen && dispatcher_) dispatcher_->SetOptionBit(4, on);
}

void TSpCustomComPort::SetPriorityRaise(std::uint8_t raise) {
    priority_raise_ = raise;
    if (port_state_ == psOpen && dispatcher_) dispatcher_->SetThreadPriorities(raise);
}

void TSpCustomComPort::SetAvailThreshold(std::uint16_t count) {
    avail_threshold_ = count;
    if (port_state_ == psOpen && dispatcher_) dispatcher_->ChangeAvailThreshold(count);
}

void TSpCustomComPort::ApplyTraceState(TTraceLogState state, bool logging) {
    TTraceLogState& current = logging ? logging_ : tracing_;
    // A closed port only stores the state; states ordered after tlOn, the one-shot actions, are
    // kept as tlOff.
    if (port_state_ != psOpen || !dispatcher_) {
        current = state > tlOn ? tlOff : state;
        return;
    }
    TSpBaseDispatcher& d = *dispatcher_;
    // Paused counts as active for dumping, clearing and aborting.
    bool active = current == tlOn || current == tlPause;
    switch (state) {
        case tlOff:
            if (active) logging ? d.AbortDispatchLogging() : d.AbortTracing();
            current = tlOff;
            break;
        case tlOn:
            // From pause the existing recording resumes; from off a new one is set up with the
            // configured size.
            if (current != tlPause) {
                if (logging)
                    d.InitDispatchLogging(log_size_);  // its result is not raised
                else
                    Check(d.InitTracing(trace_size_));
            } else {
                logging ? d.StartDispatchLogging() : d.StartTracing();
            }
            current = tlOn;
            break;
        case tlDump:
        case tlAppend: {
            bool append = state == tlAppend;
            // Set to off before writing, so a failing dump still leaves the state off.
            current = tlOff;
            if (active) {
                if (logging) {
                    d.StartDispatchLogging();
                    Check(d.DumpDispatchLog(log_name_, append, log_hex_, log_all_hex_));
                } else {
                    d.StartTracing();
                    Check(d.DumpTrace(trace_name_, append, trace_hex_, trace_all_hex_));
                }
            }
            break;
        }
        case tlClear:
            // Clearing leaves the state as it was.
            if (active) logging ? d.ClearDispatchLogging() : d.ClearTracing();
            break;
        case tlPause:
            if (current == tlOn) logging ? d.StopDispatchLogging() : d.StopTracing();
            current = tlPause;
            break;
    }
}

void TSpCustomComPort::SetTracing(TTraceLogState state) {
    ApplyTraceState(state, false);
}
void TSpCustomComPort::SetLogging(TTraceLogState state) {
    ApplyTraceState(state, true);
}

void TSpCustomComPort::SetTraceSize(std::uint32_t size) {
    trace_size_ = std::min<std::uint32_t>(size, kMaxTraceEntries);
    // An active trace is aborted and restarted so the new size applies, discarding what it had
    // recorded; a paused one comes back as paused.
    if (port_state_ == psOpen && dispatcher_ && (tracing_ == tlOn || tracing_ == tlPause)) {
        TTraceLogState stored = tracing_;
        dispatcher_->AbortTracing();
        tracing_ = tlOff;
        SetTracing(stored);
    }
}

void TSpCustomComPort::SetLogSize(std::uint32_t size) {
    log_size_ = std::min<std::uint32_t>(size, kMaxLogBytes);
    // The dispatch log is restarted the same way for its new size.
    if (port_state_ == psOpen && dispatcher_ && (logging_ == tlOn || logging_ == tlPause)) {
        TTraceLogState stored = logging_;
        dispatcher_->AbortDispatchLogging();
        logging_ = tlOff;
        SetLogging(stored);
    }
}

// ---------------------------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------------------------

TSpBaseDispatcher* TSpCustomComPort::CurrentDispatcher() {
    // With auto_open_ a closed port opens on first use; an open failure propagates to the caller.
    if (!dispatcher_ && !Loading() && !Designing() && port_state_ == psClosed && auto_open_) SetOpen(true);
    return dispatcher_.get();
}

TSpBaseDispatcher& TSpCustomComPort::RequireDispatcher() {
    TSpBaseDispatcher* d = CurrentDispatcher();
    // Still no dispatcher, e.g. with auto-open off: ecCommNotOpen goes to RaiseResult.
    if (!d) RaiseResult(ecCommNotOpen);
    return *d;
}

void TSpCustomComPort::ClearInput() {
    // While Closing() holds, each operation here returns a neutral value and skips the dispatcher.
    if (Closing()) return;
    Check(RequireDispatcher().DiscardInput());
}

void TSpCustomComPort::ClearOutput() {
    if (Closing()) return;
    Check(RequireDispatcher().DiscardOutput());
}

char TSpCustomComPort::ReadChar() {
    if (Closing()) return '\0';
    char c = '\0';
    Check(RequireDispatcher().TakeChar(c));
    return c;
}

char TSpCustomComPort::PeekChar(std::uint32_t n) {
    if (Closing()) return '\0';
    char c = '\0';
    Check(RequireDispatcher().PeekInput(c, n));
    return c;
}

std::uint32_t TSpCustomComPort::InBuffUsed() {
    if (Closing()) return 0;
    return RequireDispatcher().InputCount();
}

std::uint32_t TSpCustomComPort::FetchInput() {
    if (Closing()) return 0;
    TSpBaseDispatcher& dispatcher = RequireDispatcher();
    // Pulls pending bytes from the device into the ring first, unless the device is gone, then
    // reports the count.
    if (!dispatcher.DeviceLost()) dispatcher.ReadIntoRing();
    return dispatcher.InputCount();
}

std::uint32_t TSpCustomComPort::OutBuffUsed() {
    if (Closing()) return 0;
    return RequireDispatcher().OutputUsed();
}

std::uint32_t TSpCustomComPort::OutBuffFree() {
    if (Closing()) return 0;
    return RequireDispatcher().OutputFree();
}

void TSpCustomComPort::WriteText(const std::string& text) {
    if (Closing()) return;
    Check(RequireDispatcher().QueueBlock(text.data(), static_cast<std::uint32_t>(text.size())));
}

std::uint16_t TSpCustomComPort::NewTimerTrigger() {
    if (Closing()) return 0;
    // Check passes the dispatcher's result through, and it becomes the new 16-bit handle.
    return static_cast<std::uint16_t>(Check(RequireDispatcher().AllocTimerTrigger()));
}

void TSpCustomComPort::ArmTimerTrigger(std::uint16_t handle, std::int32_t ticks, bool activate) {
    if (Closing()) {
        // The saved trigger set goes into the reopened port: arming it there keeps the owner's
        // time-out alive across a close and reopen made from inside a handler.
        for (auto& t : saved_triggers_.tsTimerTriggers) {
            // Edits every saved timer with this handle; ticks 0 keeps the previous count.
            if (t.tHandle != handle) continue;
            if (activate) {
                if (ticks != 0) t.tTicks = ticks;
                NewTimer(t.tET, t.tTicks);
            }
            t.tActive = activate;
        }
        return;
    }
    // An open port arms the timer in the dispatcher directly.
    Check(RequireDispatcher().StartTimerTrigger(handle, ticks, activate));
}

std::uint16_t TSpCustomComPort::AddDataTrigger(const std::string& data, bool ignore_case) {
    if (Closing()) return 0;
    return static_cast<std::uint16_t>(Check(RequireDispatcher().AddDataTrigger(data, ignore_case)));
}

std::uint16_t TSpCustomComPort::AddStatusTrigger(std::uint16_t kind) {
    if (Closing()) return 0;
    return static_cast<std::uint16_t>(Check(RequireDispatcher().AddStatusTrigger(kind)));
}

void TSpCustomComPort::SetStatusTrigger(std::uint16_t handle, std::uint16_t value, bool activate) {
    if (Closing()) return;
    Check(RequireDispatcher().SetStatusTrigger(handle, value, activate));
}

void TSpCustomComPort::RemoveTrigger(std::uint16_t handle) {
    if (Closing()) return;
    Check(RequireDispatcher().RemoveTrigger(handle));
}

std::uint8_t TSpCustomComPort::FlowHoldState() {
    if (Closing()) return 0;
    TSpBaseDispatcher& d = RequireDispatcher();
    std::int32_t hw = Check(d.HardwareFlowState());
    // The hardware flow state takes precedence; the software state is read only when hardware flow
    // reports fsOff.
    if (hw != fsOff) return flow_hold_state(hw);
    return flow_hold_state(Check(d.SoftwareFlowState()));
}

void TSpCustomComPort::GiveTimeSlice() {
    if (Closing()) return;
    RequireDispatcher().YieldSlice();
}

std::uint8_t TSpCustomComPort::ModemStatus() {
    if (Closing()) return 0;
    return RequireDispatcher().ReadModemStatus(0xF0);
}

std::uint16_t TSpCustomComPort::LineError() {
    if (Closing()) return 0;
    TSpBaseDispatcher& d = RequireDispatcher();
    // Refreshes the line status first so the take reports the current state.
    d.RefreshLineStatus();
    return d.TakeLineError();
}

bool TSpCustomComPort::LineBreak() {
    if (Closing()) return false;
    TSpBaseDispatcher& d = RequireDispatcher();
    d.RefreshLineStatus();
    return d.TakeLineBreak();
}

bool TSpCustomComPort::DeviceLost() {
    // Unlike the operations above, this never auto-opens and gives false without a dispatcher.
    return dispatcher_ && dispatcher_->DeviceLost();
}

void TSpCustomComPort::Assign(const TSpCustomComPort& source) {
    // Registrations are copied, so this port notifies the same windows and callbacks.
    users_ = source.users_;
    if (source.port_state_ == psOpen && source.dispatcher_) {
        // The source's live triggers become this port's saved set, restored at its next open.
        source.dispatcher_->SaveTriggerSet(saved_triggers_);
        restore_pending_ = true;
    }
    device_layer_ = source.device_layer_;
    com_number_ = source.com_number_;
    baud_ = source.baud_;
    prompt_for_port_ = source.prompt_for_port_;
    parity_ = source.parity_;
    data_bits_ = source.data_bits_;
    stop_bits_ = source.stop_bits_;
    in_size_ = source.in_size_;
    out_size_ = source.out_size_;
    auto_open_ = source.auto_open_;
    // Assignment never opens this port.
    open_ = false;
    dtr_ = source.dtr_;
    rts_ = source.rts_;
    hw_flow_ = source.hw_flow_;
    sw_flow_ = source.sw_flow_;
    xon_char_ = source.xon_char_;
    xoff_char_ = source.xoff_char_;
    buffer_full_ = source.buffer_full_;
    buffer_resume_ = source.buffer_resume_;
    tracing_ = source.tracing_;
    trace_size_ = source.trace_size_;
    trace_name_ = source.trace_name_;
    trace_hex_ = source.trace_hex_;
    trace_all_hex_ = source.trace_all_hex_;
    logging_ = source.logging_;
    log_size_ = source.log_size_;
    log_name_ = source.log_name_;
    log_hex_ = source.log_hex_;
    log_all_hex_ = source.log_all_hex_;
    use_event_word_ = source.use_event_word_;
    comm_notification_level_ = source.comm_notification_level_;
    tapi_mode_ = source.tapi_mode_;
    rs485_mode_ = source.rs485_mode_;
    priority_raise_ = source.priority_raise_;
    avail_threshold_ = source.avail_threshold_;
    on_trigger_ = source.on_trigger_;
    on_trigger_avail_ = source.on_trigger_avail_;
    on_trigger_data_ = source.on_trigger_data_;
    on_trigger_status_ = source.on_trigger_status_;
    on_trigger_timer_ = source.on_trigger_timer_;
    OnPortOpen = source.OnPortOpen;
    OnPortClose = source.OnPortClose;
    // Has effect only if this port is already open.
    RecheckTriggerHandlers();
}

}  // namespace serial
