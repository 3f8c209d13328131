// Each control kind is drawn by its own adapter, found by the control's exact type: a kind
// derived from another is never drawn as its base when it has an adapter of its own, a kind a
// subsystem derives takes its nearest drawn base, and a kind nobody draws is reported.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QImage>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QSizeGrip>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <set>

#include "platform/forms/controls.h"
#include "platform/forms/hidden_window.h"
#include "platform/forms/keys.h"
#include "platform/forms_qt/testing/form_snapshots.h"
#include "platform/forms_qt/tests/counting_drop_target.h"
#include "platform/shell/ole.h"

namespace platform::forms_qt {
namespace {

using namespace platform::forms;
namespace shell = platform::shell;

class FolderTree : public TreeView {
  public:
    const char* class_name() const override { return "TFolderTree"; }
};

class Gauge : public Control {
  public:
    const char* class_name() const override { return "TGauge"; }
};

class Kinds : public Form {
  public:
    Kinds() : Form("Tkinds") {
        ClientWidth = 200;
        ClientHeight = 200;
        speed = add<SpeedButton>("speed");
        speed->SetBounds(8, 8, 25, 25);
        speed->Hint = "New folder|Makes a new folder in the selected folder";
        speed->ShowHint = true;
        bit = add<BitBtn>("bit");
        bit->SetBounds(40, 8, 75, 25);
        bit->Kind = BitBtnKind::ok;
        tree = add<FolderTree>("tree");
        tree->SetBounds(8, 40, 100, 100);
        grip = add<SizeGrip>("grip");
        grip->SetBounds(187, 187, 13, 13);
        gauge = add<Gauge>("gauge");
        gauge->SetBounds(120, 40, 50, 20);
    }
    SpeedButton* speed;
    BitBtn* bit;
    FolderTree* tree;
    SizeGrip* grip;
    Gauge* gauge;
};

TEST(QtAdapters, each_kind_is_drawn_by_its_own_adapter_and_a_kind_nobody_draws_is_reported) {
    auto& qt = testing::qt_session();
    {
        auto form = make_form<Kinds>();
        ::testing::internal::CaptureStderr();
        qt.backend().sync_form(*form, false);
        const std::string told = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(qobject_cast<QToolButton*>(qt.backend().widget_of(*form->speed)), nullptr);
        EXPECT_NE(qobject_cast<QPushButton*>(qt.backend().widget_of(*form->bit)), nullptr);
        EXPECT_FALSE(static_cast<QPushButton*>(qt.backend().widget_of(*form->bit))->icon().isNull());
        EXPECT_NE(qobject_cast<QTreeWidget*>(qt.backend().widget_of(*form->tree)), nullptr);
        EXPECT_NE(qobject_cast<QSizeGrip*>(qt.backend().widget_of(*form->grip)), nullptr);
        EXPECT_NE(told.find("no adapter draws TGauge"), std::string::npos) << told;
        EXPECT_EQ(qt.backend().widget_of(*form->speed)->toolTip(), QStringLiteral("New folder"));
        EXPECT_EQ(told.find("TFolderTree"), std::string::npos) << told;
    }
    reset_forms_state_for_tests();
}

class Keys : public Form {
  public:
    Keys() : Form("Tkeys") {
        ClientWidth = 200;
        ClientHeight = 100;
        second = add<Edit>("second");
        second->SetBounds(8, 40, 100, 21);
        second->TabOrder = 1;
        first = add<Edit>("first");
        first->SetBounds(8, 8, 100, 21);
        first->TabOrder = 0;
        first->OnKeyDown = [this](Component&, int& key, ShiftState shift) {
            keys.push_back(key);
            if (key == forms::keys::f5) shifted = shift.shift;
        };
    }
    Edit* first;
    Edit* second;
    std::vector<int> keys;
    bool shifted = false;
};

TEST(QtAdapters, keys_reach_the_focused_controls_key_down_and_tab_follows_the_forms_tab_order) {
    auto& qt = testing::qt_session();
    {
        auto form = make_form<Keys>();
        form->ActiveControl = form->first;
        form->Show();
        qt.backend().sync();
        QWidget* window = qt.backend().widget_of(*form);
        QApplication::setActiveWindow(window);
        QWidget* first = qt.backend().widget_of(*form->first);
        first->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), first);
        QTest::keyClick(first, Qt::Key_F5, Qt::ShiftModifier);
        QTest::keyClick(first, Qt::Key_A);
        // The shift key itself, then F5 with shift held, then the letter.
        EXPECT_EQ(form->keys, (std::vector<int>{forms::keys::shift, forms::keys::f5, 'A'}));
        EXPECT_TRUE(form->shifted);
        EXPECT_EQ(form->first->Text, "a");
        // The second edit was made first, so Qt's own order would be the other way round.
        QTest::keyClick(first, Qt::Key_Tab);
        EXPECT_EQ(form->ActiveControl, form->second);
        qt.backend().sync();
        EXPECT_EQ(QApplication::focusWidget(), qt.backend().widget_of(*form->second));
        form->Hide();
    }
    reset_forms_state_for_tests();
}

