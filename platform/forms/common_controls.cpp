/*
 * Implements the behaviour behind the progress bar, image list, tree view and list view. A tree
 * view owns its nodes through vectors of unique_ptr, either its roots or a parent's children, and
 * keeps an id-to-node map in step with them: add registers a node and erase unregisters it, so
 * count and node_by_id read only the map. Erasing recurses children first and clears Selected or
 * DropTarget when they fall inside the erased subtree. The person-driven calls (select, expand,
 * collapse, list select) check reachability before changing state and firing their events.
 */
#include "platform/forms/common_controls.h"

#include <algorithm>
#include <iterator>

namespace platform::forms {

void ProgressBar::StepIt() {
    Position += Step;
    // Wraps by the overshoot, not to Min: with Min 0, Max 100 and Step 10, Position 95 becomes 105
    // and then 5.
    if (Position > Max) Position = Min + (Position - Max);
    if (Position < Min) Position = Min;
}

int ImageList::add(Image image) {
    if (image.width != Width || image.height != Height) {
        throw FormError(describe(*this) + " holds " + std::to_string(Width) + "x" + std::to_string(Height) +
                        " images, not " + std::to_string(image.width) + "x" + std::to_string(image.height));
    }
    // An image without pixels gets Width*Height zero pixels; the size_t casts keep the product
    // from overflowing int.
    if (image.pixels.empty())
        image.pixels.assign(static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height), 0);
    images_.push_back(std::move(image));
    return count() - 1;
}

const Image& ImageList::image(int index) const {
    if (index < 0 || index >= count())
        throw FormError(describe(*this) + " has no image " + std::to_string(index));
    return images_[static_cast<std::size_t>(index)];
}

void ImageList::set_overlay(int overlay, int image) {
    if (overlay < 1) throw FormError(describe(*this) + " has no overlay " + std::to_string(overlay));
    // Grows the table so overlay n has slot n-1, filling new slots with -1 so overlay_image
    // reports none for them: set_overlay(3, 5) on an empty list gives [-1, -1, 5].
    if (overlays_.size() < static_cast<std::size_t>(overlay))
        overlays_.resize(static_cast<std::size_t>(overlay), -1);
    overlays_[static_cast<std::size_t>(overlay - 1)] = image;
}

int ImageList::overlay_image(int overlay) const {
    if (overlay < 1 || static_cast<std::size_t>(overlay) > overlays_.size()) return -1;
    return overlays_[static_cast<std::size_t>(overlay - 1)];
}

// ---- tree view ----------------------------------------------------------------------------

int TreeNode::index() const {
    // Scans the owning vector for this node, so the cost grows with the number of siblings.
    const auto& siblings = parent_ ? parent_->children_ : tree_->roots();
    for (std::size_t i = 0; i < siblings.size(); ++i) {
        if (siblings[i].get() == this) return static_cast<int>(i);
    }
    return -1;
}

int TreeNode::level() const {
    int n = 0;
    for (const TreeNode* p = parent_; p; p = p->parent_) ++n;
    return n;
}

TreeNode* TreeView::add(TreeNode* parent, std::string text, std::intptr_t data) {
    auto node = std::make_unique<TreeNode>();
    node->Text = std::move(text);
    node->Data = data;
    node->tree_ = this;
    node->parent_ = parent;
    // Pre-increment makes the first id 1, leaving 0 for "none", and ids are never reused within
    // the tree.
    node->id_ = ++last_id_;
    TreeNode* raw = node.get();
    if (parent) {
        if (parent->tree_ != this)
            throw FormError(describe(*this) + ": the parent node belongs to another tree");
        parent->children_.push_back(std::move(node));
        parent->HasChildren = true;
    } else {
        roots_.push_back(std::move(node));
    }
    by_id_.emplace(raw->id_, raw);
    return raw;
}

TreeNode* TreeView::node_by_id(std::uint64_t id) const {
    const auto it = by_id_.find(id);
    return it == by_id_.end() ? nullptr : it->second;
}

void TreeView::delete_children(TreeNode& node) {
    while (!node.children_.empty()) erase(node.children_.back().get());
}

void TreeView::erase(TreeNode* node) {
    if (!node || node->tree_ != this) throw FormError(describe(*this) + ": no such node");
    // Children go first, so OnDeletion reaches the deepest nodes before their ancestors and each
    // child also leaves the id map.
    delete_children(*node);
    if (OnDeletion) OnDeletion(*this, node);
    bool selection_lost = false;
    // Walks up from Selected, so erasing the selected node or any ancestor of it clears the
    // selection; OnChange is not fired for this.
    for (TreeNode* s = Selected; s; s = s->parent_) {
        if (s == node) selection_lost = true;
    }
    if (selection_lost) Selected = nullptr;
    for (TreeNode* d = DropTarget; d; d = d->parent_) {
        if (d == node) DropTarget = nullptr;
    }
    auto& siblings = node->parent_ ? node->parent_->children_ : roots_;
    // The parent is read now because erasing the owning unique_ptr below destroys the node.
    TreeNode* parent = node->parent_;
    // Looked for from the end: children are erased last first, and each erase then costs
    // nothing, not a pass over the siblings.
    const auto at =
        std::find_if(siblings.rbegin(), siblings.rend(), [node](const auto& p) { return p.get() == node; });
    // The map entry goes before the node is destroyed, while node->id_ can still be read.
    by_id_.erase(node->id_);
    // next(at).base() turns the reverse iterator into a forward iterator to the same element.
    if (at != siblings.rend()) siblings.erase(std::next(at).base());
    // HasChildren is cleared only when the last child goes, so the expand button disappears with
    // it.
    if (parent && parent->children_.empty()) parent->HasChildren = false;
}

