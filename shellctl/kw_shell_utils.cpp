/*
 * Gathers the helpers the shell controls share: error raising and display, a process allocator
 * over malloc, byte-level id list work, a sorted list of id lists, folder binding, paths, special
 * folders and names, the shared image lists, shortcut resolution, positional formatting and
 * device-change fan-out. Id lists are handled as items that each start with a 16-bit little-endian
 * byte count and end with a two-zero-byte terminator. Blocks come from ShellMalloc unless an
 * allocator is given, and ShellFree returns them. The image lists and the device handler live in
 * one lazily made state, released by ResetShellUtilsUnitState. A mount change is sent to a hidden
 * window, reposted to itself, then handed to each registered callback.
 */
#include "shellctl/kw_shell_utils.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/forms/message_dialog.h"
#include "platform/kernel/scope_exit.h"
#include "platform/text/file_names.h"

namespace shellctl {

namespace shell = platform::shell;
namespace com = platform::com;
namespace win = platform::window;
namespace forms = platform::forms;

namespace {

class MallocAllocator final : public IMalloc {
  public:
    // A zero-byte request allocates one byte, so a usable non-null block can still come back.
    void* Alloc(std::size_t size) override { return std::malloc(size == 0 ? 1 : size); }
    void Free(void* block) override { std::free(block); }
};

// Reads an item's little-endian byte count: bytes 0x10 0x00 give 16. A count of 0 is the
// terminator.
std::uint16_t cb_at(PCIDL p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Nesting depth of BeginNoValidate/EndNoValidate; ValidateMyComputer does nothing while it is
// above zero.
int g_no_validate = 0;

PIDL to_block(IMalloc* malloc, const shell::IdList& list) {
    auto* p = static_cast<PIDL>((malloc ? malloc : ShellMalloc())->Alloc(list.size()));
    if (p) std::memcpy(p, list.data(), list.size());
    return p;
}

}  // namespace

[[noreturn]] void RaiseShellError(HRESULT code) {
    throw EOleSysError(code, shell::error_text(code));
}

void OleCheck(HRESULT hr) {
    if (com::failed(hr)) RaiseShellError(hr);
}

void HandleException(const std::exception& e) {
    // EAbort is passed over silently; any other exception is shown in an error dialog with its
    // what() text.
    if (dynamic_cast<const EAbort*>(&e)) return;
    platform::forms::MessageBoxRequest r;
    r.type = platform::forms::DialogType::error;
    r.caption = platform::forms::dialog_caption(r.type);
    r.text = e.what();
    r.buttons = {platform::forms::DialogButton::ok};
    r.stay_on_top = true;
    platform::forms::show_message_dialog(r);
}

IMalloc* ShellMalloc() {
    // One allocator for the whole process, so a block from ShellAlloc or ShellMalloc()->Alloc can
    // be returned by ShellFree.
    static MallocAllocator allocator;
    return &allocator;
}

void* ShellAlloc(std::size_t size) {
    return ShellMalloc()->Alloc(size);
}

// Null is ignored, and the result is always 0.
int ShellFree(void* block) {
    if (!block) return 0;
    ShellMalloc()->Free(block);
    return 0;
}

std::size_t IdListSize(PCIDL list) {
    return shell::id_list_size(list);
}

int CompareIdLists(PCIDL a, PCIDL b) {
    // Two nulls or two empty lists are equal. If only one side is null or empty, the result is -1
    // whichever side it is.
    if (!a && !b) return 0;
    if (!a || !b) return -1;
    const bool ea = cb_at(a) == 0, eb = cb_at(b) == 0;
    if (ea && eb) return 0;
    if (ea || eb) return -1;
    FolderPtr desktop = shell::desktop_folder();
    if (!desktop) return compare_failed;
    const int c = desktop->compare_ids(0, a, b);
    // The desktop's comparison is clamped into the 16-bit range: 70000 becomes 32767.
    return static_cast<std::int16_t>(std::clamp(c, -32768, 32767));
}

PIDL ConcatIdLists(IMalloc* malloc, PCIDL a, PCIDL b) {
    // Both sizes exclude the 2-byte terminator, and a null list counts as 0. Items of 10 and 12
    // bytes give size 24, so sa is 22; with b empty the block is 24 bytes.
    const std::size_t sa = a ? IdListSize(a) - 2 : 0, sb = b ? IdListSize(b) - 2 : 0;
    auto* p = static_cast<PIDL>((malloc ? malloc : ShellMalloc())->Alloc(sa + sb + 2));
    if (!p) return nullptr;
    if (sa) std::memcpy(p, a, sa);
    if (sb) std::memcpy(p + sa, b, sb);
    // A single terminator ends the joined items, so two null inputs yield a 2-byte empty list.
    p[sa + sb] = 0;
    p[sa + sb + 1] = 0;
    return p;
}

PIDL CopyIdList(IMalloc* malloc, PCIDL list) {
    return ConcatIdLists(malloc, list, nullptr);
}

// ---- TKwIdListArray ---------------------------------------------------------------------------

TKwIdListArray::~TKwIdListArray() {
    ShellFree(result_);
}

// The previous result is freed here. Each pointer from StripLast or Item stays valid only until
// the next such call or the array's destruction.
PCIDL TKwIdListArray::Keep(PIDL result) {
    ShellFree(result_);
    result_ = result;
    return result_;
}

int TKwIdListArray::Count() const {
    return shell::id_list_count(list_);
}

// Returns the first count - n items as a new list, so n = 0 copies and n = count gives the empty
// list. Items of 20, 14 and 30 bytes with n = 1 copy 34 bytes into a 36-byte block.
PCIDL TKwIdListArray::StripLast(int n) {
    // The old result is freed before any early return, so a failed call also gives up the last
    // pointer.
    Keep(nullptr);
    if (!list_) return nullptr;
    const int count = Count();
    if (n < 0 || n > count) return nullptr;
    std::size_t bytes = 0;
    PCIDL p = list_;
    for (int i = 0; i < count - n; ++i) {
        bytes += cb_at(p);
        p += cb_at(p);
    }
    auto* out = static_cast<PIDL>(ShellAlloc(bytes + 2));
    if (!out) return nullptr;
    std::memcpy(out, list_, bytes);
    out[bytes] = 0;
    out[bytes + 1] = 0;
    return Keep(out);
}

PCIDL TKwIdListArray::Item(int i) {
    Keep(nullptr);
    if (!list_ || i < 0) return nullptr;
    const int count = Count();
    // With no items only index 0 passes, and it returns a copy of the empty list itself.
    if (i >= std::max(count, 1)) return nullptr;
    if (count == 0) return Keep(CopyIdList(nullptr, list_));  // Item(0) of the empty list
    PCIDL p = list_;
    for (int k = 0; k < i; ++k) p += cb_at(p);
    const std::uint16_t cb = cb_at(p);
    auto* out = static_cast<PIDL>(ShellAlloc(cb + 2u));
    if (!out) return nullptr;
    std::memcpy(out, p, cb);
    out[cb] = 0;
    out[cb + 1] = 0;
    return Keep(out);
}

// ---- TKwPidlList ------------------------------------------------------------------------------

TKwPidlList::~TKwPidlList() {
    Clear();
}

int TKwPidlList::Compare(PCIDL a, PCIDL b) const {
    if (ShellFolder) {
        const int c = ShellFolder->compare_ids(0, a, b);
        return static_cast<std::int16_t>(std::clamp(c, -32768, 32767));
    }
    // Without a folder, lists compare byte by byte over the shorter size, terminator included,
    // then by length. A list that is a byte prefix of another sorts first.
    const std::size_t sa = IdListSize(a), sb = IdListSize(b);
    const std::size_t n = std::min(sa, sb);
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return static_cast<int>(a[i]) - static_cast<int>(b[i]);
    return static_cast<int>(sa) - static_cast<int>(sb);
}

void TKwPidlList::SetSorted(bool sorted) {
    if (sorted == sorted_) return;
    // Turning sorting on sorts at once; turning it off keeps the current order.
    if (sorted) Sort();
    sorted_ = sorted;
}

void TKwPidlList::Sort() {
    // std::sort is not stable, so equal entries may change places.
    std::sort(entries_.begin(), entries_.end(),
              [this](const Entry& x, const Entry& y) { return Compare(x.list, y.list) < 0; });
}

// Binary search whose index ends at the insertion point when nothing matches. With dupAccept it
// keeps going left to the first equal entry. Otherwise lo = mid ends the loop at the match found:
// searching B in A,B,C checks mid 1, sets hi 0 and lo 1, and gives index 1.
bool TKwPidlList::Find(PCIDL list, int& index) const {
    int lo = 0, hi = Count() - 1;
    bool found = false;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int c = Compare(entries_[static_cast<std::size_t>(mid)].list, list);
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            if (c == 0) {
                found = true;
                if (Duplicates != dupAccept) lo = mid;
            }
        }
    }
    index = lo;
    return found;
}

