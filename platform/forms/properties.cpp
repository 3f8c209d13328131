/*
 * Keeps a table of named text properties for components and turns reads, writes and named actions
 * into calls on the forms classes. Each entry pairs a name with a getter, an optional setter and
 * an applies test. register_builtins fills the table once, on first use through table() or
 * register_property_info, and later registrations are appended after it. Lookups scan from the
 * newest entry back, so a subclass entry or a later refinement shadows a base one of the same
 * name. Values travel as strings through parse_bool and parse_int, every refusal is a FormError,
 * and resolve_component turns a "FormClass.component" path into the component these calls act on.
 */
#include "platform/forms/properties.h"

#include <charconv>

#include "platform/forms/application.h"
#include "platform/forms/common_controls.h"
#include "platform/forms/form.h"
#include "platform/forms/list_controls.h"
#include "platform/forms/menus.h"
#include "platform/forms/standard_controls.h"
#include "platform/forms/timer.h"

namespace platform::forms {

// Spells a flag as one of the forms parse_bool accepts, so a value read can be written back
// unchanged.
std::string bool_text(bool value) {
    return value ? "True" : "False";
}

// Accepts exactly these six spellings; any other, such as "TRUE" or a value with blanks around it,
// throws rather than falling back to a default.
bool parse_bool(std::string_view text) {
    if (text == "True" || text == "true" || text == "1") return true;
    if (text == "False" || text == "false" || text == "0") return false;
    throw FormError("not a boolean value: \"" + std::string(text) + "\"");
}

// The whole text must be one base-10 int. from_chars skips no leading blanks and takes no '+', a
// tail such as "12px" leaves ptr short of end, and a value beyond int sets ec, so each of these
// throws; "-5" gives -5.
int parse_int(std::string_view text) {
    int value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end) {
        throw FormError("not an integer value: \"" + std::string(text) + "\"");
    }
    return value;
}

