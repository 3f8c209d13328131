// The driver's forms as their constructors build them, before anything fills them: every
// component in the order it is made, with its parent, its place and every property, each
// parent's children in their order, the events with a handler, and the order Tab visits the
// controls.
#include <gtest/gtest.h>

#include "driver/zorrun/driver_forms.h"
#include "driver/zorrun/tests/support/driver_fixture.h"
#include "platform/forms/tests/form_layout.h"

namespace zorrun_test {
namespace {

using namespace zorrun;
namespace forms = platform::forms;
using forms::testing::layout_of;

using DriverFormsLayout = DriverTest;

// What the property table does not carry: the caption's icons.
constexpr forms::BorderIcons no_icons{.system_menu = false, .minimize = false, .maximize = false};
// The load-config and syringe-change forms expect this set: the system menu icon alone, with no
// minimize or maximize.
constexpr forms::BorderIcons system_menu_only{.system_menu = true, .minimize = false, .maximize = false};

// The form's size is given only as client area (112 x 29), while Width and Height stay 0. It has
// no children, so the Tab line is empty.
TEST_F(DriverFormsLayout, TheWaitFormIsAnEmptySingleBorderedForm) {
    // The form is made straight from its constructor, so the layout compared below is what the
    // constructor sets, before anything fills it.
    const forms::FormPtr<Twait_form> form(new Twait_form());
    EXPECT_EQ(form->BorderIcons, no_icons);
    // The expected text has one line per component in creation order, then "Tab:" and the controls
    // Tab visits. The raw string keeps the newline after "Tab:", so an extra or missing control
    // changes the match.
    EXPECT_EQ(
        layout_of(*form),
        R"(Twait_form : Tag=0 Left=0 Top=0 Width=0 Height=0 Visible=False Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False Caption=Waiting ModalResult=0 ClientWidth=112 ClientHeight=29 FormStyle=normal Active=False Modal=False BorderStyle=1 Position=0 events: OnActivate
Tab:
)");
}

// This form is sized by its outer Width and Height (339 x 58) with client sizes at 0. Its one
// child, config_bar, has TabStop=False, so Tab lists nothing.
TEST_F(DriverFormsLayout, TheLoadConfigFormHoldsItsProgressBar) {
    const forms::FormPtr<Tload_config_form> form(new Tload_config_form());
    EXPECT_EQ(form->BorderIcons, system_menu_only);
    EXPECT_EQ(
        layout_of(*form),
        R"(Tload_config_form : Tag=0 Left=0 Top=0 Width=339 Height=58 Visible=False Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False Caption=Receiving configuration from Zor ModalResult=0 ClientWidth=0 ClientHeight=0 FormStyle=normal Active=False Modal=False BorderStyle=2 Position=0 children: config_bar events: OnActivate
TProgressBar config_bar in Tload_config_form: Tag=0 Left=8 Top=8 Width=313 Height=17 Visible=True Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False Min=0 Max=100 Position=0 Step=10
Tab:
)");
}

// Every TabOrder reads 0, and the Tab line lists only the TabStop controls in creation order:
// change_text is left out, and ok_button is the default button.
TEST_F(DriverFormsLayout, TheSyringeChangeDialogHoldsItsTextValueAndOk) {
    const forms::FormPtr<Tsyringe_change> form(new Tsyringe_change());
    EXPECT_EQ(form->BorderIcons, system_menu_only);
    EXPECT_EQ(
        layout_of(*form),
        R"(Tsyringe_change : Tag=0 Left=0 Top=0 Width=0 Height=0 Visible=False Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False Caption=Parameter out of range ModalResult=0 ClientWidth=408 ClientHeight=121 FormStyle=normal Active=False Modal=False BorderStyle=3 Position=0 children: change_text edit_syr_value ok_button events: OnCreate OnActivate
TStaticText change_text in Tsyringe_change: Tag=0 Left=13 Top=12 Width=381 Height=25 Visible=True Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False Caption= Alignment=center AutoSize=False
TEdit edit_syr_value in Tsyringe_change: Tag=0 Left=123 Top=48 Width=161 Height=21 Visible=True Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=True Color=2147483653 Focused=False Text= ReadOnly=False MaxLength=0
TButton ok_button in Tsyringe_change: Tag=0 Left=166 Top=84 Width=75 Height=25 Visible=True Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=True Color=2147483663 Focused=False Caption=OK ModalResult=0 Default=True Cancel=False events: OnClick
Tab: edit_syr_value ok_button
)");
}

// The window test places its click on Continue from this geometry. For a window of 274 x 111, x =
// (24 + 89/2) * 274 / 274 = 68 and y = (78 + 25/2) * 111 / 111 = 90.
TEST_F(DriverFormsLayout, TheNewSyringeDialogHoldsItsWarningAndTwoButtons) {
    const forms::FormPtr<Tnew_syr> form(new Tnew_syr());
    EXPECT_EQ(form->BorderIcons, no_icons);
    // WordWrap is checked on its own because the TStaticText line in the table does not carry it.
    EXPECT_TRUE(form->warning_text->WordWrap);
    EXPECT_EQ(
        layout_of(*form),
        R"(Tnew_syr : Tag=0 Left=0 Top=0 Width=0 Height=0 Visible=False Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False Caption=Syringe mismatch! ModalResult=0 ClientWidth=274 ClientHeight=111 FormStyle=normal Active=False Modal=False BorderStyle=3 Position=2 children: warning_text retry_button cancel_button events: OnCreate OnActivate
TStaticText warning_text in Tnew_syr: Tag=0 Left=8 Top=8 Width=257 Height=65 Visible=True Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False Caption= Alignment=center AutoSize=False
TButton retry_button in Tnew_syr: Tag=0 Left=24 Top=78 Width=89 Height=25 Visible=True Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=True Color=2147483663 Focused=False Caption=&Continue ModalResult=0 Default=False Cancel=False events: OnClick
TButton cancel_button in Tnew_syr: Tag=0 Left=160 Top=78 Width=89 Height=25 Visible=True Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=True Color=2147483663 Focused=False Caption=C&ancel Method ModalResult=0 Default=False Cancel=False events: OnClick
Tab: retry_button cancel_button
)");
}

// This form is sized by its outer 143 x 62 and has no children or Tab stops.
TEST_F(DriverFormsLayout, TheErrorFormIsAnEmptyForm) {
    const forms::FormPtr<Terror_form> form(new Terror_form());
    // Unlike the other forms, this one is compared with a default-constructed BorderIcons rather
    // than one of the named sets.
    EXPECT_EQ(form->BorderIcons, forms::BorderIcons{});
    EXPECT_EQ(
        layout_of(*form),
        R"(Terror_form : Tag=0 Left=0 Top=0 Width=143 Height=62 Visible=False Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False Caption=error_form ModalResult=0 ClientWidth=0 ClientHeight=0 FormStyle=normal Active=False Modal=False BorderStyle=2 Position=0 events: OnActivate
Tab:
)");
}

}  // namespace
}  // namespace zorrun_test
