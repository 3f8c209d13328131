/*
 * Tests individual kinds of controls in the forms layer: check and radio buttons, the recording
 * paint canvas, popup menus, timers driven by the window message loop, progress bars and image
 * lists, menu and image-list handles, tree and list views, hints, and resizing by a person. Each
 * test makes its own form with make_form, adds the controls it needs and drives them through the
 * calls a person's actions would cause. The handle test checks the free functions that find menus
 * and image lists by number, and that these handles stop working once their form is gone.
 */
#include <gtest/gtest.h>

#include "platform/forms/tests/test_support.h"

namespace platform::forms {
namespace {

using Controls = testing::FormsTest;
using testing::Reaper;

// click toggles a check box and fires OnClick. check(value) fires only when the state changes, so
// one click plus one real change gives 2 clicks.
TEST_F(Controls, CheckAndRadioButtonsToggleAsAPersonClicks) {
    auto form = make_form<Form>("Ttest_buttons");
    auto* check = form->add<CheckBox>("check");
    int clicks = 0;
    check->OnClick = [&](Component&) { ++clicks; };
    check->click();
    EXPECT_TRUE(check->Checked);
    check->check(true);  // already checked: nothing
    check->check(false);
    EXPECT_FALSE(check->Checked);
    EXPECT_EQ(clicks, 2);

    // Radio buttons group by parent.
    auto* show_box = form->add<GroupBox>("show_box");
    // Radio buttons exclude each other only among siblings of the same parent. Clicking types
    // unchecks numbers in show_box, while elsewhere, a child of the form, stays checked.
    auto* numbers = form->add<RadioButton>("show_numbers_button", show_box);
    auto* types = form->add<RadioButton>("show_types_button", show_box);
    auto* elsewhere = form->add<RadioButton>("elsewhere");
    elsewhere->Checked = true;
    numbers->click();
    types->click();
    EXPECT_FALSE(numbers->Checked);
    EXPECT_TRUE(types->Checked);
    EXPECT_TRUE(elsewhere->Checked);
}

// The headless canvas records each call together with the pen and brush as they were at that call,
// so later pen changes do not alter earlier records.
TEST_F(Controls, PaintBoxCanvasRecordsCallsWithThePenAndBrushInForce) {
    auto form = make_form<Form>("Ttest_paint");
    auto* box = form->add<PaintBox>("swatch");
    box->SetBounds(0, 0, 40, 20);
    box->OnPaint = [box](Component&) {
        Canvas& c = box->Canvas;
        c.Brush.Color = clAqua;
        // Recorded as call 0 with points {0,0} and {40,20}, from the box's Width of 40 and Height
        // of 20, under the still-default black pen.
        c.Rectangle(0, 0, box->Width, box->Height);
        c.Pen.Color = clRed;
        c.Pen.Width = 3;
        c.MoveTo(1, 2);
        // MoveTo is recorded as call 1. LineTo is call 2, holding the MoveTo start and its own
        // end, {1,2} to {30,2}, under the width-3 red pen.
        c.LineTo(30, 2);
        c.TextOut(4, 5, "A:1");
    };
    // Repaint runs OnPaint at once, so the calls can be read right after it.
    box->Repaint();

    const auto& calls = box->Canvas.calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].op, CanvasOp::rectangle);
    EXPECT_EQ(calls[0].points, (std::vector<Point>{{0, 0}, {40, 20}}));
    EXPECT_EQ(calls[0].brush.Color, clAqua);
    EXPECT_EQ(calls[0].pen.Color, clBlack);
    EXPECT_EQ(calls[2].op, CanvasOp::line_to);
    EXPECT_EQ(calls[2].points, (std::vector<Point>{{1, 2}, {30, 2}}));
    EXPECT_EQ(calls[2].pen.Width, 3);
    EXPECT_EQ(calls[3].text, "A:1");
    EXPECT_EQ(box->Canvas.calls_of(CanvasOp::text_out).size(), 1u);

    // The headless metric is fixed: 6 x 13 per character at the default font.
    EXPECT_EQ(box->Canvas.TextWidth("9"), 6);
    EXPECT_EQ(box->Canvas.TextHeight("9"), 13);
}

