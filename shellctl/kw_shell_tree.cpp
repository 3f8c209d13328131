// The shell tree: filling, navigation, selection, refresh and watching.
#include "shellctl/kw_shell_tree.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "platform/kernel/kernel.h"
#include "platform/kernel/scope_exit.h"
#include "platform/shell/mounts.h"

namespace shellctl {

namespace forms = platform::forms;
namespace shell = platform::shell;
namespace com = platform::com;
namespace win = platform::window;
using Node = forms::TreeNode;
using forms::Rect;

namespace {

// What the tree asks of every item it may show.
constexpr std::uint32_t kAddItemMask = 0xF20B0000u;

// The signed 16-bit code part of a folder's comparison, as the tree sorts and matches with it.
int compare_code(const FolderPtr& folder, PCIDL a, PCIDL b) {
    // Saturates rather than wraps: a result of 70000 becomes 32767 and -70000 becomes -32768,
    // while in-range results pass unchanged, so callers can rely only on the sign and on zero.
    return static_cast<std::int16_t>(std::clamp(folder->compare_ids(0, a, b), -32768, 32767));
}

bool same_list(PCIDL a, PCIDL b) {
    // Two lists of different sizes are unequal without reading their bytes; equal sizes are
    // compared byte for byte, so two lists naming one item in different encodings are not the same
    // here.
    const std::size_t sa = IdListSize(a), sb = IdListSize(b);
    if (sa <= 2 && sb <= 2) return true;  // none and the empty list are both the root
    return sa == sb && std::memcmp(a, b, sa) == 0;
}

}  // namespace

// Start here is balanced by FinishShellControls at the end of the destructor.
TKwCustomShellTree::TKwCustomShellTree() {
    StartShellControls();
    timer_ = std::make_unique<forms::Timer>();
    // The one-shot timer starts off; its Tag chooses what TimerFired does (1 a deferred selection
    // update, 2 a refresh).
    timer_->set_enabled(false);
    timer_->OnTimer = [this](forms::Component&) { TimerFired(); };
    base_folder_.OnChange = [this](TKwShellLocator&) { BaseFolderChanged(); };
    selection_.OnChange = [this](TKwShellLocator&) { SelectionLocatorChanged(); };
    ShowRoot = false;
    Images = &GetSysImageList(0);
    TickCount = [] { return platform::kernel::tick_count(); };
    // An estimate of the label's box for hit tests and drag feedback, with no font measured.
    NodeTextRect = [this](Node* node) {
        Rect r = NodeRect(node);
        r.left += (node->level() + (ShowRoot ? 1 : 0)) * Indent + 20;
        // A name no 8-bit text holds is as wide as its own name, about.
        const std::size_t length = node->Text.empty() ? node->ShownName.size() : node->Text.size();
        // Example: a level-1 node with ShowRoot false and Indent 19 starts 19 + 20 = 39 pixels in,
        // and a 5-character name makes the box 5 * 6 + 4 = 34 pixels wide.
        r.right = r.left + static_cast<int>(length) * 6 + 4;
        return r;
    };
    // The hidden window's handle is the target of the watcher thread, the auto-fill post and the
    // drop-target registration.
    window_ = std::make_unique<forms::HiddenWindow>(
        "TKwShellTreeWindow",
        [this](std::uint32_t m, win::WParam w, win::LParam l) { return HandleMessage(m, w, l); });
    // Only the event code in wparam is passed on; DeviceChange ignores every code but arrival and
    // removal-complete.
    DeviceChangeHandler().Register(this, [this](TKwDeviceChangeHandler&, win::Message& m) {
        DeviceChange(static_cast<std::uint32_t>(m.wparam));
    });
}

TKwCustomShellTree::~TKwCustomShellTree() {
    // The list is told first so it stops calling back into a tree that is going away.
    if (shell_list_) shell_list_->SetTree(nullptr);
    // Nodes go before the timer, watcher and window, so OnDeleteItem handlers still run against a
    // whole control.
    DestroyNodes();  // every node's data goes through this class's deletion step
    UnregisterDeviceChange(this);
    RevokeDropTarget();
    timer_.reset();
    watcher_.reset();  // joins the thread before its target window goes
    // The window goes after the watcher, whose thread posts to its handle.
    window_.reset();
    FinishShellControls();
}

win::Result TKwCustomShellTree::HandleMessage(std::uint32_t message, win::WParam, win::LParam) {
    // Every message, known or not, is answered with 0.
    if (message == WM_KWCHANGENOTIFY) {
        ChangeNotify();
    } else if (message == WM_KWAUTOFILL) {
        // The tree is placed before its owner sets its options: they are the ones in force now.
        if (Has(kwstoAutoFill) && roots().empty()) FillRoot();
    }
    return 0;
}

std::uint32_t TKwCustomShellTree::Now() const {
    // The kernel count is the fallback when a test has cleared TickCount.
    return TickCount ? TickCount() : platform::kernel::tick_count();
}

// ---- window life and options ------------------------------------------------------------------------

void TKwCustomShellTree::attached() {
    // From here on SetOptions applies option changes at once instead of only storing them.
    window_created_ = true;
    DragDisabled = !Has(kwstoOleDrag);
    if (Has(kwstoOleDrop) && !Designing) RegisterDropTarget();
    if (!Loading) {
        // Posted, not filled now: the owner may still change the options before the message
        // arrives, and HandleMessage checks them again then.
        if (Has(kwstoAutoFill) && roots().empty()) win::post_message(window_->handle(), WM_KWAUTOFILL, 0, 0);
        // The attached list catches up with a selection set before the window existed.
        if (shell_list_) shell_list_->FollowDriverSelection(selection_.IdList());
    }
}

void TKwCustomShellTree::SetOptions(TKwShellTreeOptions options) {
    // Options are stored even before the window exists; attached applies the ones that need a
    // window.
    const TKwShellTreeOptions old = options_;
    options_ = options;
    if (!window_created_) return;
    // Only transitions act. Example: the old set has kwstoOleDrop and the new one does not, so
    // switched_off is true and the drop target is revoked; setting the same options twice does
    // nothing more.
    const auto switched_on = [&](TKwShellTreeOption o) { return !(old & option_bit(o)) && Has(o); };
    const auto switched_off = [&](TKwShellTreeOption o) { return (old & option_bit(o)) && !Has(o); };
    // Recomputed on every call, changed or not.
    DragDisabled = !Has(kwstoOleDrag);
    if (switched_on(kwstoOleDrop)) RegisterDropTarget();
    if (switched_off(kwstoOleDrop)) RevokeDropTarget();
    if (switched_on(kwstoDynamicRefresh) && !Designing) WatchAllDrives();
    // The watcher thread is kept when refresh is switched off; only its watches go.
    if (switched_off(kwstoDynamicRefresh) && watcher_) {
        watcher_->RemoveAllWatches();
        watch_count_ = 0;
    }
}

void TKwCustomShellTree::SetShellList(TKwCustomShellList* list) {
    // Setting the same list again is a no-op, so it is not re-synchronised.
    if (list == shell_list_) return;
    // The old list is detached before the new one is attached, so at most one list points back at
    // this tree.
    if (shell_list_) shell_list_->SetTree(nullptr);
    shell_list_ = list;
    if (!shell_list_) return;
    shell_list_->SetTree(this);
    // A newly attached list shows the current selection at once.
    shell_list_->FollowDriverSelection(selection_.IdList());
}

void TKwCustomShellTree::DriverListGone(TKwCustomShellList* list) {
    // No SetTree call: the list is already going away.
    if (list == shell_list_) shell_list_ = nullptr;
}

void TKwCustomShellTree::DriverCompletePendingRefresh() {
    // Only a pending refresh (Tag 2) runs; a pending selection update (Tag 1) keeps waiting.
    if (timer_->enabled() && timer_->Tag == 2) TimerFired();
}

void TKwCustomShellTree::RegisterDropTarget() {
    if (drop_target_registered_) return;
    auto target = com::ComPtr<shell::IDropTarget>::share(new TDropTarget_shtv(this));
    // The flag is set only on success, so a failed registration is tried again on the next call.
    drop_target_registered_ = com::succeeded(shell::register_drag_drop(window_->handle(), target.get()));
}

void TKwCustomShellTree::RevokeDropTarget() {
    if (!drop_target_registered_) return;
    shell::revoke_drag_drop(window_->handle());
    drop_target_registered_ = false;
}

// ---- locators -----------------------------------------------------------------------------------------

void TKwCustomShellTree::BaseFolderChanged() {
    // Locator changes made while loading are ignored.
    if (Loading) return;
    // The old selection may lie outside the new base, so it is dropped rather than walked to.
    selection_.Clear();
    if (Has(kwstoAutoFill)) {
        // The node the fill selects updates the locator and the list at once, not after the timer.
        immediate_selection_ = true;
        FillRoot();
    }
}

void TKwCustomShellTree::SelectionLocatorChanged() {
    // With no nodes, the next fill selects the locator's list itself.
    if (!roots().empty()) SelectIdList(selection_.IdList());
}

void TKwCustomShellTree::AssignSelection(TKwShellLocator& locator) {
    // Inside an update or while loading, the tree's own selection is left alone and the list is
    // told directly.
    if (Loading || update_count_ > 0) {
        if (shell_list_) shell_list_->AssignLocator(locator);
        return;
    }
    // Assigning fires the locator's OnChange, which walks the tree to the new list through
    // SelectIdList.
    selection_.Assign(&locator);
}

void TKwCustomShellTree::FlushPendingSelection(bool cascade) {
    // false keeps the list from cascading back into this tree.
    if (cascade && shell_list_) shell_list_->CompletePendingRefresh(false);
    // Runs a deferred selection update or refresh now instead of when the timer fires.
    if (timer_->enabled()) TimerFired();
}

// ---- filling --------------------------------------------------------------------------------------------

std::uint32_t TKwCustomShellTree::EnumFlags() const {
    // Example: with kwstoShowHidden and kwstoIncludeNonFolders both set, the flags are folders,
    // hidden items and non-folders together.
    std::uint32_t flags = shell::SHCONTF_FOLDERS;
    if (Has(kwstoShowHidden)) flags |= shell::SHCONTF_INCLUDEHIDDEN;
    if (Has(kwstoIncludeNonFolders)) flags |= shell::SHCONTF_NONFOLDERS;
    return flags;
}

void TKwCustomShellTree::FillRoot() {
    // A fill would destroy the node being edited or the menu's or drag's node; the fill runs when
    // that ends.
    if (modal_ || IsEditing()) {
        pending_refresh_ = true;
        return;
    }
    const TKwHourglass hourglass;
    {
        // Under the guard, Change only mirrors into the locator, so clearing the selection neither
        // starts the timer nor moves the list.
        const UpdateGuard guard(*this);
        Selected = nullptr;
        DestroyNodes();
        TopRow = 0;
    }
    FolderPtr root;
    PCIDL base = base_folder_.IdList();
    // OleCheck raises on failure; the nodes are already gone, so the tree is left empty.
    OleCheck(base ? GetShellFolder(base, root) : GetDesktopFolder(root));
    // Keeps PopulateNode from adding watches one node at a time; WatchAllDrives below builds the
    // whole set once.
    filling_all_ = true;
    try {
        PopulateNode(root, nullptr);
        if (PCIDL wanted = selection_.IdList()) {
            SelectIdList(wanted);
        } else if (!roots().empty()) {
            SelectNode(roots().front().get());
        }
    } catch (...) {
        // The flag is reset on the error path as well, so later single-node fills still add their
        // watches.
        filling_all_ = false;
        throw;
    }
    filling_all_ = false;
    // Any selection update deferred during the fill runs now.
    FlushPendingSelection(false);
    if (Has(kwstoDynamicRefresh) && !Designing) WatchAllDrives();
}

void TKwCustomShellTree::PopulateNode(const FolderPtr& folder, Node* node) {
    if (OnFillStart) OnFillStart(*this);
    // absolute is this call's own copy, freed by finish on every path.
    PIDL absolute = nullptr;
    Node* filled = node;
    // The fill always ends with its children sorted and OnFillComplete, also when the folder
    // cannot be read to the end.
    platform::scope_exit finish{[this, &filled, &absolute] {
        ShellFree(absolute);
        if (filled) SortChildren(filled);
        if (OnFillComplete) OnFillComplete(*this);
    }};

    // With a node, its children are filled; with none, the single root node is made for the base
    // folder (the desktop when none is set).
    if (node) {
        absolute = CopyIdList(nullptr, NodeData(node)->AbsoluteIdList());
    } else {
        absolute = CopyIdList(nullptr, base_folder_.IdList());
        // Added with an empty name and named afterwards through SetNodeName.
        filled = add(nullptr, std::string{});
        SetNodeName(*filled, GetAbsShownName(absolute));
        auto* data = new TKwShTreeData(this);
        data->Init(nullptr, absolute);
        data->SetOwnFolder(folder);
        filled->Data = reinterpret_cast<std::intptr_t>(data);
        filled->ImageIndex = GetSysIconIndex(absolute, SHGFI_SMALLICON);
        filled->SelectedIndex = GetSysIconIndex(absolute, SHGFI_SMALLICON | SHGFI_OPENICON);
        // The root keeps its button until the enumeration proves it has no children.
        filled->HasChildren = true;
        InsertedNode(filled);
    }
    // Without a folder nothing can be enumerated, so the button goes.
    if (!folder) {
        filled->HasChildren = false;
        return;
    }
    std::vector<shell::IdList> items;
    const HRESULT hr = folder->enum_objects(EnumFlags(), items);
    // Nothing read: the folder cannot be read, and keeps its button.
    if (com::failed(hr) && items.empty()) return;
    // The pointers borrow from items, which outlives AddShellItems.
    std::vector<PCIDL> lists;
    lists.reserve(items.size());
    for (const auto& item : items) lists.push_back(item.data());
    const bool added_any = AddShellItems(folder, absolute, lists, filled);
    // A reading that broke off (E_FAIL) keeps what it read; any other end code is raised.
    if (com::failed(hr) && hr != com::E_FAIL) RaiseShellError(hr);
    // Example: a folder holding only files while kwstoIncludeNonFolders is off enumerates nothing,
    // so its button is removed.
    if (!added_any && filled->count() == 0) filled->HasChildren = false;
    // Only the root is expanded by filling; other nodes are expanded by their callers.
    if (!node) filled->Expanded = true;
    // A node filled on its own gets its watch here; full fills leave this to WatchAllDrives.
    if (node && !filling_all_ && Has(kwstoDynamicRefresh) && !Designing) WatchDrive(NodeData(node)->Path());
}

HRESULT TKwCustomShellTree::AddShellItem(const FolderPtr& folder, PCIDL parent_absolute, PCIDL item,
                                         Node* parent, Node** added) {
    // Callers tell a filtered-out item from an added one by *added, not by the result, which is
    // S_OK on every path shown.
    if (added) *added = nullptr;
    if (!item || !folder) return com::S_OK;
    Node* node =
        AddItemNode(folder, parent_absolute, item, folder->attributes_of(item, kAddItemMask), parent);
    if (added) *added = node;
    return com::S_OK;
}

bool TKwCustomShellTree::AddShellItems(const FolderPtr& folder, PCIDL parent_absolute,
                                       const std::vector<PCIDL>& items, Node* parent) {
    // The attributes of all items are asked for in one call; attrs[i] belongs to items[i].
    if (!folder) return false;
    std::vector<std::uint32_t> attrs;
    folder->attributes_of_each(items, kAddItemMask, attrs);
    bool added_any = false;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Null entries are skipped.
        if (items[i] && AddItemNode(folder, parent_absolute, items[i], attrs[i], parent)) added_any = true;
    }
    return added_any;
}