class Lines : public Form {
  public:
    Lines() : Form("Tlines") {
        ClientWidth = 200;
        ClientHeight = 200;
        list = add<ListBox>("list");
        list->SetBounds(8, 8, 150, 100);
        for (int i = 0; i < 100; ++i) list->Items.add("line " + std::to_string(i));
    }
    ListBox* list;
};

// Whether the list shows item `index` whole.
bool shows(QListWidget& q, int index) {
    return q.viewport()->rect().contains(q.visualItemRect(q.item(index)));
}

TEST(QtAdapters, a_list_box_shows_from_its_top_item_and_its_selection_still_scrolls_into_sight) {
    auto& qt = testing::qt_session();
    {
        auto form = make_form<Lines>();
        form->Show();
        qt.backend().sync();
        auto* q = qobject_cast<QListWidget*>(qt.backend().widget_of(*form->list));
        ASSERT_NE(q, nullptr);
        ASSERT_FALSE(shows(*q, 99));
        // Code moves the top item past the end: the list shows its last line.
        form->list->TopIndex = 99;
        qt.backend().sync();
        QApplication::processEvents();
        EXPECT_TRUE(shows(*q, 99));
        // Code selects a line out of sight: the list scrolls to it.
        form->list->ItemIndex = 10;
        qt.backend().sync();
        QApplication::processEvents();
        EXPECT_TRUE(shows(*q, 10));
        // A person's scrolling gives the list its top item, and a change of the items keeps it.
        q->verticalScrollBar()->setValue(40);
        EXPECT_EQ(form->list->TopIndex, 40);
        form->list->ItemIndex = -1;
        form->list->Items.add("line 100");
        qt.backend().sync();
        QApplication::processEvents();
        EXPECT_EQ(q->verticalScrollBar()->value(), 40);
        form->Hide();
    }
    reset_forms_state_for_tests();
}

// A tree that keeps which nodes' images it was asked for, as a shell tree looks them up.
class AskedImages : public TreeView {
  public:
    const char* class_name() const override { return "TAskedImages"; }
    int shown_image(TreeNode* node, bool selected) override {
        asked.insert(node);
        const bool in_tree =
            std::any_of(roots().begin(), roots().end(), [node](const auto& n) { return n.get() == node; });
        if (!in_tree) {
            asked_after_erased.insert(node);
            return -1;
        }
        return TreeView::shown_image(node, selected);
    }
    std::set<const TreeNode*> asked;
    std::set<const TreeNode*> asked_after_erased;
};

