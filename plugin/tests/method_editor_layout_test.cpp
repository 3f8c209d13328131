// The editor as its constructor builds it, before anything fills it: every component in the
// order it is made, with its parent, its place and every property, each parent's children in
// their order, and the order Tab visits the controls. A change of the layout shows here line
// by line; the snapshots show what a person sees of it.
#include <gtest/gtest.h>

#include "plugin/method_editor.h"
#include "plugin/tests/editor_fixture.h"
#include "plugin/tests/form_layout.h"

namespace zorsetup_test {
namespace {

// Every component of the editor as it is designed, in the order it is made.
constexpr const char* designed_layout =
    R"(TMethod_Editor : Tag=0 Left=0 Top=0 Width=634 Height=413 Visible=False Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False Caption= ModalResult=0 ClientWidth=634 ClientHeight=413 FormStyle=normal Active=False Modal=False BorderStyle=0 Position=0 children: GroupBox1 GroupBox8 GroupBox2 GroupBox4 method_group_box current_method amalgamated_method last_opened_method macro_temp_box test_box status_bar events: OnKeyDown OnCreate OnActivate OnResize
TGroupBox GroupBox1 in TMethod_Editor: Tag=0 Left=8 Top=0 Width=217 Height=49 Visible=True Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False Caption=Choose Method Template children: method_select_box
TComboBox method_select_box in GroupBox1: Tag=0 Left=8 Top=18 Width=201 Height=21 Visible=True Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=True Color=2147483653 Focused=False Items= ItemIndex=-1 Text= Count=0 Sorted=True Style=drop_down_list events: OnChange OnDropDown
TGroupBox GroupBox8 in TMethod_Editor: Tag=0 Left=8 Top=52 Width=217 Height=89 Visible=True Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False Caption=Method Description children: method_descrip_box
TMemo method_descrip_box in GroupBox8: Tag=0 Left=8 Top=16 Width=201 Height=65 Visible=True Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=True Color=16777215 Focused=False Lines= Text= ReadOnly=False events: OnKeyDown
TGroupBox GroupBox2 in TMethod_Editor: Tag=0 Left=8 Top=144 Width=217 Height=49 Visible=True Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False Caption=Method Syringe children: syringe_box
TComboBox syringe_box in GroupBox2: Tag=0 Left=8 Top=18 Width=201 Height=21 Visible=True Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=True Color=2147483653 Focused=False Items= ItemIndex=-1 Text= Count=0 Sorted=False Style=drop_down_list events: OnChange
TGroupBox GroupBox4 in TMethod_Editor: Tag=0 Left=8 Top=196 Width=217 Height=194 Visible=True Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False Caption=Method Steps children: method_box add_macro_button replace_macro_button delete_macro_button run_method_button step_button
TListBox method_box in GroupBox4: Tag=0 Left=8 Top=16 Width=201 Height=162 Visible=True Enabled=True Hint= ShowHint=True TabOrder=0 TabStop=False Color=2147483653 Focused=False Items= ItemIndex=-1 Text= Count=0 Sorted=False events: OnClick OnMouseMove
TBitBtn add_macro_button in GroupBox4: Tag=0 Left=8 Top=160 Width=40 Height=25 Visible=False Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=True Color=2147483663 Focused=False Caption=&Insert ModalResult=0 Default=False Cancel=False events: OnClick
TBitBtn replace_macro_button in GroupBox4: Tag=0 Left=48 Top=160 Width=40 Height=25 Visible=False Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=True Color=2147483663 Focused=False Caption=&Replace ModalResult=0 Default=False Cancel=False events: OnClick
TBitBtn delete_macro_button in GroupBox4: Tag=0 Left=88 Top=160 Width=40 Height=25 Visible=False Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=True Color=2147483663 Focused=False Caption=&Delete ModalResult=0 Default=False Cancel=False events: OnClick
TBitBtn run_method_button in GroupBox4: Tag=0 Left=128 Top=160 Width=40 Height=25 Visible=False Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=True Color=2147483663 Focused=False Caption=Ru&n ModalResult=0 Default=False Cancel=False events: OnClick
TBitBtn step_button in GroupBox4: Tag=0 Left=168 Top=160 Width=40 Height=25 Visible=False Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=True Color=2147483663 Focused=False Caption=&Step ModalResult=0 Default=False Cancel=False events: OnClick
TGroupBox method_group_box in TMethod_Editor: Tag=0 Left=232 Top=0 Width=393 Height=390 Visible=True Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False Caption= children: macros_of_method param_group_box
TComboBox macros_of_method in method_group_box: Tag=0 Left=8 Top=14 Width=180 Height=21 Visible=False Enabled=True Hint=I'm a Macro! ShowHint=False TabOrder=0 TabStop=True Color=2147483653 Focused=False Items= ItemIndex=-1 Text= Count=0 Sorted=True Style=drop_down_list events: OnChange
TScrollBox param_group_box in method_group_box: Tag=0 Left=8 Top=4 Width=377 Height=384 Visible=True Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False BorderStyle=0 children: StaticText1 Edit1 ComboBox1 StaticText2 Edit2 ComboBox2 StaticText3 Edit3 ComboBox3 StaticText4 Edit4 ComboBox4 StaticText5 Edit5 ComboBox5 StaticText6 Edit6 ComboBox6 StaticText7 Edit7 ComboBox7 StaticText8 Edit8 ComboBox8 StaticText9 Edit9 ComboBox9 StaticText10 Edit10 ComboBox10 StaticText11 Edit11 ComboBox11 StaticText12 Edit12 ComboBox12 StaticText13 Edit13 ComboBox13 StaticText14 Edit14 ComboBox14 StaticText15 Edit15 ComboBox15 StaticText16 Edit16 ComboBox16 StaticText17 Edit17 ComboBox17 StaticText18 Edit18 ComboBox18 StaticText19 Edit19 ComboBox19 StaticText20 Edit20 ComboBox20 StaticText21 Edit21 ComboBox21 StaticText22 Edit22 ComboBox22 StaticText23 Edit23 ComboBox23 StaticText24 Edit24 ComboBox24 StaticText25 Edit25 ComboBox25 StaticText26 Edit26 ComboBox26 StaticText27 Edit27 ComboBox27 StaticText28 Edit28 ComboBox28 StaticText29 Edit29 ComboBox29 StaticText30 Edit30 ComboBox30 param_label set_macro_defaults_button
TPopupMenu macro_param_popup: Tag=0 AutoHotkeys=False PopupComponent= events: OnPopup
TMenuItem macro_deflt: Tag=0 Caption= Visible=True Enabled=True Checked=False events: OnClick
TMenuItem : Tag=0 Caption= Visible=True Enabled=True Checked=False events: OnClick
TMenuItem : Tag=0 Caption= Visible=True Enabled=True Checked=False events: OnClick
TMenuItem : Tag=0 Caption= Visible=True Enabled=True Checked=False events: OnClick
TMenuItem : Tag=0 Caption= Visible=True Enabled=True Checked=False events: OnClick
TMenuItem : Tag=0 Caption= Visible=True Enabled=True Checked=False events: OnClick
TMenuItem : Tag=0 Caption= Visible=True Enabled=True Checked=False events: OnClick
TMenuItem : Tag=0 Caption= Visible=True Enabled=True Checked=False events: OnClick
TMenuItem : Tag=0 Caption= Visible=True Enabled=True Checked=False events: OnClick
TMenuItem : Tag=0 Caption= Visible=True Enabled=True Checked=False events: OnClick
TMenuItem : Tag=0 Caption= Visible=True Enabled=True Checked=False events: OnClick
TMenuItem : Tag=0 Caption= Visible=True Enabled=True Checked=False events: OnClick
TMenuItem : Tag=0 Caption= Visible=True Enabled=True Checked=False events: OnClick
TStaticText StaticText1 in param_group_box: Tag=0 Left=5 Top=40 Width=195 Height=17 Visible=False Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False Caption= Alignment=left AutoSize=True
TEdit Edit1 in param_group_box: Tag=0 Left=205 Top=36 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=True Color=2147483653 Focused=False Text= ReadOnly=False MaxLength=0 events: OnExit
TComboBox ComboBox1 in param_group_box: Tag=0 Left=206 Top=36 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=1 TabStop=True Color=2147483653 Focused=False Items= ItemIndex=-1 Text= Count=0 Sorted=False Style=drop_down_list events: OnExit
TStaticText StaticText2 in param_group_box: Tag=0 Left=5 Top=64 Width=195 Height=17 Visible=False Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False Caption= Alignment=left AutoSize=True
TEdit Edit2 in param_group_box: Tag=0 Left=205 Top=60 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=2 TabStop=True Color=2147483653 Focused=False Text= ReadOnly=False MaxLength=0 events: OnExit
TComboBox ComboBox2 in param_group_box: Tag=0 Left=206 Top=60 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=3 TabStop=True Color=2147483653 Focused=False Items= ItemIndex=-1 Text= Count=0 Sorted=False Style=drop_down_list events: OnExit
TStaticText StaticText3 in param_group_box: Tag=0 Left=5 Top=88 Width=195 Height=17 Visible=False Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False Caption= Alignment=left AutoSize=True
TEdit Edit3 in param_group_box: Tag=0 Left=205 Top=84 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=4 TabStop=True Color=2147483653 Focused=False Text= ReadOnly=False MaxLength=0 events: OnExit
TComboBox ComboBox3 in param_group_box: Tag=0 Left=206 Top=84 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=5 TabStop=True Color=2147483653 Focused=False Items= ItemIndex=-1 Text= Count=0 Sorted=False Style=drop_down_list events: OnExit
TStaticText StaticText4 in param_group_box: Tag=0 Left=5 Top=112 Width=195 Height=17 Visible=False Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False Caption= Alignment=left AutoSize=True
TEdit Edit4 in param_group_box: Tag=0 Left=205 Top=108 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=6 TabStop=True Color=2147483653 Focused=False Text= ReadOnly=False MaxLength=0 events: OnExit
TComboBox ComboBox4 in param_group_box: Tag=0 Left=206 Top=108 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=7 TabStop=True Color=2147483653 Focused=False Items= ItemIndex=-1 Text= Count=0 Sorted=False Style=drop_down_list events: OnExit
TStaticText StaticText5 in param_group_box: Tag=0 Left=5 Top=136 Width=195 Height=17 Visible=False Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False Caption= Alignment=left AutoSize=True
TEdit Edit5 in param_group_box: Tag=0 Left=205 Top=132 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=8 TabStop=True Color=2147483653 Focused=False Text= ReadOnly=False MaxLength=0 events: OnExit
TComboBox ComboBox5 in param_group_box: Tag=0 Left=206 Top=132 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=9 TabStop=True Color=2147483653 Focused=False Items= ItemIndex=-1 Text= Count=0 Sorted=False Style=drop_down_list events: OnExit
TStaticText StaticText6 in param_group_box: Tag=0 Left=5 Top=160 Width=195 Height=17 Visible=False Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False Caption= Alignment=left AutoSize=True
TEdit Edit6 in param_group_box: Tag=0 Left=205 Top=156 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=10 TabStop=True Color=2147483653 Focused=False Text= ReadOnly=False MaxLength=0 events: OnExit
TComboBox ComboBox6 in param_group_box: Tag=0 Left=206 Top=156 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=11 TabStop=True Color=2147483653 Focused=False Items= ItemIndex=-1 Text= Count=0 Sorted=False Style=drop_down_list events: OnExit
TStaticText StaticText7 in param_group_box: Tag=0 Left=5 Top=184 Width=195 Height=17 Visible=False Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False Caption= Alignment=left AutoSize=True
TEdit Edit7 in param_group_box: Tag=0 Left=205 Top=180 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=12 TabStop=True Color=2147483653 Focused=False Text= ReadOnly=False MaxLength=0 events: OnExit
TComboBox ComboBox7 in param_group_box: Tag=0 Left=206 Top=180 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=13 TabStop=True Color=2147483653 Focused=False Items= ItemIndex=-1 Text= Count=0 Sorted=False Style=drop_down_list events: OnExit
TStaticText StaticText8 in param_group_box: Tag=0 Left=5 Top=208 Width=195 Height=17 Visible=False Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False Caption= Alignment=left AutoSize=True
TEdit Edit8 in param_group_box: Tag=0 Left=205 Top=204 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=14 TabStop=True Color=2147483653 Focused=False Text= ReadOnly=False MaxLength=0 events: OnExit
TComboBox ComboBox8 in param_group_box: Tag=0 Left=206 Top=204 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=15 TabStop=True Color=2147483653 Focused=False Items= ItemIndex=-1 Text= Count=0 Sorted=False Style=drop_down_list events: OnExit
TStaticText StaticText9 in param_group_box: Tag=0 Left=5 Top=232 Width=195 Height=17 Visible=False Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False Caption= Alignment=left AutoSize=True
TEdit Edit9 in param_group_box: Tag=0 Left=205 Top=228 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=16 TabStop=True Color=2147483653 Focused=False Text= ReadOnly=False MaxLength=0 events: OnExit
TComboBox ComboBox9 in param_group_box: Tag=0 Left=206 Top=228 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=17 TabStop=True Color=2147483653 Focused=False Items= ItemIndex=-1 Text= Count=0 Sorted=False Style=drop_down_list events: OnExit
TStaticText StaticText10 in param_group_box: Tag=0 Left=5 Top=256 Width=195 Height=17 Visible=False Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False Caption= Alignment=left AutoSize=True
TEdit Edit10 in param_group_box: Tag=0 Left=205 Top=252 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=18 TabStop=True Color=2147483653 Focused=False Text= ReadOnly=False MaxLength=0 events: OnExit
TComboBox ComboBox10 in param_group_box: Tag=0 Left=206 Top=252 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=19 TabStop=True Color=2147483653 Focused=False Items= ItemIndex=-1 Text= Count=0 Sorted=False Style=drop_down_list events: OnExit
TStaticText StaticText11 in param_group_box: Tag=0 Left=5 Top=280 Width=195 Height=17 Visible=False Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False Caption= Alignment=left AutoSize=True
TEdit Edit11 in param_group_box: Tag=0 Left=205 Top=276 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=20 TabStop=True Color=2147483653 Focused=False Text= ReadOnly=False MaxLength=0 events: OnExit
TComboBox ComboBox11 in param_group_box: Tag=0 Left=206 Top=276 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=21 TabStop=True Color=2147483653 Focused=False Items= ItemIndex=-1 Text= Count=0 Sorted=False Style=drop_down_list events: OnExit
TStaticText StaticText12 in param_group_box: Tag=0 Left=5 Top=304 Width=195 Height=17 Visible=False Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False Caption= Alignment=left AutoSize=True
TEdit Edit12 in param_group_box: Tag=0 Left=205 Top=300 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=22 TabStop=True Color=2147483653 Focused=False Text= ReadOnly=False MaxLength=0 events: OnExit
TComboBox ComboBox12 in param_group_box: Tag=0 Left=206 Top=300 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=23 TabStop=True Color=2147483653 Focused=False Items= ItemIndex=-1 Text= Count=0 Sorted=False Style=drop_down_list events: OnExit
TStaticText StaticText13 in param_group_box: Tag=0 Left=5 Top=328 Width=195 Height=17 Visible=False Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False Caption= Alignment=left AutoSize=True
TEdit Edit13 in param_group_box: Tag=0 Left=205 Top=324 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=24 TabStop=True Color=2147483653 Focused=False Text= ReadOnly=False MaxLength=0 events: OnExit
TComboBox ComboBox13 in param_group_box: Tag=0 Left=206 Top=324 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=25 TabStop=True Color=2147483653 Focused=False Items= ItemIndex=-1 Text= Count=0 Sorted=False Style=drop_down events: OnExit
TStaticText StaticText14 in param_group_box: Tag=0 Left=5 Top=352 Width=195 Height=17 Visible=False Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False Caption= Alignment=left AutoSize=True
TEdit Edit14 in param_group_box: Tag=0 Left=205 Top=348 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=26 TabStop=True Color=2147483653 Focused=False Text= ReadOnly=False MaxLength=0 events: OnExit
TComboBox ComboBox14 in param_group_box: Tag=0 Left=206 Top=348 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=27 TabStop=True Color=2147483653 Focused=False Items= ItemIndex=-1 Text= Count=0 Sorted=False Style=drop_down events: OnExit
TStaticText StaticText15 in param_group_box: Tag=0 Left=5 Top=376 Width=195 Height=17 Visible=False Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False Caption= Alignment=left AutoSize=True
TEdit Edit15 in param_group_box: Tag=0 Left=205 Top=372 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=28 TabStop=True Color=2147483653 Focused=False Text= ReadOnly=False MaxLength=0 events: OnExit
TComboBox ComboBox15 in param_group_box: Tag=0 Left=206 Top=372 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=29 TabStop=True Color=2147483653 Focused=False Items= ItemIndex=-1 Text= Count=0 Sorted=False Style=drop_down events: OnExit
TStaticText StaticText16 in param_group_box: Tag=0 Left=5 Top=400 Width=195 Height=17 Visible=False Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False Caption= Alignment=left AutoSize=True
TEdit Edit16 in param_group_box: Tag=0 Left=205 Top=396 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=30 TabStop=True Color=2147483653 Focused=False Text= ReadOnly=False MaxLength=0 events: OnExit
TComboBox ComboBox16 in param_group_box: Tag=0 Left=206 Top=396 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=31 TabStop=True Color=2147483653 Focused=False Items= ItemIndex=-1 Text= Count=0 Sorted=False Style=drop_down_list events: OnExit
TStaticText StaticText17 in param_group_box: Tag=0 Left=5 Top=424 Width=195 Height=17 Visible=False Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False Caption= Alignment=left AutoSize=True
TEdit Edit17 in param_group_box: Tag=0 Left=205 Top=420 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=32 TabStop=True Color=2147483653 Focused=False Text= ReadOnly=False MaxLength=0 events: OnExit
TComboBox ComboBox17 in param_group_box: Tag=0 Left=206 Top=420 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=33 TabStop=True Color=2147483653 Focused=False Items= ItemIndex=-1 Text= Count=0 Sorted=False Style=drop_down_list events: OnExit
TStaticText StaticText18 in param_group_box: Tag=0 Left=5 Top=448 Width=195 Height=17 Visible=False Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False Caption= Alignment=left AutoSize=True
TEdit Edit18 in param_group_box: Tag=0 Left=205 Top=444 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=34 TabStop=True Color=2147483653 Focused=False Text= ReadOnly=False MaxLength=0 events: OnExit
TComboBox ComboBox18 in param_group_box: Tag=0 Left=206 Top=444 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=35 TabStop=True Color=2147483653 Focused=False Items= ItemIndex=-1 Text= Count=0 Sorted=False Style=drop_down_list events: OnExit
TStaticText StaticText19 in param_group_box: Tag=0 Left=5 Top=472 Width=195 Height=17 Visible=False Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False Caption= Alignment=left AutoSize=True
TEdit Edit19 in param_group_box: Tag=0 Left=205 Top=468 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=36 TabStop=True Color=2147483653 Focused=False Text= ReadOnly=False MaxLength=0 events: OnExit
TComboBox ComboBox19 in param_group_box: Tag=0 Left=206 Top=468 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=37 TabStop=True Color=2147483653 Focused=False Items= ItemIndex=-1 Text= Count=0 Sorted=False Style=drop_down_list events: OnExit
TStaticText StaticText20 in param_group_box: Tag=0 Left=5 Top=496 Width=195 Height=17 Visible=False Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False Caption= Alignment=left AutoSize=True
TEdit Edit20 in param_group_box: Tag=0 Left=205 Top=492 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=38 TabStop=True Color=2147483653 Focused=False Text= ReadOnly=False MaxLength=0 events: OnExit
TComboBox ComboBox20 in param_group_box: Tag=0 Left=206 Top=492 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=39 TabStop=True Color=2147483653 Focused=False Items= ItemIndex=-1 Text= Count=0 Sorted=False Style=drop_down_list events: OnExit
TStaticText StaticText21 in param_group_box: Tag=0 Left=5 Top=520 Width=195 Height=17 Visible=False Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False Caption= Alignment=left AutoSize=True
TEdit Edit21 in param_group_box: Tag=0 Left=205 Top=516 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=40 TabStop=True Color=2147483653 Focused=False Text= ReadOnly=False MaxLength=0 events: OnExit
TComboBox ComboBox21 in param_group_box: Tag=0 Left=206 Top=516 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=41 TabStop=True Color=2147483653 Focused=False Items= ItemIndex=-1 Text= Count=0 Sorted=False Style=drop_down_list events: OnExit
TStaticText StaticText22 in param_group_box: Tag=0 Left=5 Top=544 Width=195 Height=17 Visible=False Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False Caption= Alignment=left AutoSize=True
TEdit Edit22 in param_group_box: Tag=0 Left=205 Top=540 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=42 TabStop=True Color=2147483653 Focused=False Text= ReadOnly=False MaxLength=0 events: OnExit
TComboBox ComboBox22 in param_group_box: Tag=0 Left=206 Top=540 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=43 TabStop=True Color=2147483653 Focused=False Items= ItemIndex=-1 Text= Count=0 Sorted=False Style=drop_down_list events: OnExit
TStaticText StaticText23 in param_group_box: Tag=0 Left=5 Top=568 Width=195 Height=17 Visible=False Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False Caption= Alignment=left AutoSize=True
TEdit Edit23 in param_group_box: Tag=0 Left=205 Top=564 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=44 TabStop=True Color=2147483653 Focused=False Text= ReadOnly=False MaxLength=0 events: OnExit
TComboBox ComboBox23 in param_group_box: Tag=0 Left=206 Top=564 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=45 TabStop=True Color=2147483653 Focused=False Items= ItemIndex=-1 Text= Count=0 Sorted=False Style=drop_down_list events: OnExit
TStaticText StaticText24 in param_group_box: Tag=0 Left=5 Top=592 Width=195 Height=17 Visible=False Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False Caption= Alignment=left AutoSize=True
TEdit Edit24 in param_group_box: Tag=0 Left=205 Top=588 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=46 TabStop=True Color=2147483653 Focused=False Text= ReadOnly=False MaxLength=0 events: OnExit
TComboBox ComboBox24 in param_group_box: Tag=0 Left=206 Top=588 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=47 TabStop=True Color=2147483653 Focused=False Items= ItemIndex=-1 Text= Count=0 Sorted=False Style=drop_down_list events: OnExit
TStaticText StaticText25 in param_group_box: Tag=0 Left=5 Top=616 Width=195 Height=17 Visible=False Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False Caption= Alignment=left AutoSize=True
TEdit Edit25 in param_group_box: Tag=0 Left=205 Top=612 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=48 TabStop=True Color=2147483653 Focused=False Text= ReadOnly=False MaxLength=0 events: OnExit
TComboBox ComboBox25 in param_group_box: Tag=0 Left=206 Top=612 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=49 TabStop=True Color=2147483653 Focused=False Items= ItemIndex=-1 Text= Count=0 Sorted=False Style=drop_down_list events: OnExit
TStaticText StaticText26 in param_group_box: Tag=0 Left=5 Top=640 Width=195 Height=17 Visible=False Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False Caption= Alignment=left AutoSize=True
TEdit Edit26 in param_group_box: Tag=0 Left=205 Top=636 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=50 TabStop=True Color=2147483653 Focused=False Text= ReadOnly=False MaxLength=0 events: OnExit
TComboBox ComboBox26 in param_group_box: Tag=0 Left=206 Top=636 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=51 TabStop=True Color=2147483653 Focused=False Items= ItemIndex=-1 Text= Count=0 Sorted=False Style=drop_down_list events: OnExit
TStaticText StaticText27 in param_group_box: Tag=0 Left=5 Top=664 Width=195 Height=17 Visible=False Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False Caption= Alignment=left AutoSize=True
TEdit Edit27 in param_group_box: Tag=0 Left=205 Top=660 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=52 TabStop=True Color=2147483653 Focused=False Text= ReadOnly=False MaxLength=0 events: OnExit
TComboBox ComboBox27 in param_group_box: Tag=0 Left=206 Top=660 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=53 TabStop=True Color=2147483653 Focused=False Items= ItemIndex=-1 Text= Count=0 Sorted=False Style=drop_down_list events: OnExit
TStaticText StaticText28 in param_group_box: Tag=0 Left=5 Top=688 Width=195 Height=17 Visible=False Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False Caption= Alignment=left AutoSize=True
TEdit Edit28 in param_group_box: Tag=0 Left=205 Top=684 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=54 TabStop=True Color=2147483653 Focused=False Text= ReadOnly=False MaxLength=0 events: OnExit
TComboBox ComboBox28 in param_group_box: Tag=0 Left=206 Top=684 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=55 TabStop=True Color=2147483653 Focused=False Items= ItemIndex=-1 Text= Count=0 Sorted=False Style=drop_down events: OnExit
TStaticText StaticText29 in param_group_box: Tag=0 Left=5 Top=712 Width=195 Height=17 Visible=False Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False Caption= Alignment=left AutoSize=True
TEdit Edit29 in param_group_box: Tag=0 Left=205 Top=708 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=56 TabStop=True Color=2147483653 Focused=False Text= ReadOnly=False MaxLength=0 events: OnExit
TComboBox ComboBox29 in param_group_box: Tag=0 Left=206 Top=708 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=57 TabStop=True Color=2147483653 Focused=False Items= ItemIndex=-1 Text= Count=0 Sorted=False Style=drop_down events: OnExit
TStaticText StaticText30 in param_group_box: Tag=0 Left=5 Top=736 Width=195 Height=17 Visible=False Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False Caption= Alignment=left AutoSize=True
TEdit Edit30 in param_group_box: Tag=0 Left=205 Top=732 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=58 TabStop=True Color=2147483653 Focused=False Text= ReadOnly=False MaxLength=0 events: OnExit
TComboBox ComboBox30 in param_group_box: Tag=0 Left=206 Top=732 Width=137 Height=21 Visible=False Enabled=True Hint= ShowHint=False TabOrder=59 TabStop=True Color=2147483653 Focused=False Items= ItemIndex=-1 Text= Count=0 Sorted=False Style=drop_down events: OnExit
TStaticText param_label in param_group_box: Tag=0 Left=5 Top=12 Width=195 Height=17 Visible=True Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False Caption= Alignment=left AutoSize=True
TBitBtn set_macro_defaults_button in param_group_box: Tag=0 Left=254 Top=6 Width=89 Height=25 Visible=True Enabled=True Hint= ShowHint=False TabOrder=60 TabStop=True Color=2147483663 Focused=False Caption=Default &All ModalResult=0 Default=False Cancel=False events: OnClick
TListBox current_method in TMethod_Editor: Tag=0 Left=0 Top=0 Width=0 Height=0 Visible=False Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=True Color=2147483653 Focused=False Items= ItemIndex=-1 Text= Count=0 Sorted=False
TListBox amalgamated_method in TMethod_Editor: Tag=0 Left=0 Top=0 Width=0 Height=0 Visible=False Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=True Color=2147483653 Focused=False Items= ItemIndex=-1 Text= Count=0 Sorted=False
TListBox last_opened_method in TMethod_Editor: Tag=0 Left=0 Top=0 Width=0 Height=0 Visible=False Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=True Color=2147483653 Focused=False Items= ItemIndex=-1 Text= Count=0 Sorted=False
TListBox macro_temp_box in TMethod_Editor: Tag=0 Left=0 Top=0 Width=0 Height=0 Visible=False Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=True Color=2147483653 Focused=False Items= ItemIndex=-1 Text= Count=0 Sorted=False
TListBox test_box in TMethod_Editor: Tag=0 Left=0 Top=0 Width=0 Height=0 Visible=False Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=True Color=2147483653 Focused=False Items= ItemIndex=-1 Text= Count=0 Sorted=False
TStatusBar status_bar in TMethod_Editor: Tag=0 Left=0 Top=394 Width=634 Height=19 Visible=True Enabled=True Hint= ShowHint=False TabOrder=0 TabStop=False Color=2147483663 Focused=False SimpleText= SimplePanel=True
TPrintDialog PrintDialog1: Tag=0
Tab: method_select_box method_descrip_box syringe_box set_macro_defaults_button
)";

// Reuses the EditorTest fixture under its own suite name, so the layout test shares the editor's
// usual setup but reports separately.
class MethodEditorLayout : public EditorTest {};

// Checks the editor exactly as its constructor leaves it, before anything fills it, so any change
// of a component, a property, the order of creation, a parent's children or an event handler shows
// up as a line that differs from designed_layout.
TEST_F(MethodEditorLayout, TheConstructorBuildsEveryComponentInItsPlaceAndOrder) {
    // FormPtr takes ownership of the new editor and frees it when the test ends; only the
    // constructor has run, so every list is empty and every ItemIndex is still -1.
    const forms::FormPtr<zorsetup::Tmethod_editor> form(new zorsetup::Tmethod_editor());
    // layout_of walks the form's components in the order they were made and writes one line each.
    // For TGridSheet components it also reports whether OnLeaveCell and OnChange are set. In the
    // snapshot, the Tab line lists only the four controls that are both visible and tab stops. The
    // parameter rows step 24 pixels apart, so rows 16 to 30 lie below the 384-pixel height of the
    // scroll box that holds them. Rows 13 to 15 and 28 to 30 use drop_down combo boxes, while all
    // the other rows use drop_down_list.
    EXPECT_EQ(layout_of(*form), designed_layout);
    // What the property table does not carry: the form's caption icons and font.
    const forms::BorderIcons icons{.system_menu = true, .minimize = false, .maximize = false, .help = true};
    // The title bar offers the system menu and help but no minimise or maximise button; the
    // property table does not carry these, so they are compared separately.
    EXPECT_EQ(form->BorderIcons, icons);
    // The font is compared as a whole, so a different name or height fails here even when the
    // property table matches.
    EXPECT_EQ(form->Font, (forms::Font{.Name = "MS Sans Serif", .Height = -11}));
}

}  // namespace
}  // namespace zorsetup_test