Node* TKwCustomShellTree::AddItemNode(const FolderPtr& folder, PCIDL parent_absolute, PCIDL item,
                                      std::uint32_t attrs, Node* parent) {
    // Non-file-system items are shown only with kwstoVirtualFolders; OnAddItem may still refuse
    // any item.
    const bool qualifies =
        Has(kwstoVirtualFolders) || (attrs & (shell::SFGAO_FILESYSTEM | shell::SFGAO_FILESYSANCESTOR));
    if (!qualifies || !DoAddItem(folder, parent_absolute, attrs, item)) return nullptr;
    Node* node = add(parent, std::string{});
    SetNodeName(*node, ShownNameOf(GetItemDisplayName(folder, item, shell::SHGDN_INFOLDER)));
    const bool is_folder = attrs & shell::SFGAO_FOLDER, has_sub = attrs & shell::SFGAO_HASSUBFOLDER;
    // Example: a folder with files but no sub-folders has SFGAO_FOLDER without SFGAO_HASSUBFOLDER,
    // so it gets a button only when non-folders are shown.
    node->HasChildren = Has(kwstoIncludeNonFolders) ? (is_folder || has_sub) : (is_folder && has_sub);
    // Share takes precedence over link; an item with neither keeps the node's default overlay.
    if (attrs & shell::SFGAO_SHARE) {
        node->OverlayIndex = 0;
    } else if (attrs & shell::SFGAO_LINK) {
        node->OverlayIndex = 1;
    }
    node->Cut = attrs & shell::SFGAO_GHOSTED;
    node->ImageIndex = node->SelectedIndex = 0;  // looked up when first shown
    auto* data = new TKwShTreeData(this);
    // The new data is linked to the parent's data (none for a top-level node).
    data->Init(NodeData(parent), item);
    node->Data = reinterpret_cast<std::intptr_t>(data);
    InsertedNode(node);
    return node;
}