void TreeView::clear() {
    while (!roots_.empty()) erase(roots_.back().get());
    Selected = nullptr;
}

int TreeView::count() const {
    // Every node is in the id map from its add to its erase.
    return static_cast<int>(by_id_.size());
}

void TreeView::select(TreeNode* node) {
    ensure_reachable("select in");
    if (node && node->tree_ != this) throw FormError(describe(*this) + ": the node belongs to another tree");
    // Reselecting the same node fires nothing; nullptr clears the selection and fires
    // OnChange(nullptr) when something was selected.
    if (node == Selected) return;
    Selected = node;
    Change(node);
}

void TreeView::Change(TreeNode* node) {
    if (OnChange) OnChange(*this, node);
}

bool TreeView::CanExpand(TreeNode* node) {
    bool allow = true;
    if (OnExpanding) OnExpanding(*this, node, allow);
    return allow;
}

void TreeView::expand(TreeNode* node) {
    ensure_reachable("expand in");
    // Neither nullptr nor an already expanded node asks OnExpanding.
    if (!node || node->Expanded) return;
    if (CanExpand(node)) node->Expanded = true;
}

void TreeView::sort_children(TreeNode* parent,
                             const std::function<bool(const TreeNode&, const TreeNode&)>& less) {
    auto& nodes = parent ? parent->children_ : roots_;
    std::stable_sort(nodes.begin(), nodes.end(), [&](const auto& a, const auto& b) { return less(*a, *b); });
}

void TreeView::sort_children_by(TreeNode* parent, const std::function<std::size_t(const TreeNode&)>& key) {
    auto& nodes = parent ? parent->children_ : roots_;
    // Nodes are moved out with their keys so key runs once per child; the slots in nodes stay
    // empty until the loop at the end moves them back.
    std::vector<std::pair<std::size_t, std::unique_ptr<TreeNode>>> keyed;
    keyed.reserve(nodes.size());
    for (auto& n : nodes) {
        const std::size_t k = key(*n);
        keyed.emplace_back(k, std::move(n));
    }
    // A stable sort keeps children with equal keys in their previous order.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < keyed.size(); ++i) nodes[i] = std::move(keyed[i].second);
}

void TreeView::collapse(TreeNode* node) {
    ensure_reachable("collapse in");
    if (!node || !node->Expanded) return;
    node->Expanded = false;
    // Collapsing cannot be refused; OnCollapsed follows the change.
    if (OnCollapsed) OnCollapsed(*this, node);
}

void TreeView::right_click_node(TreeNode*, Point at) {
    // The node is not used; a plain tree handles it as a right mouse press at the point.
    mouse_down(MouseButton::right, at.x, at.y);
}

// ---- list view ----------------------------------------------------------------------------

ListItem& ListView::add(std::string caption) {
    Items.push_back(ListItem{});
    Items.back().Caption = std::move(caption);
    return Items.back();
}

std::string ListView::shown_text(int index, int column) {
    if (index < 0 || index >= static_cast<int>(Items.size()) || column < 0) return {};
    const ListItem& item = Items[static_cast<std::size_t>(index)];
    if (column == 0) return item.Caption;
    // Column 1 is SubItems[0]: with two sub-items, column 2 gives SubItems[1] and column 3 gives
    // "".
    return column <= item.SubItems.count() ? item.SubItems[column - 1] : std::string();
}

int ListView::selected_index() const {
    for (std::size_t i = 0; i < Items.size(); ++i) {
        if (Items[i].Selected) return static_cast<int>(i);
    }
    return -1;
}

void ListView::select(int index) {
    ensure_reachable("select in");
    // -1 is accepted and deselects every item.
    if (index < -1 || index >= static_cast<int>(Items.size())) {
        throw FormError(describe(*this) + " has no item " + std::to_string(index));
    }
    for (std::size_t i = 0; i < Items.size(); ++i) {
        const bool want = static_cast<int>(i) == index;
        // Only items whose state changes fire OnSelectItem, in index order: with item 0 selected,
        // select(2) gives (0, false) and then (2, true).
        if (Items[i].Selected == want) continue;
        Items[i].Selected = want;
        if (OnSelectItem) OnSelectItem(*this, static_cast<int>(i), want);
    }
}

void ListView::click_item(int index, ShiftState) {
    select(index);
}

void ListView::double_click_item(int index) {
    select(index);
    // The item is selected before the double-click event, so a handler sees the new selection.
    double_click();
}

void ListView::click_column(int) {
    ensure_reachable("click the header of");
}

void ListView::right_click_item(int) {
    // A plain list does not know where the item lies, so it presses at the control's centre.
    mouse_down(MouseButton::right, Width / 2, Height / 2);
}

}  // namespace platform::forms