// A right mouse-down on a control with a PopupMenu opens that menu: OnPopup runs once and
// PopupComponent records the control.
TEST_F(Controls, PopupMenuOpenedByARightClickKnowsItsControl) {
    auto form = make_form<Form>("Ttest_popup");
    auto* menu = form->add<PopupMenu>("macro_param_popup");
    // A named item becomes a component the form can find. The three unnamed items are hidden,
    // leaving one visible item.
    auto* deflt = menu->add_item("macro_deflt", "Default");
    for (int i = 0; i < 3; ++i) menu->add_item()->Visible = false;
    auto* edit = form->add<Edit>("Edit1");
    edit->PopupMenu = menu;
    int popups = 0;
    menu->OnPopup = [&](Component&) { ++popups; };
    MenuItem* clicked = nullptr;
    deflt->OnClick = [&](Component& sender) { clicked = dynamic_cast<MenuItem*>(&sender); };

    edit->mouse_down(MouseButton::right, 3, 4);
    EXPECT_EQ(popups, 1);
    EXPECT_EQ(menu->PopupComponent, edit);
    EXPECT_EQ(&form->find<MenuItem>("macro_deflt"), deflt);
    EXPECT_EQ(menu->visible_items().size(), 1u);
    // MenuIndex is the item's position among all items, hidden ones included.
    EXPECT_EQ(menu->item(2)->MenuIndex(), 2);
    deflt->click();
    EXPECT_EQ(clicked, deflt);
    EXPECT_THROW(menu->item(1)->click(), FormError);  // hidden
}

// The timer ticks only through the window layer's message loop, and the handler disables it on the
// third tick.
TEST_F(Controls, TimerFiresThroughTheWindowLayerAndStopsWhenDisabled) {
    auto form = make_form<Form>("Ttest_timer");
    auto* timer = form->add<Timer>("timer");
    int ticks = 0;
    timer->OnTimer = [&](Component&) {
        if (++ticks == 3) timer->set_enabled(false);
    };
    timer->set_interval(5);
    ASSERT_TRUE(timer->armed());
    // Runs a nested message loop until the predicate holds or the limit of 10000 is reached, and
    // reports whether it held.
    const bool done = window::run_nested_loop_for([&] { return ticks >= 3; }, 10000);
    ASSERT_TRUE(done) << "the timer did not fire three times";
    EXPECT_FALSE(timer->armed());
    // Draining what is left shows that no tick was queued after disabling, so ticks must still be
    // 3.
    window::process_messages();
    EXPECT_EQ(ticks, 3);

    timer->set_interval(0);
    timer->set_enabled(true);
    EXPECT_FALSE(timer->armed());  // interval 0 never runs
}

// StepIt adds Step to Position. With Max 20 and Step 10 the positions run 10 and 20, and the third
// step from 20 leads to 10.
TEST_F(Controls, ProgressStatusAndImageList) {
    auto form = make_form<Form>("Ttest_misc");
    auto* bar = form->add<ProgressBar>("config_bar");
    bar->Max = 20;
    bar->Step = 10;
    bar->StepIt();
    bar->StepIt();
    EXPECT_EQ(bar->Position, 20);
    bar->StepIt();
    EXPECT_EQ(bar->Position, 10);  // wrapped past Max

    auto* images = form->add<ImageList>("images");
    images->Width = 70;
    images->Height = 70;
    // Images must match the list's 70 by 70 size. add returns the new index, 0 for the first, and
    // the image holds 70*70 = 4900 pixels even when given an empty pixel vector.
    EXPECT_EQ(images->add(Image{70, 70, {}}), 0);
    EXPECT_EQ(images->image(0).pixels.size(), 4900u);
    EXPECT_THROW(images->add(Image{16, 16, {}}), FormError);

    // Overlays name images of the list by number, from 1; what was never named has none.
    images->add(Image{70, 70, {}});
    // set_overlay(2, 1) makes overlay 2 answer index 1, and overlays never set answer -1. Number 0
    // is refused, and clear forgets the overlays along with the images.
    images->set_overlay(2, 1);
    EXPECT_EQ(images->overlay_image(2), 1);
    EXPECT_EQ(images->overlay_image(1), -1);
    EXPECT_EQ(images->overlay_image(3), -1);
    EXPECT_THROW(images->set_overlay(0, 1), FormError);
    images->clear();
    EXPECT_EQ(images->overlay_image(2), -1);
}