bool TKwCustomShellTree::DoAddItem(const FolderPtr& folder, PCIDL parent_absolute, std::uint32_t attributes,
                                   PCIDL item) {
    // Items are allowed unless a handler clears allow.
    bool allow = true;
    if (OnAddItem) OnAddItem(*this, folder, parent_absolute, item, attributes, allow);
    return allow;
}

void TKwCustomShellTree::InsertedNode(Node* node) {
    if (OnInsertItem) OnInsertItem(*this, node);
}

int TKwCustomShellTree::NodeImageIndex(Node* node, bool selected) {
    // 0 means "not looked up yet": the looked-up index is stored in the node, so the lookup runs
    // once per image.
    int& index = selected ? node->SelectedIndex : node->ImageIndex;
    if (index == 0 && IsShellNode(node)) {
        index = GetSysIconIndex(NodeData(node)->AbsoluteIdList(),
                                SHGFI_SMALLICON | (selected ? SHGFI_OPENICON : 0));
    }
    return index;
}

bool TKwCustomShellTree::CanExpand(Node* node) {
    // expansion_block_ refuses every expansion while it is set.
    if (expansion_block_) return false;
    if (!TKwCustomTreeView::CanExpand(node)) return false;
    // Filling before the expansion means the node opens with its children; true is returned even
    // when the fill found none and removed the button.
    FillIfNeeded(node);
    return true;
}