int TKwPidlList::AddObject(PIDL list, void* object) {
    int index = Count();
    // An unsorted list always appends; a sorted one inserts at the position Find gives.
    if (sorted_ && Find(list, index)) {
        if (Duplicates == dupIgnore) {
            // Under dupIgnore the passed block is freed when Malloc is set and it is not the
            // stored one, so the caller must not use it after this call.
            if (Malloc && list != entries_[static_cast<std::size_t>(index)].list) Malloc->Free(list);
            return index;
        }
        // Under dupError the passed list is neither stored nor freed.
        if (Duplicates == dupError) throw Exception("TKwPidlList: Duplicate PIDL");
    }
    Insert(index, list, object);
    return index;
}

void TKwPidlList::Insert(int i, PIDL list, void* object) {
    // Inserts at i as given; keeping a sorted list in order is left to the caller.
    entries_.insert(entries_.begin() + i, Entry{list, object});
}

void TKwPidlList::Delete(int i) {
    // at() throws on a bad index before anything is freed.
    auto& e = entries_.at(static_cast<std::size_t>(i));
    if (Malloc) Malloc->Free(e.list);
    entries_.erase(entries_.begin() + i);
}

void TKwPidlList::Clear() {
    // Stored blocks are freed only when Malloc is set; the destructor clears the same way.
    if (Malloc)
        for (auto& e : entries_) Malloc->Free(e.list);
    entries_.clear();
}