namespace {

using V = std::string_view;

// Binds a name to an int data member through a member pointer; the setter parses before it
// assigns, so a text that fails to parse throws and leaves the member as it was.
template <class T>
void reg_int(const char* name, int T::*member) {
    register_property<T>(
        name, [member](const T& c) { return std::to_string(c.*member); },
        [member](T& c, V v) { c.*member = parse_int(v); });
}

// The same pattern for bool members, which read back as "True" or "False".
template <class T>
void reg_bool(const char* name, bool T::*member) {
    register_property<T>(
        name, [member](const T& c) { return bool_text(c.*member); },
        [member](T& c, V v) { c.*member = parse_bool(v); });
}

// Text members are copied unchanged both ways, so this setter cannot refuse a value.
template <class T>
void reg_text(const char* name, std::string T::*member) {
    register_property<T>(
        name, [member](const T& c) { return c.*member; },
        [member](T& c, V v) { c.*member = std::string(v); });
}

// What every component and every control has.
void register_component_properties() {
    reg_text<Component>("Name", &Component::Name);
    register_property<Component>(
        "Tag", [](const Component& c) { return std::to_string(c.Tag); },
        [](Component& c, V v) { c.Tag = parse_int(v); });
    // Registered with a getter only, so set_property reports it as read-only; the same holds for
    // each registration below that passes one lambda.
    register_property<Component>("ClassName", [](const Component& c) { return std::string(c.class_name()); });

    reg_int<Control>("Left", &Control::Left);
    reg_int<Control>("Top", &Control::Top);
    reg_int<Control>("Width", &Control::Width);
    reg_int<Control>("Height", &Control::Height);
    reg_bool<Control>("Visible", &Control::Visible);
    reg_bool<Control>("Enabled", &Control::Enabled);
    reg_text<Control>("Hint", &Control::Hint);
    reg_bool<Control>("ShowHint", &Control::ShowHint);
    reg_int<Control>("TabOrder", &Control::TabOrder);
    reg_bool<Control>("TabStop", &Control::TabStop);
    // Color travels as its integer value both ways; the setter casts the parsed int to Color.
    register_property<Control>(
        "Color", [](const Control& c) { return std::to_string(c.Color); },
        [](Control& c, V v) { c.Color = static_cast<Color>(parse_int(v)); });
    // Read from the Focused() query, not from a stored field.
    register_property<Control>("Focused", [](const Control& c) { return bool_text(c.Focused()); });
}

// The controls that show or take text.
void register_text_control_properties() {
    reg_text<Label>("Caption", &Label::Caption);

    // Writing Text goes through type_text, the same call the "type" action makes, instead of
    // assigning the field.
    register_property<Edit>(
        "Text", [](const Edit& e) { return e.Text; }, [](Edit& e, V v) { e.type_text(v); });
    reg_bool<Edit>("ReadOnly", &Edit::ReadOnly);
    reg_int<Edit>("MaxLength", &Edit::MaxLength);

    // Lines and Text are two names for one content: both read the lines joined with CR LF and both
    // write through type_text.
    register_property<Memo>(
        "Lines", [](const Memo& m) { return m.Lines.text(); }, [](Memo& m, V v) { m.type_text(v); });
    register_property<Memo>(
        "Text", [](const Memo& m) { return m.Lines.text(); }, [](Memo& m, V v) { m.type_text(v); });
    reg_bool<Memo>("ReadOnly", &Memo::ReadOnly);
}

// Buttons, and the boxes that group them.
void register_button_properties() {
    reg_text<Button>("Caption", &Button::Caption);
    register_property<Button>(
        "ModalResult", [](const Button& b) { return std::to_string(b.modal_result); },
        [](Button& b, V v) { b.modal_result = parse_int(v); });
    reg_bool<Button>("Default", &Button::Default);
    reg_bool<Button>("Cancel", &Button::Cancel);

    reg_text<CheckBox>("Caption", &CheckBox::Caption);
    // Writing Checked goes through check() rather than the field.
    register_property<CheckBox>(
        "Checked", [](const CheckBox& c) { return bool_text(c.Checked); },
        [](CheckBox& c, V v) { c.check(parse_bool(v)); });

    reg_text<RadioButton>("Caption", &RadioButton::Caption);
    // True on an unchecked button runs click(), the same path as a user's click; True on a button
    // already checked does nothing; False only clears this button's own flag.
    register_property<RadioButton>(
        "Checked", [](const RadioButton& r) { return bool_text(r.Checked); },
        [](RadioButton& r, V v) {
            const bool checked = parse_bool(v);
            if (checked && !r.Checked) {
                r.click();
            } else if (!checked) {
                r.Checked = false;
            }
        });

    reg_text<RadioGroup>("Caption", &RadioGroup::Caption);
    // Read-only here, unlike the Items of list and combo boxes.
    register_property<RadioGroup>("Items", [](const RadioGroup& g) { return g.Items.text(); });
    register_property<RadioGroup>(
        "ItemIndex", [](const RadioGroup& g) { return std::to_string(g.ItemIndex); },
        [](RadioGroup& g, V v) { g.select(parse_int(v)); });

    reg_text<GroupBox>("Caption", &GroupBox::Caption);
    reg_text<Panel>("Caption", &Panel::Caption);
}

void register_list_box_properties() {
    // Writing Items replaces the whole list from text split at line breaks, so a sorted list
    // re-sorts it and every object resets to zero.
    register_property<ListBox>(
        "Items", [](const ListBox& l) { return l.Items.text(); },
        [](ListBox& l, V v) { l.Items.set_text(v); });
    register_property<ListBox>(
        "ItemIndex", [](const ListBox& l) { return std::to_string(l.ItemIndex); },
        [](ListBox& l, V v) { l.select(parse_int(v)); });
    register_property<ListBox>("Text", [](const ListBox& l) { return l.selected_text(); });
    register_property<ListBox>("Count", [](const ListBox& l) { return std::to_string(l.Items.count()); });
    register_property<ListBox>("Sorted", [](const ListBox& l) { return bool_text(l.Sorted); });
}

void register_combo_box_properties() {
    register_property<ComboBox>(
        "Items", [](const ComboBox& c) { return c.Items.text(); },
        [](ComboBox& c, V v) { c.Items.set_text(v); });
    register_property<ComboBox>(
        "ItemIndex", [](const ComboBox& c) { return std::to_string(c.ItemIndex); },
        [](ComboBox& c, V v) { c.select(parse_int(v)); });
    // In a drop_down_list combo the text must name an item: index_of matches without regard to
    // letter case and the match is selected, so with items "Alpha" and "Beta" writing "beta"
    // selects 1 and "Gamma" throws. Other styles take the text as typed.
    register_property<ComboBox>(
        "Text", [](const ComboBox& c) { return c.text(); },
        [](ComboBox& c, V v) {
            if (c.Style != ComboStyle::drop_down_list) {
                c.type_text(v);
                return;
            }
            const int index = c.Items.index_of(v);
            if (index < 0) throw FormError(describe(c) + " has no item \"" + std::string(v) + "\"");
            c.select(index);
        });
    register_property<ComboBox>("Count", [](const ComboBox& c) { return std::to_string(c.Items.count()); });
    register_property<ComboBox>("Sorted", [](const ComboBox& c) { return bool_text(c.Sorted); });
    // Each of the three styles reads as its enumerator's name; any other value reads as an empty
    // string.
    register_property<ComboBox>("Style", [](const ComboBox& c) {
        switch (c.Style) {
            case ComboStyle::drop_down:
                return std::string("drop_down");
            case ComboStyle::drop_down_list:
                return std::string("drop_down_list");
            case ComboStyle::simple:
                return std::string("simple");
        }
        return std::string();
    });
}

// Status and progress bars, and timers.
void register_bar_and_timer_properties() {
    reg_text<StatusBar>("SimpleText", &StatusBar::SimpleText);
    reg_bool<StatusBar>("SimplePanel", &StatusBar::SimplePanel);
    reg_int<ProgressBar>("Min", &ProgressBar::Min);
    reg_int<ProgressBar>("Max", &ProgressBar::Max);
    reg_int<ProgressBar>("Position", &ProgressBar::Position);
    reg_int<ProgressBar>("Step", &ProgressBar::Step);

    // Both timer properties go through the timer's own accessors rather than fields.
    register_property<Timer>(
        "Enabled", [](const Timer& t) { return bool_text(t.enabled()); },
        [](Timer& t, V v) { t.set_enabled(parse_bool(v)); });
    register_property<Timer>(
        "Interval", [](const Timer& t) { return std::to_string(t.interval()); },
        [](Timer& t, V v) { t.set_interval(static_cast<unsigned>(parse_int(v))); });
}

void register_menu_properties() {
    reg_text<MenuItem>("Caption", &MenuItem::Caption);
    reg_bool<MenuItem>("Visible", &MenuItem::Visible);
    reg_bool<MenuItem>("Enabled", &MenuItem::Enabled);
    reg_bool<MenuItem>("Checked", &MenuItem::Checked);
    reg_bool<PopupMenu>("AutoHotkeys", &PopupMenu::AutoHotkeys);
    // The name of the component the menu was popped up for, or an empty string when there is none.
    register_property<PopupMenu>("PopupComponent", [](const PopupMenu& m) {
        return m.PopupComponent ? m.PopupComponent->Name : std::string();
    });
}

void register_form_properties() {
    reg_text<Form>("Caption", &Form::Caption);
    // Writing Visible on a form calls Show or Hide instead of setting the flag the way the Control
    // entry does.
    register_property<Form>(
        "Visible", [](const Form& f) { return bool_text(f.Visible); },
        [](Form& f, V v) { parse_bool(v) ? f.Show() : f.Hide(); });
    register_property<Form>(
        "ModalResult", [](const Form& f) { return std::to_string(f.modal_result); },
        [](Form& f, V v) { f.modal_result = parse_int(v); });
    reg_int<Form>("ClientWidth", &Form::ClientWidth);
    reg_int<Form>("ClientHeight", &Form::ClientHeight);
    // Every style other than stay_on_top reads as "normal".
    register_property<Form>("FormStyle", [](const Form& f) {
        return std::string(f.FormStyle == FormStyle::stay_on_top ? "stay_on_top" : "normal");
    });
    register_property<Form>("Active", [](const Form& f) { return bool_text(f.active()); });
    register_property<Form>("Modal", [](const Form& f) { return bool_text(f.modal()); });
}

// In this order: the last registration wins, so a subclass comes after its base.
void register_builtins() {
    register_component_properties();
    register_text_control_properties();
    register_button_properties();
    register_list_box_properties();
    register_combo_box_properties();
    register_bar_and_timer_properties();
    register_menu_properties();
    // Forms last, so their Visible (Show and Hide) is found before the control's plain flag.
    register_form_properties();
}

// Builds the table on first call. The slot is filled before register_builtins runs, so any
// registration reached from it finds the table in place rather than starting it again.
PropertyTable& table() {
    auto& slot = forms_state().properties;
    if (!slot) {
        slot = std::make_unique<PropertyTable>();
        register_builtins();
    }
    return *slot;
}

// The last registration wins: base classes are registered before their subclasses, and a
// later subsystem's registration before... after the built-ins, so it can refine them.
const PropertyInfo* lookup(const Component& component, std::string_view name) {
    // Returns the first entry, newest first, whose name matches exactly (letter case counts) and
    // that applies to this component; for a Form asked for "Visible", the Form entry registered
    // after the Control one is met first.
    const auto& entries = table().entries;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (it->name == name && it->applies(component)) return &*it;
    }
    return nullptr;
}