class ManyNodes : public Form {
  public:
    ManyNodes() : Form("Tmany_nodes") {
        ClientWidth = 200;
        ClientHeight = 200;
        images = add<ImageList>("images");
        images->add(Image{16, 16, std::vector<std::uint32_t>(256, 0x3060C0), {}});
        tree = add<AskedImages>("tree");
        tree->SetBounds(8, 8, 150, 100);
        tree->Images = images;
        for (int i = 0; i < 500; ++i) tree->add(nullptr, "node " + std::to_string(i))->ImageIndex = 0;
    }
    ImageList* images;
    AskedImages* tree;
};

// The form shown and synced, its tree painted once.
QTreeWidget* shown_and_painted(QtSession& qt, ManyNodes& form) {
    form.Show();
    qt.backend().sync();
    auto* q = qobject_cast<QTreeWidget*>(qt.backend().widget_of(*form.tree));
    if (q) q->viewport()->repaint();
    return q;
}

TEST(QtAdapters, a_trees_images_are_asked_for_the_rows_shown_and_every_row_shown_has_its_icon) {
    auto& qt = testing::qt_session();
    {
        auto form = make_form<ManyNodes>();
        QTreeWidget* q = shown_and_painted(qt, *form);
        ASSERT_NE(q, nullptr);
        const TreeNode* first = form->tree->roots().front().get();
        const TreeNode* middle = form->tree->roots()[250].get();
        EXPECT_TRUE(form->tree->asked.count(first));
        EXPECT_FALSE(form->tree->asked.count(middle));
        EXPECT_LT(form->tree->asked.size(), 100u)
            << "the rows in sight (and the view's last page), not all 500";
        EXPECT_FALSE(q->topLevelItem(0)->icon(0).isNull());
        // A person scrolls to the middle: its row has its icon from the sync after the scroll.
        q->scrollToItem(q->topLevelItem(250));
        q->viewport()->repaint();
        qt.backend().sync();
        EXPECT_TRUE(form->tree->asked.count(middle));
        const QIcon icon = q->topLevelItem(250)->icon(0);
        ASSERT_FALSE(icon.isNull());
        EXPECT_EQ(icon.pixmap(16, 16).toImage().pixelColor(8, 8),
                  QColor(0xC0, 0x60, 0x30));  // stored as 0xBBGGRR
        form->Hide();
    }
    reset_forms_state_for_tests();
}

// A shell change notice handled inside a menu's or a drag's own loop erases nodes with no sync
// before the next paint: the rows of the erased nodes must not reach them.
TEST(QtAdapters, a_row_painted_after_its_node_was_erased_and_before_the_sync_asks_no_image) {
    auto& qt = testing::qt_session();
    {
        auto form = make_form<ManyNodes>();
        QTreeWidget* q = shown_and_painted(qt, *form);
        ASSERT_NE(q, nullptr);
        TreeNode* erased = form->tree->roots()[250].get();
        ASSERT_FALSE(form->tree->asked.count(erased)) << "its row was never in sight";
        QTreeWidgetItem* row = q->topLevelItem(250);
        form->tree->erase(erased);
        q->scrollToItem(row);
        q->viewport()->repaint();
        (void)row->data(0, Qt::DecorationRole);
        EXPECT_TRUE(form->tree->asked_after_erased.empty());
        // The sync shows the tree as it is now, the rows in sight with their icons.
        qt.backend().sync();
        q->scrollToItem(q->topLevelItem(250));
        qt.backend().sync();
        EXPECT_EQ(q->topLevelItemCount(), 499);
        EXPECT_FALSE(q->topLevelItem(250)->icon(0).isNull());
        EXPECT_TRUE(form->tree->asked_after_erased.empty());
        form->Hide();
    }
    reset_forms_state_for_tests();
}

// What a handler draws over an item after its default drawing: a red frame round it.
std::vector<CanvasCall> red_frame(Rect bounds) {
    Canvas canvas;
    canvas.Brush.Color = clRed;
    canvas.FrameRect(bounds);
    return canvas.calls();
}

