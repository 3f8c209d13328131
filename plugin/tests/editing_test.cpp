// The core's editing additions: template paths, tray queries, object boxes, run-variable
// menus and the macro sections of a method text.
#include "plugin/editing.h"

#include <fstream>

#include "platform/forms/controls.h"
#include "plugin/tests/editor_fixture.h"

namespace zorsetup_test {
namespace {

using namespace zorsetup;
using platform::forms::ComboBox;
using platform::forms::PopupMenu;

// A name with dots keeps all of them, a trailing extension in any letter case is replaced by the
// upper-case one rather than doubled, and template_name_of_file reverses this by dropping the
// directory and the extension.
TEST_F(EditorTest, template_paths_keep_every_dot_of_the_name) {
    EXPECT_EQ(template_file_path("Demo"), folder_ + "/Demo.PME");
    // If everything after the first dot were cut, v1.2 and v1.3 would both map to v1.PME and the
    // two templates would overwrite each other.
    EXPECT_EQ(template_file_path("v1.2"), folder_ + "/v1.2.PME") << "two templates, not both v1";
    EXPECT_EQ(template_file_path("v1.3"), folder_ + "/v1.3.PME");
    EXPECT_EQ(template_file_path("v1.2.pme"), folder_ + "/v1.2.PME") << "a given extension is not doubled";
    EXPECT_EQ(template_name_of_file("/x/v1.2.PME"), "v1.2");
    EXPECT_EQ(template_name_of_file("Demo.pme"), "Demo");
}

// The queries read the configuration model the EditorTest fixture loads; that model has five
// trays, Tray1 to Tray5, and at least the holders TH-1 and TH-2.
TEST_F(EditorTest, tray_queries_count_trays_in_model_order) {
    EXPECT_EQ(tray_count(), 5);
    EXPECT_EQ(tray_number("Tray1"), 1);
    EXPECT_EQ(tray_number("tray2"), 2);
    // tray_number is 1-based, matches names in any letter case and answers -1 for any object that
    // is not a tray, holders included.
    EXPECT_EQ(tray_number("TH-1"), -1) << "a holder is no tray";
    EXPECT_EQ(tray_number("Nothing"), -1);
    EXPECT_EQ(nth_tray_name(0), "Tray1");
    EXPECT_EQ(nth_tray_name(4), "Tray5");
    // An index past the last tray gives an empty name rather than failing, so callers can loop
    // until the name comes back empty.
    EXPECT_EQ(nth_tray_name(5), "");
    EXPECT_TRUE(is_tray("TRAY3"));
    EXPECT_FALSE(is_tray("VT96"));
    EXPECT_TRUE(tray_on_holder("Tray3", "th-2"));
    EXPECT_FALSE(tray_on_holder("Tray3", "TH-1"));
    // A holder is not a tray, so it is never on a holder, not even on itself.
    EXPECT_FALSE(tray_on_holder("TH-2", "TH-2"));
    EXPECT_EQ(object_class_name(0), "SYRINGE");
    EXPECT_EQ(object_class_name(-1), "");
    // Each class bit is 1 shifted left by that class's index in the model, so a set of classes can
    // be held in one mask.
    EXPECT_EQ(syringe_class_bit(), 1u << core::config_model().syringe_class);
    EXPECT_EQ(tray_class_bit(), 1u << core::config_model().tray_class);
    EXPECT_EQ(injector_class_bit(), 1u << core::config_model().injector_class);

    // After a reset the model holds no classes, and the tray bit becomes 0 rather than 1 << 0, so
    // the empty mask matches nothing.
    core::reset_config_model();
    EXPECT_EQ(nth_tray_name(0), "");
    EXPECT_EQ(tray_count(), 0);
    EXPECT_EQ(tray_class_bit(), 0u);
}

// Tray numbers count only trays, so other lines between two tray lines must not move the second
// tray's number.
TEST_F(EditorTest, tray_number_counts_only_trays_with_other_objects_between) {
    Lines config;
    ASSERT_TRUE(core::load_lines(path("latest_zor.pol"), config));
    // Move the first tray in front of the tray holders and write "th-9070" in lower case.
    Lines edited;
    std::string tray1;
    for (const auto& line : config)
        if (line.rfind("TRAY;Tray1;", 0) == 0) tray1 = line;
    for (const auto& line : config) {
        // Tray1's original line is skipped and then written again just before TH-1's line, so it
        // now comes before the holders.
        if (line == tray1) continue;
        if (line.rfind("TRAY_HOLDER;TH-1;", 0) == 0) edited.push_back(tray1);
        edited.push_back(line == "TRAY_HOLDER;TH-9070;Barcode reader" ? "TRAY_HOLDER;th-9070;Barcode reader"
                                                                      : line);
    }
    ASSERT_TRUE(core::read_configuration(edited));
    EXPECT_EQ(tray_number("Tray1"), 1);
    EXPECT_EQ(tray_number("Tray2"), 2) << "holders and types stand between the two trays";

    auto form = platform::forms::make_form<platform::forms::Form>("TTest");
    ComboBox* box = form->add<ComboBox>("box");
    // The holder box leaves out TH-9070 even when the configuration spells it in lower case, and
    // it selects the first entry.
    fill_holder_box(*box);
    EXPECT_EQ(box->Items.strings(), (Lines{"TH-1", "TH-2"})) << "no TH-9070 in any letter case";
    EXPECT_EQ(box->ItemIndex, 0);
    fill_object_box(*box, "syringe");
    EXPECT_EQ(box->Items.strings(), (Lines{"10ul", "25ul", "100ul", "500ul"}));
    EXPECT_EQ(box->ItemIndex, 0);
    // With an unknown class the box is emptied and ItemIndex is -1, so no stale selection stays
    // behind.
    fill_object_box(*box, "NO_SUCH_CLASS");
    EXPECT_TRUE(box->Items.empty());
    EXPECT_EQ(box->ItemIndex, -1);
}

TEST_F(EditorTest, the_variable_popup_offers_what_fits_the_unit) {
    auto form = platform::forms::make_form<platform::forms::Form>("TTest");
    PopupMenu* menu = form->add<PopupMenu>("menu");
    // The popup only fills and shows items that already exist, so the test creates thirteen of
    // them first.
    for (int i = 0; i < 13; ++i) menu->add_item();
    auto visible = [&] {
        Lines captions;
        for (auto* item : menu->visible_items()) captions.push_back(item->Caption);
        return captions;
    };
    // Item 0 keeps its caption as the default entry, and the run variables that fit the unit
    // follow it.
    menu->item(0)->Caption = "default";
    build_variable_popup(ul, *menu);
    EXPECT_EQ(visible(), (Lines{"default", "SL.volume", "SL.volume2"}));
    build_variable_popup("", *menu);
    EXPECT_EQ(visible(), (Lines{"default", "SL.index", "SL.injpervial", "user_index"}));
    build_variable_popup("s", *menu);
    // No run variable has the unit s, so only the default stays visible.
    EXPECT_EQ(visible(), (Lines{"default"}));
    build_variable_popup("\xB5L", *menu);
    // The unit must equal ul exactly; any other string, even a similar one, gets no volume
    // variables.
    EXPECT_EQ(visible(), (Lines{"default"})) << "only exactly " + ul;
    // A default that is itself a run variable is not offered twice.
    menu->item(0)->Caption = "SL.volume";
    build_variable_popup(ul, *menu);
    EXPECT_EQ(visible(), (Lines{"SL.volume", "SL.volume2"}));
    PopupMenu* fresh = form->add<PopupMenu>("fresh");
    for (int i = 0; i < 13; ++i) fresh->add_item();
    // Filling starts at item 11 of 13, so SL.index and SL.injpervial fit and user_index is
    // dropped; the call returns 13.
    EXPECT_EQ(add_variable_items("", *fresh, 11), 13) << "two places are left for three items";
    EXPECT_EQ(fresh->item(12)->Caption, "SL.injpervial");
}

// Each macro the method uses gets one section, in the order of first use, however often it is
// called. The leading comment lines of its library file are left out. A macro without a library
// file gets no section. The method entry and exit sections come last.
TEST_F(EditorTest, used_macros_get_one_section_each_then_entry_and_exit) {
    write_file("B.pma", {"// B", "WASH(Wash1,1)"});
    write_file("A.pma", {"// A", "// second comment", "Times ();2;1;10", "WASH(Wash2,Times)"});
    Lines lines{"syringe:10ul", "A(1)", "B()", "A(3)", "Gone(1)"};
    add_used_macros(lines, 1);
    EXPECT_EQ(lines, (Lines{"syringe:10ul", "A(1)", "B()", "A(3)", "Gone(1)", "[MACRO A]", "Times ();2;1;10",
                            "WASH(Wash2,Times)", "[MACRO B]", "WASH(Wash1,1)", "[MACRO METHOD ENTRY]",
                            "WASH(Wash1,1)", "[MACRO METHOD EXIT]", "WASH(Wash2,2)"}))
        << "Gone has no file and no section";
    // The lookup ignores letter case, so a finds the section of A.
    EXPECT_TRUE(macro_in_method_text("a", lines));
    EXPECT_FALSE(macro_in_method_text("Gone", lines));
    // Gone has no section, so nothing is listed; the list holds sections whose library file is
    // missing, each name ending in a newline.
    EXPECT_EQ(list_missing_macros(lines), "");
    EXPECT_EQ(list_changed_macros(lines), "");

    lines.push_back("[MACRO Gone]");
    lines.push_back("WASH(Wash1,1)");
    EXPECT_EQ(list_missing_macros(lines), "Gone\n");
    // Everything between "[MACRO " and "]" is the name, spaces included.
    EXPECT_EQ(section_macro_name("[MACRO Load Sample]"), "Load Sample");
}

// A section that is already there, in any letter case, counts as added, so a(1) and A(2) bring no
// second A section, and B() and b() bring only one B section.
TEST_F(EditorTest, AMacroWhoseSectionIsThereInAnyLetterCaseGetsNoSecondOne) {
    write_file("A.pma", {"// A", "WASH(Wash2,1)"});
    write_file("B.pma", {"// B", "WASH(Wash1,1)"});
    Lines lines{"syringe:10ul", "a(1)", "B()", "b()", "A(2)", "[MACRO A]", "WASH(Wash2,1)"};
    add_used_macros(lines, 1);
    EXPECT_EQ(lines, (Lines{"syringe:10ul", "a(1)", "B()", "b()", "A(2)", "[MACRO A]", "WASH(Wash2,1)",
                            "[MACRO B]", "WASH(Wash1,1)", "[MACRO METHOD ENTRY]", "WASH(Wash1,1)",
                            "[MACRO METHOD EXIT]", "WASH(Wash2,2)"}));
}

TEST_F(EditorTest, a_library_file_whose_text_is_refused_gets_no_section) {
    write_file("B.pma", {"// B", "WASH(Wash1,1)"});
    {
        std::ofstream out(path("A.pma"), std::ios::binary | std::ios::trunc);
        // The file uses CRLF line ends; its second line holds a character that Windows-1252 cannot
        // encode, so the whole file is refused.
        out << "// A\r\nWASH(Wash2,1) \xE2\x86\x92\r\n";  // a character Windows-1252 does not have
    }
    Lines lines{"syringe:10ul", "A()", "B()"};
    add_used_macros(lines, 1);
    // An empty section would run as a macro that does nothing; without one the run is refused.
    EXPECT_FALSE(macro_in_method_text("A", lines));
    EXPECT_TRUE(macro_in_method_text("B", lines));
    EXPECT_EQ(messages(), (Lines{"Cannot read " + path("A.pma") +
                                 ": line 2 holds the character U+2192, which Windows-1252 does not have"}));
}

// The last two arguments mark the section's body: it starts at index 2 and ends before index 6,
// the next section's header. Lines equal to the library text apart from letter case count as
// equal.
TEST_F(EditorTest, a_section_differs_from_the_library_by_text_not_by_letter_case) {
    Lines lines{"A()",
                "[MACRO Inject]",
                "injector;injector",
                "move_to(Injector,5)",
                "INJECT(Injector,Needle)",
                "SET_OUTPUT(Inject Out,High)",
                "[MACRO METHOD ENTRY]",
                "WASH(Wash1,1)"};
    EXPECT_FALSE(macro_differs_from_library("Inject", lines, 2, 6));
    EXPECT_EQ(list_changed_macros(lines), "");
    // A changed number is a real difference, unlike move_to against MOVE_TO.
    lines[3] = "MOVE_TO(Injector,6)";
    EXPECT_TRUE(macro_differs_from_library("Inject", lines, 2, 6));
    EXPECT_EQ(list_changed_macros(lines), "Inject\n");
    lines.erase(lines.begin() + 3);
    EXPECT_TRUE(macro_differs_from_library("Inject", lines, 2, 5)) << "a line fewer";
    // After the erase, METHOD ENTRY's header is at index 5, so this inserts a second line into
    // that section, and it is listed as changed after Inject.
    lines.insert(lines.begin() + 6, "WASH(Wash1,2)");
    EXPECT_EQ(list_changed_macros(lines), "Inject\nMETHOD ENTRY\n");
}

}  // namespace
}  // namespace zorsetup_test