const PropertyInfo& require(const Component& component, std::string_view name) {
    const PropertyInfo* info = lookup(component, name);
    if (!info) throw FormError(describe(component) + " has no property '" + std::string(name) + "'");
    return *info;
}

// Folds ASCII a-z only; every other byte compares as it is.
char fold(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Equal length and equal byte for byte after folding, so "tsyringe_form" matches "Tsyringe_form".
bool same_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

}  // namespace

// Appends after everything already present; since lookup scans backwards, an entry added here for
// a name the built-ins already have wins for every component it applies to.
void register_property_info(PropertyInfo info) {
    auto& slot = forms_state().properties;
    if (!slot) {
        slot = std::make_unique<PropertyTable>();
        register_builtins();  // first, so that later registrations refine them
    }
    slot->entries.push_back(std::move(info));
}

bool has_property(const Component& component, std::string_view name) {
    return lookup(component, name) != nullptr;
}

std::string get_property(const Component& component, std::string_view name) {
    return require(component, name).get(component);
}

// The lookup comes first, so an unknown name throws "has no property" before the read-only check;
// parse errors from the setter pass through unchanged.
void set_property(Component& component, std::string_view name, std::string_view value) {
    const PropertyInfo& info = require(component, name);
    if (!info.set)
        throw FormError("property '" + std::string(name) + "' of " + describe(component) + " is read-only");
    info.set(component, value);
}

