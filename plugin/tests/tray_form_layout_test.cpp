// The tray dialog as its constructor builds it, before anything fills it: every component in
// the order it is made, with its parent, its place and every property, each parent's children
// in their order, and the order Tab visits the controls. A change of the layout shows here
// line by line; the snapshots show what a person sees of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/tests/editor_fixture.h"
#include "plugin/tests/form_layout.h"
#include "plugin/tray_form.h"

namespace zorsetup_test {
namespace {

// Uses the EditorTest fixture's setup; it adds nothing of its own.
class TrayFormLayout : public EditorTest {};

// Builds the dialog and compares the whole dump with one fixed text, so any change of a component,
// a property, a handler, the order of children or the Tab order fails here.
TEST_F(TrayFormLayout, TheConstructorBuildsEveryComponentInItsPlaceAndOrder) {
    // FormPtr owns the form for the length of the test.
    const forms::FormPtr<zorsetup::Ttray_form> form(new zorsetup::Ttray_form());
    // Each line gives a component's type and name, "in" its parent, then its properties;
    // "children" lists the order, and "events" lists the handlers that are set. The popup menu and
    // its sixteen items, tray_type0 to tray_type15, have no parent and no captions yet. Every
    // TabOrder is 0, yet the Tab line follows creation order and passes through show_box's radio
    // buttons in place. The hidden insert_button and method_helper are absent from it. Only
    // close_button has Cancel=True. The form itself starts hidden and stay_on_top, while
    // insert_button, default_sheet and method_helper start hidden.
    EXPECT_EQ(
        layout_of(*form),
        R"(Ttray_form : Tag=0 Left=0 Top=0 Width=640 Height=470 Visible=False Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False Caption=Trays ModalResult=0 ClientWidth=0 ClientHeight=0 FormStyle=stay_on_top Active=False Modal=False BorderStyle=3 Position=0 children: holder_label tray_holder_box StaticText2 trays_from_holder_box add_vial_label vial_type_box add_vials_button from_box StaticText4 to_box StaticText5 increment_box tray_holder_picture tray_label tray_picture show_box add_button insert_button close_button select_all_button deselect_button default_sheet method_helper events: OnCreate OnActivate OnClose
TLabel holder_label in Ttray_form: Tag=0 Left=8 Top=8 Width=90 Height=13 Visible=True Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False Caption=Tray Holder: Alignment=left AutoSize=True
TComboBox tray_holder_box in Ttray_form: Tag=0 Left=8 Top=24 Width=145 Height=21 Visible=True Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=True Color=2147483653 Focused=False Items= ItemIndex=-1 Text= Count=0 Sorted=False Style=drop_down_list events: OnChange
TLabel StaticText2 in Ttray_form: Tag=0 Left=8 Top=52 Width=90 Height=13 Visible=True Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False Caption=Trays: Alignment=left AutoSize=True
TComboBox trays_from_holder_box in Ttray_form: Tag=0 Left=8 Top=68 Width=145 Height=21 Visible=True Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=True Color=2147483653 Focused=False Items= ItemIndex=-1 Text= Count=0 Sorted=False Style=drop_down_list events: OnChange
TLabel add_vial_label in Ttray_form: Tag=0 Left=8 Top=96 Width=90 Height=13 Visible=True Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False Caption=Add Vial type: Alignment=left AutoSize=True
TComboBox vial_type_box in Ttray_form: Tag=0 Left=8 Top=112 Width=145 Height=21 Visible=True Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=True Color=2147483653 Focused=False Items= ItemIndex=-1 Text= Count=0 Sorted=False Style=drop_down_list events: OnChange
TButton add_vials_button in Ttray_form: Tag=0 Left=8 Top=144 Width=90 Height=25 Visible=True Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=True Color=2147483663 Focused=False Caption=Add Vials from ModalResult=0 Default=False Cancel=False events: OnClick
TEdit from_box in Ttray_form: Tag=0 Left=104 Top=146 Width=49 Height=21 Visible=True Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=True Color=2147483653 Focused=False Text= ReadOnly=False MaxLength=0
TLabel StaticText4 in Ttray_form: Tag=0 Left=8 Top=176 Width=90 Height=13 Visible=True Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False Caption=To Alignment=left AutoSize=True
TEdit to_box in Ttray_form: Tag=0 Left=104 Top=174 Width=49 Height=21 Visible=True Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=True Color=2147483653 Focused=False Text= ReadOnly=False MaxLength=0
TLabel StaticText5 in Ttray_form: Tag=0 Left=8 Top=204 Width=90 Height=13 Visible=True Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False Caption=Increment Alignment=left AutoSize=True
TEdit increment_box in Ttray_form: Tag=0 Left=104 Top=202 Width=49 Height=21 Visible=True Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=True Color=2147483653 Focused=False Text= ReadOnly=False MaxLength=0
TPaintBox tray_holder_picture in Ttray_form: Tag=0 Left=8 Top=232 Width=145 Height=150 Visible=True Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False events: OnMouseUp OnPaint
TLabel tray_label in Ttray_form: Tag=0 Left=170 Top=8 Width=400 Height=13 Visible=True Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False Caption= Alignment=center AutoSize=False
TPaintBox tray_picture in Ttray_form: Tag=0 Left=170 Top=24 Width=400 Height=300 Visible=True Enabled=True Hint= ShowHint=True TabOrder=0 TabStop=False Color=2147483663 Focused=False events: OnMouseDown OnMouseUp OnMouseMove OnPaint
TGroupBox show_box in Ttray_form: Tag=0 Left=170 Top=336 Width=180 Height=60 Visible=True Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False Caption= children: show_numbers_button show_types_button
TRadioButton show_numbers_button in show_box: Tag=0 Left=8 Top=16 Width=165 Height=17 Visible=True Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=True Color=2147483663 Focused=False Caption=Show Vial Numbers Checked=False events: OnClick
TRadioButton show_types_button in show_box: Tag=0 Left=8 Top=36 Width=165 Height=17 Visible=True Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=True Color=2147483663 Focused=False Caption=ShowVialTypes Checked=False events: OnClick
TButton add_button in Ttray_form: Tag=0 Left=370 Top=340 Width=80 Height=25 Visible=True Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=True Color=2147483663 Focused=False Caption=Add vials ModalResult=0 Default=False Cancel=False events: OnClick
TButton insert_button in Ttray_form: Tag=0 Left=550 Top=340 Width=80 Height=25 Visible=False Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=True Color=2147483663 Focused=False Caption=Insert vials ModalResult=0 Default=False Cancel=False events: OnClick
TButton close_button in Ttray_form: Tag=0 Left=460 Top=340 Width=80 Height=25 Visible=True Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=True Color=2147483663 Focused=False Caption=&Cancel ModalResult=0 Default=False Cancel=True events: OnClick
TButton select_all_button in Ttray_form: Tag=0 Left=370 Top=372 Width=80 Height=25 Visible=True Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=True Color=2147483663 Focused=False Caption=&Select All ModalResult=0 Default=False Cancel=False events: OnClick
TButton deselect_button in Ttray_form: Tag=0 Left=460 Top=372 Width=80 Height=25 Visible=True Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=True Color=2147483663 Focused=False Caption=&Deselect All ModalResult=0 Default=False Cancel=False events: OnClick
TGridSheet default_sheet in Ttray_form: Tag=0 Left=8 Top=404 Width=616 Height=36 Visible=False Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False Caption= events: OnMouseDown OnLeaveCell OnChange
TListBox method_helper in Ttray_form: Tag=0 Left=8 Top=404 Width=120 Height=36 Visible=False Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=True Color=2147483653 Focused=False Items= ItemIndex=-1 Text= Count=0 Sorted=False
TPopupMenu tray_type_popup: Tag=0 AutoHotkeys=False PopupComponent=
TMenuItem tray_type0: Tag=0 Caption= Visible=True Enabled=True Checked=False events: OnClick
TMenuItem tray_type1: Tag=0 Caption= Visible=True Enabled=True Checked=False events: OnClick
TMenuItem tray_type2: Tag=0 Caption= Visible=True Enabled=True Checked=False events: OnClick
TMenuItem tray_type3: Tag=0 Caption= Visible=True Enabled=True Checked=False events: OnClick
TMenuItem tray_type4: Tag=0 Caption= Visible=True Enabled=True Checked=False events: OnClick
TMenuItem tray_type5: Tag=0 Caption= Visible=True Enabled=True Checked=False events: OnClick
TMenuItem tray_type6: Tag=0 Caption= Visible=True Enabled=True Checked=False events: OnClick
TMenuItem tray_type7: Tag=0 Caption= Visible=True Enabled=True Checked=False events: OnClick
TMenuItem tray_type8: Tag=0 Caption= Visible=True Enabled=True Checked=False events: OnClick
TMenuItem tray_type9: Tag=0 Caption= Visible=True Enabled=True Checked=False events: OnClick
TMenuItem tray_type10: Tag=0 Caption= Visible=True Enabled=True Checked=False events: OnClick
TMenuItem tray_type11: Tag=0 Caption= Visible=True Enabled=True Checked=False events: OnClick
TMenuItem tray_type12: Tag=0 Caption= Visible=True Enabled=True Checked=False events: OnClick
TMenuItem tray_type13: Tag=0 Caption= Visible=True Enabled=True Checked=False events: OnClick
TMenuItem tray_type14: Tag=0 Caption= Visible=True Enabled=True Checked=False events: OnClick
TMenuItem tray_type15: Tag=0 Caption= Visible=True Enabled=True Checked=False events: OnClick
Tab: tray_holder_box trays_from_holder_box vial_type_box add_vials_button from_box to_box increment_box show_numbers_button show_types_button add_button close_button select_all_button deselect_button
)");
}

}  // namespace
}  // namespace zorsetup_test
