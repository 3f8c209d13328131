/*
 * Exercises the forms layer's component model through the FormsTest fixture: lookup of owned
 * components by name and type, owner versus parent links, name uniqueness, clicks and focus that
 * must respect visibility and enabling, the list of live forms, and create and destroy events.
 * Most tests build an EditorForm, whose constructor lays out a group box holding a combo box, a
 * scroll box holding three edits, and a hidden panel holding a button. Failures are expected as
 * FormError exceptions, and the lookup test checks that their messages carry the form's class
 * name, the missing name, or the two mismatched class names.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/forms/tab_order.h"
#include "platform/forms/tests/test_support.h"

namespace platform::forms {
namespace {

using Components = testing::FormsTest;

// Every component is owned by the form, while the second argument of add sets the parent, so Edit1
// to Edit3 sit in the scroll box and inner_button in the panel.
class EditorForm : public Form {
  public:
    EditorForm() : Form("Ttest_editor") {
        auto* group = add<GroupBox>("GroupBox2");
        group->Caption = "Method Syringe";
        syringe_box = add<ComboBox>("syringe_box", group);
        rows = add<ScrollBox>("param_group_box");
        // The names come out as Edit1, Edit2 and Edit3, and later tests look them up by these
        // exact strings.
        for (int i = 1; i <= 3; ++i) add<Edit>("Edit" + std::to_string(i), rows);
        hidden_panel = add<Panel>("hidden_panel");
        // Hidden before the button is added, so the button cannot be clicked or focused until a
        // test shows the panel again.
        hidden_panel->Visible = false;
        inner_button = add<Button>("inner_button", hidden_panel);
    }
    // Pointers into components the form owns; they are only usable while the form lives.
    ComboBox* syringe_box;
    ScrollBox* rows;
    Panel* hidden_panel;
    Button* inner_button;
};

// find throws rather than returning null. find_or_null returns null only when the name is absent,
// and it still throws on a type mismatch.
TEST_F(Components, FindByNameAndTypeFailsLoudlyOnAWrongNameOrType) {
    auto form = make_form<EditorForm>();
    EXPECT_EQ(&form->find<ComboBox>("syringe_box"), form->syringe_box);
    EXPECT_EQ(&form->find<Control>("syringe_box"), form->syringe_box);  // a base type is fine

    try {
        form->find<ComboBox>("syringe_bx");
        FAIL() << "a misspelt name was found";
    } catch (const FormError& e) {
        EXPECT_NE(std::string(e.what()).find("syringe_bx"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("Ttest_editor"), std::string::npos) << e.what();
    }
    try {
        form->find<ListBox>("syringe_box");
        FAIL() << "a combo box was taken for a list box";
    } catch (const FormError& e) {
        EXPECT_NE(std::string(e.what()).find("TComboBox"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("TListBox"), std::string::npos) << e.what();
    }
    EXPECT_THROW(form->find<ComboBox>("Syringe_Box"), FormError);  // letter case counts
    EXPECT_EQ(form->find_or_null<ComboBox>("nothing"), nullptr);
    // syringe_box exists but is a ComboBox, so even the null-returning lookup throws.
    EXPECT_THROW(form->find_or_null<Edit>("syringe_box"), FormError);
}

// Ownership and parenthood differ: the form owns the combo box while the group box is its parent,
// and form() walks up to the form.
TEST_F(Components, TheFormOwnsEverythingWhileParentsShowIt) {
    auto form = make_form<EditorForm>();
    auto& group = form->find<GroupBox>("GroupBox2");
    EXPECT_EQ(form->syringe_box->owner(), form.get());
    EXPECT_EQ(form->syringe_box->parent(), &group);
    EXPECT_EQ(form->syringe_box->form(), form.get());
    EXPECT_EQ(group.parent(), form.get());
    // The group holds only the combo box, so a control moved in later is appended at back().
    ASSERT_EQ(group.children().size(), 1u);

    // Direct children by exact name, as the editor finds its parameter rows.
    EXPECT_NE(form->rows->find_child<Edit>("Edit2"), nullptr);
    // find_child compares names case-sensitively and looks only at direct children, so a missing
    // name gives null.
    EXPECT_EQ(form->rows->find_child<Edit>("edit2"), nullptr);
    EXPECT_EQ(form->rows->find_child<Edit>("syringe_box"), nullptr);  // not a child of the box
    // An existing child of another class throws, whereas a missing name returns null.
    EXPECT_THROW(form->rows->find_child<ComboBox>("Edit1"), FormError);

    // Moving a control to another parent.
    auto* edit = form->rows->find_child<Edit>("Edit3");
    // Reparenting takes Edit3 out of the scroll box, leaving 2 of its 3 children, and appends it
    // to the group.
    edit->set_parent(&group);
    EXPECT_EQ(form->rows->children().size(), 2u);
    EXPECT_EQ(group.children().back(), edit);
    // The combo box is already the group's child, so making the group its child would form a loop.
    EXPECT_THROW(group.set_parent(form->syringe_box), FormError);  // no cycles
}

// Only non-empty names must be unique within an owner. A second "edit" throws even as a Label, two
// empty names are accepted, giving 3 components, and remove makes a name unresolvable.
TEST_F(Components, NamesAreUniquePerOwnerAndUnnamedComponentsAreAllowed) {
    auto form = make_form<Form>("Ttest_names");
    form->add<Edit>("edit");
    EXPECT_THROW(form->add<Label>("edit"), FormError);
    form->add<Label>("");
    form->add<Label>("");
    EXPECT_EQ(form->component_count(), 3);
    auto* label = form->add<Label>("gone");
    form->remove(label);
    EXPECT_EQ(form->find_component("gone"), nullptr);
}

// click checks that a person could reach the control before running OnClick. A hidden ancestor or
// a disabled button throws and skips the handler, so clicks reaches 1 only on the last call.
TEST_F(Components, ClickingAControlAPersonCannotReachThrows) {
    auto form = make_form<EditorForm>();
    int clicks = 0;
    form->inner_button->OnClick = [&](Component&) { ++clicks; };
    EXPECT_THROW(form->inner_button->click(), FormError);  // its panel is hidden
    form->hidden_panel->Visible = true;
    form->inner_button->Enabled = false;
    EXPECT_THROW(form->inner_button->click(), FormError);
    form->inner_button->Enabled = true;
    form->inner_button->click();
    EXPECT_EQ(clicks, 1);
}

// A focus move runs the old control's OnExit before the new control's OnEnter and updates
// ActiveControl.
TEST_F(Components, FocusChangeFiresExitOfThePreviousControlThenEnter) {
    auto form = make_form<EditorForm>();
    std::vector<std::string> events;
    auto* edit1 = form->rows->find_child<Edit>("Edit1");
    auto* edit2 = form->rows->find_child<Edit>("Edit2");
    edit1->OnEnter = [&](Component& c) { events.push_back("enter " + c.Name); };
    edit1->OnExit = [&](Component& c) { events.push_back("exit " + c.Name); };
    edit2->OnEnter = [&](Component& c) { events.push_back("enter " + c.Name); };

    edit1->SetFocus();
    form->set_focus(edit2);
    form->set_focus(edit2);  // no change, no events
    EXPECT_EQ(events, (std::vector<std::string>{"enter Edit1", "exit Edit1", "enter Edit2"}));
    EXPECT_TRUE(edit2->Focused());
    EXPECT_EQ(form->ActiveControl, edit2);

    // A refused focus change leaves ActiveControl where it was.
    EXPECT_THROW(form->inner_button->SetFocus(), FormError);  // hidden panel
    EXPECT_EQ(form->ActiveControl, edit2);
}

// When OnExit moves the focus back to the control being left, the move to Edit2 is abandoned:
// Edit2's OnEnter never runs and Edit1 stays active.
TEST_F(Components, AnExitHandlerMayTakeTheFocusBack) {
    auto form = make_form<EditorForm>();
    auto* edit1 = form->rows->find_child<Edit>("Edit1");
    auto* edit2 = form->rows->find_child<Edit>("Edit2");
    int entered2 = 0;
    edit2->OnEnter = [&](Component&) { ++entered2; };
    edit1->OnExit = [&](Component&) {
        if (edit1->Text.empty()) form->set_focus(edit1);  // refuse to leave an empty field
    };
    edit1->SetFocus();
    edit2->SetFocus();
    EXPECT_EQ(form->ActiveControl, edit1);
    EXPECT_EQ(entered2, 0);
}

// Edit1's exit handler sets the focus to Edit1 itself. That re-focus must not produce a second
// enter or exit for Edit1, so the single "exit Edit1" is the only event.
TEST_F(Components, AControlAnExitHandlerTookTheFocusFromIsNeitherEnteredNorLeft) {
    auto form = make_form<EditorForm>();
    auto* edit1 = form->rows->find_child<Edit>("Edit1");
    auto* edit2 = form->rows->find_child<Edit>("Edit2");
    std::vector<std::string> events;
    for (Edit* e : {edit1, edit2}) {
        e->OnEnter = [&](Component& c) { events.push_back("enter " + c.Name); };
        e->OnExit = [&](Component& c) {
            events.push_back("exit " + c.Name);
            if (static_cast<Edit&>(c).Text.empty()) form->set_focus(static_cast<Edit*>(&c));
        };
    }
    edit1->SetFocus();
    // Clearing here keeps the initial "enter Edit1" out of the checks that follow.
    events.clear();
    edit2->Text = "kept";
    edit2->SetFocus();  // Edit1 is empty: it keeps the focus
    EXPECT_EQ(events, (std::vector<std::string>{"exit Edit1"}));
    EXPECT_EQ(form->ActiveControl, edit1);
    // Tab from it likewise stays, and says so.
    events.clear();
    // press_tab returns the control that ends up focused. The exit handler holds the focus, so it
    // returns Edit1 and the next control gets no enter.
    EXPECT_EQ(press_tab(*form), edit1);
    EXPECT_EQ(events, (std::vector<std::string>{"exit Edit1"}));
    EXPECT_EQ(form->ActiveControl, edit1);
    // Once Edit1 has text its handler lets go, and the usual exit-then-enter order resumes.
    edit1->Text = "now";
    events.clear();
    edit2->SetFocus();
    EXPECT_EQ(events, (std::vector<std::string>{"exit Edit1", "enter Edit2"}));
}

// screen().forms() lists forms made by make_form in creation order and drops each when it is
// destroyed at the block's end. Forms made by application().create_form stay, and here the first
// one is MainForm.
TEST_F(Components, FormsAreListedWhileTheyExist) {
    {
        auto a = make_form<Form>("Ta");
        auto b = make_form<Form>("Tb");
        EXPECT_EQ(screen().forms(), (std::vector<Form*>{a.get(), b.get()}));
    }
    EXPECT_TRUE(screen().forms().empty());

    Form& main = application().create_form<Form>("Tmain");
    Form& second = application().create_form<Form>("Tsecond");
    EXPECT_EQ(application().MainForm, &main);
    EXPECT_EQ(application().forms(), (std::vector<Form*>{&main, &second}));
}

// Each event runs exactly once, and both see the label's caption, so the label is still alive when
// OnDestroy runs.
TEST_F(Components, CreateAndDestroyEventsRunOnceWithTheWholeFormAlive) {
    std::vector<std::string> events;
    class Tracked : public Form {
      public:
        // label is set by add in the member-initialiser list, so it exists before the handlers
        // that read it are installed.
        explicit Tracked(std::vector<std::string>& events) : Form("Ttracked"), label(add<Label>("label")) {
            label->Caption = "alive";
            OnCreate = [this, &events](Component&) { events.push_back("create " + label->Caption); };
            OnDestroy = [this, &events](Component&) { events.push_back("destroy " + label->Caption); };
        }
        Label* label;
    };
    auto form = make_form<Tracked>(events);
    form->Show();  // OnCreate does not run again
    form.reset();
    EXPECT_EQ(events, (std::vector<std::string>{"create alive", "destroy alive"}));
}

}  // namespace
}  // namespace platform::forms
