// The keys of a dialog on a screen (run under xvfb-run): where each key a person presses goes,
// in an edit, a memo and a tree of the plain forms. Typed keys reach the focused control's
// OnKeyDown and then its text; Tab follows the form's tab order, also out of a tree; Enter
// presses the default button from an edit or a tree, but starts a line in a memo; Escape
// presses the cancel button. In a tree the keys that move among the nodes move the selection,
// and a letter, with Alt or without, is the tree's own: it reaches OnKeyDown and moves nothing.
#include <gtest/gtest.h>

#include <QTreeWidget>
#include <utility>
#include <vector>

#include "platform/forms/controls.h"
#include "platform/forms/keys.h"
#include "shellctl/tests/display/screen_person.h"

namespace shellctl {
namespace {

namespace forms = platform::forms;
namespace keys = forms::keys;

// The keys a control's OnKeyDown saw, each with whether Alt was held.
using SeenKeys = std::vector<std::pair<int, bool>>;

void record_keys(forms::Control& control, SeenKeys& seen) {
    control.OnKeyDown = [&seen](forms::Component&, int& key, forms::ShiftState shift) {
        seen.emplace_back(key, shift.alt);
    };
}

// A dialog with OK (Enter) and Cancel (Escape) below its controls.
class KeysDialog : public forms::Form {
  public:
    explicit KeysDialog(const char* window_class) : Form(window_class) {
        Caption = "Keys";
        BorderStyle = forms::FormBorderStyle::dialog;
        ClientWidth = 300;
        ClientHeight = 220;
        ok = add<forms::Button>("ok");
        ok->SetBounds(136, 188, 75, 25);
        ok->Caption = "OK";
        ok->Default = true;
        ok->modal_result = forms::mr_ok;
        ok->TabOrder = 8;
        cancel = add<forms::Button>("cancel");
        cancel->SetBounds(218, 188, 75, 25);
        cancel->Caption = "Cancel";
        cancel->Cancel = true;
        cancel->modal_result = forms::mr_cancel;
        cancel->TabOrder = 9;
    }
    forms::Button* ok;
    forms::Button* cancel;
};

// Two edits made in the other order than Tab visits them, and a memo.
class EditsDialog : public KeysDialog {
  public:
    EditsDialog() : KeysDialog("Tkeys_edits") {
        second = add<forms::Edit>("second");
        second->SetBounds(8, 40, 200, 21);
        second->TabOrder = 1;
        first = add<forms::Edit>("first");
        first->SetBounds(8, 8, 200, 21);
        first->TabOrder = 0;
        memo = add<forms::Memo>("memo");
        memo->SetBounds(8, 72, 200, 60);
        memo->TabOrder = 2;
        record_keys(*first, first_keys);
    }
    forms::Edit* first;
    forms::Edit* second;
    forms::Memo* memo;
    SeenKeys first_keys;
};

// A tree of three nodes (the last one's letter a tree of the toolkit would jump to) before an
// edit.
class TreeDialog : public KeysDialog {
  public:
    TreeDialog() : KeysDialog("Tkeys_tree") {
        tree = add<forms::TreeView>("tree");
        tree->SetBounds(8, 8, 200, 120);
        tree->TabOrder = 0;
        alpha = tree->add(nullptr, "alpha");
        beta = tree->add(nullptr, "beta");
        tree->add(nullptr, "xylene");
        after = add<forms::Edit>("after");
        after->SetBounds(8, 136, 200, 21);
        after->TabOrder = 1;
        record_keys(*tree, tree_keys);
    }
    forms::TreeView* tree;
    forms::TreeNode* alpha;
    forms::TreeNode* beta;
    forms::Edit* after;
    SeenKeys tree_keys;
};

class KeyRouteOnScreen : public ::testing::Test {
  protected:
    void SetUp() override {
        person = std::make_unique<testing::ScreenPerson>();
        if (!person->on_screen()) GTEST_SKIP() << "no display (this test runs under xvfb-run)";
    }
    void TearDown() override {
        person.reset();
        forms::reset_forms_state_for_tests();
    }
    QPoint centre_of(const forms::Control& control) {
        QWidget* w = person->backend().widget_of(control);
        return w ? w->mapToGlobal(w->rect().center()) : QPoint();
    }

    std::unique_ptr<testing::ScreenPerson> person;
};

TEST_F(KeyRouteOnScreen, TypedKeysReachOnKeyDownAndTheTextAndTabAndEnterFollowTheForm) {
    auto dialog = forms::make_form<EditsDialog>();
    person->on_form = [&](forms::Form& form) {
        person->shown(form);
        person->act({testing::click_at(centre_of(*dialog->first)), "type --delay 40 ab", "key Tab",
                     "type --delay 40 cd", "key Return"});
    };
    EXPECT_EQ(dialog->ShowModal(), forms::mr_ok);
    EXPECT_TRUE(person->acted());
    EXPECT_EQ(dialog->first->Text, "ab");
    EXPECT_EQ(dialog->second->Text, "cd");
    EXPECT_EQ(dialog->first_keys, (SeenKeys{{'A', false}, {'B', false}, {keys::tab, false}}));
}

TEST_F(KeyRouteOnScreen, EnterInAMemoStartsALineAndEscapePressesTheCancelButton) {
    auto dialog = forms::make_form<EditsDialog>();
    person->on_form = [&](forms::Form& form) {
        person->shown(form);
        person->act({testing::click_at(centre_of(*dialog->memo)), "type --delay 40 x", "key Return",
                     "type --delay 40 y", "key Escape"});
    };
    EXPECT_EQ(dialog->ShowModal(), forms::mr_cancel);
    EXPECT_TRUE(person->acted());
    EXPECT_EQ(dialog->memo->Lines.strings(), (std::vector<std::string>{"x", "y"}));
}

TEST_F(KeyRouteOnScreen, ATreeMovesByItsKeysKeepsLettersToItselfAndLeavesTabAndEnterToTheForm) {
    auto dialog = forms::make_form<TreeDialog>();
    person->on_form = [&](forms::Form& form) {
        person->shown(form);
        auto* tree = qobject_cast<QTreeWidget*>(person->backend().widget_of(*dialog->tree));
        ASSERT_NE(tree, nullptr);
        const QRect first = tree->visualItemRect(tree->topLevelItem(0));
        const QPoint on_alpha = tree->viewport()->mapToGlobal(QPoint(first.left() + 10, first.center().y()));
        person->act({testing::click_at(on_alpha), "key --delay 80 Down x alt+x Tab", "type --delay 40 q",
                     "key Return"});
    };
    EXPECT_EQ(dialog->ShowModal(), forms::mr_ok);
    EXPECT_TRUE(person->acted());
    EXPECT_EQ(dialog->tree->Selected, dialog->beta);
    EXPECT_EQ(dialog->after->Text, "q");
    // Down, the letter, Alt itself, then the letter with Alt (a system key).
    ASSERT_GE(dialog->tree_keys.size(), 4u);
    EXPECT_EQ(SeenKeys(dialog->tree_keys.begin(), dialog->tree_keys.begin() + 4),
              (SeenKeys{{keys::down, false}, {'X', false}, {keys::alt, true}, {'X', true}}));
}

}  // namespace
}  // namespace shellctl