// Handles are nonzero and distinct across menus and image lists. A handle of one kind finds
// nothing through the other kind's lookup.
TEST_F(Controls, MenusAndImageListsAreReachedByTheirHandlesWhileTheyExist) {
    MenuHandle menu_handle = 0;
    ImageListHandle images_handle = 0;
    {
        auto form = make_form<Form>("Ttest_handles");
        auto* menu = form->add<PopupMenu>("menu");
        menu->add_item("first", "Reset Zor");
        menu->add_item("second", "Task Weaver")->Visible = false;
        auto* images = form->add<ImageList>("images");
        images->Width = 70;
        images->Height = 70;
        images->add(Image{70, 70, {}});
        menu_handle = menu->handle();
        images_handle = images->handle();
        EXPECT_NE(menu_handle, 0u);
        EXPECT_NE(menu_handle, images_handle);
        EXPECT_EQ(find_menu(menu_handle), menu);
        EXPECT_EQ(find_menu(images_handle), nullptr);  // an image list is no menu
        EXPECT_EQ(find_image_list(images_handle), images);

        // Positions count the hidden item; only the command id is set.
        EXPECT_EQ(get_menu_item_count(menu_handle), 2);
        // A new item's command id is 0 until set_menu_item_id sets it. Setting it leaves the
        // item's text and hidden state as they were.
        EXPECT_EQ(get_menu_item_id(menu_handle, 1), 0);
        EXPECT_TRUE(set_menu_item_id(menu_handle, 1, 14996));
        EXPECT_EQ(get_menu_item_id(menu_handle, 1), 14996);
        EXPECT_EQ(get_menu_item_text(menu_handle, 1), "Task Weaver");
        EXPECT_FALSE(menu->item(1)->Visible);
        // Out-of-range positions fail without throwing: false from the setter, -1 for an id, and
        // an empty string for text.
        EXPECT_FALSE(set_menu_item_id(menu_handle, 2, 1));
        EXPECT_EQ(get_menu_item_id(menu_handle, -1), -1);
        EXPECT_EQ(get_menu_item_text(menu_handle, 2), "");

        int width = 0, height = 0;
        EXPECT_TRUE(get_image_size(images_handle, width, height));
        EXPECT_EQ(width, 70);
        EXPECT_EQ(height, 70);
        EXPECT_EQ(get_image_count(images_handle), 1);
        ASSERT_NE(get_image(images_handle, 0), nullptr);
        EXPECT_EQ(get_image(images_handle, 0)->pixels.size(), 4900u);
        // get_image returns null past the last index rather than throwing.
        EXPECT_EQ(get_image(images_handle, 1), nullptr);
    }
    // Gone with the form: the handles find nothing and are not given out again.
    EXPECT_EQ(find_menu(menu_handle), nullptr);
    EXPECT_EQ(get_menu_item_count(menu_handle), -1);
    EXPECT_EQ(get_menu_item_id(menu_handle, 0), -1);
    EXPECT_FALSE(set_menu_item_id(menu_handle, 0, 1));
    EXPECT_EQ(get_image_count(images_handle), -1);
    int width = 0, height = 0;
    EXPECT_FALSE(get_image_size(images_handle, width, height));
    auto again = make_form<Form>("Ttest_handles");
    // The new handle is above every earlier one, so a stale handle cannot come to name a later
    // object.
    EXPECT_GT(again->add<PopupMenu>("menu")->handle(), images_handle);
}

