// Tree views. A person's click, or a key that moves the current node, selects a node; the
// expand buttons and keys expand and collapse; other keys reach the tree's key handling.
#include <QKeyEvent>
#include <QTreeWidget>
#include <array>
#include <map>

#include "platform/forms_qt/backend_impl.h"
#include "platform/forms_qt/drag_drop.h"
#include "platform/forms_qt/item_keys.h"
#include "platform/forms_qt/item_looks.h"
#include "platform/forms_qt/item_wheel.h"

namespace platform::forms_qt {

using namespace platform::forms;

namespace {

using ShownNode = Impl::ShownNode;

ShownNode shown_node(const TreeNode& n, int depth) {
    return {n.id(), depth, n.Text, n.ShownName, n.Expanded, n.OverlayIndex, n.Cut};
}

bool shows(const ShownNode& s, const TreeNode& n, int depth) {
    return s.node_id == n.id() && s.depth == depth && s.expanded == n.Expanded &&
           s.overlay == n.OverlayIndex && s.cut == n.Cut && s.text == n.Text && s.shown_name == n.ShownName;
}

// Whether the tree's nodes are still what the widget shows, compared in place (a tree of a
// hundred thousand nodes is walked at every sync; nothing is copied unless it changed).
bool still_shown(const std::vector<std::unique_ptr<TreeNode>>& nodes, int depth,
                 const std::vector<ShownNode>& shown, std::size_t& at) {
    for (const auto& n : nodes) {
        if (at >= shown.size() || !shows(shown[at], *n, depth)) return false;
        ++at;
        if (!still_shown(n->children(), depth + 1, shown, at)) return false;
    }
    return true;
}

void list_shown(const std::vector<std::unique_ptr<TreeNode>>& nodes, int depth, std::vector<ShownNode>& out) {
    for (const auto& n : nodes) {
        out.push_back(shown_node(*n, depth));
        list_shown(n->children(), depth + 1, out);
    }
}

// The nodes' icons: one per distinct picture, shared by the items that show it.
class IconCache {
  public:
    QIcon of(TreeView& tree, TreeNode* n) {
        const int image = tree.shown_image(n, false);
        const int selected = tree.shown_image(n, true);
        const std::array<int, 4> key{image, selected, n->OverlayIndex, n->Cut ? 1 : 0};
        auto found = icons_.find(key);
        if (found == icons_.end())
            found = icons_.emplace(key, image_icon(tree.Images, image, selected, {n->OverlayIndex, n->Cut}))
                        .first;
        return found->second;
    }
    void clear() { icons_.clear(); }

  private:
    std::map<std::array<int, 4>, QIcon> icons_;
};

// The items of the nodes, made apart and added at once: one insertion for the view to take
// in, not one per node. Each shows `blank` until its row is in sight at a sync.
QList<QTreeWidgetItem*> make_tree_items(const std::vector<std::unique_ptr<TreeNode>>& nodes,
                                        const QIcon& blank) {
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(nodes.size()));
    for (const auto& n : nodes) {
        auto* item = new QTreeWidgetItem;
        item->setText(0, n->ShownName.empty() ? to_qstring(n->Text) : QString::fromUtf8(n->ShownName));
        item->setData(0, Qt::UserRole, QVariant::fromValue<quint64>(n->id()));
        if (n->HasChildren && n->children().empty())
            item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        if (!blank.isNull()) item->setIcon(0, blank);
        item->addChildren(make_tree_items(n->children(), blank));
        items.push_back(item);
    }
    return items;
}

// Expanded once in the widget: an item expands only there.
void expand_tree_items(QTreeWidgetItem* item, const std::vector<std::unique_ptr<TreeNode>>& nodes) {
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        QTreeWidgetItem* child = item->child(static_cast<int>(i));
        expand_tree_items(child, nodes[i]->children());
        if (nodes[i]->Expanded) child->setExpanded(true);
    }
}

void add_tree_items(QTreeWidget* w, QTreeWidgetItem* parent,
                    const std::vector<std::unique_ptr<TreeNode>>& nodes, const QIcon& blank) {
    const QList<QTreeWidgetItem*> items = make_tree_items(nodes, blank);
    if (parent)
        parent->addChildren(items);
    else
        w->addTopLevelItems(items);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        QTreeWidgetItem* item = items[static_cast<qsizetype>(i)];
        expand_tree_items(item, nodes[i]->children());
        if (nodes[i]->Expanded) item->setExpanded(true);
    }
}