// Keeps table order and the first occurrence of each name, so a name registered for both a base
// and a subclass appears once, at the base's place; names compare exactly.
std::vector<std::string> property_names(const Component& component) {
    std::vector<std::string> out;
    for (const auto& info : table().entries) {
        if (!info.applies(component)) continue;
        bool seen = false;
        for (const auto& n : out) seen = seen || n == info.name;
        if (!seen) out.push_back(info.name);
    }
    return out;
}

// Dispatches on the action word; each supported case returns from inside its branch, and every
// case that finds no matching type falls through to the single fail() at the end.
void perform_action(Component& component, std::string_view action, std::string_view argument) {
    auto fail = [&]() -> void {
        throw FormError(describe(component) + " has no action '" + std::string(action) + "'");
    };
    // A Form is a Control too, so the control actions test !form to keep them off forms, which
    // have their own close, enter and escape actions.
    auto* control = dynamic_cast<Control*>(&component);
    auto* form = dynamic_cast<Form*>(&component);
    if (action == "click") {
        // A menu item is tried before the general control case.
        if (auto* item = dynamic_cast<MenuItem*>(&component)) return item->click();
        if (control && !form) return control->click();
    } else if (action == "double_click") {
        if (control && !form) return control->double_click();
    } else if (action == "select") {
        // The index is parsed before any type is checked, so a non-integer argument throws the
        // integer error even for a component that has no select.
        const int index = parse_int(argument);
        if (auto* l = dynamic_cast<ListBox*>(&component)) return l->select(index);
        if (auto* c = dynamic_cast<ComboBox*>(&component)) return c->select(index);
        if (auto* g = dynamic_cast<RadioGroup*>(&component)) return g->select(index);
        if (auto* v = dynamic_cast<ListView*>(&component)) return v->select(index);
    } else if (action == "type") {
        if (auto* e = dynamic_cast<Edit*>(&component)) return e->type_text(argument);
        if (auto* m = dynamic_cast<Memo*>(&component)) return m->type_text(argument);
        if (auto* c = dynamic_cast<ComboBox*>(&component)) return c->type_text(argument);
    } else if (action == "drop_down") {
        if (auto* c = dynamic_cast<ComboBox*>(&component)) return c->drop_down();
    } else if (action == "popup") {
        if (auto* menu = dynamic_cast<PopupMenu*>(&component)) {
            Form* owner = menu->owning_form();
            // The argument names a control on the menu's owning form; with no owning form or an
            // empty argument the menu pops up for no control.
            Control* on = (owner && !argument.empty()) ? &owner->find<Control>(argument) : nullptr;
            return menu->popup(on);
        }
    } else if (action == "focus") {
        if (control && !form) return control->SetFocus();
    } else if (form && action == "close") {
        // Reached only for a Form; the form test in these conditions sends a non-form "close",
        // "enter" or "escape" on to fail().
        return form->Close();
    } else if (form && action == "close_by_caption") {
        return form->close_by_caption();
    } else if (form && action == "enter") {
        return form->press_enter();
    } else if (form && action == "escape") {
        return form->press_escape();
    }
    fail();
}

// The text before the first dot names a form class, matched without regard to letter case. Forms
// are searched from the back of screen().forms(), so of two forms of one class the later-listed
// wins. With no dot the form itself is returned; otherwise the rest after the dot goes to
// find_component. For "tsyringe_form.syringe_box" that finds a Tsyringe_form and asks it for
// "syringe_box"; no matching form gives nullptr.
Component* resolve_component(std::string_view path) {
    const std::size_t dot = path.find('.');
    const std::string_view form_class = path.substr(0, dot);
    const auto& forms = screen().forms();
    Form* form = nullptr;
    for (auto it = forms.rbegin(); it != forms.rend(); ++it) {
        if (same_text((*it)->class_name(), form_class)) {
            form = *it;
            break;
        }
    }
    if (!form) return nullptr;
    if (dot == std::string_view::npos) return form;
    return form->find_component(path.substr(dot + 1));
}

}  // namespace platform::forms