// A tree that draws a red frame over each node after the default drawing, as a handler that
// asks for the post-paint does, and keeps which nodes it was asked to draw once erased.
class FramedNodes : public TreeView {
  public:
    const char* class_name() const override { return "TFramedNodes"; }
    bool draws_items() override { return true; }
    ItemLook node_look(TreeNode* node, Rect bounds) override {
        ItemLook look;
        const bool in_tree =
            std::any_of(roots().begin(), roots().end(), [node](const auto& n) { return n.get() == node; });
        if (!in_tree) {
            asked_after_erased.insert(node);
            return look;
        }
        look.drawing = red_frame(bounds);
        return look;
    }
    std::set<const TreeNode*> asked_after_erased;
};

// A list that draws a red frame over each item, and keeps the rows it was asked to draw that
// it no longer has.
class FramedItems : public ListView {
  public:
    const char* class_name() const override { return "TFramedItems"; }
    bool draws_items() override { return true; }
    ItemLook item_look(int index, Rect bounds) override {
        ItemLook look;
        if (index < 0 || index >= static_cast<int>(Items.size())) {
            asked_past_the_items.insert(index);
            return look;
        }
        look.drawing = red_frame(bounds);
        return look;
    }
    std::set<int> asked_past_the_items;
};

class FramedRows : public Form {
  public:
    FramedRows() : Form("Tframed_rows") {
        ClientWidth = 400;
        ClientHeight = 200;
        tree = add<FramedNodes>("tree");
        tree->SetBounds(8, 8, 150, 100);
        for (int i = 0; i < 500; ++i) tree->add(nullptr, "node " + std::to_string(i));
        list = add<FramedItems>("list");
        list->SetBounds(200, 8, 150, 100);
        list->ViewStyle = ViewStyle::report;
        list->Columns = {{"Name", 80}, {"Size", 60}};
        for (int i = 0; i < 20; ++i) list->add("item " + std::to_string(i));
    }
    FramedNodes* tree;
    FramedItems* list;
};

// How many pixels of the row of `item` are red in what the view paints now.
int red_pixels(QTreeWidget& view, QTreeWidgetItem* item) {
    const QImage image = view.viewport()->grab().toImage();
    const QRect r = view.visualItemRect(item).intersected(image.rect());
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (image.pixelColor(x, y) == QColor(255, 0, 0)) ++n;
    return n;
}

// A shell change notice handled inside a menu's or a drag's own loop erases nodes (removes
// items) with no sync before the next paint: the paint shows what the last sync drew and
// reaches for no node or item of the model; a row the last sync did not draw shows plain
// until the sync after.
TEST(QtAdapters, rows_that_draw_themselves_paint_what_the_sync_drew_and_never_reach_an_erased_node) {
    auto& qt = testing::qt_session();
    {
        auto form = make_form<FramedRows>();
        form->Show();
        qt.backend().sync();
        auto* tree = qobject_cast<QTreeWidget*>(qt.backend().widget_of(*form->tree));
        auto* list = qobject_cast<QTreeWidget*>(qt.backend().widget_of(*form->list));
        ASSERT_NE(tree, nullptr);
        ASSERT_NE(list, nullptr);
        // A new view gets its size after its adapter: the rows in sight at the first sync are
        // those of the size it is given, not the few of the size a widget starts with.
        EXPECT_GT(red_pixels(*tree, tree->topLevelItem(3)), 100);
        EXPECT_GT(red_pixels(*list, list->topLevelItem(3)), 100);
        qt.backend().sync();  // the rows' looks at the size the widgets are shown at
        EXPECT_GT(red_pixels(*tree, tree->topLevelItem(1)), 100);
        EXPECT_GT(red_pixels(*list, list->topLevelItem(1)), 100);

        for (int i = 0; i < 3; ++i) form->tree->erase(form->tree->roots().front().get());
        form->list->Items.erase(form->list->Items.begin() + 1, form->list->Items.end());
        tree->viewport()->repaint();
        list->viewport()->repaint();
        EXPECT_GT(red_pixels(*tree, tree->topLevelItem(1)), 100) << "as the last sync drew it";
        EXPECT_GT(red_pixels(*list, list->topLevelItem(1)), 100) << "as the last sync drew it";
        EXPECT_TRUE(form->tree->asked_after_erased.empty());
        EXPECT_TRUE(form->list->asked_past_the_items.empty());

        // Scrolled before a sync: the rows drawn at the sync keep their drawing where they
        // went, a row come into sight shows plain.
        tree->scrollToItem(tree->topLevelItem(2), QAbstractItemView::PositionAtTop);
        EXPECT_GT(red_pixels(*tree, tree->topLevelItem(3)), 100);
        tree->scrollToItem(tree->topLevelItem(250));
        EXPECT_EQ(red_pixels(*tree, tree->topLevelItem(250)), 0);
        EXPECT_TRUE(form->tree->asked_after_erased.empty());

        // The sync shows the model as it is now, every row in sight drawn again.
        qt.backend().sync();
        EXPECT_EQ(tree->topLevelItemCount(), 497);
        EXPECT_EQ(list->topLevelItemCount(), 1);
        tree->scrollToItem(tree->topLevelItem(250));
        qt.backend().sync();
        EXPECT_GT(red_pixels(*tree, tree->topLevelItem(250)), 100);
        EXPECT_GT(red_pixels(*list, list->topLevelItem(0)), 100);
        EXPECT_TRUE(form->tree->asked_after_erased.empty());
        EXPECT_TRUE(form->list->asked_past_the_items.empty());
        form->Hide();
    }
    reset_forms_state_for_tests();
}

