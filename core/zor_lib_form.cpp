/*
 * Builds the debug form that owns the serial port and shows the session's replies, traces and
 * method lists, together with the session start, the opening of the port, the loading of the
 * cached configuration and the registry helpers around them. The constructor lays out the list
 * boxes and sets the port's defaults. It routes the port's triggers, the form's posted messages
 * and its window timers to free functions, then registers the form as the session's form and as
 * the link owner. FormCreate resets the session state and reads timing and debug settings, so
 * init_session must already have stored the program name, the debug page flag and the connect
 * flag. connect_port and open_port reach the port through zor_lib(), so they do nothing until the
 * form exists.
 */
#include "core/zor_lib_form.h"

#include <stdexcept>

#include "core/config_model.h"
#include "core/config_text.h"
#include "core/framed_link.h"
#include "core/line_files.h"
#include "core/lost_reply.h"
#include "core/method_expansion.h"
#include "core/reply_dispatcher.h"
#include "core/session_state.h"
#include "platform/comm/comm.h"
#include "platform/kernel/kernel.h"
#include "platform/registry/registry.h"
#include "serial/exceptions.h"
#include "utilities/form_helpers.h"
#include "utilities/message_boxes.h"
#include "utilities/session.h"
#include "utilities/settings.h"
#include "utilities/text.h"

