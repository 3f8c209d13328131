/*
 * Tests the form helpers: clamping, base names, combo and list boxes, file searches, child
 * controls, popup menus, painting and form placement. The file tests build real files and a folder
 * in a temporary folder and fill controls from a mask over it. The placement tests start each case
 * from a fresh profile, a reset forms state and a 1280 by 1024 screen, and check both the form's
 * position and what is stored.
 */
#include "utilities/form_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "platform/forms/controls.h"
#include "platform/registry/registry.h"
#include "utilities/file_search.h"
#include "utilities/settings.h"
#include "utilities/tests/temp_store.h"

namespace {

namespace forms = platform::forms;
namespace reg = platform::registry;
using putils_test::TempFolder;

// Copies the item texts so that whole lists compare with EXPECT_EQ.
std::vector<std::string> items_of(const forms::StringList& items) {
    return items.strings();
}

TEST(LimitHelpers, LimitIntAndMinReal) {
    // limit_int clamps into the range: 5 becomes 3, 0 becomes 1, 2 stays.
    EXPECT_EQ(putils::limit_int(5, 1, 3), 3);
    EXPECT_EQ(putils::limit_int(0, 1, 3), 1);
    EXPECT_EQ(putils::limit_int(2, 1, 3), 2);
    EXPECT_EQ(putils::min_real(2.0, 1.5), 1.5);
    EXPECT_EQ(putils::min_real(1.5, 2.0), 1.5);
    // 0.0 and -0.0 compare equal, so only the sign bit shows which argument came back.
    EXPECT_TRUE(std::signbit(putils::min_real(0.0, -0.0))) << "the second when they are equal";
}

TEST(FileBaseName, DropsFolderAndEverythingFromTheFirstPoint) {
    // Cut at the first point, not the last: "a.b.PME" gives "a".
    EXPECT_EQ(putils::file_base_name("/data/zor/a.b.PME"), "a");
    EXPECT_EQ(putils::file_base_name("Wash Needle.pma"), "Wash Needle");
    // A backslash separates folders as well as "/".
    EXPECT_EQ(putils::file_base_name("C:\\Zor\\Methods\\inject.PME"), "inject");
    EXPECT_EQ(putils::file_base_name("/data/zor/"), "");
    EXPECT_EQ(putils::file_base_name("plain"), "plain");
}

class ComboHelpers : public ::testing::Test {
  protected:
    void SetUp() override {
        // Items 0, 1 and 2 are "Tray1", "Tray2" and "Rack", with nothing selected.
        for (const char* item : {"Tray1", "Tray2", "Rack"}) box.Items.add(item);
    }
    forms::ComboBox box;
};

TEST_F(ComboHelpers, SelectionRules) {
    EXPECT_EQ(putils::combo_text(box), "") << "nothing selected";
    // Matches "Tray2" at index 1 without regard to case.
    putils::select_combo_item(box, "TRAY2");
    EXPECT_EQ(box.ItemIndex, 1) << "letter case does not matter";
    EXPECT_EQ(putils::combo_text(box), "Tray2");
    putils::select_combo_item(box, "Tray9");
    EXPECT_EQ(box.ItemIndex, 1) << "no equal item: the selection stays";
    // "tray1" becomes item 3 and equals item 0 without regard to case; the search takes item 0.
    box.Items.add("tray1");
    putils::select_combo_item(box, "tray1");
    EXPECT_EQ(box.ItemIndex, 0) << "the first equal item";

    forms::ComboBox empty;
    // An index past the end of an empty list gives "" instead of reading outside it.
    empty.ItemIndex = 0;
    EXPECT_EQ(putils::combo_text(empty), "");
}

TEST_F(ComboHelpers, ContainsAddUniqueDelete) {
    EXPECT_TRUE(putils::combo_contains(box, "rack"));
    // Only letter case is ignored; the trailing space makes a different text.
    EXPECT_FALSE(putils::combo_contains(box, "Rack "));
    // "RACK" is already there without regard to case, so only "Tray3" is appended.
    putils::combo_add_unique(box, "RACK");
    putils::combo_add_unique(box, "Tray3");
    EXPECT_EQ(items_of(box.Items), (std::vector<std::string>{"Tray1", "Tray2", "Rack", "Tray3"}));
    // The text comes first and the box second; a text with no equal item leaves the list as it is.
    putils::combo_delete_item("tray2", box);
    putils::combo_delete_item("Nothing", box);
    EXPECT_EQ(items_of(box.Items), (std::vector<std::string>{"Tray1", "Rack", "Tray3"}));
}

class FileListHelpers : public ::testing::Test {
  protected:
    void SetUp() override {
        // Three names end in ".PME" in some case; "notes.txt" fits no ".PME" mask.
        for (const char* name : {"beta.PME", "Alpha.pme", "gamma.b.PME", "notes.txt"}) {
            std::ofstream(folder.file(name)) << "x";
        }
        std::filesystem::create_directory(folder.file("old.PME"));  // folders count as entries
        mask = folder.file("*.PME");
    }
    TempFolder folder;
    std::string mask;
};

TEST_F(FileListHelpers, FindFilesMatchesEveryEntryWithoutCaseInNameOrder) {
    // "Alpha.pme" passes although its extension is in lower case, and the folder is listed among
    // the files.
    EXPECT_EQ(putils::find_files(mask),
              (std::vector<std::string>{"Alpha.pme", "beta.PME", "gamma.b.PME", "old.PME"}));
    // "*.*" is searched as "*": all five entries, "notes.txt" and the folder among them.
    EXPECT_EQ(putils::find_files(folder.file("*.*")).size(), 5u);
    EXPECT_EQ(putils::find_files(folder.file("b???.pme")), std::vector<std::string>{"beta.PME"});
    // A folder that cannot be opened gives an empty list, not an error.
    EXPECT_TRUE(putils::find_files(folder.file("missing/*.PME")).empty());
}

TEST_F(FileListHelpers, FindFilesTakesAndGivesWindows1252TextsOfUtf8Names) {
    // A folder "Méthodes" holding "Méthode.PME" and a template with a Russian name, on disk in
    // UTF-8; the mask is the system's 8-bit text of the folder.
    const std::string folder_on_disk = folder.file("M\xC3\xA9thodes");
    std::filesystem::create_directory(folder_on_disk);
    std::ofstream(folder_on_disk + "/M\xC3\xA9thode.PME") << "x";
    std::ofstream(folder_on_disk + "/\xD0\x9C\xD0\xB5\xD1\x82\xD0\xBE\xD0\xB4.PME") << "x";  // Метод
    const std::string accented_mask = folder.file("M\xE9thodes/*.PME");
    EXPECT_EQ(putils::find_files(accented_mask), std::vector<std::string>{"M\xE9thode.PME"})
        << "the 8-bit text of each name that has one, never question marks";
    // Names come back as the file system's bytes, in the order folded_less gives to unsigned
    // bytes.
    EXPECT_EQ(
        putils::find_file_names(accented_mask),
        (std::vector<std::string>{"M\xC3\xA9thode.PME", "\xD0\x9C\xD0\xB5\xD1\x82\xD0\xBE\xD0\xB4.PME"}));
}

TEST_F(FileListHelpers, FillComboWithAnEmptySelectionEndsWithNothingSelected) {
    forms::ComboBox box;
    box.Items.add("stale");
    // Items are base names, so "gamma.b.PME" shows as "gamma"; the stale item is gone.
    putils::fill_combo_with_files(mask, "", box);
    EXPECT_EQ(items_of(box.Items), (std::vector<std::string>{"Alpha", "beta", "gamma", "old"}));
    EXPECT_EQ(box.ItemIndex, -1);
}

TEST_F(FileListHelpers, FillComboKeepsTheSelectionOrFallsBackToItemZero) {
    forms::ComboBox box;
    box.Items.add("BETA");
    box.ItemIndex = 0;
    putils::fill_combo_with_files(mask, "", box);
    // The old selection "BETA" is found again without regard to case, so "beta" is selected.
    EXPECT_EQ(putils::combo_text(box), "beta");

    box.Items.clear();
    box.Items.add("gone");
    box.ItemIndex = 0;
    // "gone" has no file, so the selection falls back to item 0, "Alpha".
    putils::fill_combo_with_files(mask, "", box);
    EXPECT_EQ(box.ItemIndex, 0);
    EXPECT_EQ(putils::combo_text(box), "Alpha");
}

TEST_F(FileListHelpers, FillComboAddsTheExtraTextOnce) {
    forms::ComboBox box;
    // "ALPHA" is already there as "Alpha", so no fifth item is added.
    putils::fill_combo_with_files(mask, "ALPHA", box);
    EXPECT_EQ(box.Items.count(), 4);
    // "new method" has no file; it is appended after the four names but left unselected.
    putils::fill_combo_with_files(mask, "new method", box);
    EXPECT_EQ(box.Items.count(), 5);
    EXPECT_EQ(box.Items[4], "new method");
    EXPECT_EQ(box.ItemIndex, -1);
}

TEST_F(FileListHelpers, RefillKeepsTheSelectedTextEvenWhenItsFileIsGone) {
    forms::ComboBox box;
    putils::fill_combo_with_files(mask, "", box);
    putils::select_combo_item(box, "beta");
    // Removed after the first fill, so the refill finds three files.
    std::filesystem::remove(folder.file("beta.PME"));
    putils::refill_combo_with_files(mask, box);
    EXPECT_EQ(putils::combo_text(box), "beta");
    // The kept text is appended after the file names, not sorted among them.
    EXPECT_EQ(items_of(box.Items), (std::vector<std::string>{"Alpha", "gamma", "old", "beta"}));
}

TEST_F(FileListHelpers, FillListSelectsItemZero) {
    forms::ListBox list;
    list.Items.add("stale");
    // Unlike the combo filler, a list with items ends with item 0 selected.
    putils::fill_list_with_files(mask, list);
    EXPECT_EQ(items_of(list.Items), (std::vector<std::string>{"Alpha", "beta", "gamma", "old"}));
    EXPECT_EQ(list.ItemIndex, 0);

    // No ".pma" files: the list is emptied of its earlier items.
    putils::fill_list_with_files(folder.file("*.pma"), list);
    EXPECT_TRUE(list.Items.empty());
    EXPECT_EQ(list.ItemIndex, -1) << "no items, nothing to select";
}

TEST(FindControl, DirectControlsByExactName) {
    forms::ScrollBox box;
    // add returns the new child, so it compares directly with find_control's result.
    auto* row = box.add<forms::Edit>("Volume_edit");
    auto* panel = box.add<forms::Panel>("row_panel");
    panel->add<forms::Edit>("Inner_edit");
    EXPECT_EQ(putils::find_control("Volume_edit", box), row);
    EXPECT_EQ(putils::find_control("row_panel", box), panel);
    EXPECT_EQ(putils::find_control("volume_edit", box), nullptr) << "letter case counts";
    // Inner_edit belongs to the panel, not to the box itself.
    EXPECT_EQ(putils::find_control("Inner_edit", box), nullptr) << "direct controls only";
}

class PopupHelpers : public ::testing::Test {
  protected:
    void SetUp() override {
        // Four items, only 0 and 1 visible; 2 and 3 are hidden spares with empty captions.
        for (int i = 0; i < 4; ++i) {
            forms::MenuItem* item = menu.add_item();
            item->Visible = i < 2;
        }
        menu.item(0)->Caption = "Tray1";
        menu.item(1)->Caption = "Tray2";
    }
    forms::PopupMenu menu;
};

TEST_F(PopupHelpers, AddCaptionFillsTheNextHiddenItem) {
    // "TRAY2" equals the visible "Tray2" without regard to case, so nothing is filled and the
    // result is false.
    EXPECT_FALSE(putils::popup_add_caption(menu, "TRAY2", 2));
    EXPECT_FALSE(menu.item(2)->Visible);
    EXPECT_EQ(menu.item(2)->Caption, "");

    // Hidden item 2 takes the caption and is shown.
    EXPECT_TRUE(putils::popup_add_caption(menu, "Rack", 2));
    EXPECT_TRUE(menu.item(2)->Visible);
    EXPECT_EQ(menu.item(2)->Caption, "Rack");

    EXPECT_FALSE(putils::popup_add_caption(menu, "More", 4)) << "no item 4 to fill";
}

TEST_F(PopupHelpers, ItemToEditSetsTheEditsText) {
    forms::Edit edit;
    int changes = 0;
    edit.OnChange = [&changes](forms::Component&) { ++changes; };
    // popup_item_to_edit writes to the control the menu popped up from.
    menu.PopupComponent = &edit;
    putils::popup_item_to_edit(menu, *menu.item(1));
    EXPECT_EQ(edit.Text, "Tray2");
    EXPECT_EQ(changes, 1);
    putils::popup_item_to_edit(menu, *menu.item(1));
    EXPECT_EQ(changes, 1) << "same text, no change";

    forms::ComboBox not_an_edit;
    // Neither a control that is not an edit nor a null component makes the call raise.
    menu.PopupComponent = &not_an_edit;
    EXPECT_NO_THROW(putils::popup_item_to_edit(menu, *menu.item(0)));
    menu.PopupComponent = nullptr;
    EXPECT_NO_THROW(putils::popup_item_to_edit(menu, *menu.item(0)));
}

TEST(FillPaintBox, FillDrawsTheWholeBoxWithTheColour) {
    forms::PaintBox box;
    box.Width = 24;
    box.Height = 16;
    // The pen is set beforehand to show that filling keeps it.
    box.Canvas.Pen.Color = forms::clGray;
    putils::fill_paint_box(box, forms::clRed);
    const auto rectangles = box.Canvas.calls_of(forms::CanvasOp::rectangle);
    ASSERT_EQ(rectangles.size(), 1u);
    // One rectangle from the corner to (Width, Height) covers the whole box.
    EXPECT_EQ(rectangles[0].points, (std::vector<forms::Point>{{0, 0}, {24, 16}}));
    EXPECT_EQ(rectangles[0].brush.Color, forms::clRed);
    EXPECT_EQ(rectangles[0].pen.Color, forms::clGray);
}

class FormPlacement : public putils_test::FreshProfile {
  protected:
    void SetUp() override {
        FreshProfile::SetUp();
        // Reset after the profile is set up and again before it is torn down, so forms and screen
        // sizes of one test do not reach the next.
        forms::reset_forms_state_for_tests();
        forms::screen().Width = 1280;
        forms::screen().Height = 1024;
    }
    void TearDown() override {
        forms::reset_forms_state_for_tests();
        FreshProfile::TearDown();
    }
};

TEST_F(FormPlacement, PlaceFormOnAFreshProfileWritesThePointAndCentresOnTheScreen) {
    forms::Form form("Tzor_lib");
    form.Width = 592;
    form.Height = 472;
    // With no stored point, place_form stores the screen centre, 1280/2 = 640 and 1024/2 = 512. It
    // then centres the form there: 640 - 592/2 = 344 and 512 - 472/2 = 276.
    putils::place_form(form);
    const std::string key = putils::instance_key();
    const auto left = reg::query_value(reg::HKEY_CURRENT_USER, key, "Window Left");
    const auto top = reg::query_value(reg::HKEY_CURRENT_USER, key, "Window Top");
    ASSERT_TRUE(left && top);
    EXPECT_EQ(left->integer, 640);
    EXPECT_EQ(top->integer, 512);
    EXPECT_EQ(form.Left, 640 - 296);
    EXPECT_EQ(form.Top, 512 - 236);
}

TEST_F(FormPlacement, PlaceFormUsesTheStoredPoint) {
    putils::reg_write_int("Window Left", 300);
    putils::reg_write_int("Window Top", 201);
    forms::Form form("Tconfig_form");
    form.Width = 101;
    form.Height = 51;
    // The stored point becomes the form's centre, halves rounded down: 101/2 = 50, 51/2 = 25.
    putils::place_form(form);
    EXPECT_EQ(form.Left, 300 - 50);
    EXPECT_EQ(form.Top, 201 - 25);
}

TEST_F(FormPlacement, CenterFormUsesTheScreen) {
    forms::Form form("Ttray_form");
    form.Width = 401;
    form.Height = 300;
    putils::center_form(form);
    // Integer division: (1280 - 401)/2 = 439 and (1024 - 300)/2 = 362.
    EXPECT_EQ(form.Left, (1280 - 401) / 2);
    EXPECT_EQ(form.Top, (1024 - 300) / 2);
    EXPECT_FALSE(reg::key_exists(reg::HKEY_CURRENT_USER, putils::instance_key()))
        << "centring reads no setting";
}

}  // namespace