// A tree that keeps every node a person's input handed it, and the nodes it erased.
class TouchedNodes : public TreeView {
  public:
    const char* class_name() const override { return "TTouchedNodes"; }
    TouchedNodes() {
        OnDeletion = [this](Component&, TreeNode* node) { erased.insert(node); };
        OnCollapsed = [this](Component&, TreeNode* node) { handed(node); };
        OnDblClick = [this](Component&) { ++double_clicks; };
    }
    void right_click_node(TreeNode* node, Point) override { handed(node); }
    void begin_drag(TreeNode* node, bool) override { handed(node); }
    Rect node_rect(const TreeNode* node) const override {
        const_cast<TouchedNodes*>(this)->handed(node);
        return {};
    }
    std::uint32_t drop_window() const override { return window.handle(); }
    // The nodes handed that were erased before (each is read, as a tree reads its node: a
    // freed one is a use after free where memory is checked).
    int handed_erased = 0;
    std::vector<const TreeNode*> handed_live;
    std::set<const TreeNode*> erased;
    int double_clicks = 0;
    HiddenWindow window{"TTouchedNodes", [](std::uint32_t, window::WParam, window::LParam) { return 0; }};

  protected:
    bool CanExpand(TreeNode* node) override {
        handed(node);
        return true;
    }
    void Change(TreeNode* node) override { handed(node); }

  private:
    void handed(const TreeNode* node) {
        if (!node) return;
        read_cut_ = node->Cut;
        if (erased.count(node))
            ++handed_erased;
        else
            handed_live.push_back(node);
    }
    bool read_cut_ = false;
};

class TouchedRows : public Form {
  public:
    TouchedRows() : Form("Ttouched_rows") {
        ClientWidth = 200;
        ClientHeight = 300;
        tree = add<TouchedNodes>("tree");
        tree->SetBounds(8, 8, 180, 280);
        for (int i = 0; i < 12; ++i) {
            TreeNode* node = tree->add(nullptr, "node " + std::to_string(i));
            tree->add(node, "child of " + std::to_string(i));
        }
        tree->roots()[6]->Expanded = true;
    }
    TouchedNodes* tree;
};