namespace core {

namespace forms = platform::forms;
namespace reg = platform::registry;

namespace {

// The debug list keeps the most recent lines only: a debug page left open over a long run
// would otherwise grow without end.
constexpr int debug_box_max_lines = 5000;

// Replaces the box's whole content with the vector's lines in order; an empty vector leaves the
// box empty.
void fill(forms::ListBox& box, const std::vector<std::string>& lines) {
    box.Items.clear();
    for (const std::string& line : lines) box.Items.add(line);
}

forms::ListBox* add_list(Tzor_lib& form, const char* name, int left, int top, int width, int height,
                         bool visible) {
    auto* box = form.add<forms::ListBox>(name);
    box->SetBounds(left, top, width, height);
    // Boxes created hidden here are still filled by sync_lists, so their contents stay current
    // while they are not shown.
    box->Visible = visible;
    return box;
}

}  // namespace

Tzor_lib::Tzor_lib() : Form("Tzor_lib") {
    Caption = "Debug";
    Width = 592;
    Height = 472;
    ClientWidth = 584;
    ClientHeight = 445;
    Visible = false;
    // Upper half: the reply above the trace; lower half: the command lists side by side.
    return_box = add_list(*this, "return_box", 0, 0, 584, 89, true);
    debug_box = add_list(*this, "debug_box", 0, 89, 584, 133, true);
    // The four small boxes at top 232 are hidden and lie inside the area the two command lists
    // cover (222 to 445).
    running_method = add_list(*this, "running_method", 8, 232, 120, 40, false);
    expanded_method = add_list(*this, "expanded_method", 136, 232, 120, 40, false);
    cmd_list = add_list(*this, "cmd_list", 0, 222, 292, 223, true);
    alternate_cmd_list = add_list(*this, "alternate_cmd_list", 292, 222, 292, 223, true);
    running_macro_params = add_list(*this, "running_macro_params", 264, 232, 120, 40, false);
    method_source = add_list(*this, "method_source", 392, 232, 120, 40, false);

    // Only defaults: connect_port replaces the COM number from the Port setting, and open_port
    // sets baud, framing and flow again before each open.
    port.SetComNumber(1);
    port.SetBaud(9600);
    port.SetAutoOpen(false);
    port.SetDTR(false);
    port.SetRTS(false);
    port.SetSWFlowOptions(serial::swfBoth);
    port.SetBufferFull(3072);
    port.SetBufferResume(1024);
    // The lambdas capture nothing and only forward the port and the trigger's count or handle to
    // the free handlers.
    port.SetOnTriggerAvail(
        [](serial::TSpCustomComPort& cp, std::uint16_t count) { portTriggerAvail(cp, count); });
    port.SetOnTriggerTimer(
        [](serial::TSpCustomComPort& cp, std::uint16_t handle) { portTriggerTimer(cp, handle); });

    OnCreate = [this](forms::Component& sender) { FormCreate(sender); };
    OnActivate = [this](forms::Component& sender) { FormActivate(sender); };
    on_message(msg_port_change, [](forms::FormMessage&) { carry_out_port_change(); });
    on_message(msg_device_lost, [](forms::FormMessage&) { reopen_lost_device(); });
    // Each WM_TIMER is routed by its id in wparam; an id other than these three does nothing.
    on_message(platform::window::WM_TIMER, [](forms::FormMessage& message) {
        if (message.wparam == port_watch_timer) resume_after_port_change();
        if (message.wparam == device_watch_timer) reopen_lost_device();
        if (message.wparam == rate_settle_timer) send_held_command();
    });
    on_message(msg_instrument_error, [](forms::FormMessage&) {
        SessionState& ss = session_state();
        // The text is copied before show_error, and the pending flag is cleared only after
        // show_error returns.
        const std::string text = ss.pending_error_text;
        putils::show_error(text);
        ss.error_report_pending = false;
    });
    // The destructor clears these two registrations only where they still point at this form, so a
    // later form's registration is not undone.
    session_state().form = this;
    set_link_owner(this);
}

Tzor_lib::~Tzor_lib() {
    if (session_state().form == this) session_state().form = nullptr;
    if (link_owner() == this) set_link_owner(nullptr);
    // The port is closed only if it is open, and any exception from closing is swallowed because a
    // destructor must not throw.
    try {
        if (port.Open()) port.SetOpen(false);
    } catch (...) {
        // closing on the way out: nothing left to report to
    }
}

serial::TSpComPort& Tzor_lib::link_port() {
    return port;
}

bool Tzor_lib::link_lists_shown() const {
    // The lists count as shown whenever the form is visible, whether or not it is active.
    return Visible;
}

void Tzor_lib::show_return_line(const std::string& line) {
    return_box->Items.add(line);
}

void Tzor_lib::clear_return_lines() {
    return_box->Items.clear();
}

void Tzor_lib::show_debug_line(std::string_view line) {
    forms::StringList& items = debug_box->Items;
    // At the limit the oldest line (index 0) goes before the new one is added: a count of 5000
    // drops to 4999 and is back at 5000, so the list never exceeds the limit.
    if (items.count() >= debug_box_max_lines) items.erase(0);
    items.add(std::string(line));
    // The trace follows its newest line (the list keeps itself filled below it).
    debug_box->TopIndex = items.count() - 1;
}

void Tzor_lib::start_rate_settle_timer(std::uint64_t wait_ms) {
    // The timer comes back as WM_TIMER with wparam rate_settle_timer, which the constructor's
    // handler turns into send_held_command.
    platform::window::set_timer(handle(), rate_settle_timer, static_cast<unsigned>(wait_ms));
}

void Tzor_lib::stop_rate_settle_timer() {
    platform::window::kill_timer(handle(), rate_settle_timer);
}

// Each of these LinkOwner callbacks hands its event to the free function that handles it; the form
// adds nothing.
void Tzor_lib::reply_received() {
    handle_reply();
}

void Tzor_lib::instrument_answered() {
    note_instrument_answers();
}

void Tzor_lib::reply_lost() {
    resend_after_timeout();
}

void Tzor_lib::atom_wait_held() {
    continue_atom_wait();
}

void Tzor_lib::FormCreate(forms::Component&) {
    SessionState& ss = session_state();
    // The state is reset first, so the tick mark and the settings read below are written into the
    // fresh state.
    reset_session_state();
    ss.tick_mark = platform::kernel::tick_count();
    debug_box->Items.clear();
    ss.debug_list_on = true;
    putils::place_form(*this);
    LinkState& link = link_state();
    // The registry defaults equal the minimums given here, so a missing value gives 500 ms polling
    // and a 3000 ms timeout; a smaller stored value is raised to them.
    link.polling_ticks = polling_ticks("Polling interval", 500);
    link.reply_timeout_ticks = timeout_ticks("Framing timeout (msec)", 3000);
    // Only the run-time driver has a debug page; the setup library keeps what it was given.
    if (!putils::same_text(ss.program_name, "Zorsetup"))
        ss.debug_page = reg_read_bool(putils::driver_startup_key(), "Debug Page", false);
    // When logging is off, the value is written back as false, so a missing value ends up stored
    // explicitly.
    putils::session().log_enabled = reg_read_bool(putils::driver_startup_key(), "Append to log", false);
    if (!putils::session().log_enabled) reg_write_bool(putils::driver_startup_key(), "Append to log", false);
    link.trace_mark = platform::kernel::tick_count();
    if (ss.debug_page) Show();
    // The port is connected last, after the polling and timeout ticks it relies on are set.
    if (ss.connect_on_create) connect_port();
}

void Tzor_lib::FormActivate(forms::Component&) {
    // The caption is rebuilt on each activation, so a changed instance suffix shows at once.
    Caption = "Debug" + putils::instance_suffix();
    sync_lists();  // not kept up to date while the page was hidden
}

void Tzor_lib::sync_lists() {
    // Each box is overwritten from its state vector; anything added to a box directly is lost
    // here.
    const MethodState& ms = method_state();
    fill(*running_method, ms.running_method);
    fill(*expanded_method, ms.expanded_method);
    fill(*alternate_cmd_list, ms.alternate_cmd_list);
    fill(*running_macro_params, ms.running_macro_params);
    fill(*method_source, ms.method_source);
    fill(*cmd_list, run_state().cmd_list);
    fill(*return_box, link_state().return_lines);
}

std::string Tzor_lib::get_juist_version_info(std::string_view version) {
    // Example: "2.10a 150" gives the head "2.10a", skips the character at index 5, reads 150 and
    // returns "2.10a (Alpha 150)"; "2.10a 1000" returns just "2.10a".
    const std::string head(version.substr(0, 5));
    const std::string rest(version.size() > 6 ? version.substr(6) : std::string_view());
    if (!putils::is_integer(rest)) throw std::invalid_argument("'" + rest + "' is not a valid integer value");
    const long long number = std::stoll(rest);
    if (number >= 1000) return head;
    if (number >= 2 && number <= 200) return head + " (Alpha " + std::to_string(number) + ")";
    if (number >= 201) return head + " (Beta " + std::to_string(number) + ")";
    return {};
}

void init_session(bool reset_after_firmware, bool tray_insert_mode, bool framed, bool connect_on_create,
                  bool use_message_boxes, bool debug_page, std::string_view extension,
                  std::string_view program_name, std::string_view sample_types) {
    SessionState& ss = session_state();
    ss.reset_after_firmware = reset_after_firmware;
    ss.framed = framed;
    ss.connect_on_create = connect_on_create;
    ss.debug_page = debug_page;
    putils::SessionValues& shared = putils::session();
    shared.tray_insert_mode = tray_insert_mode;
    shared.use_message_boxes = use_message_boxes;
    ss.extension = std::string(extension);
    ss.sample_type_list = std::string(sample_types);
    ss.program_name = std::string(program_name);
    // The sample type count is zeroed before set_sample_types, which runs only for a non-empty
    // list.
    shared.tray_form_first_create = true;
    shared.sample_type_count = 0;
    if (!sample_types.empty()) putils::set_sample_types(sample_types);
    putils::reg_read_string("Method Folder", "", shared.method_folder);
    // With no method folder set, no stale temporary is removed and no configuration is loaded.
    if (shared.method_folder.empty()) return;
    // A configuration download that was killed left its temporary beside the cache.
    remove_stale_replacements(config_file_path());
    if (file_exists(config_file_path())) load_latest_configuration();
}

void connect_port() {
    SessionState& ss = session_state();
    Tzor_lib* form = zor_lib();
    // Calls made while already connected or before the form exists change nothing.
    if (ss.connected || !form) return;
    form->port.SetComNumber(static_cast<std::uint16_t>(putils::read_port_setting()));
    // On failure, connected stays false and open_port has recorded the reason in port_failure.
    if (open_port(true) != 0) return;
    start_idle_polling();
    ss.connected = true;
}

namespace {

// The device COM<number> leads to on this machine, for the reasons a port would not open.
std::string device_of(const std::string& number) {
    const auto path = platform::comm::resolve_device_path("COM" + number);
    // When the name does not resolve, the plain COM name is shown instead.
    return path ? *path : "COM" + number;
}

}  // namespace

int open_port(bool show_messages) {
    Tzor_lib* form = zor_lib();
    // Without a form this returns 1 and leaves port_failure as it was.
    if (!form) return 1;
    serial::TSpComPort& port = form->port;
    const std::string number = std::to_string(port.ComNumber());
    std::string& failure = session_state().port_failure;
    const auto note = [&](const std::string& shown, const char* why) {
        // Example: note("COM3 cannot be opened", "busy") stores "COM3 cannot be opened (busy)"; a
        // null or empty reason stores the first text alone.
        failure = shown + (why && *why ? std::string(" (") + why + ")" : std::string());
    };
    try {
        // The line settings are applied again before every open: 9600 baud, 8 data bits, no
        // parity, 1 stop bit, software flow in both directions.
        port.SetBaud(9600);
        port.SetDataBits(8);
        port.SetParity(serial::pNone);
        port.SetStopBits(1);
        port.SetSWFlowOptions(serial::swfBoth);
        port.SetOpen(true);
        // Each successful open makes a new timer trigger and keeps its handle in the link state;
        // the cleared failure text marks the open as good.
        link_state().timer_handle = port.NewTimerTrigger();
        failure.clear();
        return 0;
    } catch (const serial::EAlreadyOpen& e) {
        note("Another program is using comport " + number,
             (std::string(e.what()) + ": " + device_of(number) +
              " is held by another program; end it (fuser -v DEVICE names it) and keep ModemManager off the "
              "port")
                 .c_str());
        if (show_messages) putils::info_box("Another program is using comport " + number);
        return 2;
    } catch (const serial::EPermissionDenied& e) {
        // The message carries the system's reason and the device's path.
        note(
            "No permission to use comport " + number,
            (std::string(e.what()) + ": " + device_of(number) +
             "; the user must be in the device's group, usually dialout (sudo usermod -aG dialout USER), and "
             "log in again")
                .c_str());
        if (show_messages) putils::info_box("No permission to use comport " + number + " (" + e.what() + ")");
        return 1;
    } catch (const serial::EBadId& e) {
        note("Port is not available" + number,
             (std::string(e.what()) + ": there is no device " + device_of(number) +
              "; is the instrument's adapter plugged in, and does COM" + number + " name it (ZOR_COM" +
              number + ", or COM" + number + " under HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM)?")
                 .c_str());
        if (show_messages) putils::info_box("Port is not available" + number);
        return 1;
    } catch (const std::exception& e) {
        note("COM" + number + " cannot be opened", e.what());
        return 1;
    } catch (...) {
        note("COM" + number + " cannot be opened", nullptr);
        return 1;
    }
}

int load_latest_configuration() {
    std::vector<std::string> lines;
    // A missing or unreadable file returns 0 and leaves the model untouched.
    if (!load_lines(config_file_path(), lines)) return 0;
    // A cache that is refused leaves the configuration that was good before it (none at the
    // start); the reader has said why. Kept off the stack: the model is large.
    static Tconfig_model last_good;
    last_good = config_model();
    if (read_configuration(lines)) return 1;
    config_model() = last_good;
    return 0;
}

std::int32_t polling_ticks(std::string_view value_name, std::int32_t minimum) {
    std::int32_t ms = putils::reg_read_int(value_name, 500);
    // The registry is read with its own default first, and the minimum applies only after that.
    if (ms < minimum) ms = minimum;
    return ms_to_ticks(ms);
}

std::int32_t timeout_ticks(std::string_view value_name, std::int32_t minimum) {
    std::int32_t ms = putils::reg_read_int(value_name, 3000);
    if (ms < minimum) ms = minimum;
    return ms_to_ticks(ms);
}

bool reg_read_bool(std::string_view key, std::string_view value_name, bool default_value) {
    reg::Registry registry(reg::HKEY_CURRENT_USER);
    // The key is opened with creation allowed; if even that fails, the default is returned.
    if (!registry.open_key(key, true)) return default_value;
    try {
        if (registry.value_exists(value_name)) return registry.read_bool(value_name);
    } catch (const reg::RegistryError&) {
        // a value of another type reads as missing
    }
    return default_value;
}

void reg_write_bool(std::string_view key, std::string_view value_name, bool value) {
    reg::Registry registry(reg::HKEY_CURRENT_USER);
    // If the key cannot be opened, or the store refuses the write, nothing is written and the
    // caller gets no signal.
    if (!registry.open_key(key, true)) return;
    try {
        registry.write_bool(value_name, value);
    } catch (const reg::RegistryError&) {
        // a store that refuses the write is a key that cannot be opened
    }
}

}  // namespace core