std::uint64_t node_id_of(const QTreeWidgetItem* item) {
    return item ? item->data(0, Qt::UserRole).value<quint64>() : 0;
}

QTreeWidgetItem* item_of(QTreeWidget* w, const TreeNode* node) {
    if (!node) return nullptr;
    for (QTreeWidgetItemIterator it(w); *it; ++it)
        if (node_id_of(*it) == node->id()) return *it;
    return nullptr;
}

class TreeWidget : public QTreeWidget {
  public:
    TreeWidget(Impl& impl, QWidget* parent) : QTreeWidget(parent), impl_(impl) {
        setProperty(own_keys, true);
        setProperty(own_right_click, true);
    }

    // A node's picture is looked up at a sync, when its row is in sight: between syncs the tree
    // may have erased the nodes the items still point at. Until then its item shows a blank of
    // the images' size, so that every row has its height from the start and none grows (pushing
    // the rows below it) when its picture comes.
    // A sync that finds no picture (a tree without images) leaves the item as it is: every set
    // schedules a repaint, and a form at rest would never sleep.
    void look_up_icon(TreeView& tree, TreeNode* node, QTreeWidgetItem& item) {
        if (!tree.Images || item.icon(0).cacheKey() != blank_.cacheKey()) return;
        const QIcon icon = icons_.of(tree, node);
        if (icon.cacheKey() != blank_.cacheKey()) item.setIcon(0, icon);
    }
    const QIcon& blank() const { return blank_; }
    // The items are made anew: their pictures are looked up anew too.
    void forget_icons(const ImageList* images) {
        icons_.clear();
        blank_ = QIcon();
        if (!images) return;
        QPixmap clear(images->Width, images->Height);
        clear.fill(Qt::transparent);
        blank_.addPixmap(clear);
    }

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (key_to_control(impl_, this, *event)) QTreeWidget::keyPressEvent(event);
    }
    // A right click asks for the menu of the node under the mouse; the current node stays.
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::RightButton) return QTreeWidget::mousePressEvent(event);
        const QPoint at = viewport()->mapTo(this, event->position().toPoint());
        person_on_row(impl_, this, itemAt(event->position().toPoint()), [&](TreeView& t, TreeNode* node) {
            t.right_click_node(node, {at.x(), at.y()});
        });
    }
    // The tree's own wheel handling scrolls it; the widget shows where it scrolled to.
    void wheelEvent(QWheelEvent* event) override {
        if (!wheel_to_control<TreeView>(impl_, *this, *event)) QTreeWidget::wheelEvent(event);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        person_on_row(impl_, this, itemAt(event->position().toPoint()),
                      [](TreeView& t, TreeNode*) { t.double_click(); });
        QTreeWidget::mouseDoubleClickEvent(event);
    }

  private:
    Impl& impl_;
    IconCache icons_;
    QIcon blank_;
};

}  // namespace

TreeNode* live_node_of(const TreeView& tree, const QTreeWidgetItem* item) {
    const std::uint64_t id = node_id_of(item);
    return id ? tree.node_by_id(id) : nullptr;
}

void person_on_row(Impl& impl, const QWidget* widget, const QTreeWidgetItem* item,
                   const std::function<void(TreeView&, TreeNode*)>& action) {
    impl.person<TreeView>(widget, [&](TreeView& t) {
        TreeNode* node = live_node_of(t, item);
        if (item && !node) return;
        action(t, node);
    });
}

