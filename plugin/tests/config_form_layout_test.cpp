// The configuration dialog as its constructor builds it, before anything fills it: every
// component in the order it is made, with its parent, its place and every property, each
// parent's children in their order, and the order Tab visits the controls.
#include <gtest/gtest.h>

#include "plugin/config_form.h"
#include "plugin/tests/editor_fixture.h"
#include "plugin/tests/form_layout.h"

namespace zorsetup_test {
namespace {

// Adds nothing to EditorTest, so the dialog is built on the same prepared settings and session as
// the other editor tests.
class ConfigFormLayout : public EditorTest {};

// The whole layout is one expected string, so any change to a component's order, parent, place,
// property or event wiring fails this test, and a deliberate change to the dialog means rewriting
// the matching line of the expected text.
TEST_F(ConfigFormLayout, TheConstructorBuildsEveryComponentInItsPlaceAndOrder) {
    // The form is only constructed, never shown or filled, so every value is what the constructor
    // sets: both combo boxes are empty with ItemIndex -1 and the timer is disabled.
    const forms::FormPtr<zorsetup::Tconfig_form> form(new zorsetup::Tconfig_form());
    // Each line gives a component's class, name, parent after "in", its properties, then its
    // children and wired events. The folder browser and the timer have no parent or place, so they
    // list only Tag and their own fields. Every control has TabOrder=0, and the Tab line's order
    // matches the order the controls are made.
    EXPECT_EQ(
        layout_of(*form),
        R"(Tconfig_form : Tag=0 Left=0 Top=0 Width=330 Height=250 Visible=False Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False Caption=Zor Configuration ModalResult=0 ClientWidth=0 ClientHeight=0 FormStyle=normal Active=False Modal=False BorderStyle=3 Position=0 children: GroupBox1 GroupBox2 get_config_button help_button done_button events: OnCreate OnActivate OnDestroy
TGroupBox GroupBox1 in Tconfig_form: Tag=0 Left=8 Top=8 Width=305 Height=80 Visible=True Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False Caption=Method Folder children: folder_combo_box browse_button
TComboBox folder_combo_box in GroupBox1: Tag=0 Left=8 Top=20 Width=289 Height=21 Visible=True Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=True Color=2147483653 Focused=False Items= ItemIndex=-1 Text= Count=0 Sorted=False Style=drop_down_list
TBitBtn browse_button in GroupBox1: Tag=0 Left=8 Top=48 Width=75 Height=25 Visible=True Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=True Color=2147483663 Focused=False Caption=Browse ModalResult=0 Default=False Cancel=False events: OnClick
TGroupBox GroupBox2 in Tconfig_form: Tag=0 Left=8 Top=96 Width=305 Height=56 Visible=True Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False Caption=Serial Port children: port_box
TComboBox port_box in GroupBox2: Tag=0 Left=8 Top=20 Width=97 Height=21 Visible=True Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=True Color=2147483653 Focused=False Items= ItemIndex=-1 Text= Count=0 Sorted=False Style=drop_down_list events: OnChange
TButton get_config_button in Tconfig_form: Tag=0 Left=8 Top=160 Width=305 Height=25 Visible=True Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=True Color=2147483663 Focused=False Caption=Get Configuration from Zor ModalResult=0 Default=False Cancel=False events: OnClick
TBitBtn help_button in Tconfig_form: Tag=0 Left=8 Top=192 Width=75 Height=25 Visible=True Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=True Color=2147483663 Focused=False Caption=Help ModalResult=0 Default=False Cancel=False events: OnClick
TBitBtn done_button in Tconfig_form: Tag=0 Left=238 Top=192 Width=75 Height=25 Visible=True Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=True Color=2147483663 Focused=False Caption=OK ModalResult=0 Default=False Cancel=False events: OnClick
TKwFolderBrowseDlg folder_browser: Tag=0
TTimer upload_watch: Tag=0 Enabled=False Interval=250 events: OnTimer
Tab: folder_combo_box browse_button port_box get_config_button help_button done_button
)");
}

}  // namespace
}  // namespace zorsetup_test