void TKwCustomShellTree::FillIfNeeded(Node* node) {
    // Only a shell node that still has its button and has no children has never been filled.
    if (!IsShellNode(node) || !node->HasChildren || node->count() > 0) return;
    const TKwHourglass hourglass;
    PopulateNode(NodeData(node)->OwnFolder(), node);
}

void TKwCustomShellTree::ExpandNode(Node* node) {
    // CanExpand fills the node first, so a program expansion loads children like a person's does.
    if (node && !node->Expanded && CanExpand(node)) node->Expanded = true;
}

void TKwCustomShellTree::SelectNode(Node* node) {
    // Re-selecting the selected node fires no Change, so the locator and the list are not updated
    // again.
    if (node == Selected) return;
    Selected = node;
    Change(node);
}

void TKwCustomShellTree::SortChildren(Node* node) {
    // The folder's own sort reads each child's facts once; comparing pair by pair reads two
    // children's facts for every comparison. Children of different folders (none share one at
    // the top) or without data are compared pair by pair.
    const auto& children = node ? node->children() : roots();
    FolderPtr folder;
    std::vector<PCIDL> lists;
    lists.reserve(children.size());
    for (const auto& child : children) {
        auto* data = NodeData(child.get());
        // Collection stops at the first child without data or with a different parent folder.
        if (!data) break;
        if (!folder) folder = data->ParentFolder();
        if (!folder || data->ParentFolder() != folder) break;
        lists.push_back(data->RelativeIdList());
    }
    // Example: three children where the second has no data leave lists with one entry, not three,
    // so every pair is compared through CompareNodes instead.
    if (!folder || lists.size() != children.size()) {
        sort_children(node, [this](const Node& a, const Node& b) { return CompareNodes(a, b) < 0; });
        return;
    }
    std::vector<PCIDL> sorted = lists;
    // The copy is sorted by the folder; the map then ranks each list pointer by position, and the
    // children are ordered by their ranks.
    folder->sort_ids(0, sorted, false);
    std::unordered_map<PCIDL, std::size_t> rank;
    rank.reserve(sorted.size());
    for (std::size_t i = 0; i < sorted.size(); ++i) rank.emplace(sorted[i], i);
    // Keys are the children's own pointers, each from a different node, so every child finds its
    // rank.
    sort_children_by(node, [this, &rank](const Node& n) { return rank.at(NodeData(&n)->RelativeIdList()); });
}