int TKwPidlList::IndexOf(PCIDL list) const {
    if (sorted_) {
        int index = 0;
        return Find(list, index) ? index : -1;
    }
    for (int i = 0; i < Count(); ++i)
        if (Compare(entries_[static_cast<std::size_t>(i)].list, list) == 0) return i;
    return -1;
}

// ---- binding, paths and names ---------------------------------------------------------------

HRESULT GetDesktopFolder(FolderPtr& out) {
    out = shell::desktop_folder();
    return out ? com::S_OK : com::E_FAIL;
}

HRESULT GetShellFolder(PCIDL absolute, FolderPtr& out) {
    // A null or empty id list binds to the desktop.
    if (!absolute || cb_at(absolute) == 0) return GetDesktopFolder(out);
    return shell::bind_folder(absolute, out);
}

HRESULT PathToIdList(const std::string& path, PIDL& out) {
    out = nullptr;
    shell::IdList list;
    const HRESULT hr = shell::parse_path(path, list);
    if (com::failed(hr)) return hr;
    out = to_block(nullptr, list);
    // On an allocation failure out stays null and E_OUTOFMEMORY is returned.
    return out ? com::S_OK : com::E_OUTOFMEMORY;
}

std::string IdListToPath(PCIDL list) {
    const shell::IdList l = shell::to_id_list(list);
    // An item with no file-system path gives an empty string.
    return shell::path_of(l.data()).value_or(std::string{});
}

HRESULT GetSpecialFolderIdList(win::Handle, int folder, PIDL& out) {
    out = nullptr;
    shell::IdList list;
    // Only the low seven bits of folder reach the lookup: 0x85 becomes 5.
    const HRESULT hr = shell::special_folder_location(folder & 0x7F, list);
    if (com::failed(hr)) return hr;
    out = to_block(nullptr, list);
    return out ? com::S_OK : com::E_OUTOFMEMORY;
}

std::string SpecialFolderPath(win::Handle window, int folder) {
    PIDL list = nullptr;
    if (com::failed(GetSpecialFolderIdList(window, folder, list))) return {};
    std::string path = IdListToPath(list);
    ShellFree(list);
    return path;
}