// add(nullptr, ...) makes a root node. level counts ancestors, so the grandchild is at level 2.
TEST_F(Controls, TreeViewSelectionAndDeletion) {
    auto form = make_form<Form>("Ttest_tree");
    auto* tree = form->add<TreeView>("tree");
    TreeNode* root = tree->add(nullptr, "Desktop");
    TreeNode* child = tree->add(root, "home");
    TreeNode* grandchild = tree->add(child, "user");
    EXPECT_EQ(tree->count(), 3);
    EXPECT_EQ(grandchild->level(), 2);
    EXPECT_TRUE(root->HasChildren);

    TreeNode* changed = nullptr;
    // select reports the newly selected node through OnChange.
    tree->OnChange = [&](Component&, TreeNode* node) { changed = node; };
    tree->select(grandchild);
    EXPECT_EQ(changed, grandchild);

    bool refuse = true;
    // OnExpanding can veto: while refuse is true, allow is set false and root stays collapsed.
    tree->OnExpanding = [&](Component&, TreeNode*, bool& allow) { allow = !refuse; };
    tree->expand(root);
    EXPECT_FALSE(root->Expanded);
    refuse = false;
    tree->expand(root);
    EXPECT_TRUE(root->Expanded);

    std::vector<std::string> deleted;
    tree->OnDeletion = [&](Component&, TreeNode* node) { deleted.push_back(node->Text); };
    // Erasing a node erases its subtree children first, so OnDeletion sees "user" before "home".
    // The selection inside the subtree is cleared, and root loses HasChildren.
    tree->erase(child);
    EXPECT_EQ(deleted, (std::vector<std::string>{"user", "home"}));
    EXPECT_EQ(tree->Selected, nullptr);
    EXPECT_FALSE(root->HasChildren);
}

// A view keeps nodes by id across erasures: an erased node's id finds nothing, even once a new
// node takes the freed node's memory, and no id is given twice.
TEST_F(Controls, TreeNodeIdsFindOnlyLiveNodes) {
    auto form = make_form<Form>("Ttest_tree_ids");
    auto* tree = form->add<TreeView>("tree");
    TreeNode* root = tree->add(nullptr, "root");
    TreeNode* child = tree->add(root, "child");
    TreeNode* grandchild = tree->add(child, "grandchild");
    const std::uint64_t root_id = root->id();
    const std::uint64_t child_id = child->id();
    const std::uint64_t grandchild_id = grandchild->id();
    EXPECT_EQ(tree->node_by_id(root_id), root);
    EXPECT_EQ(tree->node_by_id(child_id), child);
    // No live node answers to id 0.
    EXPECT_EQ(tree->node_by_id(0), nullptr);

    tree->erase(child);
    EXPECT_EQ(tree->node_by_id(child_id), nullptr);
    EXPECT_EQ(tree->node_by_id(grandchild_id), nullptr) << "erased with its parent";
    TreeNode* again = tree->add(root, "child");
    const std::uint64_t again_id = again->id();
    EXPECT_NE(again_id, child_id);
    EXPECT_NE(again_id, grandchild_id);
    EXPECT_EQ(tree->node_by_id(child_id), nullptr);
    EXPECT_EQ(tree->node_by_id(again_id), again);

    // clear erases every node, so no earlier id resolves.
    tree->clear();
    EXPECT_EQ(tree->node_by_id(again_id), nullptr);
    EXPECT_EQ(tree->node_by_id(root_id), nullptr);
}

// sort_children_by reorders only the given node's direct children by the key, here the first
// letter's offset from 'a'. The sort is stable, so c2, added before c1, stays ahead of it.
TEST_F(Controls, TreeChildrenSortByAKeyKeepingEqualOnesInOrder) {
    auto form = make_form<Form>("Ttest_tree_sort");
    auto* tree = form->add<TreeView>("tree");
    TreeNode* root = tree->add(nullptr, "root");
    for (const char* text : {"c2", "a1", "b1", "c1", "a2"}) tree->add(root, text);
    // Gives c2, the first child added, a child of its own, to check that subtrees move with their
    // node.
    tree->add(root->children()[0].get(), "under c2");
    tree->sort_children_by(root, [](const TreeNode& n) { return static_cast<std::size_t>(n.Text[0] - 'a'); });
    std::vector<std::string> texts;
    for (const auto& c : root->children()) texts.push_back(c->Text);
    EXPECT_EQ(texts, (std::vector<std::string>{"a1", "a2", "b1", "c2", "c1"}));
    EXPECT_EQ(root->children()[3]->children().front()->Text, "under c2") << "children move with their node";
    // The moved child's parent pointer still names c2 at its new position 3.
    EXPECT_EQ(root->children()[3]->children().front()->parent(), root->children()[3].get());
}