void add_tree_adapters(Adapters& a) {
    a.add<TreeView, Control>(
        {[](Impl& impl, Control&, QWidget* parent) -> QWidget* {
             auto* tree = new TreeWidget(impl, parent);
             tree->setHeaderHidden(true);
             own_item_drawing(*tree);
             take_drags_and_drops(impl, *tree);
             // The current node moved by the keyboard (a click moves it too, to the same node).
             QObject::connect(tree, &QTreeWidget::currentItemChanged, tree,
                              [&impl, tree](QTreeWidgetItem* now, QTreeWidgetItem*) {
                                  if (!now) return;
                                  person_on_row(impl, tree, now, [](TreeView& t, TreeNode* node) {
                                      if (t.Selected != node) t.select(node);
                                  });
                              });
             QObject::connect(
                 tree, &QTreeWidget::itemClicked, tree, [&impl, tree](QTreeWidgetItem* item, int) {
                     person_on_row(impl, tree, item, [](TreeView& t, TreeNode* node) { t.select(node); });
                 });
             QObject::connect(tree, &QTreeWidget::itemExpanded, tree, [&impl, tree](QTreeWidgetItem* item) {
                 std::uint64_t id = 0;
                 person_on_row(impl, tree, item, [&id](TreeView& t, TreeNode* node) {
                     id = node ? node->id() : 0;
                     t.expand(node);
                 });
                 if (!id) return;
                 // The children the tree filled in show at once, so the next key already moves
                 // among them. Filling may have waited (a folder that asked the person) and the
                 // node been erased or the items rebuilt meanwhile: both are found again.
                 impl.person<TreeView>(tree, [&](TreeView& t) {
                     TreeNode* node = t.node_by_id(id);
                     QTreeWidgetItem* now = node ? item_of(tree, node) : nullptr;
                     if (now && node->Expanded && now->childCount() == 0)
                         add_tree_items(tree, now, node->children(), tree->blank());
                 });
             });
             QObject::connect(tree, &QTreeWidget::itemCollapsed, tree, [&impl, tree](QTreeWidgetItem* item) {
                 person_on_row(impl, tree, item, [](TreeView& t, TreeNode* node) { t.collapse(node); });
             });
             return tree;
         },
         [](Impl& impl, Control& control, Impl::Bound& b, Common& common) {
             auto& tree = static_cast<TreeView&>(control);
             auto* q = static_cast<QTreeWidget*>(b.widget);
             auto* own = dynamic_cast<TreeWidget*>(q);
             std::size_t at = 0;
             if (!still_shown(tree.roots(), 0, b.nodes, at) || at != b.nodes.size()) {
                 q->clear();
                 if (own) own->forget_icons(tree.Images);
                 add_tree_items(q, nullptr, tree.roots(), own ? own->blank() : QIcon());
                 b.nodes.clear();
                 list_shown(tree.roots(), 0, b.nodes);
             }
             // The tree's custom drawing and the nodes' images, asked as the platform's paint
             // would ask them: for the nodes in sight (a node scrolled or expanded into sight is
             // asked at the sync after). A tree that looks its images up as they are shown (a
             // status read for every sub-folder of a folder of thousands) pays for those rows only.
             const bool per_node = tree.draws_items();
             // The rows in sight are those of the tree's size (a new widget has not had it yet).
             if (q->geometry() != common.geometry) q->setGeometry(common.geometry);
             for_each_item_in_sight(*q, [&](QTreeWidgetItem& item, const Rect& bounds) {
                 TreeNode* node = live_node_of(tree, &item);
                 if (!node) return;  // not a row of ours
                 if (own) own->look_up_icon(tree, node, item);
                 apply_item_look(item, 1, per_node ? tree.node_look(node, bounds) : ItemLook{}, bounds,
                                 q->palette(), node->Cut);
             });
             if (q->rootIsDecorated() != tree.ShowRoot) q->setRootIsDecorated(tree.ShowRoot);
             // The current item is mostly the selected node's already: no search through the items.
             if (live_node_of(tree, q->currentItem()) != tree.Selected) {
                 QTreeWidgetItem* selected = item_of(q, tree.Selected);
                 if (q->currentItem() != selected) q->setCurrentItem(selected);
             }
             QTreeWidgetItem* edited = item_of(q, tree.edited_node());
             follow_label_edit(impl, *q, b, edited != nullptr, edited ? q->visualItemRect(edited) : QRect(),
                               tree.edited_text() ? *tree.edited_text() : std::string(),
                               edited && tree.edited_text() && tree.edited_text()->empty()
                                   ? tree.edited_node()->ShownName
                                   : std::string(),
                               [](Control& c, const std::string& text, bool accept) {
                                   auto& t = static_cast<TreeView&>(c);
                                   if (!t.edited_node()) return;
                                   *t.edited_text() = text;
                                   t.end_label_edit(accept);
                               });
         }});
}

}  // namespace platform::forms_qt
