// The editor's window, its components, the step list and the form's events.
#include "plugin/method_editor.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "core/command_text.h"
#include "core/config_text.h"
#include "core/line_files.h"
#include "core/macro_library.h"
#include "core/run_variables.h"
#include "core/zor_lib_form.h"
#include "platform/forms/component_table.h"
#include "utilities/form_helpers.h"
#include "utilities/log.h"
#include "utilities/session.h"
#include "utilities/settings.h"
#include "utilities/text.h"

namespace zorsetup {

using namespace platform::forms;
using putils::same_text;

// One state for the whole program, made on first use: every editor and host object reads the same
// two pointers through this reference.
MethodEditorState& method_editor_state() {
    static MethodEditorState state;
    return state;
}

namespace {

// Returns the slot itself, so make_editor and the destructor can assign through it.
Tmethod_editor*& editor_slot() {
    return method_editor_state().editor;
}
Tmethod_editor*& hint_owner() {
    return method_editor_state().hint_owner;
}

// These macros are run from their files by the driver and never become steps.
constexpr std::string_view reserved_macros[] = {"ERROR ENTRY", "ERROR EXIT", "METHOD ENTRY",
                                                "METHOD EXIT", "SL ENTRY",   "SL EXIT"};

// The combos of these rows accept typed text; the others are drop-down lists.
constexpr bool typed_combo(int number) {
    // `number` counts rows from 1, as the caller's r + 1 does: rows 13 to 15 and 28 onward get
    // typed combos. Row index 12 gives number 13, a drop-down; row index 15 gives 16, a drop-down
    // list.
    return (number >= 13 && number <= 15) || number >= 28;
}

// The editor as it is laid out; the constructor wires the events.
constexpr ComponentRow editor_self = {
    .bounds = {0, 0, designed_editor_width, designed_editor_height},
    .border_style = FormBorderStyle::none,
    .border_icons = BorderIcons{.system_menu = true, .minimize = false, .maximize = false, .help = true},
    .client_width = designed_editor_width,
    .client_height = designed_editor_height};

// The left column: template, description, syringe and the step list.
constexpr ComponentRow left_column[] = {
    {.name = "GroupBox1",
     .kind = kept_in<&Tmethod_editor::GroupBox1>,
     .bounds = {8, 0, 217, 49},
     .caption = "Choose Method Template"},
    {.name = "method_select_box",
     .kind = kept_in<&Tmethod_editor::method_select_box>,
     .parent = "GroupBox1",
     .bounds = {8, 18, 201, 21},
     .sorted = true,
     .style = ComboStyle::drop_down_list},
    {.name = "GroupBox8",
     .kind = kept_in<&Tmethod_editor::GroupBox8>,
     .bounds = {8, 52, 217, 89},
     .caption = "Method Description"},
    {.name = "method_descrip_box",
     .kind = kept_in<&Tmethod_editor::method_descrip_box>,
     .parent = "GroupBox8",
     .bounds = {8, 16, 201, 65},
     .color = clWhite},
    {.name = "GroupBox2",
     .kind = kept_in<&Tmethod_editor::GroupBox2>,
     .bounds = {8, 144, 217, 49},
     .caption = "Method Syringe"},
    {.name = "syringe_box",
     .kind = kept_in<&Tmethod_editor::syringe_box>,
     .parent = "GroupBox2",
     .bounds = {8, 18, 201, 21},
     .style = ComboStyle::drop_down_list},
    {.name = "GroupBox4",
     .kind = kept_in<&Tmethod_editor::GroupBox4>,
     .bounds = {8, 196, 217, 194},
     .caption = "Method Steps"},
    {.name = "method_box",
     .kind = kept_in<&Tmethod_editor::method_box>,
     .parent = "GroupBox4",
     .bounds = {8, 16, 201, 162},
     .show_hint = true,
     .tab_stop = false},
    // Buttons of the step list the editor keeps hidden.
    {.name = "add_macro_button",
     .kind = kept_in<&Tmethod_editor::add_macro_button>,
     .parent = "GroupBox4",
     .bounds = {8, 160, 40, 25},
     .caption = "&Insert",
     .visible = false},
    {.name = "replace_macro_button",
     .kind = kept_in<&Tmethod_editor::replace_macro_button>,
     .parent = "GroupBox4",
     .bounds = {48, 160, 40, 25},
     .caption = "&Replace",
     .visible = false},
    {.name = "delete_macro_button",
     .kind = kept_in<&Tmethod_editor::delete_macro_button>,
     .parent = "GroupBox4",
     .bounds = {88, 160, 40, 25},
     .caption = "&Delete",
     .visible = false},
    {.name = "run_method_button",
     .kind = kept_in<&Tmethod_editor::run_method_button>,
     .parent = "GroupBox4",
     .bounds = {128, 160, 40, 25},
     .caption = "Ru&n",
     .visible = false},
    {.name = "step_button",
     .kind = kept_in<&Tmethod_editor::step_button>,
     .parent = "GroupBox4",
     .bounds = {168, 160, 40, 25},
     .caption = "&Step",
     .visible = false},
    // The right side: the panel of the selected step's parameters.
    {.name = "method_group_box",
     .kind = kept_in<&Tmethod_editor::method_group_box>,
     .bounds = {232, 0, 393, 390}},
    {.name = "macros_of_method",
     .kind = kept_in<&Tmethod_editor::macros_of_method>,
     .parent = "method_group_box",
     .bounds = {8, 14, 180, 21},
     .visible = false,
     .hint = "I'm a Macro!",
     .sorted = true,
     .style = ComboStyle::drop_down_list},
    // The scroll box fills the panel; the step's header sits above its first row.
    {.name = "param_group_box",
     .kind = kept_in<&Tmethod_editor::param_group_box>,
     .parent = "method_group_box",
     .bounds = {8, 4, 377, 384},
     .frame = BorderStyle::none},
    {.name = "macro_param_popup", .kind = kept_in<&Tmethod_editor::macro_param_popup>, .auto_hotkeys = false},
    {.name = "macro_deflt", .kind = item_of<&Tmethod_editor::macro_param_popup>},
};

// The pop-up menu's items after the default one, unnamed; each opening gives them the values
// to offer.
constexpr int offered_value_items = 12;

// Names for each row's caption, edit and combo, indexed from 0 as the row loop below indexes them.
constexpr NumberedNames<parameter_rows> caption_names("StaticText");
constexpr NumberedNames<parameter_rows> edit_names("Edit");
constexpr NumberedNames<parameter_rows> combo_names("ComboBox");

// Below the parameter rows: the step's header, the defaults button, then what the form keeps
// out of sight.
constexpr ComponentRow after_parameter_rows[] = {
    {.name = "param_label",
     .kind = kept_in<&Tmethod_editor::param_label>,
     .parent = "param_group_box",
     .bounds = {5, 12, 195, 17}},
    {.name = "set_macro_defaults_button",
     .kind = kept_in<&Tmethod_editor::set_macro_defaults_button>,
     .parent = "param_group_box",
     .bounds = {254, 6, 89, 25},
     .caption = "Default &All",
     .tab_order = 2 * parameter_rows},
    // Work lists of the method's text, never shown.
    {.name = "current_method", .kind = kept_in<&Tmethod_editor::current_method>, .visible = false},
    {.name = "amalgamated_method", .kind = kept_in<&Tmethod_editor::amalgamated_method>, .visible = false},
    {.name = "last_opened_method", .kind = kept_in<&Tmethod_editor::last_opened_method>, .visible = false},
    {.name = "macro_temp_box", .kind = kept_in<&Tmethod_editor::macro_temp_box>, .visible = false},
    {.name = "test_box", .kind = kept_in<&Tmethod_editor::test_box>, .visible = false},
    {.name = "status_bar",
     .kind = kept_in<&Tmethod_editor::status_bar>,
     .bounds = {0, designed_editor_height - 19, designed_editor_width, 19},
     .simple_panel = true},
    {.name = "PrintDialog1", .kind = kept_in<&Tmethod_editor::PrintDialog1>},
};

// The menu's unnamed items and the parameter rows come between the two: each row a caption,
// an edit and a combo, 24 pixels below the last, all hidden until a step shows its
// parameters. Tab visits each row's edit, then its combo.
constexpr auto editor_components = [] {
    // Sized to exactly what the loop writes: 18 rows of the left column, 12 menu items, 3 × 30
    // parameter components and 9 trailing rows, 129 in all. No slot is left default-made.
    std::array<ComponentRow, std::size(left_column) + offered_value_items + 3 * parameter_rows +
                                 std::size(after_parameter_rows)>
        rows{};
    // The unnamed items follow macro_deflt directly, so they land in macro_param_popup after the
    // default item.
    auto out = std::copy(std::begin(left_column), std::end(left_column), rows.begin());
    for (int i = 0; i < offered_value_items; ++i)
        *out++ = {.kind = item_of<&Tmethod_editor::macro_param_popup>};
    for (int r = 0; r < parameter_rows; ++r) {
        const auto n = static_cast<std::size_t>(r);
        // Row 0 sits at y 36, row 1 at 60, row 29 at 36 + 24 × 29 = 732. The caption is 4 pixels
        // lower than its edit and combo.
        const int y = 36 + 24 * r;
        *out++ = {.name = caption_names[n],
                  .kind = kind_of<StaticText>,
                  .parent = "param_group_box",
                  .bounds = {5, y + 4, 195, 17},
                  .visible = false};
        *out++ = {.name = edit_names[n],
                  .kind = kind_of<Edit>,
                  .parent = "param_group_box",
                  .bounds = {205, y, 137, 21},
                  .tab_order = 2 * r,
                  .visible = false};
        *out++ = {.name = combo_names[n],
                  .kind = kind_of<ComboBox>,
                  .parent = "param_group_box",
                  .bounds = {206, y, 137, 21},
                  .tab_order = 2 * r + 1,
                  .visible = false,
                  .style = typed_combo(r + 1) ? ComboStyle::drop_down : ComboStyle::drop_down_list};
    }
    // Fills the remaining 9 slots, which ends the array exactly.
    std::copy(std::begin(after_parameter_rows), std::end(after_parameter_rows), out);
    return rows;
}();

}  // namespace

// Only numbers below 10 get a leading zero. 100 gives "100 ", so the number's width varies, and
// method_boxMouseMove finds the macro after the first blank instead of at a fixed column.
std::string step_number_text(int n) {
    return (n > 9 ? std::to_string(n) : "0" + std::to_string(n)) + " ";
}

// The editor becomes current only after make_form returns. Anything that runs during construction
// (FormCreate) sees the previous editor, or nullptr, in current_editor().
FormPtr<Tmethod_editor> make_editor(platform::window::Handle host_window) {
    auto editor = make_form<Tmethod_editor>(host_window);
    editor_slot() = editor.get();
    return editor;
}

Tmethod_editor* current_editor() {
    return editor_slot();
}

// Every handler below dereferences a component pointer, so the wiring comes after build_form.
Tmethod_editor::Tmethod_editor(platform::window::Handle host_window) : Form("TMethod_Editor", host_window) {
    build_form(*this, editor_self, editor_components);
    method_select_box->OnChange = [this](Component&) { method_select_boxChange(); };
    method_select_box->OnDropDown = [this](Component&) { refill_template_list(); };
    method_descrip_box->OnKeyDown = [](Component&, int&, ShiftState) {};
    syringe_box->OnChange = [this](Component&) { syringe_boxChange(); };
    method_box->OnClick = [this](Component&) { method_boxClick(); };
    method_box->OnMouseMove = [this](Component&, ShiftState, int x, int y) { method_boxMouseMove(x, y); };
    add_macro_button->OnClick = [](Component&) {};
    replace_macro_button->OnClick = [](Component&) {};
    delete_macro_button->OnClick = [this](Component&) { delete_macro_buttonClick(); };
    run_method_button->OnClick = [](Component&) {};
    step_button->OnClick = [](Component&) {};
    macros_of_method->OnChange = [this](Component&) { macros_of_methodChange(); };

    macro_param_popup->OnPopup = [this](Component&) { macro_param_popupPopup(); };
    // The default item is found by name and skipped in the loop. It gets macro_defltClick, and
    // each of the 12 unnamed items gets macro_popupClick with itself as sender.
    macro_deflt = &find<MenuItem>("macro_deflt");
    macro_deflt->OnClick = [this](Component&) { macro_defltClick(); };
    for (MenuItem* item : macro_param_popup->Items())
        if (item != macro_deflt)
            item->OnClick = [this](Component& sender) { macro_popupClick(static_cast<MenuItem&>(sender)); };

    // A row's edit and combo share one exit handler, so leaving either checks the whole step
    // through commit_step.
    for (int r = 0; r < parameter_rows; ++r) {
        auto left = [this](Component& sender) { macro_edit_exit(static_cast<Control&>(sender)); };
        param_edit(r)->OnExit = left;
        param_combo(r)->OnExit = left;
    }
    set_macro_defaults_button->OnClick = [this](Component&) { set_macro_defaults_buttonClick(); };

    OnCreate = [this](Component&) { FormCreate(); };
    OnActivate = [this](Component&) { FormActivate(); };
    OnResize = [this](Component&) { FormCanResize(); };
    OnKeyDown = [](Component&, int&, ShiftState) {};
    // The driver's status broadcast and the help request arrive as window messages, not form
    // events.
    on_message(zor_status_message, [this](FormMessage& m) { finish_config(m); });
    on_message(WM_HELP, [this](FormMessage& m) { show_help_file(m); });
}

// Each slot is cleared only when it still names this editor. Freeing an older editor leaves a
// newer one current. The hint owner also drops the application's OnShowHint, so the application
// never calls DoShowHint on a freed form.
Tmethod_editor::~Tmethod_editor() {
    if (editor_slot() == this) editor_slot() = nullptr;
    if (hint_owner() == this) {
        application().OnShowHint = nullptr;
        hint_owner() = nullptr;
    }
}

// first_init_pending_ makes the later init_editor do its work once. selected_step_ -1 means no
// step is shown.
void Tmethod_editor::FormCreate() {
    putils::reg_read_string("Status Box", "True", status_box_setting_);
    first_init_pending_ = true;
    selected_step_ = -1;
    // These are the program's shared run variables, so each new editor resets them for all.
    core::run_variables().sample_volume = 1.0;
    core::run_variables().sample_tray = "ABC";
    template_clean_ = false;
    application().HintHidePause = 9000;
}

void Tmethod_editor::FormActivate() {
    // Each activation takes the application's hint handler for this editor. hint_owner records
    // which editor holds it, so the destructor can release it.
    application().OnShowHint = [this](HintInfo& info) { DoShowHint(info); };
    hint_owner() = this;
    test_box->Items.clear();
    // A hidden list of the panel's tab stops, one line per control as "name --> tab order".
    for (Control* control : param_group_box->children())
        if (control->parent() && control->TabStop)
            test_box->Items.add(control->Name + " --> " + std::to_string(control->TabOrder));
}

// A second call returns at once. Only the first builds the lists, the panel and the syringe
// choices.
void Tmethod_editor::init_editor() {
    if (!first_init_pending_) return;
    first_init_pending_ = false;
    current_method->Items.clear();
    refill_template_list();
    refill_macro_list();
    build_parameter_panel();
    fill_object_box(*syringe_box, "SYRINGE");
    // With no method folder in the session, the editor starts from an empty method and fills the
    // lists again afterwards.
    if (putils::session().method_folder.empty()) {
        new_method("");
        refill_macro_list();
        refill_template_list();
        macros_of_method->ItemIndex = -1;
    }
    // The editor starts with no template; the host's New or Open gives it its content.
    select_template("");
}

// The reserved macros are removed after every refill, so none can be chosen as a step.
void Tmethod_editor::refill_macro_list() {
    putils::refill_combo_with_files(putils::method_folder_file("*.pma"), *macros_of_method);
    for (std::string_view name : reserved_macros) putils::combo_delete_item(name, *macros_of_method);
}

// Everything that describes the old method is cleared before the panel is rebuilt. A stale
// selected step or macro index would show rows that belong to no step.
void Tmethod_editor::new_method(std::string_view template_name) {
    method_box->Items.clear();
    current_method->Items.clear();
    method_descrip_box->Lines.clear();
    selected_step_ = -1;
    select_template(template_name);
    current_template_ = std::string(template_name);
    // An empty new method is no loaded template: nothing to offer for saving.
    template_clean_ = false;
    // No step is selected, so no step's rows may stay on show.
    macros_of_method->ItemIndex = -1;
    param_label->Caption.clear();
    build_parameter_panel();
}

void Tmethod_editor::refresh_step_list() {
    const StringList& steps = current_method->Items;
    StringList& shown = method_box->Items;
    for (int i = 0; i < steps.count(); ++i) {
        const std::string line = step_number_text(i + 1) + core::command_name(steps[i]);
        if (i >= shown.count())
            shown.add(line);
        else if (!same_text(shown[i], line))
            shown.set(i, line);
    }
    while (shown.count() > steps.count()) shown.erase(shown.count() - 1);
}

// The values lie between the first '(' and the last ')', split at every comma. "Inject(1,,ABC)"
// gives "1", "", "ABC", and "Wait()" or a line with no '(' gives no values. Without a ')', the
// rest of the line is taken.
void Tmethod_editor::split_step(std::string_view line, std::string& macro, std::vector<std::string>& values) {
    macro = core::command_name(line);
    values.clear();
    const auto open = line.find('(');
    if (open == std::string_view::npos) return;
    std::string_view args = line.substr(open + 1);
    const auto close = args.rfind(')');
    if (close != std::string_view::npos) args = args.substr(0, close);
    if (args.empty()) return;
    std::size_t start = 0;
    while (true) {
        const auto comma = args.find(',', start);
        values.emplace_back(args.substr(start, comma == std::string_view::npos ? args.npos : comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
}

// An index outside the step lines, or an empty list, leaves the panel and selected_step_
// unchanged.
void Tmethod_editor::show_step() {
    if (method_box->Items.empty()) return;
    const int index = method_box->ItemIndex;
    if (index < 0 || index >= current_method->Items.count()) return;
    selected_step_ = index;
    std::string macro;
    std::vector<std::string> values;
    split_step(current_method->Items[index], macro, values);
    param_label->Caption = step_number_text(index + 1) + macro;
    // A step whose macro is not in the library shows no rows: the rows of another macro
    // would be written into it at the next commit.
    const int item = macros_of_method->Items.index_of(macro);
    macros_of_method->ItemIndex = item;
    build_parameter_panel();
    // Values past the 30th row are not shown. Each row fills its edit if build_parameter_panel
    // made the edit visible, else its combo. A value missing from the combo leaves the combo's
    // choice as the panel set it.
    for (int k = 0; k < static_cast<int>(values.size()) && k < parameter_rows; ++k) {
        Edit* edit = param_edit(k);
        if (edit->Visible) {
            edit->Text = value_display_text(values[k], k);
        } else {
            ComboBox* combo = param_combo(k);
            const int found = combo->Items.index_of(values[k]);
            if (found >= 0) combo->ItemIndex = found;
        }
    }
}

// Order matters here. The old step is committed while still highlighted, and only after it is
// taken does the clicked step become selected and shown. A refusal puts the highlight back on the
// old step.
void Tmethod_editor::method_boxClick() {
    const int remembered = selected_step_;
    const int clicked = method_box->ItemIndex;
    // The highlight stays on the edited step while its rows are checked: a refusal shows
    // beside the step the person is kept on.
    if (remembered >= 0 && remembered < method_box->Items.count()) method_box->ItemIndex = remembered;
    if (commit_step()) {
        method_box->ItemIndex = clicked;
        show_step();
    } else if (remembered >= 0) {
        selected_step_ = remembered;
        method_box->ItemIndex = remembered;
    }
}

// After a delete, the step now at the same place is shown, or the last one when the deleted step
// was last. Deleting step 3 of 3 shows the new step 2.
void Tmethod_editor::delete_macro_buttonClick() {
    const int index = method_box->ItemIndex;
    if (index < 0 || index >= current_method->Items.count()) return;
    current_method->Items.erase(index);
    refresh_step_list();
    const int remaining = current_method->Items.count();
    if (remaining > 0) {
        method_box->ItemIndex = std::min(index, remaining - 1);
        show_step();
    } else {
        selected_step_ = -1;
    }
}

// Choosing a macro detaches the panel from any step, so commit_step has no step to write these
// rows into.
void Tmethod_editor::macros_of_methodChange() {
    selected_step_ = -1;
    build_parameter_panel();
}

// When focus moved to the step list, report is false and the refusal is left for method_boxClick
// to show. Otherwise a refused value pulls focus back to the control just left.
void Tmethod_editor::macro_edit_exit(Control& left) {
    // Leaving the rows for the step list: the list's click checks the step and says what is
    // wrong, once; here the step is taken only when it is right.
    const bool report = ActiveControl != method_box;
    // After the box, the person is back in the field that holds the refused value.
    if (!commit_step(report) && report && left.CanFocus()) set_focus(&left);
}

void Tmethod_editor::syringe_boxChange() {
    check_method();
}

// The hint is the macro file's comment lines, each without its first two characters, joined by
// line breaks. hint_line_ keeps the pointer's y for DoShowHint.
void Tmethod_editor::method_boxMouseMove(int x, int y) {
    application().HintHidePause = 100000;
    hint_line_ = y;
    const int index = method_box->ItemAtPos({x, y}, true);
    if (index < 0) {
        method_box->Hint.clear();
        return;
    }
    // The macro's name follows the step number and its blank ("100 Inject" as well as "01 Inject").
    const std::string& shown = method_box->Items[index];
    const auto blank = shown.find(' ');
    const std::string macro = blank == std::string::npos ? shown : shown.substr(blank + 1);
    if (!core::macro_file_exists(macro)) return;
    std::string hint;
    bool first = true;
    for (const std::string& line : core::load_macro_file(macro)) {
        if (!core::is_comment_line(line)) continue;
        if (!first) hint += line_break;
        hint += line.substr(2);
        first = false;
    }
    method_box->Hint = hint;
}

// For the step list the hint's area is a band 16 pixels high around the pointer: y 40 gives 32 to
// 48. Moving onto another step leaves the band and shows that step's hint.
void Tmethod_editor::DoShowHint(HintInfo& info) {
    if (info.control == method_box) {
        info.cursor_rect = {0, hint_line_ - 8, method_box->Width, hint_line_ + 8};
    } else {
        info.hide_timeout = info.control == macros_of_method ? 100000 : 9000;
    }
}

// The same constants the layout is designed for, so the form never tracks smaller than 634 × 413.
Point Tmethod_editor::min_track_size() const {
    return {designed_editor_width, designed_editor_height};
}

// At the designed size the status bar's top is 413 − 19 = 394. That gives GroupBox4 394 − 4 − 196
// = 194 high and method_box 194 − 32 = 162. It gives method_group_box 394 − 4 = 390 high and 634 −
// 217 − 24 = 393 wide, and param_group_box 384 by 377: the designed bounds.
void Tmethod_editor::FormCanResize() {
    GroupBox4->Height = status_bar->Top - param_group_box->Top - GroupBox4->Top;
    method_box->Height = GroupBox4->Height - 2 * method_box->Top;
    method_group_box->Height = status_bar->Top - param_group_box->Top;
    param_group_box->Height = status_bar->Top - 2 * param_group_box->Top - 2;
    method_group_box->Width = Width - GroupBox4->Width - 3 * GroupBox4->Left;
    param_group_box->Width = method_group_box->Width - 2 * param_group_box->Left;
}

// Each status text is also appended to the log.
void Tmethod_editor::report_status(std::string_view text) {
    status_bar->SimpleText = std::string(text);
    putils::append_log(text);
}

// Broadcasts for another instance are ignored. The configuration is reloaded only if its file
// exists, but the object choices are refreshed either way.
void Tmethod_editor::finish_config(FormMessage& message) {
    if (static_cast<std::int32_t>(message.wparam) != putils::session().instance_number) return;
    if (core::file_exists(core::config_file_path())) core::load_latest_configuration();
    refresh_object_choices();
}

// The template box's text, not a stored name: it can differ from current_template().
std::string Tmethod_editor::selected_template() const {
    return putils::combo_text(*method_select_box);
}

}  // namespace zorsetup