int IdListToSpecialFolder(PCIDL list) {
    // Tries each number from 0 to 50 and frees every location it fetched. No match also returns
    // 50.
    for (int n = 0; n <= 50; ++n) {
        PIDL location = nullptr;
        if (com::succeeded(GetSpecialFolderIdList(0, n, location)) && CompareIdLists(list, location) == 0) {
            ShellFree(location);
            return n;
        }
        ShellFree(location);
    }
    return 50;
}

std::uint32_t NameKindFlags(int kind) {
    static constexpr std::uint32_t flags[] = {shell::SHGDN_NORMAL, shell::SHGDN_INFOLDER,
                                              shell::SHGDN_FORPARSING,
                                              shell::SHGDN_INFOLDER | shell::SHGDN_FOREDITING};
    // kind indexes the table; any other value gives the normal form.
    return (kind >= 0 && kind < 4) ? flags[kind] : shell::SHGDN_NORMAL;
}

namespace {

// The namespace's name of an item: the parsing form as the file system has it, the other forms
// as shown (UTF-8).
std::string NamespaceName(const FolderPtr& folder, PCIDL relative, int kind) {
    // A null folder means the desktop; a null relative id gives an empty name.
    const FolderPtr f = folder ? folder : shell::desktop_folder();
    if (!f || !relative) return {};
    return f->display_name_of(relative, NameKindFlags(kind));
}

std::string NamespaceAbsName(PCIDL absolute) {
    FolderPtr desktop;
    if (com::failed(GetDesktopFolder(desktop))) return {};
    // For more than one item, the parent is bound from all but the last item, and the last is
    // named within it; OleCheck throws if binding fails. One item is named by the desktop, and an
    // empty list asks for the desktop's own name.
    TKwIdListArray items(absolute);
    const int n = items.Count();
    if (n > 1) {
        FolderPtr parent;
        OleCheck(shell::bind_folder(items.StripLast(1), parent));
        const shell::IdList last = shell::to_id_list(items.Item(n - 1));
        return NamespaceName(parent, last.data(), nkInFolder);
    }
    if (n == 0) return shell::display_name(absolute, shell::SHGDN_INFOLDER);
    return NamespaceName(desktop, absolute, nkInFolder);
}

}  // namespace

std::string GetDisplayName(const FolderPtr& folder, PCIDL relative, int kind) {
    // The parsing form skips the 8-bit conversion and returns the UTF-8 name as is. Other kinds
    // return Text, which is empty when the name has no 8-bit form.
    if (kind == nkForParsing) return NamespaceName(folder, relative, kind);
    return GetShownName(folder, relative, kind).Text;
}

std::string GetAbsDisplayName(PCIDL absolute) {
    return GetAbsShownName(absolute).Text;
}

TKwShownName ShownNameOf(const std::string& shown) {
    // A name with an 8-bit form fills Text and leaves Shown empty; otherwise Text is empty and
    // Shown keeps the UTF-8 name.
    if (auto text = platform::text::ansi_from_file_name(shown)) return {std::move(*text), {}};
    return {{}, shown};
}

TKwShownName GetShownName(const FolderPtr& folder, PCIDL relative, int kind) {
    return ShownNameOf(NamespaceName(folder, relative, kind));
}

TKwShownName GetAbsShownName(PCIDL absolute) {
    return ShownNameOf(NamespaceAbsName(absolute));
}

void SetNodeName(forms::TreeNode& node, const TKwShownName& name) {
    node.Text = name.Text;
    node.ShownName = name.Shown;
}

std::string AppendCharIfMissing(const std::string& s, char c) {
    // An empty string stays empty, and a string already ending in c is not doubled.
    if (s.empty() || s.back() == c) return s;
    return s + c;
}

int GetSysIconIndex(PCIDL absolute, std::uint32_t flags) {
    const shell::IdList l = shell::to_id_list(absolute);
    // Of flags, only the SHGFI_OPENICON bit is used.
    return shell::icon_index(l.data(), flags & SHGFI_OPENICON);
}

