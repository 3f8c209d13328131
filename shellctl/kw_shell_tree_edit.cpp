// The shell tree's editing side: rename in place, new folder, verbs, the default keys, the
// shell context menu with its Send To items, and the mouse wheel.
#include <algorithm>
#include <cstdlib>

#include "platform/forms/keys.h"
#include "platform/forms/message_dialog.h"
#include "platform/kernel/scope_exit.h"
#include "platform/text/file_names.h"
#include "shellctl/kw_sh_consts.h"
#include "shellctl/kw_shell_tree.h"

namespace shellctl {

namespace forms = platform::forms;
namespace shell = platform::shell;
namespace com = platform::com;
using Node = forms::TreeNode;

namespace {

constexpr int kWheelDelta = 120;

std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

}  // namespace

// ---- rename in place ----------------------------------------------------------------------------------

bool TKwCustomShellTree::EditNode(Node* node) {
    // Editing is refused with no node, in read-only or design mode, or while an editor is already
    // open.
    if (!node || ReadOnly || Designing || IsEditing()) return false;
    auto* data = NodeData(node);
    // A node without shell data can always be edited if OnEditing allows it; a shell node must
    // also report that it can be renamed.
    if (data && !data->CanRename()) return false;
    bool allow = true;
    if (OnEditing) OnEditing(*this, node, allow);
    if (!allow) return false;
    // A name no 8-bit text holds is offered as no text: the editor shows the node's own name,
    // and only a name typed over it renames.
    editing_ = node;
    // edit_offered_ keeps the text the editor started with, so EndEdit can tell an untouched name
    // from a rename.
    EditText = data ? GetDisplayName(data->ParentFolder(), data->RelativeIdList(), nkForEditing) : node->Text;
    edit_offered_ = EditText;
    return true;
}

// Walks depth first and invalidates the data of every descendant, but not the data of node itself.
void TKwCustomShellTree::InvalidateDescendants(Node* node) {
    for (const auto& child : node->children()) {
        if (auto* d = NodeData(child.get())) d->Invalidate();
        InvalidateDescendants(child.get());
    }
}

// editing_ is cleared before anything else, so a second EndEdit call returns at once.
void TKwCustomShellTree::EndEdit(bool cancel) {
    Node* node = editing_;
    if (!node) return;
    editing_ = nullptr;
    // A refresh asked for while the editor was open runs now, whatever became of the edit.
    platform::scope_exit pending{[this] {
        if (!pending_refresh_) return;
        pending_refresh_ = false;
        try {
            RefreshTree();
        } catch (const Exception& e) {
            HandleException(e);
        }
    }};
    if (cancel) return;
    auto* data = NodeData(node);
    // A node without shell data just takes the trimmed text; OnEdited is not called for it.
    if (!data) {
        node->Text = trimmed(EditText);
        return;
    }
    const FolderPtr folder = data->ParentFolder();
    // The editor held the name's 8-bit text: left as offered it is no rename, even for a name
    // the display cannot show exactly.
    std::string text = shell::edited_name(edit_offered_, edit_offered_, EditText);
    // OnEdited may change the text before it is compared and applied.
    if (OnEdited) OnEdited(*this, node, text);
    // The unchanged-name shortcut applies only when there is a parent folder. Without one, any
    // text reaches the E_FAIL branch and its warning.
    if (folder && text == edit_offered_) return;
    const TKwHourglass hourglass;
    // Set before the rename, because the node is updated directly below and the change notice the
    // rename causes is not wanted.
    ignore_next_notification_ = true;
    const UpdateGuard guard(*this);
    shell::IdList renamed;
    const HRESULT hr = folder ? folder->set_name_of(data->RelativeIdList(),
                                                    platform::text::file_name_from_ansi(text), renamed)
                              : com::E_FAIL;
    if (com::failed(hr)) {
        // No change comes from a rename that did not happen: the next one is real.
        ignore_next_notification_ = false;
        forms::MessageBoxRequest box;
        box.type = forms::DialogType::warning;
        box.caption = forms::dialog_caption(box.type);
        box.text = "Unable to rename '" + edit_offered_ + "' to '" + text + "'.\n\n" + shell::error_text(hr);
        box.buttons = {forms::DialogButton::ok};
        box.stay_on_top = true;
        forms::show_message_dialog(box);
        return;
    }
    // A non-empty id list back from set_name_of replaces the node's relative id. The selection and
    // any linked shell list then follow the new absolute id.
    if (!renamed.empty()) {
        InvalidateDescendants(node);
        data->ReplaceRelative(renamed.data());
        SetNodeName(*node, GetShownName(folder, data->RelativeIdList(), nkInFolder));
        selection_.SetIdList(data->AbsoluteIdList());
        if (shell_list_) shell_list_->FollowDriverSelection(selection_.IdList());
    } else {
        SetNodeName(*node, GetShownName(folder, data->RelativeIdList(), nkInFolder));
    }
    // Siblings are sorted again because the new name may move the node among them.
    SortChildren(node->parent());
}

// ---- new folder and verbs ---------------------------------------------------------------------------------

bool TKwCustomShellTree::CreateFolderHere() {
    const std::string path = SelectedPath();
    // Raised before the folder is made and lowered again if creation fails.
    ignore_next_notification_ = true;
    std::string name;
    if (!CreateNewFolder(path, name)) {
        ignore_next_notification_ = false;
        return false;
    }
    PCIDL selected = selection_.IdList();
    // An empty id list is only its 2-byte terminator, so a size over 2 means the selection is
    // below the desktop. That case waits 1000 ms; the desktop or no selection waits 2100 ms.
    SleepWithHourglass(selected && IdListSize(selected) > 2 ? 1000 : 2100);
    RefreshTree();
    // After the refresh the selected node is taken as the new folder's parent. The child whose
    // text equals the created name is shown and put into rename. If no child matches, no editor
    // opens.
    Node* parent = Selected;
    if (!parent) return true;
    FillIfNeeded(parent);
    ExpandNode(parent);
    for (const auto& child : parent->children()) {
        if (child->Text == name) {
            MakeVisible(child.get());
            EditNode(child.get());
            break;
        }
    }
    return true;
}

bool TKwCustomShellTree::InvokeNodeVerb(Node* node, const std::string& verb) {
    // The root and nodes outside the namespace have no verbs: nothing was done.
    auto* data = NodeData(node);
    if (!data || !data->Parent()) return false;
    TKwContextMenu menu;
    const PCIDL item = data->RelativeIdList();
    // OleCheck throws if no context menu can be had for the item.
    OleCheck(GetContextMenu(data->ParentFolder(), {item}, shell::CMF_EXPLORE | shell::CMF_CANRENAME,
                            kwFirstShellCommand, menu));
    const HRESULT hr = InvokeVerb(*menu.Menu, verb);
    // The tree is refreshed whether or not the verb succeeded.
    RefreshTree();
    return com::succeeded(hr);
}

// ---- the context menu -------------------------------------------------------------------------------------

void TKwCustomShellTree::DoNodeContextMenu(Node* node, forms::Point& pos, forms::PopupMenu*& menu) {
    // The base class runs first; shell menus then replace whatever menu it chose.
    TKwCustomTreeView::DoNodeContextMenu(node, pos, menu);
    if (!Has(kwstoContextMenus) || Designing || !node) return;
    ShowShellContextMenu(node, pos);
    menu = nullptr;  // the shell's menu was the menu: no ordinary one follows
    SetMenuHandled(true);
}

void TKwCustomShellTree::ShowShellContextMenu(Node* node, forms::Point point) {
    auto* data = NodeData(node);
    if (!data) return;
    PCIDL absolute = data->AbsoluteIdList();
    const FolderPtr parent = data->ParentFolder();
    // No menu is shown for the desktop root, whose id list is only its terminator, or for a node
    // without a parent folder.
    if (!parent || !absolute || IdListSize(absolute) <= 2) return;
    // Read-only mode leaves out CMF_CANRENAME, so the shell's menu offers no rename.
    const std::uint32_t flags = ReadOnly ? shell::CMF_EXPLORE : (shell::CMF_EXPLORE | shell::CMF_CANRENAME);
    TKwContextMenu menu;
    if (com::failed(GetContextMenu(parent, {data->RelativeIdList()}, flags, kwFirstShellCommand, menu)))
        return;
    TKwMenuTracking tracking{menu.Popup, point, [](TKwPopupMenu& submenu) { HandleMenuInitPopup(submenu); },
                             [&](int id) {
                                 if (OnPopupHint) OnPopupHint(*this, MenuCommandHelp(*menu.Menu, id));
                             }};
    SetSendToMenuSteps(tracking);
    // modal_ is held true only for the tracking; the catch resets it before rethrowing.
    modal_ = true;
    int result = 0;
    try {
        result = TrackPopupMenu(tracking);
    } catch (...) {
        modal_ = false;
        throw;
    }
    modal_ = false;
    // kwRenameCommand is checked first. Results from kwFirstShellCommand up go to the shell menu
    // as offsets, and 1 up to that range are Send To entries at index result - 1. Lower results
    // run nothing.
    if (result == kwRenameCommand) {
        EditNode(node);
    } else if (result >= kwFirstShellCommand) {
        InvokeCommandOffset(*menu.Menu, result - kwFirstShellCommand);
        RefreshTree();
    } else if (result >= 1) {
        RunExtraMenuCommand(node, result - 1);
    }
    // A change seen while the menu was open.
    if (pending_refresh_ && !IsEditing()) {
        pending_refresh_ = false;
        RefreshTree();
    }
}

void TKwCustomShellTree::RunExtraMenuCommand(Node* node, int index) {
    const auto& entries = SendToList();
    // Out-of-range indexes do nothing.
    if (index < 0 || index >= static_cast<int>(entries.size())) return;
    auto data = com::ComPtr<shell::IDataObject>::share(new TDataObject_shtv(NodeData(node)));
    SendToTarget(entries[static_cast<std::size_t>(index)].Name, data.get());
}

// ---- keys and the wheel
// ----------------------------------------------------------------------------------------

void TKwCustomShellTree::key_down(int key, forms::ShiftState shift) {
    ensure_reachable("type into");
    // While editing, Enter commits and Escape cancels. Every key returns here, so none reaches
    // OnKeyDown or the default keys.
    if (IsEditing()) {
        if (key == forms::keys::enter) EndEdit(false);
        if (key == forms::keys::escape) EndEdit(true);
        return;
    }
    if (OnKeyDown) OnKeyDown(*this, key, shift);
    // A key of 0, or one taken by the context-menu key handler, goes no further.
    if (key == 0 || KeyForContextMenu(key, shift)) return;
    if (Has(kwstoDefaultKeyHandling) && !Designing) KeyForDefaults(key, shift);
}

bool TKwCustomShellTree::KeyForDefaults(int key, forms::ShiftState shift) {
    InitDefaultKeys();
    // The shortcut is the key's low byte plus one bit per modifier: Ctrl+C becomes 'C' | scCtrl.
    TShortCut pressed = static_cast<TShortCut>(key & 0xFF);
    if (shift.shift) pressed |= scShift;
    if (shift.ctrl) pressed |= scCtrl;
    if (shift.alt) pressed |= scAlt;
    const auto* keys = DefaultKeys();
    // A default key whose shortcut is 0 never matches.
    auto is = [&](TKwDefaultKey k, TShortCut sc) { return keys[k].ShortCut != 0 && keys[k].ShortCut == sc; };
    if (is(dkRename, pressed)) {
        EditNode(Selected);
    } else if (is(dkRefresh, pressed)) {
        RefreshTree();
    } else if (is(dkCut, pressed)) {
        InvokeNodeVerb(Selected, "cut");
    } else if (is(dkCopy, pressed)) {
        InvokeNodeVerb(Selected, "copy");
    } else if (is(dkPaste, pressed)) {
        InvokeNodeVerb(Selected, "paste");
        RefreshTree();
    } else if (is(dkDelete, pressed) || is(dkDelete, static_cast<TShortCut>(pressed & ~scShift))) {
        InvokeNodeVerb(Selected, "delete");
        RefreshTree();
    } else {
        return false;
    }
    return true;
}

void TKwCustomShellTree::MouseWheel(int delta) {
    ensure_reachable("turn the wheel over");
    // Integer division drops partial notches, so any delta between -119 and 119 scrolls nothing. A
    // delta of -240 gives two notches, scrolled downward.
    const int notches = delta / kWheelDelta;
    // Nothing scrolls when every row fits on one page.
    if (notches == 0 || RowCount() <= PageRows()) return;
    const bool down = notches < 0;
    for (int i = 0; i < std::abs(notches); ++i)
        WheelScroll(*this, SB_VERT, down ? SB_LINEDOWN : SB_LINEUP, down ? SB_PAGEDOWN : SB_PAGEUP);
}

}  // namespace shellctl
