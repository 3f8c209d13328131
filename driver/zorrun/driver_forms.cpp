/*
 * Holds the driver's dialogs and the one DialogState they share: a hidden wait form that runs the
 * modal loop of a synchronous call, a progress form for a configuration upload, a form that asks
 * for a corrected out-of-range value, a syringe-mismatch form, and an error form.
 * create_driver_forms creates the forms, keeps pointers to them in dialog_state(), and points the
 * session's upload hooks and the engine's ask_out_of_range at code in this file. ask_out_of_range
 * and ask_syringe_mismatch put their inputs into DialogState, show a form modally, and then read
 * the answer that the form's buttons left there.
 */
#include "driver/zorrun/driver_forms.h"

#include <cmath>
#include <limits>

#include "core/engine_hooks.h"
#include "core/session_state.h"
#include "core/window_broadcast.h"
#include "driver/zorrun/run_preparation.h"
#include "driver/zorrun/status_model.h"
#include "platform/forms/component_table.h"
#include "platform/kernel/scope_exit.h"
#include "utilities/form_helpers.h"
#include "utilities/message_boxes.h"
#include "utilities/session.h"
#include "utilities/text.h"

namespace zorrun {

namespace window = platform::window;

namespace {

constexpr char quote = '"';

constexpr forms::BorderIcons no_border_icons{.system_menu = false, .minimize = false, .maximize = false};
constexpr forms::BorderIcons system_menu_only{.system_menu = true, .minimize = false, .maximize = false};

std::string shown_value(double value, std::string_view unit) {
    return putils::display_value(putils::real_to_text(value), unit);
}

}  // namespace

// A function-local static, so there is one state per process, built on the first call.
DialogState& dialog_state() {
    static DialogState state;
    return state;
}

// This also clears the form pointers. Until create_driver_forms runs again, ask_out_of_range
// returns its bound without asking, ask_syringe_mismatch returns false, and the upload hooks do
// nothing.
void reset_dialog_state() {
    dialog_state() = DialogState{};
}

// ---- Twait_form ---------------------------------------------------------------------------

// Invisible while it waits: a modal loop with nothing to show.
constexpr forms::ComponentRow wait_form_self = {.caption = "Waiting",
                                                .border_style = forms::FormBorderStyle::single,
                                                .border_icons = no_border_icons,
                                                .client_width = 112,
                                                .client_height = 29};

// Two things close the form: the process's own status message (through close_me), or its one-shot
// timer, which also marks the wait as timed out. Timer messages with other ids are ignored.
Twait_form::Twait_form() : Form("Twait_form") {
    build_form(*this, wait_form_self, {});
    OnActivate = [this](forms::Component&) { FormActivate(); };
    on_message(core::zor_status_message, [this](forms::FormMessage& m) { close_me(m); });
    on_message(window::WM_TIMER, [this](forms::FormMessage& m) {
        if (m.wparam != wait_timer_id) return;
        window::kill_timer(handle(), wait_timer_id);
        timed_out_ = true;
        Close();
    });
}

void Twait_form::FormActivate() {
    make_topmost();
    // The modal loop goes on invisibly.
    Hide();
}

// While a wait is under way, end_check_ keeps the form open until the call is answered or given
// up. With no wait set, any of the process's own status messages closes it.
void Twait_form::close_me(forms::FormMessage& message) {
    if (!core::is_own_status_message(message.message, message.wparam)) return;
    if (end_check_ && !end_check_()) return;
    Close();
}

// Only one synchronous wait can run at a time, so a nested call that tries a second wait throws.
// When the outcome is already known, the call returns without showing anything.
Twait_form::WaitEnd Twait_form::wait_for(std::function<bool()> answered, std::function<bool()> given_up,
                                         unsigned timeout_ms) {
    if (modal()) throw forms::FormError("a synchronous call is waiting already");
    if (answered()) return WaitEnd::answered;
    if (given_up()) return WaitEnd::given_up;
    timed_out_ = false;
    // The check captures the parameters by reference, so it is valid only while this call runs.
    // The cleanup below clears it, and the timer, on every way out, including an exception from
    // ShowModal.
    end_check_ = [&answered, &given_up] { return answered() || given_up(); };
    platform::scope_exit cleanup{[this] {
        window::kill_timer(handle(), wait_timer_id);
        end_check_ = nullptr;
    }};
    window::set_timer(handle(), wait_timer_id, timeout_ms);
    ShowModal();
    // The order matters: an answer that arrives together with the timeout still counts as
    // answered, and quit means the loop ended for a reason not covered by the other checks.
    if (answered()) return WaitEnd::answered;
    if (timed_out_) return WaitEnd::timed_out;
    if (given_up()) return WaitEnd::given_up;
    return WaitEnd::quit;
}

// ---- Tload_config_form --------------------------------------------------------------------

constexpr forms::ComponentRow load_config_form_self = {.bounds = {0, 0, 339, 58},
                                                       .caption = "Receiving configuration from Zor",
                                                       .border_icons = system_menu_only};
constexpr forms::ComponentRow load_config_form_components[] = {
    {.name = "config_bar", .kind = forms::kept_in<&Tload_config_form::config_bar>, .bounds = {8, 8, 313, 17}},
};

Tload_config_form::Tload_config_form() : Form("Tload_config_form") {
    build_form(*this, load_config_form_self, load_config_form_components);
    OnActivate = [this](forms::Component&) { FormActivate(); };
}

// The size follows the screen's pixels per inch. At 96, d is 27, so Width is 24 plus the bar's
// width and Height is lround(3.56) = 4 times the bar's height. At 120, d is 30, giving 30 plus the
// width and 4 times the height.
void Tload_config_form::FormActivate() {
    const int ppi = PixelsPerInch;
    const double d = ppi >= 100 ? 30.0 : 27.0;
    Width = static_cast<int>(std::lround(ppi / 4.0)) + config_bar->Width;
    Height = static_cast<int>(std::lround(ppi / d)) * config_bar->Height;
    make_topmost();
    Caption = "Receiving configuration from Zor " + std::to_string(putils::session().instance_number);
    forms::application().Title = putils::instance_suffix();
}

// ---- Tsyringe_change ----------------------------------------------------------------------

constexpr forms::ComponentRow syringe_change_self = {.caption = "Parameter out of range",
                                                     .border_style = forms::FormBorderStyle::dialog,
                                                     .border_icons = system_menu_only,
                                                     .client_width = 408,
                                                     .client_height = 121};
constexpr forms::ComponentRow syringe_change_components[] = {
    {.name = "change_text",
     .kind = forms::kept_in<&Tsyringe_change::change_text>,
     .bounds = {13, 12, 381, 25},
     .alignment = forms::Alignment::center,
     .auto_size = false},
    {.name = "edit_syr_value",
     .kind = forms::kept_in<&Tsyringe_change::edit_syr_value>,
     .bounds = {123, 48, 161, 21}},
    {.name = "ok_button",
     .kind = forms::kept_in<&Tsyringe_change::ok_button>,
     .bounds = {166, 84, 75, 25},
     .caption = "OK",
     .default_button = true},
};

Tsyringe_change::Tsyringe_change() : Form("Tsyringe_change") {
    build_form(*this, syringe_change_self, syringe_change_components);
    ok_button->OnClick = [this](forms::Component&) { ok_buttonClick(); };
    OnCreate = [this](forms::Component&) { FormCreate(); };
    OnActivate = [this](forms::Component&) { FormActivate(); };
}

void Tsyringe_change::FormCreate() {
    make_topmost();
    putils::center_form(*this);
}

// This fills the form afresh from the values that ask_out_of_range has just stored. The edit field
// starts at result, which holds the bound until the user's value is accepted.
void Tsyringe_change::FormActivate() {
    const OutOfRangeValues& v = dialog_state().out_of_range;
    change_text->Caption = v.parameter_name + ":" + shown_value(v.value, v.unit) + " is out of range (" +
                           shown_value(v.minimum, v.unit) + " - " + shown_value(v.maximum, v.unit) + ")" +
                           putils::instance_suffix();
    edit_syr_value->Text = shown_value(v.result, v.unit);
}

// With the unit "s", the text has to be a time and is converted to seconds. Otherwise it has to be
// a plain number. The bounds are inclusive: with a range of 0 to 10, "12" shows an error and the
// dialog stays open. Only an accepted value is written to result.
void Tsyringe_change::ok_buttonClick() {
    OutOfRangeValues& v = dialog_state().out_of_range;
    const std::string text = edit_syr_value->Text;
    double value = 0;
    if (putils::same_text(v.unit, "s")) {
        if (!putils::is_time(text)) {
            putils::show_error(text + " is not a time");
            return;
        }
        value = putils::text_to_real(putils::seconds_text(text));
    } else {
        if (!putils::is_real(text)) {
            putils::show_error(text + " is not a number");
            return;
        }
        value = putils::text_to_real(text);
    }
    if (value < v.minimum || value > v.maximum) {
        putils::show_error(text + " is out of range!");
        return;
    }
    v.result = value;
    Close();
}

// ---- Tnew_syr -----------------------------------------------------------------------------

constexpr forms::ComponentRow new_syr_self = {.caption = "Syringe mismatch!",
                                              .border_style = forms::FormBorderStyle::dialog,
                                              .border_icons = no_border_icons,
                                              .position = forms::FormPosition::screen_center,
                                              .client_width = 274,
                                              .client_height = 111};
constexpr forms::ComponentRow new_syr_components[] = {
    {.name = "warning_text",
     .kind = forms::kept_in<&Tnew_syr::warning_text>,
     .bounds = {8, 8, 257, 65},
     .alignment = forms::Alignment::center,
     .auto_size = false,
     .word_wrap = true},
    {.name = "retry_button",
     .kind = forms::kept_in<&Tnew_syr::retry_button>,
     .bounds = {24, 78, 89, 25},
     .caption = "&Continue"},
    {.name = "cancel_button",
     .kind = forms::kept_in<&Tnew_syr::cancel_button>,
     .bounds = {160, 78, 89, 25},
     .caption = "C&ancel Method"},
};

Tnew_syr::Tnew_syr() : Form("Tnew_syr") {
    build_form(*this, new_syr_self, new_syr_components);
    retry_button->OnClick = [this](forms::Component&) { retry_buttonClick(); };
    cancel_button->OnClick = [this](forms::Component&) { cancel_buttonClick(); };
    OnCreate = [this](forms::Component&) { FormCreate(); };
    OnActivate = [this](forms::Component&) { FormActivate(); };
}

void Tnew_syr::FormCreate() {
    make_topmost();
    BringToFront();
}

// The text is built each time the dialog is activated, from the prepared run's method and the
// syringe mounted at that moment.
void Tnew_syr::FormActivate() {
    Caption = "Syringe Mismatch" + putils::instance_suffix();
    const RunPreparationState& prep = run_preparation_state();
    warning_text->Caption =
        mismatch_text(prep.method_file_name, prep.method_syringe, core::mounted_syringe());
}

void Tnew_syr::retry_buttonClick() {
    dialog_state().syringe_continue = true;
    Close();
}

void Tnew_syr::cancel_buttonClick() {
    dialog_state().syringe_continue = false;
    Close();
}

// ---- Terror_form --------------------------------------------------------------------------

constexpr forms::ComponentRow error_form_self = {.bounds = {0, 0, 143, 62}, .caption = "error_form"};

// The form stays on top and closes when the process's own status message arrives.
Terror_form::Terror_form() : Form("Terror_form") {
    build_form(*this, error_form_self, {});
    OnActivate = [this](forms::Component&) { FormActivate(); };
    on_message(core::zor_status_message, [this](forms::FormMessage& m) { reset_error(m); });
}

void Terror_form::FormActivate() {
    FormStyle = forms::FormStyle::stay_on_top;
    Caption = "Error" + putils::instance_suffix();
}

void Terror_form::reset_error(forms::FormMessage& message) {
    if (core::is_own_status_message(message.message, message.wparam)) Close();
}

// ---- the unit's routines ------------------------------------------------------------------

std::string mismatch_text(std::string_view method_file, std::string_view method_syringe,
                          std::string_view mounted_syringe) {
    // For method "A.m" with syringe "S1" while "S2" is mounted, this gives: Method "A.m" uses
    // syringe "S1" but syringe "S2" is in the ZOR. Please insert syringe "S1" into the ZOR.
    std::string text = "Method ";
    text += quote;
    text += method_file;
    text += quote;
    text += " uses syringe ";
    text += quote;
    text += method_syringe;
    text += quote;
    text += " but syringe ";
    text += quote;
    text += mounted_syringe;
    text += quote;
    text += " is in the ZOR. Please insert syringe ";
    text += quote;
    text += method_syringe;
    text += quote;
    text += " into the ZOR.";
    return text;
}

// Note the order of the parameters: max comes before min. Every value is stored before anything
// else so that the dialog can show it, and result starts as the bound, which is what comes back
// when no dialog exists.
double ask_out_of_range(std::string_view context, std::string_view unit, double max, double min, double bound,
                        double value) {
    DialogState& state = dialog_state();
    OutOfRangeValues& v = state.out_of_range;
    v.parameter_name = std::string(context);
    v.unit = std::string(unit);
    v.value = value;
    v.minimum = min;
    v.maximum = max;
    v.result = bound;
    if (!state.syringe_change) return bound;
    // The flag is cleared before each showing, so that a flag left over from an earlier showing
    // cannot turn this answer into NaN.
    state.closed_unanswered = false;
    state.syringe_change->ShowModal();
    // With nobody to ask, the value is not silently turned into the bound: it is refused, and
    // the line that needs it fails with its message.
    if (state.closed_unanswered) return std::numeric_limits<double>::quiet_NaN();
    return v.result;
}

bool ask_syringe_mismatch() {
    DialogState& state = dialog_state();
    // Closed any other way than by its two buttons, the dialog means Cancel Method.
    state.syringe_continue = false;
    // With no form, the default set above stands and the method is cancelled.
    if (!state.new_syr) return false;
    state.new_syr->ShowModal();
    return state.syringe_continue;
}

void create_driver_forms() {
    forms::Application& app = forms::application();
    DialogState& state = dialog_state();
    // Each form is created through the application and kept by pointer in DialogState, where the
    // dialogs and hooks look for it.
    state.wait_form = &app.create_form<Twait_form>();
    state.load_config_form = &app.create_form<Tload_config_form>();
    state.syringe_change = &app.create_form<Tsyringe_change>();
    state.error_form = &app.create_form<Terror_form>();
    state.new_syr = &app.create_form<Tnew_syr>();

    core::ConfigProgressHooks& progress = core::session_state().config_progress;
    // The bar runs from 0 to the given maximum, and the form is shown without a modal loop, so the
    // upload goes on while it is visible. Each hook checks the pointer first, so it does nothing
    // once the state has been reset.
    progress.begin = [](int max) {
        Tload_config_form* form = dialog_state().load_config_form;
        if (!form) return;
        form->config_bar->Max = max;
        form->config_bar->Min = 0;
        form->config_bar->Position = 0;
        forms::screen().Cursor = forms::Cursor::hour_glass;
        form->Show();
    };
    progress.progress = [](int lines) {
        if (Tload_config_form* form = dialog_state().load_config_form) form->config_bar->Position = lines;
    };
    // The cursor is restored even when there is no form to close.
    progress.end = [] {
        if (Tload_config_form* form = dialog_state().load_config_form) form->Close();
        forms::screen().Cursor = forms::Cursor::normal;
    };
    // A failed upload is the caller's to see: status 8 with the reason, until it is cleared.
    progress.failed = [](const std::string& reason) { set_status(status_not_ready, reason); };
    core::engine_hooks().ask_out_of_range = ask_out_of_range;
}

}  // namespace zorrun