namespace {

// What the unit keeps for the whole process: the two shared image lists (made on first use)
// and the device-change fan-out (which goes with its last control, see below).
struct ShellUtilsUnitState {
    std::unique_ptr<platform::forms::ImageList> small_images, large_images;
    std::unique_ptr<TKwDeviceChangeHandler> device_change;
};

ShellUtilsUnitState& unit_state() {
    // An image list gives its handle back to the forms' handle table when it goes, so that
    // table must outlive this state: an image list made first makes the table first.
    static const bool handle_table_first = [] {
        const platform::forms::ImageList touch;
        return true;
    }();
    (void)handle_table_first;
    // Being built after the handle table, this state is destroyed before it.
    static ShellUtilsUnitState state;
    return state;
}

}  // namespace

platform::forms::ImageList& GetSysImageList(int size) {
    // The namespace's icons in their fixed order, then the two overlays: overlay image 1 is
    // the shared-folder mark, 2 the shortcut mark.
    auto make = [](int px) {
        auto list = std::make_unique<platform::forms::ImageList>();
        list->Width = px;
        list->Height = px;
        // The icon theme's names of the same kinds (emblems for the overlays).
        static constexpr const char* theme_names[shell::icon_count] = {"text-x-generic",
                                                                       "folder",
                                                                       "folder-open",
                                                                       "user-home",
                                                                       "computer",
                                                                       "drive-harddisk",
                                                                       "drive-removable-media",
                                                                       "folder-remote",
                                                                       "user-desktop",
                                                                       "application-x-executable",
                                                                       "emblem-symbolic-link",
                                                                       "emblem-shared",
                                                                       "emblem-symbolic-link"};
        // Icons are added in index order, so image i is shell icon i.
        for (int i = 0; i < shell::icon_count; ++i)
            list->add({px, px, shell::icon_pixels(i, px), theme_names[i]});
        for (int overlay : {1, 2}) list->set_overlay(overlay, OverlayImageIndex(overlay));
        return list;
    };
    auto& s = unit_state();
    // Size 0 gives the 16-pixel list and any other size the 32-pixel one; each is made once and
    // then reused.
    auto& list = size == 0 ? s.small_images : s.large_images;
    if (!list) list = make(size == 0 ? 16 : 32);
    return *list;
}

void ResetShellUtilsUnitState() {
    auto& s = unit_state();
    // The device handler goes first, then both image lists. Later calls to GetSysImageList or
    // DeviceChangeHandler make new ones.
    s.device_change.reset();
    s.small_images.reset();
    s.large_images.reset();
}

int OverlayImageIndex(int overlay) {
    // Any overlay other than 1 or 2 has no image, so the result is -1.
    return overlay == 1 ? shell::icon_overlay_share : (overlay == 2 ? shell::icon_overlay_link : -1);
}

HRESULT ResolveShellLink(const std::string& file, TLinkData& data, bool want_id_list) {
    auto target = shell::resolve_shortcut(file);
    // A missing shortcut target is reported as an ENOENT HRESULT.
    if (!target) return shell::hresult_from_errno(ENOENT);
    data.Path = target->path;
    data.Directory = target->is_directory;
    data.Valid = 63;
    data.IdList = nullptr;
    // When conversion fails, IdList stays null and its HRESULT is returned with the path fields
    // already filled.
    if (want_id_list) return PathToIdList(target->path, data.IdList);
    return com::S_OK;
}

void ValidateMyComputer() {
    if (g_no_validate != 0) return;
    PIDL location = nullptr;
    OleCheck(GetSpecialFolderIdList(0, shell::CSIDL_DRIVES, location));
    FolderPtr folder;
    const HRESULT hr = GetShellFolder(location, folder);
    // The location is freed before OleCheck, so a bind failure that throws does not keep the
    // block.
    ShellFree(location);
    OleCheck(hr);
    folder->attributes_of(std::span<const PCIDL>{}, shell::SFGAO_VALIDATE);
}

void BeginNoValidate() {
    ++g_no_validate;
}
void EndNoValidate() {
    --g_no_validate;
}

