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

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/forms/form.h"
#include "platform/forms/list_controls.h"
#include "platform/forms/menus.h"
#include "platform/forms/standard_controls.h"
#include "platform/forms/timer.h"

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
    std::optional<bool> enabled;  // a control, or a timer
    std::optional<bool> show_hint;
    std::string_view hint;  // empty: none
    std::optional<bool> tab_stop;
    std::optional<Color> color;
    std::optional<bool> sorted;                      // a list or combo box
    std::optional<ComboStyle> style;                 // a combo box
    std::optional<forms::Alignment> alignment;       // a label
    std::optional<bool> auto_size;                   // a label
    std::optional<bool> word_wrap;                   // a label
    std::optional<bool> default_button;              // a button: clicked by Enter
    std::optional<bool> cancel;                      // a button: clicked by Esc
    std::optional<bool> auto_hotkeys;                // a pop-up menu
    std::optional<forms::BorderStyle> frame;         // a scroll box's border
    std::optional<bool> simple_panel;                // a status bar
    std::optional<unsigned> interval;                // a timer, in milliseconds
    std::optional<FormBorderStyle> border_style;     // the form's own row
    std::optional<forms::FormStyle> form_style;      // the form's own row
    std::optional<forms::BorderIcons> border_icons;  // the form's own row
    std::optional<FormPosition> position;            // the form's own row
    std::optional<int> client_width;                 // the form's own row
    std::optional<int> client_height;                // the form's own row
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

// A kind for an item of the pop-up menu the form keeps in `menu`, made by an earlier row. The
// item comes last in that menu; its row gives no parent.
template <auto menu>
Component* item_of(Form& form, std::string name, Control*) {
    using Of = component_table_detail::MemberOf<decltype(menu)>;
    return (dynamic_cast<typename Of::FormClass&>(form).*menu)->add_item(std::move(name));
}

// The names of a run of numbered components, `prefix`1 to `prefix`N, for the rows a table
// repeats; a name is `names[i]` (number i + 1), text that lives as long as the names do.
template <std::size_t N>
class NumberedNames {
  public:
    constexpr explicit NumberedNames(std::string_view prefix) {
        for (std::size_t i = 0; i < N; ++i) {
            std::size_t digits = 1;
            for (std::size_t n = i + 1; n >= 10; n /= 10) ++digits;
            if (prefix.size() + digits > longest)
                throw FormError("a numbered name longer than the room for it");
            std::copy(prefix.begin(), prefix.end(), text_[i].begin());
            size_[i] = prefix.size() + digits;
            for (std::size_t n = i + 1, at = size_[i]; at > prefix.size(); n /= 10)
                text_[i][--at] = char('0' + n % 10);
        }
    }
    constexpr std::string_view operator[](std::size_t i) const { return {text_[i].data(), size_[i]}; }

  private:
    static constexpr std::size_t longest = 31;
    std::array<std::array<char, longest>, N> text_{};
    std::array<std::size_t, N> size_{};
};

// Gives the form the properties of its own row (whose name, kind and parent stay empty), then
// makes each component of `rows` in order and gives it the properties of its row.
void build_form(Form& form, const ComponentRow& self, std::span<const ComponentRow> rows);

}  // namespace platform::forms