int TKwCustomShellTree::CompareNodes(const Node& a, const Node& b) const {
    auto* da = NodeData(&a);
    auto* db = NodeData(&b);
    // Pairs with missing data or folder compare equal and keep their relative order to the sort.
    if (!da || !db) return 0;
    const FolderPtr folder = da->ParentFolder();
    if (!folder) return 0;
    // The first node's parent folder compares both; SortChildren only calls this for children that
    // need pair comparison.
    return compare_code(folder, da->RelativeIdList(), db->RelativeIdList());
}

Node* TKwCustomShellTree::FirstShellRoot() const {
    for (const auto& r : roots())
        if (IsShellNode(r.get())) return r.get();
    return nullptr;
}

Node* TKwCustomShellTree::FindChildById(Node* node, PCIDL item) {
    // No node means the walk starts above the base: the first shell root is the base folder's
    // node.
    if (!node) return FirstShellRoot();
    auto* data = NodeData(node);
    if (!data) return nullptr;
    const FolderPtr folder = data->OwnFolder();
    if (!folder) return nullptr;
    // The same bytes are the same item: found without the folder's comparison, which reads
    // the status of both items, for every child before the one wanted.
    for (const auto& child : node->children()) {
        auto* cd = NodeData(child.get());
        if (cd && same_list(cd->RelativeIdList(), item)) return child.get();
    }
    for (const auto& child : node->children()) {
        auto* cd = NodeData(child.get());
        if (cd && compare_code(folder, cd->RelativeIdList(), item) == 0) return child.get();
    }
    return nullptr;
}

// ---- navigation and selection --------------------------------------------------------------------------

void TKwCustomShellTree::SelectIdList(PCIDL list) {
    // Change sets the locator under an update guard; returning here keeps that change from walking
    // the tree again.
    if (update_count_ > 0) return;
    immediate_selection_ = true;
    PCIDL base_list = base_folder_.IdList();
    // Count is the number of levels; an empty list (the root) has 0.
    TKwIdListArray base(base_list), target(list);
    const int b = base.Count(), t = target.Count();
    Node* root = FirstShellRoot();
    if (!root) return;
    Node* reached = root;
    // A list outside the base folder would walk unrelated items into the tree: the root then.
    const bool under_base = b == 0 || (t > b && same_list(target.StripLast(t - b), base_list));
    if (t == 0) {
        reached = root;
    } else if (b >= t || !under_base) {
        ExpandNode(root);
    } else {
        ExpandNode(root);
        Node* node = root;
        for (int i = b; i < t; ++i) {
            // Each level is copied; the copy is freed after the level is used and also on the
            // break below.
            PIDL item = CopyIdList(nullptr, target.Item(i));
            Node* child = FindChildById(node, item);
            if (!child) {
                auto* data = NodeData(node);
                const FolderPtr folder = data ? data->OwnFolder() : nullptr;
                // A level not among the children (for example a hidden folder while hidden items
                // are off) is added on demand and sorted into place.
                const HRESULT hr =
                    AddShellItem(folder, data ? data->AbsoluteIdList() : nullptr, item, node, &child);
                if (child) SortChildren(node);
                if (com::failed(hr) || !child) {
                    // The level cannot be added (filtered out or gone): the deepest node reached.
                    ShellFree(item);
                    MessageBeep();
                    break;
                }
            }
            ShellFree(item);
            // Every level but the last is expanded; the last only when the list browsed into it.
            if (i < t - 1 || expand_last_level_) ExpandNode(child);
            node = child;
        }
        reached = node;
    }
    SelectNode(reached);
    // The flag is for the change this walk makes; when the node was selected already, the next
    // keyboard move must not inherit it.
    immediate_selection_ = false;
    MakeVisible(reached);
}

forms::Form* TKwCustomShellTree::OwnerWindow() {
    return hover_expansion_ > 0 ? nullptr : GetOwnerForm(this);
}

void TKwCustomShellTree::DriverBrowse(PCIDL absolute) {
    // SetIdList fires the locator's OnChange, which calls SelectIdList with the flag set;
    // scope_exit clears it even if that throws.
    expand_last_level_ = true;
    platform::scope_exit reset{[this] { expand_last_level_ = false; }};
    selection_.SetIdList(absolute);
}