// %% becomes %, and %n with one or two digits from 1 to args.size() becomes args[n-1]. Anything
// else, a trailing % included, is copied as is. "%1 of %2%%" with {"a","b"} gives "a of b%", and
// "%123" is argument 12 followed by "3".
void FormatStrPos(const std::string& format, const std::vector<std::string>& args, std::string& result) {
    result.clear();
    if (format.empty()) return;
    if (args.size() > 50) throw Exception("FormatStrPos: Too many substitution strings");
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 >= format.size()) {
            result += format[i];
            continue;
        }
        if (format[i + 1] == '%') {
            result += '%';
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        int n = 0;
        while (j < format.size() && j < i + 3 && format[j] >= '0' && format[j] <= '9')
            n = n * 10 + (format[j++] - '0');
        if (j == i + 1 || n < 1 || static_cast<std::size_t>(n) > args.size()) {
            result += format[i];  // not ours to fill: left as it is
            continue;
        }
        result += args[static_cast<std::size_t>(n - 1)];
        // The loop's ++i then lands on the first character after the digits.
        i = j - 1;
    }
}

// ---- device changes -------------------------------------------------------------------------

namespace {
std::unique_ptr<TKwDeviceChangeHandler>& instance() {
    return unit_state().device_change;
}
}  // namespace

TKwDeviceChangeHandler::TKwDeviceChangeHandler() {
    window_ = std::make_unique<platform::forms::HiddenWindow>(
        "TKwDeviceChangeHandler",
        [this](std::uint32_t m, win::WParam w, win::LParam l) { return HandleMessage(m, w, l); });
    const win::Handle target = window_->handle();
    // The monitor sends its code as the message's wparam to the hidden window; the name it passes
    // is ignored.
    monitor_ = std::make_unique<shell::MountMonitor>([target](std::uint32_t code, const std::string&) {
        win::send_message(target, WM_DEVICECHANGE, code, 0);
    });
    monitor_->watch_in_message_loop();
}

TKwDeviceChangeHandler::~TKwDeviceChangeHandler() = default;

void TKwDeviceChangeHandler::Register(const void* owner, Callback callback) {
    // Entries are not checked for duplicates. An owner registered twice needs two Unregister
    // calls, since each call removes only the first match.
    callbacks_.push_back({owner, std::move(callback)});
}

void TKwDeviceChangeHandler::Unregister(const void* owner) {
    const auto it =
        std::find_if(callbacks_.begin(), callbacks_.end(), [&](const Entry& e) { return e.owner == owner; });
    if (it != callbacks_.end()) callbacks_.erase(it);
}

int TKwDeviceChangeHandler::CheckMounts() {
    return monitor_->check();
}

win::Result TKwDeviceChangeHandler::HandleMessage(std::uint32_t message, win::WParam w, win::LParam l) {
    if (message == WM_DEVICECHANGE) {
        // Moved out of the notice itself: the controls' refreshes run from the posted message.
        win::post_message(window_->handle(), WM_KWDEVICECHANGE, w, l);
        return 0;
    }
    // A disabled handler drops the reposted notice.
    if (message == WM_KWDEVICECHANGE && Enabled) {
        win::Message msg{window_->handle(), message, w, l};
        // A copy: a callback may register or unregister.
        const auto callbacks = callbacks_;
        // The count lets UnregisterDeviceChange keep the handler alive while callbacks run. The
        // guard lowers it on every way out, including exceptions other than Exception, which are
        // not caught.
        ++dispatching_;
        platform::scope_exit dispatching{[this] { --dispatching_; }};
        for (const auto& e : callbacks) {
            try {
                e.callback(*this, msg);
            } catch (const Exception& ex) {
                HandleException(ex);  // the next callback still runs
            }
        }
    }
    return 0;
}

TKwDeviceChangeHandler& DeviceChangeHandler() {
    if (!instance()) instance() = std::make_unique<TKwDeviceChangeHandler>();
    return *instance();
}

void UnregisterDeviceChange(const void* owner) {
    if (!instance()) return;
    instance()->Unregister(owner);
    // The handler is destroyed only once it has no callbacks and is not dispatching. Unregistering
    // from inside a callback leaves an empty handler in place.
    if (instance()->Empty() && !instance()->Dispatching()) instance().reset();
}

bool HasDeviceChangeHandler() {
    return instance() != nullptr;
}

void FreeDeviceChangeHandler() {
    // Frees the handler whatever callbacks are still registered.
    instance().reset();
}

}  // namespace shellctl
