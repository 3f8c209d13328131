// The user's side of the shell list: opening items, going up, the default keys, the context
// menu with the own Send To items, renaming in place, and drag and drop in both directions.
#include <algorithm>
#include <cstdlib>

#include "platform/forms/application.h"
#include "platform/forms/keys.h"
#include "platform/forms/message_dialog.h"
#include "platform/kernel/scope_exit.h"
#include "platform/text/file_names.h"
#include "shellctl/kw_sh_consts.h"
#include "shellctl/kw_shell_list.h"
#include "shellctl/kw_shell_list_ole.h"
#include "shellctl/kw_shell_tree.h"

namespace shellctl {

namespace shell = platform::shell;
namespace com = platform::com;
namespace forms = platform::forms;
namespace win = platform::window;
using forms::Point;

namespace {

// How close to the left or right edge, in pixels, a drag pointer must be before AutoScroll steps
// the horizontal bar.
constexpr int scroll_edge_x = 26;
// The same margin for the top and bottom edges and the vertical bar.
constexpr int scroll_edge_y = 20;
// AutoScroll takes at most one step per this many milliseconds, so holding a drag at an edge
// scrolls at a steady pace.
constexpr std::uint32_t scroll_pause_ms = 100;

// Frees every list with ShellFree and then empties the vector, so running it a second time frees
// nothing twice.
void free_all(std::vector<PIDL>& lists) {
    for (PIDL p : lists) ShellFree(p);
    lists.clear();
}

// Gives const views of the same lists for the calls that take PCIDL. The caller still owns the
// memory.
std::vector<PCIDL> const_lists(const std::vector<PIDL>& lists) {
    return {lists.begin(), lists.end()};
}

// The default item of a menu: its command identifier, or 0.
int default_command(const TKwPopupMenu& popup) {
    // Takes the first item that is marked default and is not a submenu. A menu with no such item
    // yields 0, which every caller treats as "nothing to run".
    for (const auto& item : popup.Items)
        if (item.Default && !item.IsSubmenu) return item.Id;
    return 0;
}

// Strips only spaces and tabs from both ends. A text made only of blanks comes back empty, e.g. "
// \t " gives "".
std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

}  // namespace

// ---- a person's actions ---------------------------------------------------------------------------------

void TKwCustomShellList::click_item(int index, forms::ShiftState shift) {
    // An index outside the items is an error, not a click on the background. Right clicks use -1
    // for the background.
    ensure_reachable("click in");
    if (index < 0 || index >= static_cast<int>(Items.size()))
        throw forms::FormError(forms::describe(*this) + " has no item " + std::to_string(index));
    // Changes one item's selection and fires OnSelectItem only when the state really changes, so a
    // click on an item that is already selected fires nothing for it.
    auto set = [&](int i, bool selected) {
        auto& item = Items[static_cast<std::size_t>(i)];
        if (item.Selected == selected) return;
        item.Selected = selected;
        if (OnSelectItem) OnSelectItem(*this, i, selected);
    };
    // Ctrl toggles only in a multi-select list. Otherwise Ctrl+click acts like a plain click.
    if (shift.ctrl && MultiSelect) {
        set(index, !Items[static_cast<std::size_t>(index)].Selected);
    } else {
        // A plain click walks every item, deselecting the others (each firing OnSelectItem) and
        // selecting this one.
        for (int i = 0; i < static_cast<int>(Items.size()); ++i) set(i, i == index);
    }
    SetFocusedItem(index);
    fire(OnClick);
}

void TKwCustomShellList::double_click_item(int index) {
    // The click comes first, so the item is the only selection when OpenSelection runs.
    click_item(index);
    fire(OnDblClick);
    OpenSelection();
}

void TKwCustomShellList::right_click_item(int index) {
    ensure_reachable("right-click in");
    // With no item, the menu is placed at the centre of the control.
    Point pos{Width / 2, Height / 2};
    if (index >= 0) {
        if (index >= static_cast<int>(Items.size()))
            throw forms::FormError(forms::describe(*this) + " has no item " + std::to_string(index));
        // Right-clicking an item that is already part of a multi-selection keeps the whole
        // selection for the menu. An unselected item becomes the only selection.
        if (!Items[static_cast<std::size_t>(index)].Selected) click_item(index);
        SetFocusedItem(index);
        const forms::Rect r = ItemIconRect(index);
        pos = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    } else {
        // On the background every item is deselected directly, without OnSelectItem, so the menu
        // that follows is the folder's.
        for (auto& item : Items) item.Selected = false;
    }
    RightClick(pos);
    ContextMenuRequest(false, pos);
    RightButtonUp();
}

void TKwCustomShellList::key_down(int key, forms::ShiftState shift) {
    ensure_reachable("type into");
    if (OnKeyDown) {
        OnKeyDown(*this, key, shift);
        // A handler that sets the key to 0 has consumed it, and nothing below runs.
        if (key == 0) return;
    }
    // While the editor is open, only Enter (accept) and Escape (cancel) mean anything. Every other
    // key is swallowed.
    if (IsEditing()) {
        if (key == forms::keys::enter)
            EndEdit(true);
        else if (key == forms::keys::escape)
            EndEdit(false);
        return;
    }
    if (KeyForContextMenu(key, shift)) return;
    if (!(options_ & kwsloDefaultKeyHandling) || Designing) return;
    // Builds the same shortcut form the default key table uses: the key's low byte with the Shift,
    // Ctrl and Alt flags.
    const TShortCut sc = static_cast<TShortCut>((key & 0xFF) | (shift.shift ? scShift : 0) |
                                                (shift.ctrl ? scCtrl : 0) | (shift.alt ? scAlt : 0));
    InitDefaultKeys();
    const TKwShellControlDefKeyRec* keys = DefaultKeys();
    // A default key whose shortcut is 0 is turned off and never matches.
    auto is = [&](TKwDefaultKey k) { return keys[k].ShortCut != 0 && keys[k].ShortCut == sc; };
    if (is(dkSelectAll)) {
        SelectAllItems();
    } else if (is(dkRefresh)) {
        FillList();
    } else if (is(dkCopy)) {
        InvokeSelectionVerb("copy");
    } else if (is(dkCut)) {
        InvokeSelectionVerb("cut");
    } else if (is(dkPaste)) {
        InvokeFolderVerb("paste");
        // Paste and delete change the folder, so the items are brought up to date at once rather
        // than waiting for a notice.
        RefreshList();
    } else if (is(dkRename)) {
        if (ItemFocused >= 0) EditCaption(ItemFocused);
    } else if (keys[dkDelete].ShortCut != 0 && (keys[dkDelete].ShortCut | scShift) == (sc | scShift)) {
        InvokeSelectionVerb("delete");
        RefreshList();
    } else if (key == forms::keys::backspace && !shift.ctrl && !shift.alt) {
        ListGoUp(1);
    } else if (key == forms::keys::enter && !shift.ctrl && !shift.alt) {
        OpenSelection();
    }
}

void TKwCustomShellList::MouseWheel(int delta, forms::Control* under) {
    // A wheel turned over another shell list or shell tree is passed to that control, so it
    // scrolls what is under the pointer.
    if (under && under != this) {
        if (auto* other = dynamic_cast<TKwCustomShellList*>(under)) {
            other->MouseWheel(delta, nullptr);
            return;
        }
        if (auto* tree = dynamic_cast<TKwCustomShellTree*>(under)) {
            tree->MouseWheel(delta);
            return;
        }
    }
    // One step per full notch of 120, and at least one. For example, -240 gives two steps down and
    // 60 gives one step up.
    const int notches = std::max(1, std::abs(delta) / 120);
    const bool down = delta < 0;
    // The list view style lays items out in columns, so it scrolls sideways. The other styles
    // scroll vertically.
    const int bar = ViewStyle == forms::ViewStyle::list ? SB_HORZ : SB_VERT;
    for (int i = 0; i < notches; ++i)
        WheelScroll(*this, bar, down ? SB_LINEDOWN : SB_LINEUP, down ? SB_PAGEDOWN : SB_PAGEUP);
}

// ---- geometry ---------------------------------------------------------------------------------------------

int TKwCustomShellList::VisibleRows() const {
    // Only report view has a header above the rows. For example, a 20-pixel header with Height 190
    // leaves 170 pixels, which is 10 whole rows.
    const int top = ViewStyle == forms::ViewStyle::report ? HeaderHeight : 0;
    return std::max(0, (Height - top) / RowHeight);
}

int TKwCustomShellList::ItemAt(Point client) const {
    const int top = ViewStyle == forms::ViewStyle::report ? HeaderHeight : 0;
    if (client.y < top || client.x < 0 || client.x >= Width || client.y >= Height) return -1;
    if (ViewStyle == forms::ViewStyle::report && !Columns.empty()) {
        int total = 0;
        for (const auto& c : Columns) total += c.Width;
        // In report view, a point to the right of the last column (allowing for the horizontal
        // scroll) hits no item, even inside the control.
        if (client.x + LeftPos >= total) return -1;
    }
    // For example, with TopIndex 5 and the point 40 pixels below the header, the row is 5 + 40/17
    // = 7.
    const int row = TopIndex + (client.y - top) / RowHeight;
    return row < static_cast<int>(Items.size()) ? row : -1;
}

Point TKwCustomShellList::ClientToScreen(Point client) const {
    return client_to_screen(client);
}

Point TKwCustomShellList::ScreenToClient(Point screen) const {
    return screen_to_client(screen);
}

forms::Rect TKwCustomShellList::item_rect(int index) const {
    if (index < 0 || index >= static_cast<int>(Items.size())) return {};
    const int top =
        (ViewStyle == forms::ViewStyle::report ? HeaderHeight : 0) + (index - TopIndex) * RowHeight;
    int right = Width;
    if (ViewStyle == forms::ViewStyle::report && !Columns.empty()) {
        int total = 0;
        for (const auto& c : Columns) total += c.Width;
        // The row ends where the columns end, shifted by the horizontal scroll, or at the
        // control's edge if that comes first.
        right = std::min(right, total - LeftPos);
    }
    return {0, top, right, top + RowHeight};
}

bool TKwCustomShellList::ScrollBarStep(int bar, int code) {
    const bool forward = code == SB_LINEDOWN || code == SB_PAGEDOWN;
    const bool page = code == SB_PAGEUP || code == SB_PAGEDOWN;
    if (bar == SB_VERT) {
        // The last top row that still fills the view. For example, 30 items with 10 visible rows
        // gives 20, and a page forward from 15 stops at 20 rather than 25.
        const int last = std::max(0, static_cast<int>(Items.size()) - VisibleRows());
        const int step = page ? std::max(1, VisibleRows()) : 1;
        // Returns false when already at the end in that direction, so callers can tell that
        // nothing moved.
        if (forward ? TopIndex >= last : TopIndex <= 0) return false;
        TopIndex = forward ? std::min(TopIndex + step, last) : std::max(0, TopIndex - step);
        return true;
    }
    int total = 0;
    for (const auto& c : Columns) total += c.Width;
    // Horizontal steps are 8 pixels per line and the control's width per page. Scrolling forward
    // stops once the view's right edge reaches the total column width.
    const int step = page ? std::max(8, Width) : 8;
    if (forward && LeftPos + Width < total) {
        LeftPos += step;
        return true;
    }
    if (!forward && LeftPos > 0) {
        LeftPos = std::max(0, LeftPos - step);
        return true;
    }
    return false;
}

// ---- opening
// ------------------------------------------------------------------------------------------------

void TKwCustomShellList::OpenSelection() {
    // Any pending refresh runs first, so the selection being opened matches the folder as it is
    // now.
    CompletePendingRefresh(true);
    const auto indexes = SelectedDataIndexes();
    // Zero or one selected item goes through OpenItem: folders are browsed and shortcuts are
    // followed.
    if (indexes.size() < 2) {
        if (const int i = selected_index(); i >= 0) OpenItem(i);
        return;
    }
    bool handled = false;
    if (OnDefaultAction) OnDefaultAction(*this, handled);
    if (handled) return;
    // Several items run their context menu's default command together. The copies are freed when
    // the function returns, after the command has run.
    std::vector<PIDL> lists = SelectedRelativeCopies();
    platform::scope_exit free_lists{[&lists] { free_all(lists); }};
    TKwContextMenu menu;
    OleCheck(GetContextMenu(folder_, const_lists(lists), shell::CMF_EXPLORE, kwFirstShellCommand, menu));
    const int id = default_command(menu.Popup);
    // Only ids at or above kwFirstShellCommand belong to the shell menu. A result of 0 means there
    // is no default command, and nothing runs.
    if (id >= kwFirstShellCommand) InvokeCommandOffset(*menu.Menu, id - kwFirstShellCommand);
}

void TKwCustomShellList::OpenItem(int index) {
    CompletePendingRefresh(true);
    TKwShListData* data = ItemData(index);
    bool handled = false;
    // An item without shell data has nothing to open, so only OnDefaultAction is offered.
    if (!data) {
        if (OnDefaultAction) OnDefaultAction(*this, handled);
        return;
    }
    TKwHourglass hourglass;
    // BrowseTo empties the list before moving, so the item's absolute list is copied rather than
    // read from the item after that.
    PIDL absolute = CopyIdList(nullptr, data->AbsoluteIdList());
    platform::scope_exit free_absolute{[absolute] { ShellFree(absolute); }};
    // The folder is asked only for SFGAO_FOLDER, and a folder is always browsed to, without
    // OnDefaultAction.
    const std::uint32_t attributes = folder_->attributes_of(data->RelativeIdList(), shell::SFGAO_FOLDER);
    if (attributes & shell::SFGAO_FOLDER) {
        BrowseTo(absolute);
        return;
    }
    // A shortcut to a directory is browsed to like a folder. Any other shortcut falls through to
    // the default action.
    if (data->IsShortcut() && BrowseShortcutTarget(*data)) return;
    if (OnDefaultAction) OnDefaultAction(*this, handled);
    if (!handled) OpenDefaultCommand(index);
}

void TKwCustomShellList::OpenDefaultCommand(int index) {
    TKwShListData* data = ItemData(index);
    if (!data) return;
    TKwContextMenu menu;
    OleCheck(
        GetContextMenu(folder_, {data->RelativeIdList()}, shell::CMF_EXPLORE, kwFirstShellCommand, menu));
    const int id = default_command(menu.Popup);
    if (id > kwFirstShellCommand - 1) InvokeCommandOffset(*menu.Menu, id - kwFirstShellCommand);
}

bool TKwCustomShellList::BrowseShortcutTarget(TKwShListData& data) {
    TLinkData link;
    // Fails when the link cannot be resolved or its target is not a directory, and the caller then
    // opens the shortcut itself.
    if (com::failed(ResolveShellLink(data.Path(), link, false)) || !link.Directory) return false;
    PIDL target = nullptr;
    if (com::failed(PathToIdList(link.Path, target))) return false;
    // BrowseTo does not take ownership of the list, so it is freed here.
    BrowseTo(target);
    ShellFree(target);
    return true;
}

void TKwCustomShellList::BrowseTo(PCIDL absolute) {
    // With kwsloNoBrowse the list stays on its folder, and opening a folder item does nothing.
    if (options_ & kwsloNoBrowse) return;
    DeleteAllItems();
    // The fill count shows whether moving the driver or the locator led to a fill.
    const int fills = FillCount;
    if (tree_)
        tree_->DriverBrowse(absolute);
    else if (combo_)
        combo_->DriverBrowse(absolute);
    else
        locator_->SetIdList(absolute);
    // The folder shown already (a link to it, or a driver that is there): no change comes to
    // fill the list again, so it is filled here rather than left empty.
    if (FillCount == fills && Items.empty()) FillList();
}

void TKwCustomShellList::ListGoUp(int levels) {
    if (options_ & kwsloNoBrowse) return;
    if (tree_) {
        tree_->DriverGoUp(levels);
    } else if (combo_) {
        combo_->DriverGoUp(levels);
    } else {
        // Without a driver the locator steps up by itself. If levels is larger than the number of
        // items, only that many are stripped; for example, 5 levels on a three-item list strips
        // three.
        PCIDL list = locator_->IdList();
        TKwIdListArray items(list);
        // An empty list has no level to leave.
        if (items.Count() < 1) return;
        locator_->SetIdList(items.StripLast(std::min(levels, items.Count())));
    }
}

// ---- verbs and the context menu
// -----------------------------------------------------------------------------

void TKwCustomShellList::InvokeSelectionVerb(const std::string& verb) {
    std::shared_ptr<shell::ContextMenu> menu;
    // With no usable selection menu, the verb is dropped without an error.
    if (com::failed(GetSelectionUIObject(menu))) return;
    InvokeVerb(*menu, verb);
    // Only network folders are refreshed at once after the verb.
    if (IsNetworkFolder()) RefreshList();
}

void TKwCustomShellList::InvokeFolderVerb(const std::string& verb) {
    FolderPtr parent;
    PIDL parent_list = nullptr, child = nullptr;
    // The verb is run on the shown folder as an item of its parent, so the parent folder and the
    // last item are split off. The parent's own list is not needed and is freed at once.
    const HRESULT hr = SplitIdList(folder_list_, parent, parent_list, child);
    ShellFree(parent_list);
    // A failed split raises only after that free, so nothing it allocated is kept.
    if (com::failed(hr)) RaiseShellError(hr);
    shell::ContextMenu menu(parent, {shell::to_id_list(child)});
    ShellFree(child);
    // A verb the folder does not offer now (paste with nothing cut or copied) does nothing.
    if (!FindVerbOffset(menu, verb)) return;
    OleCheck(InvokeVerb(menu, verb));
}

void TKwCustomShellList::SelectAllItems() {
    for (int i = 0; i < static_cast<int>(Items.size()); ++i) {
        auto& item = Items[static_cast<std::size_t>(i)];
        // Items already selected are skipped, so OnSelectItem fires only for items that change.
        if (item.Selected) continue;
        item.Selected = true;
        if (OnSelectItem) OnSelectItem(*this, i, true);
    }
}

void TKwCustomShellList::DoItemContextMenu(int item, Point& pos, forms::PopupMenu*& menu) {
    // The base class chooses the popup first. The shell menu then takes its place, and the null
    // tells the caller there is no form popup to show.
    TKwCustomListView::DoItemContextMenu(item, pos, menu);
    // Never during a drag from this list, so a right-button drag does not open the menu midway.
    if ((options_ & kwsloContextMenus) && !Designing && !dragging_) {
        ShowContextMenu(pos);
        menu = nullptr;
    }
}

void TKwCustomShellList::ShowContextMenu(Point client_point) {
    std::vector<PIDL> lists = SelectedRelativeCopies();
    platform::scope_exit free_lists{[&lists] { free_all(lists); }};
    if (lists.empty()) return;
    std::uint32_t flags = shell::CMF_EXPLORE;
    // Renaming is offered only when the focused item has a file-system path and the list is not
    // read-only.
    if (TKwShListData* focused = ItemData(ItemFocused); focused && !focused->Path().empty() && !ReadOnly)
        flags |= shell::CMF_CANRENAME;
    TKwContextMenu menu;
    if (com::failed(GetContextMenu(folder_, const_lists(lists), flags, kwFirstShellCommand, menu))) return;
    // Kept while the menu is open so the hint callback can ask the menu for a command's help text.
    // It is released when the function returns.
    tracked_menu_ = menu.Menu;
    platform::scope_exit untrack{[this] { tracked_menu_.reset(); }};
    TKwMenuTracking tracking{menu.Popup, ClientToScreen(client_point),
                             [](TKwPopupMenu& submenu) { HandleMenuInitPopup(submenu); },
                             [this](int id) {
                                 if (OnPopupHint && tracked_menu_)
                                     OnPopupHint(*this, MenuCommandHelp(*tracked_menu_, id));
                             }};
    SetSendToMenuSteps(tracking);
    const int id = TrackPopupMenu(tracking);
    // The returned id picks the action. The rename command is checked first, then the shell's
    // commands from kwFirstShellCommand up. Ids from 1 up to just below the shell's commands are
    // Send To entries: id 1 is entry 0.
    if (id == kwRenameCommand) {
        if (ItemFocused >= 0) EditCaption(ItemFocused);
    } else if (id >= kwFirstShellCommand) {
        InvokeCommandOffset(*menu.Menu, id - kwFirstShellCommand);
        if (IsNetworkFolder()) RefreshList();
    } else if (id >= 1) {
        SendSelectionTo(id - 1);
    }
}

void TKwCustomShellList::SendSelectionTo(int entry) {
    const auto& entries = SendToList();
    // An entry outside the Send To list raises E_INVALIDARG rather than sending to nothing.
    if (entry < 0 || entry >= static_cast<int>(entries.size())) RaiseShellError(com::E_INVALIDARG);
    // The data object describes the current selection and is shared, so the Send To target may
    // keep it after this call.
    auto data = com::ComPtr<shell::IDataObject>::share(new TDataObject_shlv(*this));
    SendToTarget(entries[static_cast<std::size_t>(entry)].Name, data.get());
}

void TKwCustomShellList::NewFolder() {
    const std::string parent = FolderPath();
    std::string name;
    // When no folder was made, nothing is refreshed or selected.
    if (!CreateNewFolder(parent, name)) return;
    NameToSelect = name;
    RefreshList();
    // Selecting and renaming the new name is posted as message 1126, so it runs once the current
    // call has returned and the refreshed list holds the item.
    win::post_message(Handle(), WM_KWSELECTNAME);
}

// ---- renaming
// -------------------------------------------------------------------------------------------------

bool TKwCustomShellList::CanEdit(int index) {
    if (index < 0 || index >= static_cast<int>(Items.size())) return false;
    TKwShListData* data = ItemData(index);
    // An item without shell data is edited as its plain caption, and only read-only blocks it.
    if (!data) {
        EditText = Items[static_cast<std::size_t>(index)].Caption;
        edit_offered_ = EditText;
        return !ReadOnly;
    }
    if (!data->CanRename() || ReadOnly || Designing) return false;
    // The editor holds the name as it is edited (an extension the caption hides is shown).
    // A name no 8-bit text holds is offered as no text (the editor shows the item's own name).
    EditText = GetDisplayName(folder_, data->RelativeIdList(), nkForEditing);
    edit_offered_ = EditText;
    return true;
}

bool TKwCustomShellList::EditCaption(int index) {
    // Any edit already open is cancelled, not accepted, before the new one starts.
    if (IsEditing()) EndEdit(false);
    if (!CanEdit(index)) return false;
    // Editing starts only when CanEdit has filled EditText and edit_offered_.
    editing_ = index;
    SetFocusedItem(index);
    return true;
}

bool TKwCustomShellList::RenameItem(int index, const std::string& text) {
    TKwShListData* data = ItemData(index);
    TKwHourglass hourglass;
    // The rename's own change notice is not to refresh the list.
    ignore_next_change_ = true;
    shell::IdList renamed;
    // The parsing name as it was, compared after the rename to tell whether anything changed on
    // disk.
    const std::string old_name =
        folder_->display_name_of(data->RelativeIdList(), shell::SHGDN_FORPARSING | shell::SHGDN_INFOLDER);
    // The new name is an 8-bit text; on disk it is the file system's.
    const std::string new_name = platform::text::file_name_from_ansi(text);
    const HRESULT hr = folder_->set_name_of(data->RelativeIdList(), new_name, renamed);
    if (com::failed(hr)) {
        // No notice comes for a rename that did not happen: the next real change must count.
        ignore_next_change_ = false;
        ShowShellBox(forms::DialogType::warning,
                     "Unable to rename '" + GetShownName(folder_, data->RelativeIdList(), nkInFolder).Text +
                         "' to '" + text + "'.\n\n" + shell::error_text(hr));
        return false;
    }
    if (new_name == old_name) ignore_next_change_ = false;  // nothing changed on disk
    // The new relative list is copied into shell-allocated memory for the item's data to own
    // through SetRelative.
    auto* relative = static_cast<PIDL>(ShellAlloc(renamed.size()));
    std::copy(renamed.begin(), renamed.end(), relative);
    data->SetRelative(relative);
    // The caption is read again from the folder, since the shown name may differ from the typed
    // text (for example, when extensions are hidden).
    Items[static_cast<std::size_t>(index)].Caption = GetShownName(folder_, relative, nkInFolder).Text;
    return true;
}

void TKwCustomShellList::EndEdit(bool accept) {
    const int index = editing_;
    // Cleared first, so IsEditing is false during OnEdited, during the rename and for any edit
    // started from them.
    editing_ = -1;
    if (index < 0) return;
    if (accept) {
        if (ItemData(index)) {
            // The editor held the name's 8-bit text: left as offered it is no rename, even for
            // a name the display cannot show exactly.
            std::string text = shell::edited_name(edit_offered_, edit_offered_, EditText);
            if (OnEdited) OnEdited(*this, index, text);
            // Text equal to what was offered is no rename at all, so an unchanged name never
            // reaches the folder.
            if (text != edit_offered_) RenameItem(index, text);
        } else {
            // A plain caption is stored trimmed of spaces and tabs, with no call to the shell.
            std::string text = trimmed(EditText);
            if (OnEdited) OnEdited(*this, index, text);
            Items[static_cast<std::size_t>(index)].Caption = text;
        }
    }
    // A refresh that was marked pending runs now that the editor is closed.
    const bool pending = refresh_pending_;
    refresh_pending_ = false;
    if (pending) RefreshList();
}

// ---- drag from the list
// ----------------------------------------------------------------------------------------

std::uint32_t TKwCustomShellList::SelectionDropEffects() {
    constexpr std::uint32_t all = shell::DROPEFFECT_COPY | shell::DROPEFFECT_MOVE | shell::DROPEFFECT_LINK;
    std::vector<PIDL> lists = SelectedRelativeCopies();
    platform::scope_exit free_lists{[&lists] { free_all(lists); }};
    // No selection, or no folder, allows no drag effect at all.
    if (lists.empty() || !folder_) return 0;
    // The attribute bits are the effects: SFGAO_CANCOPY, CANMOVE, CANLINK.
    const auto raw = const_lists(lists);
    // Only copy, move and link are asked for and kept. For example, items that can only be copied
    // give DROPEFFECT_COPY alone.
    return all & folder_->attributes_of(std::span<const PCIDL>(raw), all);
}

shell::IDropSource* TKwCustomShellList::CreateDropSource(int button) {
    // The caller owns the new source. StartOleDrag hands it to a ComPtr.
    return new TDropSource_shlvtv(button);
}

void TKwCustomShellList::StartOleDrag(int button) {
    // Without kwsloOleDrag, pressing a button on the selection starts no drag.
    if (!(options_ & kwsloOleDrag)) return;
    BeginDrag();
    dragging_ = true;
    has_dragged_ = true;
    bool refresh = false;
    // Whatever happens during the drag, the list leaves its dragging state: a list left
    // "dragging" would defer every later fill and refresh for good.
    {
        platform::scope_exit end{[this] {
            dragging_ = false;
            refresh_pending_ = false;
            dragged_out_ = nullptr;
        }};
        auto data = com::ComPtr<shell::IDataObject>::share(new TDataObject_shlv(*this));
        // Lets the drop side recognise a drag of this list's own items through dragged_out_.
        dragged_out_ = data.get();
        const std::uint32_t allowed = SelectionDropEffects();
        auto source = com::ComPtr<shell::IDropSource>::share(CreateDropSource(button));
        std::uint32_t effect = shell::DROPEFFECT_NONE;
        const HRESULT hr = shell::do_drag_drop(data.get(), source.get(), allowed, &effect);
        // Read inside the block, before the scope exit clears refresh_pending_. A drop, or a
        // refresh held back during the drag, leads to a refresh after it.
        refresh = hr == shell::DRAGDROP_S_DROP || refresh_pending_;
    }
    // The refresh runs only after the dragging state is gone, so it is not deferred again.
    if (refresh) {
        RefreshList();
        SortItems();
    }
}

// ---- drops onto the list
// -----------------------------------------------------------------------------------------

void TKwCustomShellList::SetDropHighlight(int index) {
    drop_highlight_ = index;
}

com::ComPtr<shell::IDropTarget> TKwCustomShellList::FolderDropTarget() {
    const std::string path = FolderPath();
    if (path.empty()) return {};
    return shell::drop_target_for_path(path);
}

com::ComPtr<shell::IDropTarget> TKwCustomShellList::TargetAt(shell::POINTL point, int& item,
                                                             bool& own_background) {
    own_background = false;
    // The point comes in screen coordinates and is turned into client coordinates before
    // hit-testing.
    item = ItemAt(ScreenToClient({point.x, point.y}));
    if (item >= 0) {
        TKwShListData* data = ItemData(item);
        // An item with no shell data refuses the drop outright. There is no fallback to the
        // folder.
        if (!data) return {};
        if (auto target = shell::drop_target_for_path(data->Path())) return target;
        // An item that is not a drop target passes the drop to the shown folder.
        item = -1;  // the folder takes it; no item is highlighted
        return FolderDropTarget();
    }
    // The background during this list's own drag has no target here. The caller decides, using
    // own_background.
    if (dragging_) {
        own_background = true;
        return {};
    }
    return FolderDropTarget();
}

HRESULT TKwCustomShellList::DoDragEnter(shell::IDataObject* data, std::uint32_t key_state,
                                        std::uint32_t* effect, shell::POINTL point) {
    if (!effect) return com::E_INVALIDARG;
    try {
        // Starts the auto-scroll pause from the moment the pointer enters.
        last_scroll_time_ = Clock();
        // The data object is held until the drag leaves or drops, because DoDragOver is not given
        // it.
        if (dragged_in_) dragged_in_->Release();
        dragged_in_ = data;
        if (dragged_in_) dragged_in_->AddRef();
        drag_in_key_state_ = key_state;
        int item = -1;
        bool own_background = false;
        auto target = TargetAt(point, item, own_background);
        // A right-button drag of the list's own items over its own background is allowed as a
        // copy, so the drop can still happen.
        if (own_background && (key_state & shell::MK_RBUTTON)) {
            *effect = shell::DROPEFFECT_COPY;
            SetDropHighlight(-1);
            return com::S_OK;
        }
        if (!target) {
            SetDropHighlight(-1);
            *effect = shell::DROPEFFECT_NONE;
            return com::S_OK;
        }
        // Each call asks a fresh target for its answer and leaves it at once. Only the effect, and
        // whether to highlight, are kept.
        const HRESULT hr = target->DragEnter(data, key_state, point, effect);
        target->DragLeave();
        SetDropHighlight(-1);
        if (*effect != shell::DROPEFFECT_NONE) SetDropHighlight(item);
        return hr;
    } catch (const std::exception&) {
        *effect = shell::DROPEFFECT_NONE;
        return com::S_OK;
    }
}

HRESULT TKwCustomShellList::DoDragOver(std::uint32_t key_state, std::uint32_t* effect, shell::POINTL point) {
    if (!effect) return com::E_INVALIDARG;
    try {
        const int before = drop_highlight_;
        int item = -1;
        bool own_background = false;
        auto target = TargetAt(point, item, own_background);
        // An item without shell data shows a copy effect and is not highlighted.
        if (item >= 0 && !ItemData(item)) {
            *effect = shell::DROPEFFECT_COPY;
            SetDropHighlight(-1);
            return com::S_OK;
        }
        if (own_background && (key_state & shell::MK_RBUTTON)) {
            *effect = shell::DROPEFFECT_COPY;
            SetDropHighlight(-1);
            return com::S_OK;
        }
        HRESULT hr = com::S_OK;
        if (target) {
            // Each step starts from the effect offered by the caller, because DragEnter may narrow
            // e before DragOver is asked.
            const std::uint32_t offered = *effect;
            std::uint32_t e = offered;
            target->DragEnter(dragged_in_, key_state, point, &e);
            e = offered;
            hr = target->DragOver(key_state, point, &e);
            target->DragLeave();
            *effect = e;
            if (e == shell::DROPEFFECT_NONE)
                SetDropHighlight(-1);
            else if (item != drop_highlight_)
                SetDropHighlight(item);
        } else {
            *effect = shell::DROPEFFECT_NONE;
            SetDropHighlight(-1);
        }
        AutoScroll(ScreenToClient({point.x, point.y}));
        *effect |= shell::DROPEFFECT_SCROLL;
        // Repaints only when the highlighted item changed.
        if (drop_highlight_ != before) Repaint();
        return hr;
    } catch (const std::exception&) {
        *effect = shell::DROPEFFECT_NONE;
        return com::S_OK;
    }
}

void TKwCustomShellList::AutoScroll(Point client) {
    const std::uint32_t now = Clock();
    // Unsigned subtraction keeps working when the clock wraps around. Within 100 ms of the last
    // step, nothing moves.
    if (now - last_scroll_time_ <= scroll_pause_ms) return;
    // The two axes are checked separately, so a corner scrolls both bars in one call. For example,
    // with Width 400, x 380 is past 374 and steps right.
    if (client.x < scroll_edge_x)
        ScrollBarStep(SB_HORZ, SB_LINEUP);
    else if (client.x > Width - scroll_edge_x)
        ScrollBarStep(SB_HORZ, SB_LINEDOWN);
    if (client.y < scroll_edge_y)
        ScrollBarStep(SB_VERT, SB_LINEUP);
    else if (client.y > Height - scroll_edge_y)
        ScrollBarStep(SB_VERT, SB_LINEDOWN);
    // The time is recorded even when no bar moved, so the pause restarts on every check after it.
    last_scroll_time_ = now;
}

HRESULT TKwCustomShellList::DoDragLeave() {
    // Releases the reference DoDragEnter took.
    if (dragged_in_) dragged_in_->Release();
    dragged_in_ = nullptr;
    SetDropHighlight(-1);
    return com::S_OK;
}

HRESULT TKwCustomShellList::DoDrop(shell::IDataObject* data, std::uint32_t key_state, std::uint32_t* effect,
                                   shell::POINTL point) {
    if (!effect) return com::E_INVALIDARG;
    HRESULT hr = com::S_OK;
    try {
        int item = -1;
        bool own_background = false;
        auto target = TargetAt(point, item, own_background);
        // Uses the button state recorded at DragEnter, since the buttons are already up when the
        // drop arrives.
        if (own_background && (drag_in_key_state_ & shell::MK_RBUTTON)) {
            // The list's own items onto its own folder: a copy or a link, never a move.
            *effect &= ~shell::DROPEFFECT_MOVE;
            // The list's own background takes its items through the shown folder's target.
            target = FolderDropTarget();
        }
        if (target) {
            // The recorded buttons are added back so the target sees a right-button drop and can
            // offer its menu.
            key_state |= drag_in_key_state_ & (shell::MK_RBUTTON | shell::MK_LBUTTON);
            std::uint32_t e = *effect;
            target->DragEnter(data, key_state, point, &e);
            e = *effect;
            target->DragOver(key_state, point, &e);
            *effect &= GetAllowedDropEffects(data);
            TKwHourglass hourglass;
            hr = target->Drop(data, key_state, point, effect);
            // The list refreshes after any drop that reached a target, whatever the target
            // answered.
            RefreshList();
        } else {
            *effect = shell::DROPEFFECT_NONE;
        }
    } catch (const std::exception&) {
        // A drop never raises to the drag loop: what failed is no drop.
        *effect = shell::DROPEFFECT_NONE;
        hr = com::S_OK;
    }
    // The highlight and the held data object are cleared on every path, including a failed drop.
    SetDropHighlight(-1);
    if (dragged_in_) dragged_in_->Release();
    dragged_in_ = nullptr;
    return hr;
}

}  // namespace shellctl