// Selecting reports each item whose state changes. Moving from item 0 to item 1 gives (0,true),
// then (0,false) before (1,true).
TEST_F(Controls, ListViewSelectReportsEveryChangedItem) {
    auto form = make_form<Form>("Ttest_listview");
    auto* view = form->add<ListView>("view");
    view->add("a");
    view->add("b").SubItems.add("detail");
    std::vector<std::pair<int, bool>> changes;
    view->OnSelectItem = [&](Component&, int i, bool s) { changes.emplace_back(i, s); };
    view->select(0);
    view->select(1);
    EXPECT_EQ(changes, (std::vector<std::pair<int, bool>>{{0, true}, {0, false}, {1, true}}));
    EXPECT_EQ(view->selected_index(), 1);
}

// application().show_hint builds a HintInfo from the control's Hint and passes it to OnShowHint,
// and whatever the handler changes is what comes back.
TEST_F(Controls, HintsPassThroughTheApplicationsHandler) {
    auto form = make_form<Form>("Ttest_hint");
    auto* box = form->add<ListBox>("method_box");
    box->Hint = "INJECT";
    box->ShowHint = true;
    application().OnShowHint = [](HintInfo& info) {
        // With the cursor at (10,30) this yields {0, 22, 100, 38}, 8 above and below the cursor's
        // y.
        info.cursor_rect = {0, info.cursor_pos.y - 8, 100, info.cursor_pos.y + 8};
        info.hide_timeout = 100000;
    };
    HintInfo info = application().show_hint(*box, {10, 30});
    EXPECT_TRUE(info.can_show);
    EXPECT_EQ(info.hint, "INJECT");
    EXPECT_EQ(info.cursor_rect, (Rect{0, 22, 100, 38}));
    EXPECT_EQ(info.hide_timeout, 100000);
}

// The least size a person can drag the form to, 300 by 200.
class Limited : public Form {
  public:
    Point min_track_size() const override { return {300, 200}; }
};

// resize_by_person clamps to min_track_size, so width 500 is kept and height 100 rises to 200. The
// client area keeps the 8 by 27 border of the starting sizes (400-392, 300-273), giving 492 by
// 173, and OnResize runs once.
TEST_F(Controls, APersonsResizeGivesTheFormItsSizeWithinItsLimitsAndFiresOnResize) {
    auto form = make_form<Limited>();
    form->Width = 400;
    form->Height = 300;
    form->ClientWidth = 392;
    form->ClientHeight = 273;
    int resized = 0;
    form->OnResize = [&](Component&) { ++resized; };
    form->resize_by_person(500, 100);
    EXPECT_EQ(form->Width, 500);
    EXPECT_EQ(form->Height, 200);
    EXPECT_EQ(form->ClientWidth, 492);
    EXPECT_EQ(form->ClientHeight, 173);
    EXPECT_EQ(resized, 1);
}

// Before OnResize runs, the status bar is stretched to the new width and put at the bottom with
// its height of 19, so 480 - 19 = 461.
TEST_F(Controls, AResizedFormPutsItsStatusBarAtTheBottomBeforeItsOnResize) {
    auto form = make_form<Limited>();
    // Client size equals the outer size here, so the bottom edge is the form's height itself.
    form->Width = form->ClientWidth = 400;
    form->Height = form->ClientHeight = 300;
    auto* bar = form->add<StatusBar>("bar");
    bar->SetBounds(0, 281, 400, 19);
    auto* panel = form->add<Panel>("panel");
    panel->SetBounds(10, 20, 30, 40);
    Rect bar_seen;
    form->OnResize = [&](Component&) { bar_seen = bar->BoundsRect(); };

    form->resize_by_person(640, 480);
    EXPECT_EQ(bar_seen, (Rect{0, 461, 640, 480})) << "the whole width, at the bottom, as OnResize sees it";
    EXPECT_EQ(panel->BoundsRect(), (Rect{10, 20, 40, 60})) << "a control without alignment stays";

    // Aligned to the top, the panel takes the full client width at y 0 and keeps its height of 40.
    panel->Align = Align::top;
    form->resize_by_person(500, 250);
    EXPECT_EQ(bar->BoundsRect(), (Rect{0, 231, 500, 250})) << "the form's least height is 200, 250 is kept";
    EXPECT_EQ(panel->BoundsRect(), (Rect{0, 0, 500, 40}));
}

}  // namespace
}  // namespace platform::forms
