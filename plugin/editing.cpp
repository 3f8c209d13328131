/*
 * Answers questions about the loaded configuration's objects (class names, trays and their order,
 * tray holders), fills the editor's boxes and variable popup from them, and keeps a method's macro
 * sections in line with the macro library. A method text is steps followed by sections, each
 * opened by a macro header line and running to the next header or the end. for_each_section walks
 * those sections for the missing, unreadable and changed checks. add_used_macros appends a section
 * for each command the steps name and for the method entry and exit macros.
 */
#include "plugin/editing.h"

#include <unordered_set>

#include "core/command_text.h"
#include "core/config_model.h"
#include "core/macro_library.h"
#include "core/session_state.h"
#include "platform/forms/list_controls.h"
#include "platform/forms/menus.h"
#include "utilities/form_helpers.h"
#include "utilities/session.h"
#include "utilities/text.h"

namespace zorsetup {

using putils::same_text;

namespace {

// Compared as same_text compares; a tail longer than the text never matches.
bool ends_with_text(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && same_text(text.substr(text.size() - tail.size()), tail);
}

bool is_class(int object_number, std::string_view class_name) {
    return same_text(object_class_name(object_number), class_name);
}

}  // namespace

std::string template_file_path(std::string_view name) {
    const std::string& extension = core::session_state().extension;
    std::string_view base = name;
    // The extension is removed if present and then appended, so "A" and "A" followed by the
    // extension both name the same file in the method folder.
    if (ends_with_text(base, extension)) base.remove_suffix(extension.size());
    return putils::method_folder_file(std::string(base) + extension);
}

std::string template_name_of_file(std::string_view file_name) {
    // Everything up to the last forward or back slash is dropped, then the extension, so a full
    // path and a bare file name give the same template name.
    const auto slash = file_name.find_last_of("/\\");
    if (slash != std::string_view::npos) file_name.remove_prefix(slash + 1);
    const std::string& extension = core::session_state().extension;
    if (ends_with_text(file_name, extension)) file_name.remove_suffix(extension.size());
    return std::string(file_name);
}

std::uint32_t syringe_class_bit() {
    return core::class_bit("SYRINGE");
}
std::uint32_t tray_class_bit() {
    return core::class_bit("TRAY");
}
std::uint32_t injector_class_bit() {
    return core::class_bit("INJECTOR");
}

std::string object_class_name(int object_number) {
    const core::Tconfig_model& model = core::config_model();
    // An object number outside the model gives an empty class name, which is how is_class and its
    // callers treat an unknown object.
    if (object_number < 0 || object_number >= model.object_count) return {};
    return model.classes[model.objects[object_number].class_index].name.str();
}

bool is_tray(std::string_view object_name) {
    // A result at or past the object count is rejected here, and a negative one gets an empty
    // class from object_class_name, so a name not in the model is not a tray.
    const int n = core::find_object(object_name);
    return n < core::config_model().object_count && is_class(n, "TRAY");
}

int tray_count() {
    int count = 0;
    for (int n = 0; n < core::config_model().object_count; ++n)
        if (is_class(n, "TRAY")) ++count;
    return count;
}

// Trays are numbered from 1 in model order, and only TRAY objects count: with tray A, an injector
// and tray B, B is 2. A name that is not a tray gives -1.
int tray_number(std::string_view object_name) {
    const core::Tconfig_model& model = core::config_model();
    int number = 0;
    for (int n = 0; n < model.object_count; ++n) {
        if (!is_class(n, "TRAY")) continue;
        ++number;
        if (same_text(model.objects[n].name.view(), object_name)) return number;
    }
    return -1;
}

// Counts from 0, unlike tray_number: nth_tray_name(k - 1) is the tray that tray_number numbers k.
// Past the last tray the name is empty.
std::string nth_tray_name(int n) {
    const core::Tconfig_model& model = core::config_model();
    int seen = 0;
    for (int k = 0; k < model.object_count; ++k) {
        if (!is_class(k, "TRAY")) continue;
        if (seen++ == n) return model.objects[k].name.str();
    }
    return {};
}

bool tray_on_holder(std::string_view tray_name, std::string_view holder_name) {
    return is_tray(tray_name) && same_text(core::get_text_attribute(tray_name, "Tray Holder"), holder_name);
}

void fill_object_box(platform::forms::ComboBox& box, std::string_view class_name) {
    const core::Tconfig_model& model = core::config_model();
    box.Items.clear();
    for (int n = 0; n < model.object_count; ++n)
        if (is_class(n, class_name)) box.Items.add(model.objects[n].name.str());
    // The first item is selected, or none (-1) when no object has the class.
    box.ItemIndex = box.Items.count() > 0 ? 0 : -1;
}

void fill_holder_box(platform::forms::ComboBox& box) {
    const core::Tconfig_model& model = core::config_model();
    box.Items.clear();
    // Every tray holder except the one named TH-9070, in model order; the selection follows the
    // same rule as fill_object_box.
    for (int n = 0; n < model.object_count; ++n)
        if (is_class(n, "TRAY_HOLDER") && !same_text(model.objects[n].name.view(), "TH-9070"))
            box.Items.add(model.objects[n].name.str());
    box.ItemIndex = box.Items.count() > 0 ? 0 : -1;
}

int add_variable_items(std::string_view unit, platform::forms::PopupMenu& menu, int n) {
    std::vector<std::string_view> names;
    // An empty unit offers the three index names, µl the two volume names, and any other unit
    // none.
    if (unit.empty())
        names = {"SL.index", "SL.injpervial", "user_index"};
    else if (unit == "\xB5l")  // exactly "µl"
        names = {"SL.volume", "SL.volume2"};
    // n is where the next caption goes; each name popup_add_caption accepts moves it on by one, so
    // the result is the first index past the added items.
    for (std::string_view name : names)
        if (putils::popup_add_caption(menu, name, n)) ++n;
    return n;
}

void hide_items_from(platform::forms::PopupMenu& menu, int n) {
    // A negative start is taken as 0, which hides every item.
    for (int i = std::max(n, 0); i < menu.count(); ++i) menu.item(i)->Visible = false;
}

void build_variable_popup(std::string_view unit, platform::forms::PopupMenu& menu) {
    // Item 0 is left as it is. With an empty unit and all three names accepted, items 1 to 3 hold
    // them and every item from 4 on is hidden.
    hide_items_from(menu, add_variable_items(unit, menu, 1));
}

bool macro_in_method_text(std::string_view macro, const Lines& lines) {
    // Only a whole line equal to the macro's header counts; a step that merely names the macro
    // does not.
    const std::string header = core::macro_header(macro);
    for (const std::string& line : lines)
        if (same_text(line, header)) return true;
    return false;
}

namespace {

// A header as a look-up key: its letters folded as same_text folds them.
std::string header_key(std::string_view header) {
    // Only ASCII a to z are upper-cased; every other byte stays as it is.
    std::string key(header);
    for (char& c : key)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return key;
}

// Appends the macro's section from its library file; false when there is no file or its text
// is refused. A refused file gets no section: an empty one would run as a macro that does
// nothing, while a method without the section is refused before the run.
bool append_macro_section(std::string_view macro, Lines& lines) {
    Lines file;
    if (!core::macro_file_exists(macro) || !core::load_macro_file(macro, file)) return false;
    // The header comes from macro_header, not from the file, and the file's comment lines are left
    // out of the section.
    lines.push_back(core::macro_header(macro));
    for (std::string& line : file)
        if (!core::is_comment_line(line)) lines.push_back(std::move(line));
    return true;
}

}  // namespace

void add_macro_definition(std::string_view macro, Lines& lines) {
    // The section is added only when no line of the text is already its header.
    if (!macro_in_method_text(macro, lines)) append_macro_section(macro, lines);
}

void add_used_macros(Lines& lines, int first_step) {
    // The headers already in the text, and every name looked at once: a long method costs one
    // pass over its lines and one library look-up per macro, not a scan of the text per step.
    std::unordered_set<std::string> seen;
    // Headers are gathered from all lines, including those before first_step, so a section already
    // in the text is not added twice.
    for (const std::string& line : lines)
        if (putils::is_macro_line(line)) seen.insert(header_key(line));
    const auto add = [&](std::string_view macro) {
        // The key goes into seen before the append is tried, so a macro whose file is missing or
        // refused is tried only once.
        if (seen.insert(header_key(core::macro_header(macro))).second) append_macro_section(macro, lines);
    };
    // A method names few macros many times: a name met before, as written, is passed over.
    std::unordered_set<std::string> names;
    // The end is fixed before the loop, so appended sections are not read as steps and their lines
    // add no further macros.
    const std::size_t end = lines.size();
    // Lines before first_step are not steps; data_stream_lines passes 1 to skip its syringe line.
    // A negative first_step is taken as 0.
    for (std::size_t i = static_cast<std::size_t>(std::max(first_step, 0)); i < end; ++i) {
        std::string name = core::command_name(lines[i]);
        if (names.insert(name).second) add(name);
    }
    // The entry and exit macros are added whether or not a step names them, after the steps' own
    // macros.
    add("METHOD ENTRY");
    add("METHOD EXIT");
}

bool macro_differs_from_library(std::string_view macro, const Lines& lines, int first, int end) {
    const Lines file = core::load_macro_file(macro);
    const int h = core::count_header_lines(file);
    if (static_cast<int>(file.size()) - h != end - first) return true;
    for (int k = 0; first + k < end; ++k)
        if (!same_text(file[static_cast<std::size_t>(h + k)], lines[static_cast<std::size_t>(first + k)]))
            return true;
    return false;
}

std::string section_macro_name(std::string_view header) {
    // Drops the header's first seven characters and its last one; a header shorter than eight
    // characters gives an empty name.
    if (header.size() < 8) return {};
    return std::string(header.substr(7, header.size() - 8));
}

namespace {

// Calls f(name, first, end) for every section of the lines, in order.
template <class F>
void for_each_section(const Lines& lines, F f) {
    const int count = static_cast<int>(lines.size());
    // Lines before the first header are steps and belong to no section.
    int i = 0;
    while (i < count && !putils::is_macro_line(lines[static_cast<std::size_t>(i)])) ++i;
    while (i < count) {
        int end = i + 1;
        while (end < count && !putils::is_macro_line(lines[static_cast<std::size_t>(end)])) ++end;
        // first is the line after the header and end is exclusive: lines s, H1, a, b, H2 give
        // f(name of H1, 2, 4), then f(name of H2, 5, 5), an empty section.
        f(section_macro_name(lines[static_cast<std::size_t>(i)]), i + 1, end);
        i = end;
    }
}

}  // namespace

std::string list_missing_macros(const Lines& lines) {
    std::string list;
    for_each_section(lines, [&](const std::string& name, int, int) {
        // Each name ends in a newline, and a macro with two sections is listed twice; an empty
        // result means none is missing.
        if (!core::macro_file_exists(name)) list += name + "\n";
    });
    return list;
}

bool library_macros_readable(const Lines& lines) {
    bool readable = true;
    for_each_section(lines, [&](const std::string& name, int, int) {
        Lines file;
        // Once a load fails, no further file is loaded. A section without a library file does not
        // make the text unreadable.
        if (readable && core::macro_file_exists(name)) readable = core::load_macro_file(name, file);
    });
    return readable;
}

std::string list_changed_macros(const Lines& lines) {
    std::string list;
    for_each_section(lines, [&](const std::string& name, int first, int end) {
        // A section without a library file is no change of the library's; the load names it
        // as missing before it asks about changes.
        if (core::macro_file_exists(name) && macro_differs_from_library(name, lines, first, end))
            list += name + "\n";
    });
    return list;
}

}  // namespace zorsetup
