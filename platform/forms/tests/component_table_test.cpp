/*
 * Checks build_form, which makes a form's components from a constant table of ComponentRow values:
 * one row for the form itself and one per component, with designated fields only for what differs
 * from the class defaults. SyringeForm shows rows filling member pointers through kept_in, placing
 * components inside a parent named by its row and ordering tabs. OneRowForm and refusal_of show
 * that a row giving a field its kind cannot take, naming an unknown parent or giving no kind is
 * refused with a FormError whose text names the row, field or parent at fault.
 */
#include "platform/forms/component_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/forms/tests/test_support.h"

namespace platform::forms {
namespace {

using ComponentTable = testing::FormsTest;

// The form's own row; the last two bounds numbers become Width and Height, which the first test
// checks as 240 and 160.
constexpr ComponentRow syringe_form_self = {.bounds = {0, 0, 240, 160},
                                            .caption = "Syringe",
                                            .border_style = FormBorderStyle::dialog,
                                            .form_style = FormStyle::stay_on_top};

// build_form fills these members from the rows that use kept_in; rows made with kind_of, such as
// volume_edit and help_button, are reached only through find.
class SyringeForm : public Form {
  public:
    SyringeForm();
    GroupBox* syringe_group;
    ComboBox* syringe_box;
    Label* volume_label;
    Button* cancel_button;
    forms::PopupMenu* syringe_popup;
};

// Row order is creation order; rows naming syringe_group as parent are placed inside it, and the
// popup row gives no bounds or parent, which a PopupMenu row may not take.
constexpr ComponentRow syringe_form_rows[] = {
    {.name = "syringe_group",
     .kind = kept_in<&SyringeForm::syringe_group>,
     .bounds = {8, 8, 217, 49},
     .caption = "Method Syringe"},
    {.name = "syringe_box",
     .kind = kept_in<&SyringeForm::syringe_box>,
     .parent = "syringe_group",
     .bounds = {8, 18, 201, 21},
     .tab_order = 1,
     .style = ComboStyle::drop_down_list},
    {.name = "volume_edit",
     .kind = kind_of<Edit>,
     .parent = "syringe_group",
     .bounds = {8, 40, 60, 21},
     .tab_order = 0},
    {.name = "volume_label",
     .kind = kept_in<&SyringeForm::volume_label>,
     .bounds = {8, 64, 217, 13},
     .alignment = Alignment::center,
     .auto_size = false},
    {.name = "help_button",
     .kind = kind_of<Button>,
     .bounds = {8, 90, 75, 25},
     .caption = "&Help",
     .visible = false},
    {.name = "cancel_button",
     .kind = kept_in<&SyringeForm::cancel_button>,
     .bounds = {90, 90, 75, 25},
     .caption = "Cancel",
     .show_hint = true,
     .cancel = true},
    {.name = "syringe_popup", .kind = kept_in<&SyringeForm::syringe_popup>, .auto_hotkeys = false},
};

SyringeForm::SyringeForm() : Form("Tsyringe_form") {
    build_form(*this, syringe_form_self, syringe_form_rows);
}

std::vector<std::string> names_of(const std::vector<Control*>& controls) {
    std::vector<std::string> names;
    for (const Control* control : controls) names.push_back(control->Name);
    return names;
}

TEST_F(ComponentTable, RowsBuildTheFormInTheirOrderWithTheirParentsAndProperties) {
    auto form = make_form<SyringeForm>();
    EXPECT_EQ(form->Caption, "Syringe");
    EXPECT_EQ(form->BorderStyle, FormBorderStyle::dialog);
    EXPECT_EQ(form->FormStyle, FormStyle::stay_on_top);
    EXPECT_EQ(form->Width, 240);
    EXPECT_EQ(form->Height, 160);

    // components() lists every row in table order, the popup included, while children() holds only
    // controls placed directly on the form, so the group's two children and the popup are absent
    // from it.
    std::vector<std::string> made;
    for (const Component* component : form->components()) made.push_back(component->Name);
    EXPECT_EQ(made, (std::vector<std::string>{"syringe_group", "syringe_box", "volume_edit", "volume_label",
                                              "help_button", "cancel_button", "syringe_popup"}));
    EXPECT_EQ(names_of(form->children()),
              (std::vector<std::string>{"syringe_group", "volume_label", "help_button", "cancel_button"}));

    // The members that keep a component hold the one made under that name.
    EXPECT_EQ(form->syringe_group, &form->find<GroupBox>("syringe_group"));
    EXPECT_EQ(form->syringe_box, &form->find<ComboBox>("syringe_box"));
    EXPECT_EQ(form->syringe_popup, &form->find<PopupMenu>("syringe_popup"));
    EXPECT_EQ(form->syringe_box->parent(), form->syringe_group);
    EXPECT_EQ(form->syringe_box->owner(), form.get());
    // Bounds are left, top, width, height: 8+201 = 209 and 18+21 = 39 give the right and bottom
    // edges.
    EXPECT_EQ(form->syringe_box->BoundsRect(), (Rect{8, 18, 209, 39}));
    EXPECT_EQ(form->syringe_box->Style, ComboStyle::drop_down_list);
    EXPECT_EQ(form->syringe_group->Caption, "Method Syringe");
    EXPECT_EQ(form->volume_label->Alignment, Alignment::center);
    EXPECT_FALSE(form->volume_label->AutoSize);
    // Being hidden also keeps help_button out of the tab sequence checked below.
    EXPECT_FALSE(form->find<Button>("help_button").Visible);
    EXPECT_TRUE(form->cancel_button->Cancel);
    EXPECT_TRUE(form->cancel_button->ShowHint);
    EXPECT_FALSE(form->syringe_popup->AutoHotkeys);
    // The tab order column orders the group's children.
    EXPECT_EQ(names_of(tab_sequence(*form)),
              (std::vector<std::string>{"volume_edit", "syringe_box", "cancel_button"}));
}

TEST_F(ComponentTable, AFieldLeftOutKeepsWhatTheClassStartsWith) {
    auto form = make_form<SyringeForm>();
    const Edit& edit = form->find<Edit>("volume_edit");
    EXPECT_TRUE(edit.TabStop);
    EXPECT_TRUE(edit.Visible);
    EXPECT_FALSE(edit.ShowHint);
    EXPECT_FALSE(form->find<Button>("help_button").Cancel);
    EXPECT_EQ(form->syringe_group->TabOrder, 0);
}

class OneRowForm : public Form {
  public:
    // The group row comes first so the row under test can name "group" as its parent; the form's
    // own row is left empty.
    explicit OneRowForm(const ComponentRow& row) : Form("Tone_row") {
        const ComponentRow rows[] = {{.name = "group", .kind = kind_of<GroupBox>}, row};
        build_form(*this, {}, rows);
    }
};

// Returns the refusal's text, or "built" when the form was made; a form that builds is discarded
// at once.
std::string refusal_of(const ComponentRow& row) {
    try {
        OneRowForm form(row);
    } catch (const FormError& e) {
        return e.what();
    }
    return "built";
}

TEST_F(ComponentTable, ARowGivingWhatItsKindLacksIsRefusedByName) {
    const std::string caption = refusal_of({.name = "value_edit", .kind = kind_of<Edit>, .caption = "Value"});
    EXPECT_NE(caption.find("value_edit"), std::string::npos) << caption;
    EXPECT_NE(caption.find("caption"), std::string::npos) << caption;
    const std::string style =
        refusal_of({.name = "list", .kind = kind_of<ListBox>, .style = ComboStyle::simple});
    EXPECT_NE(style.find("list"), std::string::npos) << style;
    EXPECT_NE(style.find("style"), std::string::npos) << style;
    const std::string bounds =
        refusal_of({.name = "menu", .kind = kind_of<PopupMenu>, .bounds = {1, 2, 3, 4}});
    EXPECT_NE(bounds.find("bounds"), std::string::npos) << bounds;
    const std::string parent = refusal_of({.name = "menu", .kind = kind_of<PopupMenu>, .parent = "group"});
    EXPECT_NE(parent.find("parent"), std::string::npos) << parent;
    // An unknown parent name must appear in the refusal.
    const std::string unknown_parent = refusal_of({.name = "box", .kind = kind_of<Edit>, .parent = "gruop"});
    EXPECT_NE(unknown_parent.find("gruop"), std::string::npos) << unknown_parent;
    const std::string no_kind = refusal_of({.name = "nothing"});
    EXPECT_NE(no_kind.find("nothing"), std::string::npos) << no_kind;
    // The same Edit row without the caption builds, so the caption alone caused the first refusal.
    EXPECT_EQ(refusal_of({.name = "value_edit", .kind = kind_of<Edit>, .parent = "group"}), "built");
}

TEST_F(ComponentTable, SortedGoesToAListOrAComboAndNowhereElse) {
    EXPECT_EQ(refusal_of({.name = "list", .kind = kind_of<ListBox>, .sorted = true}), "built");
    EXPECT_EQ(refusal_of({.name = "combo", .kind = kind_of<ComboBox>, .sorted = true}), "built");
    const std::string sorted = refusal_of({.name = "value_edit", .kind = kind_of<Edit>, .sorted = true});
    EXPECT_NE(sorted.find("sorted"), std::string::npos) << sorted;
}

TEST_F(ComponentTable, ATimerIsToldItsStateAndAnIntervalGoesNowhereElse) {
    EXPECT_EQ(refusal_of({.name = "watch", .kind = kind_of<Timer>, .enabled = false, .interval = 250}),
              "built");
    const std::string interval = refusal_of({.name = "value_edit", .kind = kind_of<Edit>, .interval = 250});
    EXPECT_NE(interval.find("interval"), std::string::npos) << interval;
}

// Twelve names made at compile time, numbered from 1 without padding, so index 9 is "Edit10".
constexpr NumberedNames<12> edit_names("Edit");
static_assert(edit_names[0] == "Edit1" && edit_names[8] == "Edit9" && edit_names[9] == "Edit10" &&
              edit_names[11] == "Edit12");

}  // namespace
}  // namespace platform::forms