void TKwCustomShellTree::Change(Node* node) {
    // Inside an update or while loading, only the locator is mirrored; the guard makes the
    // resulting SelectIdList return at once.
    if (update_count_ > 0 || Loading) {
        if (IsShellNode(node)) {
            const UpdateGuard guard(*this);
            selection_.SetIdList(NodeData(node)->AbsoluteIdList());
        }
        return;
    }
    TKwCustomTreeView::Change(node);
    if (!IsShellNode(node)) return;
    // Without a list nothing waits on the timer; a click or a program walk also updates at once.
    if (immediate_selection_ || !shell_list_) {
        ImmediateSelectionUpdate(node);
    } else {
        // Disabling first restarts the interval. Example: three arrow presses 200 ms apart restart
        // it each time, so the list follows once, 500 ms after the last.
        timer_->set_enabled(false);
        timer_->Tag = 1;
        timer_->set_interval(kwDeferredSelectionDelay);
        timer_->set_enabled(true);
    }
}

void TKwCustomShellTree::ImmediateSelectionUpdate(Node* node) {
    {
        // The guard keeps the locator's change from walking the tree back to this node.
        const UpdateGuard guard(*this);
        selection_.SetIdList(NodeData(node)->AbsoluteIdList());
        if (shell_list_) shell_list_->FollowDriverSelection(selection_.IdList());
    }
    immediate_selection_ = false;
}

void TKwCustomShellTree::ClickNode(Node* node) {
    ensure_reachable("click in");
    // A click updates the locator and the list at once, not through the timer.
    immediate_selection_ = true;
    SelectNode(node);
}

void TKwCustomShellTree::TimerFired() {
    // One-shot: disabled before the work, which may itself start the timer again.
    timer_->set_enabled(false);
    if (timer_->Tag == 1) {
        if (IsShellNode(Selected)) ImmediateSelectionUpdate(Selected);
    } else if (timer_->Tag == 2) {
        RefreshTree();
    }
    // Tag 0 tells DriverCompletePendingRefresh that nothing is pending.
    timer_->Tag = 0;
}

std::string TKwCustomShellTree::SelectedPath() {
    auto* data = NodeData(Selected);
    // Empty when nothing or a non-shell node is selected.
    return data ? data->Path() : std::string{};
}

void TKwCustomShellTree::GoUp(int count) {
    if (!Selected || !Selected->parent()) return;
    Node* node = Selected;
    // The walk stops at the top. Example: a node three levels below a root with GoUp(5) selects
    // that root; a count of 0 or less reselects the same node, which does nothing.
    for (int i = 0; i < count && node->parent(); ++i) node = node->parent();
    immediate_selection_ = true;
    SelectNode(node);
}

// ---- refresh ---------------------------------------------------------------------------------------------

void TKwCustomShellTree::RefreshTree() {
    if (modal_ || IsEditing()) {
        pending_refresh_ = true;
        return;
    }
    // An empty tree has nothing to compare against, so it is filled instead.
    if (roots().empty()) {
        FillRoot();
        return;
    }
    const TKwHourglass hourglass;
    if (OnFillStart) OnFillStart(*this);
    Node* remembered = nullptr;
    {
        const UpdateGuard guard(*this);
        // Remembered before the diff, which may move it up to a surviving ancestor when its node
        // is erased.
        remembered = Selected;
        Selected = nullptr;
        filling_all_ = true;
        try {
            // Only the first root is compared with its folder.
            RefreshNode(roots().front().get(), remembered);
        } catch (...) {
            filling_all_ = false;
            throw;
        }
        filling_all_ = false;
    }
    if (remembered) {
        // Selected was cleared above, so this always fires Change, and the list follows at once.
        immediate_selection_ = true;
        SelectNode(remembered);
    }
    if (OnFillComplete) OnFillComplete(*this);
    // Nodes came and went, so the watch set is rebuilt.
    if (Has(kwstoDynamicRefresh) && !Designing) WatchAllDrives();
}

void TKwCustomShellTree::RefreshNode(Node* node, Node*& remembered) {
    auto* data = NodeData(node);
    if (!data) return;
    // A never-filled node is enumerated when it is expanded; comparing it now would only add
    // children early.
    if (node->HasChildren && node->count() == 0) return;  // never filled
    const FolderPtr folder = data->OwnFolder();
    if (!folder) return;
    std::vector<shell::IdList> items;
    const HRESULT hr = folder->enum_objects(EnumFlags(), items);
    // A reading that broke off (E_FAIL) is still compared, as in PopulateNode.
    if (com::failed(hr) && hr != com::E_FAIL) return;  // unreadable now: leave it as it is

    // Each child's relative list is keyed to its node; marked sorted because the children are
    // already in the folder's order.
    TKwPidlList old;  // the children as they are, with their nodes
    old.ShellFolder = folder;
    old.Duplicates = TKwPidlList::dupAccept;
    for (const auto& child : node->children()) {
        if (auto* cd = NodeData(child.get()))
            old.AddObject(const_cast<PIDL>(cd->RelativeIdList()), child.get());
    }
    old.SetSorted(true);
    TKwPidlList fresh;  // the folder as it is now
    fresh.ShellFolder = folder;
    fresh.Malloc = ShellMalloc();
    for (const auto& item : items) fresh.Add(CopyIdList(nullptr, item.data()));

    // Walking backwards keeps Delete(i) from shifting entries not yet visited. Example: old {A, B,
    // C} and fresh {A, C, D} leave old {B} (gone) and fresh {D} (new).
    for (int i = fresh.Count() - 1; i >= 0; --i) {
        int index = 0;
        if (old.Find(fresh.IdLists(i), index)) {
            old.Delete(index);
            fresh.Delete(i);
        }
    }
    for (int i = old.Count() - 1; i >= 0; --i) {
        auto* gone = static_cast<Node*>(old.Objects(i));
        // If the remembered node is the erased node or lies below it, it moves to the erased
        // node's parent.
        for (Node* s = remembered; s; s = s->parent()) {
            if (s == gone) {
                remembered = gone->parent();
                break;
            }
        }
        EraseNode(gone);
    }
    std::vector<PCIDL> lists;
    for (int i = 0; i < fresh.Count(); ++i) lists.push_back(fresh.IdLists(i));
    if (AddShellItems(folder, data->AbsoluteIdList(), lists, node)) SortChildren(node);
    // Pointers are copied first: a child's refresh may erase nodes and change the child list being
    // walked.
    std::vector<Node*> children;
    for (const auto& child : node->children()) children.push_back(child.get());
    for (Node* child : children) RefreshNode(child, remembered);
}

