/*
 * Builds a form's components from a table of rows and gives each one the properties its row sets.
 * build_form first checks that the form's own row names no component, then applies that row to the
 * form. It then walks the rows in order: it resolves each row's parent from components made
 * earlier, makes the component through the row's kind and applies the row. apply_row goes through
 * every column in turn. A column that is set on a component whose class lacks it throws FormError
 * through holder_of, naming the component and the column.
 */
#include "platform/forms/component_table.h"

#include "platform/forms/common_controls.h"
#include "platform/forms/menus.h"
#include "platform/forms/standard_controls.h"

namespace platform::forms {

namespace {

// The component as the class a column belongs to; FormError when the row's kind lacks it.
template <class T>
T& holder_of(Component& component, std::string_view column) {
    // The pointer form of dynamic_cast gives null rather than throwing, so a kind mismatch becomes
    // the FormError below with the column's wording.
    if (auto* typed = dynamic_cast<T*>(&component)) return *typed;
    throw FormError("the table row of " + describe(component) + " gives " + std::string(column) +
                    ", which a " + component.class_name() + " does not have");
}

// Assigns through a pointer to a member of T only when the optional holds a value; an empty
// optional leaves the class's starting value and checks no kind, so rows freely leave out columns
// their kind lacks.
template <class T, class Value, class Member>
void assign(Component& component, std::string_view column, const std::optional<Value>& value,
            Member T::*member) {
    if (value) holder_of<T>(component, column).*member = *value;
}

void apply_row(const ComponentRow& row, Component& component) {
    // An empty caption counts as no caption, so a table row cannot set a caption to empty text.
    if (!row.caption.empty())
        holder_of<CaptionedControl>(component, "a caption").Caption = std::string(row.caption);
    assign(component, "a style", row.style, &ComboBox::Style);
    assign(component, "an alignment", row.alignment, &Label::Alignment);
    assign(component, "auto size", row.auto_size, &Label::AutoSize);
    assign(component, "word wrap", row.word_wrap, &Label::WordWrap);
    assign(component, "a tab order", row.tab_order, &Control::TabOrder);
    assign(component, "visible", row.visible, &Control::Visible);
    assign(component, "show hint", row.show_hint, &Control::ShowHint);
    if (row.enabled) {
        // A timer arms itself when enabled, so it is told rather than assigned.
        if (auto* timer = dynamic_cast<Timer*>(&component))
            timer->set_enabled(*row.enabled);
        else
            holder_of<Control>(component, "enabled").Enabled = *row.enabled;
    }
    if (!row.hint.empty()) holder_of<Control>(component, "a hint").Hint = std::string(row.hint);
    assign(component, "a tab stop", row.tab_stop, &Control::TabStop);
    assign(component, "a colour", row.color, &Control::Color);
    if (row.sorted) {
        // Sorted is a list's own; a combo box keeps one too.
        if (auto* combo = dynamic_cast<ComboBox*>(&component))
            combo->Sorted = *row.sorted;
        else
            holder_of<ListBox>(component, "sorted").Sorted = *row.sorted;
    }
    assign(component, "default", row.default_button, &Button::Default);
    assign(component, "cancel", row.cancel, &Button::Cancel);
    assign(component, "auto hotkeys", row.auto_hotkeys, &PopupMenu::AutoHotkeys);
    assign(component, "a frame", row.frame, &ScrollBox::BorderStyle);
    assign(component, "a simple panel", row.simple_panel, &StatusBar::SimplePanel);
    // The interval goes through the timer's set_interval, as enabled does for a timer, rather than
    // by assignment.
    if (row.interval) holder_of<Timer>(component, "an interval").set_interval(*row.interval);
    assign(component, "a border style", row.border_style, &Form::BorderStyle);
    assign(component, "a form style", row.form_style, &Form::FormStyle);
    assign(component, "border icons", row.border_icons, &Form::BorderIcons);
    assign(component, "a position", row.position, &Form::Position);
    assign(component, "a client width", row.client_width, &Form::ClientWidth);
    assign(component, "a client height", row.client_height, &Form::ClientHeight);
    // The place last, so a control that lays itself out when resized sees its other properties.
    const Bounds& b = row.bounds;
    // Four zeros mean no bounds, and the class's own place stays; {8, 18, 201, 21} calls
    // SetBounds(8, 18, 201, 21) on a control and throws FormError on a non-control such as a menu.
    if (b.left != 0 || b.top != 0 || b.width != 0 || b.height != 0)
        holder_of<Control>(component, "bounds").SetBounds(b.left, b.top, b.width, b.height);
}

}  // namespace

void build_form(Form& form, const ComponentRow& self, std::span<const ComponentRow> rows) {
    // The form already exists, so its row must not name, make or place anything; any of the three
    // set throws before any property is applied.
    if (!self.name.empty() || self.kind || !self.parent.empty())
        throw FormError("the row of " + describe(form) + " itself names a component");
    apply_row(self, form);
    for (const ComponentRow& row : rows) {
        if (!row.kind) throw FormError("the table row '" + std::string(row.name) + "' has no kind");
        // The parent is found by name among components that earlier rows made, so a parent's row
        // must come before its children's rows; an empty parent passes nullptr, which places the
        // component on the form.
        Control* parent = row.parent.empty() ? nullptr : &form.find<Control>(row.parent);
        // The kind both makes and registers the component; a kept_in kind also stores it in the
        // form's member.
        Component& made = *row.kind(form, std::string(row.name), parent);
        // Only checks that a component made under a parent is a Control, throwing FormError when
        // it is not; the reference itself is discarded.
        if (parent) holder_of<Control>(made, "a parent");
        apply_row(row, made);
    }
}

}  // namespace platform::forms
