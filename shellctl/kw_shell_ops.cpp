/*
 * Shell-side helpers for a file browser: making a new folder under a free name, writing size, date
 * and type texts, building context menus from the shell's menu, filling and drawing the Send To
 * submenu, driving a drop onto a target, and splitting item id lists. Per-process settings live in
 * one lazily built state object: the Send To list, a replaceable sleep step, a replaceable menu
 * tracker, a beep counter, the user locale and the wheel line count. A caller or test can swap
 * each of these, and ResetShellOpsUnitState returns them all to their defaults. TrackPopupMenu
 * ties things together: it fills a Send To placeholder when that submenu opens, and the owner-draw
 * handlers then give its entries their captions and icons.
 */
#include "shellctl/kw_shell_ops.h"
#include "platform/text/file_names.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <iterator>
#include <sstream>

#include "platform/forms/application.h"
#include "platform/forms/backend.h"
#include "platform/forms/interaction.h"
#include "platform/forms/message_dialog.h"
#include "platform/kernel/kernel.h"
#include "platform/shell/mounts.h"
#include "shellctl/kw_clipboard.h"
#include "shellctl/kw_draw.h"
#include "shellctl/kw_sh_consts.h"

namespace shellctl {

namespace shell = platform::shell;
namespace com = platform::com;
namespace forms = platform::forms;

namespace {

void warning_box(const std::string& text) {
    ShowShellBox(forms::DialogType::warning, text);
}

std::string cannot_create_text(const std::string& error, const std::string& name) {
    std::string text;
    FormatStrPos(LoadStr(sKwCannotCreateFolder), {error, name}, text);
    return text;
}

// The locale the person works in, as the environment names it; the classic one when the
// environment names none this system has.
std::locale environment_locale() {
    // std::locale("") throws std::runtime_error when the environment names a locale the system
    // lacks, so that case falls back.
    try {
        return std::locale("");
    } catch (const std::runtime_error&) {
        return std::locale::classic();
    }
}

// What the unit keeps for the whole process.
struct ShellOpsUnitState {
    std::vector<TKwSendToEntry> send_to;
    SleepFunction sleep;
    TKwMenuTracker menu_tracker;
    int beeps = 0;
    std::optional<std::locale> user_locale;  // read from the environment on first use
    // -1 makes WheelScroll move by a page; any other value is the number of line steps for each
    // vertical notch.
    int wheel_lines = 3;
};

ShellOpsUnitState& unit_state() {
    static ShellOpsUnitState state;
    return state;
}

std::vector<TKwSendToEntry>& send_to_list() {
    return unit_state().send_to;
}
SleepFunction& sleep_function() {
    return unit_state().sleep;
}

std::string upper(std::string s) {
    // The cast to unsigned char keeps bytes above 127 from reaching std::toupper as negative
    // values.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// ---- new folder -------------------------------------------------------------------------------

TNewFolderTry TryNewFolderName(const std::string& parent, int try_number, int family, std::string& name,
                               HRESULT& error) {
    // Family 0 takes the loaded new-folder text and adds " (n)" from the second try on, so try 3
    // gives that text plus " (3)". Family 1 gives "fldr", "fldr2", "fldr3" and so on.
    if (family == 0) {
        name = LoadStr(sKwNewFolder);
        if (try_number > 1) name += " (" + std::to_string(try_number) + ")";
    } else {
        name = "fldr";
        if (try_number > 1) name += std::to_string(try_number);
    }
    // The name is an 8-bit text; the parent is the file system's path.
    error =
        shell::create_directory(AppendCharIfMissing(parent, '/') + platform::text::file_name_from_ansi(name));
    if (com::succeeded(error)) return nfMade;
    // Only an already-exists result lets the caller move on to the next number; any other error is
    // reported as nfFailed.
    return error == shell::hresult_already_exists() ? nfExists : nfFailed;
}

bool CreateNewFolder(const std::string& parent, std::string& new_name) {
    new_name.clear();
    // Kept from an earlier mend: an empty parent would make the folder in the process's
    // working directory, which the person never chose.
    if (parent.empty()) return false;
    // Each family gets up to 50 numbered tries. A family ends early on its first real failure and
    // returns at once on the first success.
    for (int family = 0; family < 2; ++family) {
        for (int n = 1; n <= 50; ++n) {
            std::string name;
            HRESULT error = com::S_OK;
            const TNewFolderTry result = TryNewFolderName(parent, n, family, name, error);
            if (result == nfMade) {
                new_name = name;
                return true;
            }
            if (result == nfFailed) {
                // A real failure (no permission, no space) ends this family's pass with its
                // reason; the other family is still tried.
                warning_box(cannot_create_text(shell::error_text(error), name));
                break;
            }
        }
    }
    // Reached only when no name was made. The warning names the already-exists reason together
    // with the family-0 base name.
    warning_box(
        cannot_create_text(shell::error_text(shell::hresult_already_exists()), LoadStr(sKwNewFolder)));
    return false;
}

// ---- texts --------------------------------------------------------------------------------------

std::string FormatSizeKB(std::uint64_t size, const std::locale& locale) {
    // Rounds up to whole kilobytes: 1025 bytes gives 2, and 0 bytes gives 0.
    std::uint64_t kb = size / 1024 + (size % 1024 ? 1 : 0);
    std::string digits = std::to_string(kb);
    const auto& punct = std::use_facet<std::numpunct<char>>(locale);
    const std::string grouping = punct.grouping();
    // Groups digits from the right. Each grouping entry sets one group's size, and the last entry
    // repeats. With grouping "\3" and ',', 1234567 becomes "1,234,567". An empty grouping or a
    // first size of 0 or less leaves the digits plain.
    if (!grouping.empty() && grouping[0] > 0) {
        std::string grouped;
        int group = grouping[0], in_group = 0;
        std::size_t gi = 0;
        for (std::size_t i = digits.size(); i-- > 0;) {
            if (in_group == group) {
                grouped.insert(grouped.begin(), punct.thousands_sep());
                in_group = 0;
                // A further size is taken only when the locale gives one that is positive;
                // otherwise the current size is used for every group that follows.
                if (gi + 1 < grouping.size() && grouping[gi + 1] > 0) group = grouping[++gi];
            }
            grouped.insert(grouped.begin(), digits[i]);
            ++in_group;
        }
        digits = grouped;
    }
    std::string text = LoadStr(sKwSizeKB);
    const auto at = text.find("%s");
    // The loaded template must hold "%s" for the number to appear. Only its first "%s" is
    // replaced.
    if (at != std::string::npos) text.replace(at, 2, digits);
    return text;
}

std::string FormatDateTime(const std::tm& time, const std::locale& locale) {
    // The locale's own date and time representations ("%x" and "%X"), one blank between.
    std::ostringstream out;
    out.imbue(locale);
    const auto& put = std::use_facet<std::time_put<char>>(locale);
    put.put(std::ostreambuf_iterator<char>(out), out, ' ', &time, 'x');
    out << ' ';
    put.put(std::ostreambuf_iterator<char>(out), out, ' ', &time, 'X');
    return out.str();
}

void GetFileSizeAndDate(PCIDL absolute, std::string& size, std::string& date) {
    size.clear();
    date.clear();
    const std::string path = IdListToPath(absolute);
    // Items without a file-system path, and paths that are relative or name a mount point, get
    // empty size and date.
    if (path.empty() || !PathBeyondRoot(path)) return;
    struct stat st {};
    // lstat describes a symbolic link itself, not its target. A failing call leaves both texts
    // empty.
    if (::lstat(path.c_str(), &st) != 0) return;
    // Folders get a date but no size.
    if (!S_ISDIR(st.st_mode)) size = FormatSizeKB(static_cast<std::uint64_t>(st.st_size));
    std::tm tm{};
    ::localtime_r(&st.st_mtime, &tm);
    date = FormatDateTime(tm);
}

std::string GetItemTypeName(PCIDL absolute, std::uint32_t attributes) {
    // Items without the file-system attribute get the loaded system-folder text instead of a type
    // looked up from a path.
    if (!(attributes & shell::SFGAO_FILESYSTEM)) return LoadStr(sKwSystemFolder);
    return shell::type_name_of(IdListToPath(absolute));
}

TKwItemDetails GetItemDetails(PCIDL absolute, std::uint32_t attributes) {
    TKwItemDetails d;
    GetFileSizeAndDate(absolute, d.Size, d.Date);
    d.Type = GetItemTypeName(absolute, attributes);
    return d;
}

std::string GetItemDisplayName(const FolderPtr& folder, PCIDL child, std::uint32_t flags) {
    if (!folder || !child) return {};
    return folder->display_name_of(child, flags);
}

// ---- context menus ------------------------------------------------------------------------------

HRESULT GetContextMenu(const FolderPtr& folder, const std::vector<PCIDL>& items, std::uint32_t flags,
                       int first, TKwContextMenu& out) {
    out = {};
    // Every item must be a single-level id relative to folder. One multi-level item rejects the
    // whole call and leaves out empty.
    if (!folder || items.empty()) return com::E_INVALIDARG;
    std::vector<shell::IdList> children;
    for (PCIDL i : items) {
        if (shell::id_list_count(i) != 1) return com::E_INVALIDARG;
        children.push_back(shell::to_id_list(i));
    }
    out.Menu = std::make_shared<shell::ContextMenu>(folder, std::move(children));
    for (const auto& c : out.Menu->query(flags)) {
        TKwMenuItem item;
        item.Caption = c.caption;
        item.Default = c.is_default;
        // A negative offset marks an entry with no command of its own, and it becomes a submenu
        // here. HandleMenuInitPopup later recognises the single grayed placeholder item and swaps
        // it for the real entries.
        if (c.offset < 0) {
            // The Send To submenu holds one grayed placeholder until it opens.
            item.IsSubmenu = true;
            TKwMenuItem placeholder;
            placeholder.Caption = "(empty)";
            placeholder.Grayed = true;
            item.Submenu.push_back(placeholder);
        } else {
            // Command ids are first plus the shell's offset. Entries whose id would pass
            // kwLastShellCommand are dropped, so ids never run into other ranges.
            if (first + c.offset > kwLastShellCommand) continue;
            item.Id = first + c.offset;
        }
        out.Popup.Items.push_back(std::move(item));
    }
    return com::S_OK;
}

std::optional<int> FindVerbOffset(const shell::ContextMenu& menu, const std::string& verb) {
    const std::string wanted = upper(verb);
    // Verbs match without regard to case. Entries with a negative offset have no command, so they
    // are skipped.
    for (const auto& c : menu.query(shell::CMF_EXPLORE | shell::CMF_CANRENAME)) {
        if (c.offset >= 0 && upper(c.verb) == wanted) return c.offset;
    }
    return std::nullopt;
}

HRESULT InvokeCommandOffset(shell::ContextMenu& menu, int offset) {
    return menu.invoke(offset);
}

HRESULT InvokeVerb(shell::ContextMenu& menu, const std::string& verb) {
    const auto offset = FindVerbOffset(menu, verb);
    if (!offset) return com::E_INVALIDARG;
    return menu.invoke(*offset);
}

std::string MenuCommandHelp(const shell::ContextMenu& menu, int id) {
    // Ids below kwFirstShellCommand are not shell commands and have no help. Other ids are turned
    // back into offsets by subtracting that base.
    if (id < kwFirstShellCommand) return {};
    return menu.help_of(id - kwFirstShellCommand).value_or(std::string{});
}

// ---- Send To ------------------------------------------------------------------------------------

const std::vector<TKwSendToEntry>& SendToList() {
    return send_to_list();
}

// Rebuilds the list from the Send To directory on each call. An entry whose path cannot be parsed
// keeps icon -1, which the drawing code takes as no icon.
void RefreshSendToList() {
    auto& list = send_to_list();
    list.clear();
    const std::string dir = shell::send_to_directory();
    for (const auto& name : shell::send_to_entries()) {
        shell::IdList l;
        const int icon =
            com::succeeded(shell::parse_path(dir + "/" + name, l)) ? shell::icon_index(l.data(), false) : -1;
        list.push_back({name, icon});
    }
}

void FreeSendToList() {
    send_to_list().clear();
}

bool HandleMenuInitPopup(TKwPopupMenu& popup) {
    // Acts only on a popup that still holds the lone grayed, non-submenu placeholder. Any other
    // popup is left untouched, and the call returns false.
    if (popup.Items.size() != 1 || !popup.Items[0].Grayed || popup.Items[0].IsSubmenu) return false;
    RefreshSendToList();
    popup.Items.clear();
    const auto& list = SendToList();
    for (std::size_t i = 0; i < list.size(); ++i) {
        TKwMenuItem item;
        // Own ids start at 1 and Data holds the list index. send_to_entry depends on both to find
        // the entry again, and ids must stay below kwFirstShellCommand.
        item.Id = static_cast<int>(i + 1);
        item.Data = static_cast<std::intptr_t>(i);
        item.OwnerDraw = true;
        item.Caption = list[i].Name;
        popup.Items.push_back(std::move(item));
    }
    return true;
}

namespace {

// The entry an own Send To item stands for, or null.
const TKwSendToEntry* send_to_entry(const TKwMenuItem& item) {
    const auto& list = SendToList();
    // Both the id range and the index are checked, because a stale item can outlive a
    // RefreshSendToList that shrank the list.
    if (!item.OwnerDraw || item.Id < 1 || item.Id >= kwFirstShellCommand) return nullptr;
    if (item.Data < 0 || item.Data >= static_cast<std::intptr_t>(list.size())) return nullptr;
    return &list[static_cast<std::size_t>(item.Data)];
}

std::string without_extension(const std::string& name) {
    const auto dot = name.rfind('.');
    // A dot at position 0 is kept, so ".profile" stays whole while "Mail.desktop" becomes "Mail".
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

bool HandleMenuMeasureItem(const TKwMenuItem& item, const forms::Canvas& canvas, TKwMenuItemSize& size) {
    const TKwSendToEntry* entry = send_to_entry(item);
    if (!entry) return false;
    const std::string text = without_extension(entry->Name);
    // The 32 pixels leave room for the icon column: the icon sits at left+8 and the text at
    // left+32, as HandleMenuDrawItem draws them.
    size.Width = canvas.TextWidth(text) + 32;
    // A menu row is the text with 2 pixels above and below; the item is 2 higher than a row.
    size.Height = canvas.TextHeight(text) + 4 + 2;
    return true;
}

bool HandleMenuDrawItem(const TKwMenuItem& item, forms::Canvas& canvas, TKwMenuItemDrawing& drawing) {
    const TKwSendToEntry* entry = send_to_entry(item);
    if (!entry) return false;
    canvas.Brush.Color = drawing.Selected ? clHighlight : clMenu;
    canvas.Brush.Style = forms::BrushStyle::solid;
    canvas.Font.Color = drawing.Selected ? clHighlightText : clMenuText;
    canvas.FillRect(drawing.Rect);
    canvas.TextOut(drawing.Rect.left + 32, drawing.Rect.top + 2, without_extension(entry->Name));
    // The icon is not painted on the canvas; its index and place are handed back in drawing for
    // the caller to paint.
    drawing.Icon = entry->IconIndex;
    drawing.IconAt =
        entry->IconIndex >= 0 ? forms::Point{drawing.Rect.left + 8, drawing.Rect.top + 2} : forms::Point{};
    return true;
}

void SetSendToMenuSteps(TKwMenuTracking& tracking) {
    tracking.measure_item = [](const TKwMenuItem& item, const forms::Canvas& canvas, TKwMenuItemSize& size) {
        // An exception from measuring or drawing counts as "not handled" and does not leave the
        // menu callback.
        try {
            return HandleMenuMeasureItem(item, canvas, size);
        } catch (const std::exception&) {
            return false;
        }
    };
    tracking.draw_item = [](const TKwMenuItem& item, forms::Canvas& canvas, TKwMenuItemDrawing& drawing) {
        try {
            return HandleMenuDrawItem(item, canvas, drawing);
        } catch (const std::exception&) {
            return false;
        }
    };
    tracking.menu_char = [](char typed, const TKwPopupMenu& submenu) {
        return HandleMenuChar(typed, submenu);
    };
}

// Looks for the next item after the highlighted one whose caption starts with the typed letter,
// wrapping round. The result is the action in the high 16 bits and the item index in the low bits.
// With "Alpha", "Beta", "Apple", "Alpha" highlighted and 'a' typed, index 2 is found. Two captions
// match, so MNC_SELECT is used rather than MNC_EXECUTE.
std::uint32_t HandleMenuChar(char typed, const TKwPopupMenu& popup) {
    const char key = static_cast<char>(std::toupper(static_cast<unsigned char>(typed)));
    const int count = static_cast<int>(popup.Items.size());
    // With nothing highlighted, the search starts after item 0, so item 0 is checked last.
    int current = 0;
    for (int i = 0; i < count; ++i) {
        if (popup.Items[static_cast<std::size_t>(i)].Hilite) {
            current = i;
            break;
        }
    }
    auto begins = [&](int i) {
        const std::string& name = popup.Items[static_cast<std::size_t>(i)].Caption;
        return !name.empty() && std::toupper(static_cast<unsigned char>(name[0])) == key;
    };
    int found = -1;
    for (int i = current + 1; i < count && found < 0; ++i)
        if (begins(i)) found = i;
    for (int i = 0; i <= current && i < count && found < 0; ++i)
        if (begins(i)) found = i;
    // No match closes the menu and returns no index.
    if (found < 0) return MNC_CLOSE;
    int matches = 0;
    for (int i = 0; i < count; ++i) matches += begins(i) ? 1 : 0;
    return (static_cast<std::uint32_t>(matches > 1 ? MNC_SELECT : MNC_EXECUTE) << 16) |
           static_cast<std::uint32_t>(found);
}

void SendToTarget(const std::string& name, shell::IDataObject* data) {
    auto target = shell::drop_target_for_path(shell::send_to_directory() + "/" + name);
    if (!target) RaiseShellError(com::E_NOINTERFACE);
    // The effect is set to copy again before each call, because each drop-target call may change
    // it. The sequence of enter, over, then drop at the origin mimics a left-button drag. A
    // failing step raises through OleCheck, and a missing target raises E_NOINTERFACE.
    std::uint32_t effect = shell::DROPEFFECT_COPY;
    const shell::POINTL origin{0, 0};
    OleCheck(target->DragEnter(data, shell::MK_LBUTTON, origin, &effect));
    effect = shell::DROPEFFECT_COPY;
    OleCheck(target->DragOver(shell::MK_LBUTTON, origin, &effect));
    // The hourglass shows only while Drop runs and is restored when the function leaves.
    const TKwHourglass hourglass;
    effect = shell::DROPEFFECT_COPY;
    OleCheck(target->Drop(data, shell::MK_LBUTTON, origin, &effect));
}

// ---- drag and drop helpers -----------------------------------------------------------------------

std::uint32_t GetAllowedDropEffects(shell::IDataObject* data) {
    constexpr std::uint32_t all = shell::DROPEFFECT_COPY | shell::DROPEFFECT_MOVE | shell::DROPEFFECT_LINK;
    // Data that is missing or that carries no id-list block limits nothing, so all three effects
    // are allowed.
    if (!data) return all;
    shell::FORMATETC f;
    f.cfFormat = CF_IDLIST();
    if (com::failed(data->QueryGetData(f))) return all;
    shell::STGMEDIUM m;
    if (com::failed(data->GetData(f, m))) return all;
    std::vector<std::uint8_t> parent;
    std::vector<std::vector<std::uint8_t>> children;
    const bool ok = ReadIdListArrayBlock(m.hGlobal, parent, children);
    shell::release_stg_medium(m);
    // An id-list block that is present but unreadable, empty, or whose parent folder cannot be
    // opened allows no effect.
    if (!ok || children.empty()) return shell::DROPEFFECT_NONE;
    FolderPtr folder;
    if (com::failed(GetShellFolder(parent.data(), folder))) return shell::DROPEFFECT_NONE;
    std::vector<PCIDL> raw;
    for (const auto& c : children) raw.push_back(c.data());
    // Asks the parent folder about all the dropped children together. Masking with all keeps only
    // the copy, move and link bits.
    return all & folder->attributes_of(raw, all);
}

// On success the caller owns parent_list and child and must free them with ShellFree. On failure
// all three outputs are left empty. A one-level id gets the desktop folder as its parent and a
// null parent_list.
HRESULT SplitIdList(PCIDL absolute, FolderPtr& parent, PIDL& parent_list, PIDL& child) {
    parent.reset();
    parent_list = nullptr;
    child = nullptr;
    TKwIdListArray items(absolute);
    const int n = items.Count();
    if (n == 0) return com::E_INVALIDARG;
    if (n > 1) {
        parent_list = CopyIdList(nullptr, items.StripLast(1));
        const HRESULT hr = GetShellFolder(parent_list, parent);
        if (com::failed(hr)) {
            ShellFree(parent_list);
            parent_list = nullptr;
            return hr;
        }
    } else {
        GetDesktopFolder(parent);
    }
    child = CopyIdList(nullptr, items.Item(n - 1));
    return com::S_OK;
}

HRESULT GetItemUIObject(PCIDL absolute, const com::IID& iid, void** out) {
    if (!out) return com::E_POINTER;
    *out = nullptr;
    FolderPtr parent;
    PIDL parent_list = nullptr, child = nullptr;
    const HRESULT hr = SplitIdList(absolute, parent, parent_list, child);
    // The split only checks that the id resolves; its parts are freed at once, because the target
    // is looked up by path.
    ShellFree(parent_list);
    ShellFree(child);
    if (com::failed(hr)) return hr;
    // IDropTarget is the only interface handed out; every other iid gives E_NOINTERFACE.
    if (iid != shell::IDropTarget::iid) return com::E_NOINTERFACE;
    const std::string path = IdListToPath(absolute);
    const auto target = path.empty() ? nullptr : shell::drop_target_for_path(path);
    if (!target) return com::E_NOINTERFACE;
    return target->QueryInterface(iid, out);
}

namespace {
HRESULT desktop_id_list(PIDL& out) {
    return GetSpecialFolderIdList(0, shell::CSIDL_DESKTOPDIRECTORY, out);
}
}  // namespace

HRESULT GetDesktopDropTarget(com::ComPtr<shell::IDropTarget>& out) {
    out.reset();
    PIDL desktop = nullptr;
    HRESULT hr = desktop_id_list(desktop);
    if (com::succeeded(hr)) hr = GetItemUIObject(desktop, shell::IDropTarget::iid, out.put_void());
    ShellFree(desktop);
    return hr;
}

// Both outputs are null when the desktop directory cannot be found. Otherwise the caller owns both
// copies and frees them with ShellFree.
void SplitDesktopIdList(PIDL& parent_list, PIDL& last_item) {
    parent_list = last_item = nullptr;
    PIDL desktop = nullptr;
    if (com::failed(desktop_id_list(desktop))) return;
    TKwIdListArray items(desktop);
    const int n = items.Count();
    if (n > 0) {
        parent_list = CopyIdList(nullptr, items.StripLast(1));
        last_item = CopyIdList(nullptr, items.Item(n - 1));
    }
    ShellFree(desktop);
}

// ---- other helpers --------------------------------------------------------------------------------

bool PathBeyondRoot(const std::string& path) {
    // Only absolute paths count. A path that is a mount point once normalized is treated as a
    // root.
    if (path.empty() || path[0] != '/') return false;
    return !shell::is_mount_point(shell::normalize_path(path));
}

forms::Form* GetOwnerForm(forms::Control* control) {
    forms::Control* top = control;
    while (top && top->parent()) top = top->parent();
    return dynamic_cast<forms::Form*>(top);
}

void ShowShellBox(forms::DialogType type, const std::string& text) {
    forms::MessageBoxRequest r;
    r.type = type;
    r.caption = forms::dialog_caption(r.type);
    r.text = text;
    r.buttons = {forms::DialogButton::ok};
    r.stay_on_top = true;
    forms::show_message_dialog(r);
}

// Saves the current screen cursor and restores it on destruction. Nested hourglasses therefore
// unwind in reverse order, each putting back what it found.
TKwHourglass::TKwHourglass() : saved_(forms::screen().Cursor) {
    forms::screen().Cursor = forms::Cursor::hour_glass;
}

TKwHourglass::~TKwHourglass() {
    forms::screen().Cursor = saved_;
}

void SleepWithHourglass(unsigned milliseconds) {
    const TKwHourglass hourglass;
    // An installed sleep function takes the place of the kernel sleep; the hourglass shows in
    // either case.
    if (sleep_function())
        sleep_function()(milliseconds);
    else
        platform::kernel::sleep_ms(milliseconds);
}

namespace {
int& beeps() {
    return unit_state().beeps;
}
TKwMenuTracker& menu_tracker() {
    return unit_state().menu_tracker;
}
}  // namespace

void MessageBeep() {
    // No sound is made; beeps are only counted, and BeepCount reads the total.
    ++beeps();
}
int BeepCount() {
    return beeps();
}

TKwMenuTracker SetMenuTracker(TKwMenuTracker tracker) {
    // Returns the tracker it replaces, so a caller can put it back later.
    return std::exchange(menu_tracker(), std::move(tracker));
}

namespace {

// An owner-drawn item as its drawing gives it: the text it writes ("&" as itself) and the
// icon it puts beside it. An item the owner does not draw stays as it is.
void take_drawn_look(const TKwMenuItem& item, TKwMenuTracking& tracking, forms::TrackedMenuItem& out) {
    if (!item.OwnerDraw || !tracking.draw_item) return;
    forms::Canvas canvas;
    TKwMenuItemSize size;
    // A missing measure step leaves the size at its defaults. A measure or draw step that declines
    // leaves the item's own caption.
    if (tracking.measure_item && !tracking.measure_item(item, canvas, size)) return;
    TKwMenuItemDrawing drawing;
    drawing.Rect = {0, 0, size.Width, size.Height};
    if (!tracking.draw_item(item, canvas, drawing)) return;
    std::string text;
    // The canvas records its calls. The caption is all the text the drawing wrote, and "&" is
    // doubled so the menu shows it instead of reading it as an accelerator mark.
    for (const forms::CanvasCall& call : canvas.calls_of(forms::CanvasOp::text_out)) text += call.text;
    out.caption.clear();
    for (char c : text) out.caption += c == '&' ? std::string("&&") : std::string(1, c);
    if (drawing.Icon >= 0) {
        out.images = &GetSysImageList(0);
        out.image = drawing.Icon;
    }
}

std::vector<forms::TrackedMenuItem> tracked_items(std::vector<TKwMenuItem>& items,
                                                  TKwMenuTracking& tracking) {
    std::vector<forms::TrackedMenuItem> out;
    for (TKwMenuItem& i : items) {
        forms::TrackedMenuItem t;
        t.command = i.Id;
        t.caption = i.Caption;
        // A separator is an item with id 0 that is not a submenu and whose caption is empty or
        // "-".
        t.separator = i.Id == 0 && !i.IsSubmenu && (i.Caption.empty() || i.Caption == "-");
        t.enabled = !i.Grayed;
        t.is_default = i.Default;
        t.is_submenu = i.IsSubmenu;
        t.submenu = tracked_items(i.Submenu, tracking);
        // Points into items. The vector must not be resized or moved while the tracked menu is in
        // use, because opening follows this pointer back.
        t.origin = &i;
        take_drawn_look(i, tracking, t);
        out.push_back(std::move(t));
    }
    return out;
}

}  // namespace

int TrackPopupMenu(TKwMenuTracking& tracking) {
    // An installed tracker takes over the whole menu, and the backend is not used.
    if (menu_tracker()) return menu_tracker()(tracking);
    // No tracker of our own: the drawing backend shows the menu (without windows it throws).
    forms::TrackedMenu menu;
    menu.items = tracked_items(tracking.popup.Items, tracking);
    menu.screen_point = tracking.screen_point;
    menu.opening = [&tracking](forms::TrackedMenuItem& item) {
        auto* source = static_cast<TKwMenuItem*>(item.origin);
        if (!source) return;
        // init_popup works on a copy. The result is stored back, and the tracked submenu is
        // rebuilt from it, so a filled Send To list appears with its drawn look.
        TKwPopupMenu submenu{source->Submenu};
        if (tracking.init_popup) tracking.init_popup(submenu);
        source->Submenu = std::move(submenu.Items);
        item.submenu = tracked_items(source->Submenu, tracking);
    };
    menu.highlighted = [&tracking](int id) {
        if (tracking.select) tracking.select(id);
    };
    return forms::backend().track_menu(menu);
}

SleepFunction SetSleepFunction(SleepFunction sleep) {
    return std::exchange(sleep_function(), std::move(sleep));
}

const std::locale& UserLocale() {
    auto& s = unit_state();
    // The environment is read only once; SetUserLocale or a reset replaces that choice.
    if (!s.user_locale) s.user_locale = environment_locale();
    return *s.user_locale;
}

void SetUserLocale(const std::locale& locale) {
    unit_state().user_locale = locale;
}

int WheelScrollLines() {
    return unit_state().wheel_lines;
}
void SetWheelScrollLines(int lines) {
    unit_state().wheel_lines = lines;
}

bool WheelScroll(TKwScrollable& control, int bar, int line_code, int page_code) {
    const int lines = WheelScrollLines();
    if (lines == -1) {
        control.ScrollBarStep(bar, page_code);
    } else {
        // A horizontal bar moves one line for each notch, whatever the setting is. The function
        // returns true in every case.
        const int steps = bar == SB_HORZ ? 1 : lines;
        for (int i = 0; i < steps; ++i) control.ScrollBarStep(bar, line_code);
    }
    return true;
}

void ResetShellOpsUnitState() {
    // Clears the Send To list, the sleep step and the tracker, zeroes the beep count, sets wheel
    // lines back to 3, and makes the next UserLocale call read the environment again.
    unit_state() = ShellOpsUnitState{};
}

}  // namespace shellctl