// ---- watching --------------------------------------------------------------------------------------------

void TKwCustomShellTree::EnsureWatcher() {
    // Made on first use; its thread posts WM_KWCHANGENOTIFY to the hidden window.
    if (!watcher_) watcher_ = std::make_unique<TChangeHandlerThread>(window_->handle(), WM_KWCHANGENOTIFY);
}

void TKwCustomShellTree::WatchDrive(const std::string& path) {
    EnsureWatcher();
    // An empty path clears every watch and the count.
    if (path.empty()) {
        watcher_->RemoveAllWatches();
        watch_count_ = 0;
        return;
    }
    int slot = -1;
    // The count grows only for watches actually added.
    if (watcher_->AddWatch(path, WatchFilter(), slot, true)) ++watch_count_;
}

std::uint32_t TKwCustomShellTree::WatchFilter() const {
    // Folder names always; file names only while files are shown as nodes.
    std::uint32_t filter = FILE_NOTIFY_CHANGE_DIR_NAME;
    if (Has(kwstoIncludeNonFolders)) filter |= FILE_NOTIFY_CHANGE_FILE_NAME;
    return filter;
}

void TKwCustomShellTree::WatchAllDrives() {
    // Cleared first, so the new set replaces the old one instead of adding to it.
    WatchDrive({});
    // Every filled folder: the expanded ones and the filled leaves, whose new sub-folders a
    // refresh also adds. A folder of thousands of sub-folders has thousands of filled leaves:
    // they go to the watcher thread in one command.
    std::vector<std::string> paths;
    std::vector<Node*> stack;
    // Pushing in reverse pops nodes top to bottom, in the order they are shown.
    for (auto it = roots().rbegin(); it != roots().rend(); ++it) stack.push_back(it->get());
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        // A node whose button is still unfilled is skipped; its watch is added when it is filled.
        const bool filled = !n->HasChildren || n->count() > 0;
        if (IsShellNode(n) && filled) {
            const std::string path = NodeData(n)->Path();
            if (!path.empty()) paths.push_back(path);
        }
        for (auto it = n->children().rbegin(); it != n->children().rend(); ++it) stack.push_back(it->get());
    }
    std::vector<int> slots;
    // AddWatches reports how many it added.
    watch_count_ += watcher_->AddWatches(paths, WatchFilter(), slots);
}

void TKwCustomShellTree::ChangeNotify() {
    // One notification is dropped and the flag cleared.
    if (ignore_next_notification_) {
        ignore_next_notification_ = false;
        return;
    }
    if (modal_) {
        // A drag or a menu is running: the refresh runs when it ends, so a change made by
        // another program meanwhile is not lost.
        pending_refresh_ = true;
        return;
    }
    // Each notification restarts the timer. Example: five notifications within 100 ms while
    // focused cause one refresh, 400 ms after the last.
    timer_->set_enabled(false);
    timer_->Tag = 2;
    timer_->set_interval(Focused() ? kwRefreshDelayFocused : kwRefreshDelayUnfocused);
    timer_->set_enabled(true);
}

void TKwCustomShellTree::DeviceChange(std::uint32_t code) {
    // Only device arrival and removal-complete refresh the tree.
    if (code != shell::DBT_DEVICEARRIVAL && code != shell::DBT_DEVICEREMOVECOMPLETE) return;
    ValidateMyComputer();
    BeginNoValidate();
    // The catch keeps Begin and End paired when the refresh throws.
    try {
        RefreshTree();
    } catch (...) {
        EndNoValidate();
        throw;
    }
    EndNoValidate();
}

// ---- node data and drawing
// ---------------------------------------------------------------------------------

void TKwCustomShellTree::Delete(Node* node) {
    // Pointers to the node being deleted are cleared so they do not outlive it.
    if (node == editing_) editing_ = nullptr;
    if (node == drag_node_) drag_node_ = nullptr;
    if (auto* data = NodeData(node)) {
        // The handler sees the data before it is freed.
        if (OnDeleteItem) OnDeleteItem(*this, node, data);
        delete data;
        // A zero Data makes the node a non-shell node from here on.
        node->Data = 0;
    }
    TKwCustomTreeView::Delete(node);
}