// A shell change notice handled inside a menu's or a drag's own loop erases nodes with no sync
// before the person's next input: input on a row whose node is gone is dropped, never handed
// the erased node; input on the other rows still reaches their nodes.
TEST(QtAdapters, input_on_a_row_whose_node_was_erased_before_the_sync_never_reaches_the_node) {
    auto& qt = testing::qt_session();
    {
        auto form = make_form<TouchedRows>();
        form->Show();
        qt.backend().sync();
        auto* q = qobject_cast<QTreeWidget*>(qt.backend().widget_of(*form->tree));
        ASSERT_NE(q, nullptr);
        TouchedNodes& tree = *form->tree;
        QWidget* viewport = q->viewport();
        // Takes every drag.
        const auto target = com::ComPtr<CountingDropTarget>::adopt(
            new CountingDropTarget(shell::DROPEFFECT_COPY, shell::DROPEFFECT_COPY));
        ASSERT_EQ(shell::register_drag_drop(tree.window.handle(), target.get()), com::S_OK);
        QTreeWidgetItem* gone = q->topLevelItem(2);
        QTreeWidgetItem* also_gone = q->topLevelItem(4);
        QTreeWidgetItem* expanded_gone = q->topLevelItem(6);
        QTreeWidgetItem* live = q->topLevelItem(9);
        const TreeNode* live_node = tree.roots()[9].get();
        q->setCurrentItem(q->topLevelItem(1));
        tree.handed_live.clear();
        // A shell change notice: erased last first, so that the rows' indexes above still name their nodes.
        tree.erase(tree.roots()[6].get());
        tree.erase(tree.roots()[4].get());
        tree.erase(tree.roots()[2].get());
        const TreeNode* selected = tree.Selected;
        const QPoint on_gone = q->visualItemRect(gone).center();

        // A row whose node lives takes the person's input as before.
        QTest::mouseClick(viewport, Qt::RightButton, {}, q->visualItemRect(live).center());
        ASSERT_EQ(tree.handed_live.size(), 1u);
        EXPECT_EQ(tree.handed_live.back(), live_node);

        QTest::mouseClick(viewport, Qt::RightButton, {}, on_gone);
        QTest::mouseClick(viewport, Qt::LeftButton, {}, q->visualItemRect(also_gone).center());
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, on_gone);
        q->setCurrentItem(q->topLevelItem(1));
        q->setFocus();
        QTest::keyClick(q, Qt::Key_Down);  // onto the row of the erased node
        q->setCurrentItem(also_gone);
        also_gone->setExpanded(true);
        expanded_gone->setExpanded(false);
        // Pressed on the row and moved past the drag distance.
        QTest::mousePress(viewport, Qt::LeftButton, {}, on_gone);
        const QPoint moved = on_gone + QPoint(QApplication::startDragDistance() + 5, 0);
        QMouseEvent drag_move(QEvent::MouseMove, moved, viewport->mapToGlobal(moved), Qt::NoButton,
                              Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &drag_move);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, moved);
        // Another program's drag over the row, dropped there.
        QMimeData mime;
        mime.setText(QStringLiteral("a.txt"));
        const Qt::DropActions actions = Qt::CopyAction;
        QDragEnterEvent enter(on_gone, actions, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        QDragMoveEvent over(on_gone, actions, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &over);
        // The move synced: the node of the row under the pointer goes now, before the drop.
        QTreeWidgetItem* under = q->itemAt(on_gone);
        ASSERT_NE(under, nullptr);
        tree.erase(tree.roots()[static_cast<std::size_t>(q->indexOfTopLevelItem(under))].get());
        QDropEvent drop(on_gone, actions, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &drop);

        EXPECT_EQ(tree.handed_erased, 0);
        EXPECT_EQ(tree.Selected, selected);
        EXPECT_EQ(tree.double_clicks, 0);
        EXPECT_EQ(target->drops, 0) << "dropped on a row whose node is gone";
        EXPECT_EQ(target->leaves, 1);
        shell::revoke_drag_drop(tree.window.handle());
        form->Hide();
    }
    reset_forms_state_for_tests();
}

}  // namespace
}  // namespace platform::forms_qt
