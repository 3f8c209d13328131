// Component tables: a form's layout as rows of data, built by one walk.
//
// A form lists its components in a table, one row each, in the order they are made: that is
// also the order of each parent's children and, among equal TabOrder, the order Tab visits
// them. Its constructor builds the table and wires only the events:
//
//     constexpr ComponentRow syringe_form = {.bounds = {0, 0, 240, 120}, .caption = "Syringe"};
//     constexpr ComponentRow syringe_rows[] = {
//         {.name = "GroupBox2", .kind = kind_of<GroupBox>, .bounds = {8, 8, 217, 49}, .caption = "Syringe"},
//         {.name = "syringe_box",
//          .kind = kept_in<&Tsyringe_form::syringe_box>,  // made as the member's type, kept there
//          .parent = "GroupBox2",
//          .bounds = {8, 18, 201, 21},
//          .style = ComboStyle::drop_down_list},
//     };
//     Tsyringe_form::Tsyringe_form() : Form("Tsyringe_form") {
//         build_form(*this, syringe_form, syringe_rows);
//         syringe_box->OnChange = [this](Component&) { syringe_boxChange(); };
//     }
//
// A field left out leaves what the component's class starts with. A field the component's kind
// does not have (a caption on an edit, bounds on a menu) is a mistake in the table: the walk
// throws FormError naming the row, so the form's first test finds it. A form that needs a
// property no column holds yet adds the column here and its assignment in component_table.cpp.
//
// Main thread only.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/forms/form.h"
#include "platform/forms/list_controls.h"

namespace platform::forms {

// Makes a component of the row's kind on the form, under `parent` (nullptr: the form).
using MakeComponent = Component* (*)(Form& form, std::string name, Control* parent);

// The place of a control in its parent; all zero: where its class puts it.
struct Bounds {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

struct ComponentRow {
    std::string_view name;
    MakeComponent kind = nullptr;
    std::string_view parent;  // the name of an earlier row; empty: the form itself
    Bounds bounds;
    std::string_view caption;  // empty: none
    std::optional<int> tab_order;
    std::optional<bool> visible;
    std::optional<bool> show_hint;
    std::optional<ComboStyle> style;              // a combo box
    std::optional<forms::Alignment> alignment;    // a label
    std::optional<bool> auto_size;                // a label
    std::optional<bool> cancel;                   // a button: clicked by Esc
    std::optional<bool> auto_hotkeys;             // a pop-up menu
    std::optional<FormBorderStyle> border_style;  // the form's own row
    std::optional<forms::FormStyle> form_style;   // the form's own row
};

// A kind whose component the form reaches by name only.
template <class T>
Component* kind_of(Form& form, std::string name, Control* parent) {
    return form.add<T>(std::move(name), parent);
}

namespace component_table_detail {
template <class Member>
struct MemberOf;
template <class F, class T>
struct MemberOf<T * F::*> {
    using FormClass = F;
    using Kind = T;
};
}  // namespace component_table_detail

// A kind given by the form's member that keeps the component: made as the member's type and
// stored in it.
template <auto member>
Component* kept_in(Form& form, std::string name, Control* parent) {
    using Of = component_table_detail::MemberOf<decltype(member)>;
    auto* made = form.add<typename Of::Kind>(std::move(name), parent);
    dynamic_cast<typename Of::FormClass&>(form).*member = made;
    return made;
}

// Gives the form the properties of its own row (whose name, kind and parent stay empty), then
// makes each component of `rows` in order and gives it the properties of its row.
void build_form(Form& form, const ComponentRow& self, std::span<const ComponentRow> rows);

}  // namespace platform::forms