TKwCustomDraw* TKwCustomShellTree::CustomDrawNotify(TKwCustomDrawInfo& info, std::uint32_t& result) {
    // Only item stages carry a node in dwItemSpec.
    Node* node = (info.dwDrawStage & CDDS_ITEM) ? reinterpret_cast<Node*>(info.dwItemSpec) : nullptr;
    TKwShTreeData* data = NodeData(node);
    if (OnCustomDrawShEx) {
        // The draw object persists in draw_ between notifications; the Sh handler reuses one the
        // Ex handler made.
        draw_ = CreateCustomDraw(info, result);
        OnCustomDrawShEx(*this, *draw_, node, data);
    }
    if (OnCustomDrawSh) {
        if (!draw_) draw_ = CreateCustomDraw(info, result);
        if (draw_->Stage() == 4) OnCustomDrawSh(*this, *draw_, node, data);
    }
    if (draw_) draw_->Apply();
    // At prepaint, per-item notifications are asked for so later calls get the node.
    if (info.dwDrawStage & CDDS_PREPAINT) result |= CDRF_NOTIFYITEMDRAW;
    return draw_.get();
}

// ---- layout
// --------------------------------------------------------------------------------------------------

namespace {

void visible_rows(const std::vector<std::unique_ptr<Node>>& nodes, std::vector<Node*>& out) {
    // Preorder, descending only into expanded nodes. Example: an expanded root with children c1
    // (expanded, one child c1a) and c2 gives rows root, c1, c1a, c2.
    for (const auto& n : nodes) {
        out.push_back(n.get());
        if (n->Expanded) visible_rows(n->children(), out);
    }
}

}  // namespace

int TKwCustomShellTree::RowCount() const {
    // The rows are recounted on every call.
    std::vector<Node*> rows;
    visible_rows(roots(), rows);
    return static_cast<int>(rows.size());
}

Node* TKwCustomShellTree::NodeAtRow(int row) const {
    std::vector<Node*> rows;
    visible_rows(roots(), rows);
    return row >= 0 && row < static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(row)] : nullptr;
}

Node* TKwCustomShellTree::GetNodeAt(int, int y) const {
    if (y < 0 || y >= Height) return nullptr;
    // x is not used. Example: ItemHeight 16, TopRow 3 and y 40 give row 3 + 40 / 16 = 5.
    return NodeAtRow(TopRow + y / ItemHeight);
}

Rect TKwCustomShellTree::NodeRect(const Node* node) const {
    std::vector<Node*> rows;
    visible_rows(roots(), rows);
    const auto it = std::find(rows.begin(), rows.end(), node);
    // A node not in the shown rows (a collapsed ancestor) gets an empty rectangle.
    if (it == rows.end()) return {};
    // Relative to TopRow, so a node above the view has a negative top. Example: row 5 with TopRow
    // 3 spans y 32 to 48.
    const int row = static_cast<int>(it - rows.begin()) - TopRow;
    return {-LeftPixel, row * ItemHeight, Width, (row + 1) * ItemHeight};
}

int TKwCustomShellTree::PageRows() const {
    // At least 1, even when the control is shorter than one row.
    return std::max(1, Height / ItemHeight);
}

bool TKwCustomShellTree::ScrollLines(int lines) {
    // Example: 50 rows and 10 per page make 40 the last top row, so TopRow 38 scrolled by 5 stops
    // at 40.
    const int last = std::max(0, RowCount() - PageRows());
    const int top = std::clamp(TopRow + lines, 0, last);
    if (top == TopRow) return false;
    TopRow = top;
    return true;
}

bool TKwCustomShellTree::ScrollBarStep(int bar, int code) {
    const bool forward = code == SB_LINEDOWN || code == SB_PAGEDOWN;
    const bool page = code == SB_PAGEUP || code == SB_PAGEDOWN;
    if (bar == SB_VERT) return ScrollLines((forward ? 1 : -1) * (page ? PageRows() : 1));
    // The horizontal bar moves 8 pixels per line or a control width (at least 8) per page, never
    // left of 0.
    const int step = page ? std::max(8, Width) : 8;
    const int left = std::max(0, LeftPixel + (forward ? step : -step));
    if (left == LeftPixel) return false;
    LeftPixel = left;
    return true;
}

void TKwCustomShellTree::MakeVisible(Node* node) {
    if (!node) return;
    // Ancestors are set open directly, without CanExpand, so no fill runs here.
    for (Node* p = node->parent(); p; p = p->parent()) p->Expanded = true;
    std::vector<Node*> rows;
    visible_rows(roots(), rows);
    const int row = static_cast<int>(std::find(rows.begin(), rows.end(), node) - rows.begin());
    // The smallest scroll that shows the row. Example: 10 rows per page, TopRow 0 and row 14 give
    // TopRow 5.
    if (row < TopRow) TopRow = row;
    if (row >= TopRow + PageRows()) TopRow = row - PageRows() + 1;
}

}  // namespace shellctl
