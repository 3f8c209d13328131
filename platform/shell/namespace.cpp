// The namespace: the root, Computer and file-system folders over POSIX calls.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <unordered_map>

#include "platform/shell/link_count.h"
#include "platform/shell/mounts.h"
#include "platform/shell/ole.h"
#include "platform/shell/protected_paths.h"
#include "platform/shell/shell.h"

namespace platform::shell {
namespace {

// Payload of the single virtual item that stands for Computer; bind_folder accepts no other
// virtual payload, and parse_path and special_folder_location build Computer lists with it.
constexpr std::string_view computer_id = "computer";
// Most entries per scan for which has_subfolder asks a status of its own (links and entries of
// unknown type); past it the scan gives up and answers yes.
constexpr int has_subfolder_lookup_limit = 4096;

// True when `s` ends with `tail`; an empty tail always matches, and a tail longer than `s` never
// does.
bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Folds only A to Z, so bytes of UTF-8 names pass through unchanged.
char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Orders names by ASCII letters ignoring case, then by length, then by exact bytes. "ab" against
// "B" gives -1 because 'a' < 'b'; "Apple" against "apple" ties on letters and length, and the byte
// compare puts "Apple" first since 'A' is 65 and 'a' is 97.
int compare_names(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const char x = ascii_lower(a[i]), y = ascii_lower(b[i]);
        // Compared as unsigned so bytes from 0x80 up sort after ASCII rather than before it.
        if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
    }
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    // Same letters: the exact bytes decide, so two names that differ only in case stay two items.
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// stat follows links, so a link to a folder counts as a folder, while a broken link or a missing
// path gives false.
bool is_directory_following(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// What the attributes of every entry of one folder depend on: whether entries may be renamed,
// moved or deleted there (the folder is writable and searchable, and in a folder with the
// sticky bit the caller owns the entry or the folder), and whether its file system is mounted
// read-only.
struct FolderFacts {
    // Set when the caller has write and search access to the folder; without it no entry can be
    // renamed, moved or deleted.
    bool changeable = false;
    // The folder's sticky bit, which limits changes to entries owned by the caller or the folder
    // owner.
    bool sticky = false;
    // Owner of the folder, checked only when `sticky` is set.
    uid_t owner = 0;
    // Whether the folder's file system is mounted read-only, reused for entries that are not
    // mounts themselves.
    bool read_only_fs = false;
    std::string real_path;  // links resolved, for telling which entries must stay
    // `entry` is the entry's own lstat status, so for a link the link's owner counts. In a sticky
    // folder such as /tmp, a user may remove only their own entries unless they own the folder or
    // are root.
    bool allows_change(const struct stat& entry) const {
        if (!changeable) return false;
        if (!sticky) return true;
        const uid_t me = ::geteuid();
        return me == 0 || me == entry.st_uid || me == owner;
    }
};

// A failing statvfs counts as writable, so the answer then leans on the mode bits alone.
bool on_read_only_fs(const std::string& path) {
    struct statvfs vfs {};
    return ::statvfs(path.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY);
}

// The facts of a folder whose status `folder_status` has just been read.
FolderFacts folder_facts_of(const std::string& folder, const struct stat& folder_status) {
    // Reuses a status the caller already read, sparing one stat per folder.
    FolderFacts facts;
    facts.changeable = ::access(folder.c_str(), W_OK | X_OK) == 0;
    facts.sticky = folder_status.st_mode & S_ISVTX;
    facts.owner = folder_status.st_uid;
    facts.read_only_fs = on_read_only_fs(folder);
    facts.real_path = real_or_normal(folder);
    return facts;
}

// When the folder cannot be stat'd, default facts come back: nothing is changeable, the file
// system counts as writable and the real path is empty.
FolderFacts folder_facts_of(const std::string& folder) {
    struct stat fs {};
    if (::stat(folder.c_str(), &fs) != 0) return {};
    return folder_facts_of(folder, fs);
}

// Whether the caller may read (R_OK) or write (W_OK) an entry, decided from its mode bits as
// access() decides for owner, group and others (root may do both; nobody writes on a read-only
// file system). Reading the bits we already have spares two system calls per entry when a
// folder of thousands is filled. ACLs are not consulted: the answer only chooses what the
// controls offer, and the operation itself reports a refusal.
bool permits(const struct stat& st, int mode, bool read_only_fs) {
    // Checked before the root test, so even root cannot write on a read-only mount.
    if ((mode & W_OK) && read_only_fs) return false;
    // Only the effective identity counts, and root passes every remaining check.
    const uid_t me = ::geteuid();
    if (me == 0) return true;
    // The groups, read again only when the process's identity changed.
    static uid_t groups_of_uid = static_cast<uid_t>(-1);
    static gid_t groups_of_gid = static_cast<gid_t>(-1);
    static std::vector<gid_t> groups;
    // The cache is keyed on both effective ids, so a setuid or setgid change rebuilds the list on
    // the next call.
    if (groups_of_uid != me || groups_of_gid != ::getegid()) {
        groups_of_uid = me;
        groups_of_gid = ::getegid();
        // getgroups(0, nullptr) returns the count of supplementary groups; a failure (-1) becomes
        // an empty list.
        groups.assign(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)), 0);
        if (!groups.empty()) {
            const int n = ::getgroups(static_cast<int>(groups.size()), groups.data());
            // The second call may return fewer groups than first counted, so the list shrinks to
            // what was actually filled.
            groups.resize(static_cast<std::size_t>(std::max(n, 0)));
        }
        // The effective group is added by hand, since getgroups may leave it out.
        groups.push_back(groups_of_gid);
    }
    mode_t bits;
    // As with access(), the first matching class decides: an owner whose bits deny is refused even
    // when group or others would allow. With mode 0640 the owner gets 6 (read and write), a group
    // member gets 4 (read only) and others get 0.
    if (st.st_uid == me) {
        bits = (st.st_mode >> 6) & 7;
    } else if (std::find(groups.begin(), groups.end(), st.st_gid) != groups.end()) {
        bits = (st.st_mode >> 3) & 7;
    } else {
        bits = st.st_mode & 7;
    }
    // A mode asking for both R_OK and W_OK needs both bits.
    if ((mode & R_OK) && !(bits & 4)) return false;
    if ((mode & W_OK) && !(bits & 2)) return false;
    return true;
}

// Whether a folder has a sub-folder. Names whose type the directory gives are read however many
// there are (a folder of many plain files has none); only entries whose type needs a status of
// their own (links, file systems that give no type) are limited. When the scan cannot finish (a
// read error, too many such entries) the answer is yes, and expanding the folder finds out.
bool has_subfolder(const std::string& path) {
    // A folder on a remote mount answers yes without being read, leaving the real answer to
    // expansion.
    if (const Mount* m = mount_of(path); m && drive_type(*m) == DriveType::remote) return true;
    DIR* dir = ::opendir(path.c_str());
    // A folder that cannot be opened has no visible sub-folder, so it shows no button.
    if (!dir) return false;
    bool found = false;
    int looked_up = 0;
    for (;;) {
        // readdir returns null both at the end and on error; errno is cleared first so only a real
        // error leaves it set.
        errno = 0;
        const dirent* e = ::readdir(dir);
        if (!e) {
            // A read error answers yes, as the comment above the function says.
            found = errno != 0;
            break;
        }
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        if (e->d_type == DT_DIR) {
            found = true;
            break;
        }
        // Regular files, pipes and the like are skipped without a system call; only links and
        // entries whose type the file system does not give need a lookup.
        if (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) continue;
        // The limit counts lookups, not entries, so a huge folder of plain files is still read to
        // the end.
        if (++looked_up > has_subfolder_lookup_limit) {
            found = true;
            break;
        }
        if (is_directory_following(join_path(path, e->d_name))) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// Attributes of a file-system entry. `anchor`: the entry is a root of the namespace (home, a
// mount), which is never renamed, moved or deleted.
// `facts`: those of the entry's folder, when the caller has them. `kind`, when given, is set
// to whether an entry that is not a link is a folder (a link's target may change kind).
std::uint32_t fs_attributes(const std::string& path, bool anchor, std::uint32_t mask,
                            const FolderFacts* facts = nullptr, std::optional<bool>* kind = nullptr) {
    // A missing entry gets no attributes at all, not even SFGAO_FILESYSTEM.
    struct stat ls {};
    if (::lstat(path.c_str(), &ls) != 0) return 0;
    struct stat st = ls;
    const bool link = S_ISLNK(ls.st_mode);
    // For a link, `st` becomes the target's status; when the target is gone, the link's own status
    // stands and the link is treated as a plain item.
    if (link && ::stat(path.c_str(), &st) != 0) st = ls;  // a broken link is a plain item
    const bool folder = S_ISDIR(st.st_mode);
    // Left unset for links so the sort cache never records a kind that can change when the link is
    // pointed elsewhere.
    if (kind && !link) *kind = folder;
    // Every existing entry gets these two bits; the final `& mask` drops any the caller did not
    // ask for.
    std::uint32_t a = SFGAO_FILESYSTEM | SFGAO_CANLINK;
    if (folder) a |= SFGAO_FOLDER | SFGAO_FILESYSANCESTOR;
    if (mask & SFGAO_LINK) {
        // A ".desktop" file counts as a link only when is_shortcut finds a file URL target in it.
        if (link || (S_ISREG(ls.st_mode) && ends_with(path, ".desktop") && is_shortcut(path)))
            a |= SFGAO_LINK;
    }
    // Links are excluded, so a link to a mount point is not treated as a mount.
    const bool mount = folder && !link && is_mount_point(path);
    std::optional<FolderFacts> own_facts;
    // Without facts from the caller, the parent folder's facts are read for this one entry, which
    // costs a stat, access, statvfs and real-path lookup per call.
    if (!facts) own_facts = folder_facts_of(dir_name(path));
    const FolderFacts& parent = facts ? *facts : *own_facts;
    if ((mask & SFGAO_HASSUBFOLDER) && folder) {
        // A folder that cannot be read shows no button, whatever its link count says.
        const std::optional<bool> counted = subfolder_from_link_count(st);
        // This parses as (counted && readable) ? *counted : has_subfolder. Because counted is only
        // ever true or empty, a readable folder with more than two links is yes at once; any other
        // folder is scanned, and an unreadable one then answers no because opendir fails.
        if (counted && permits(st, R_OK, false) ? *counted : has_subfolder(path)) a |= SFGAO_HASSUBFOLDER;
    }
    if (mask & (SFGAO_READONLY | SFGAO_CANCOPY)) {
        // A mount point (and an anchor, which may be one) is on a file system of its own.
        const bool read_only_fs = (mount || anchor) ? on_read_only_fs(path) : parent.read_only_fs;
        // Decided from `st`, so a link takes its target's bits.
        if ((mask & SFGAO_READONLY) && !permits(st, W_OK, read_only_fs)) a |= SFGAO_READONLY;
        if ((mask & SFGAO_CANCOPY) && permits(st, R_OK, read_only_fs)) a |= SFGAO_CANCOPY;
    }
    // This calls access() itself, so ACLs count here, unlike in permits.
    if ((mask & SFGAO_DROPTARGET) && folder && ::access(path.c_str(), W_OK | X_OK) == 0)
        a |= SFGAO_DROPTARGET;
    if (mask & (SFGAO_CANRENAME | SFGAO_CANMOVE | SFGAO_CANDELETE)) {
        // Only a real folder can be one that must stay (home or above it, a mount, the trash).
        const bool kept = anchor || mount || (folder && !link && change_refused(path, parent.real_path));
        // All three bits are granted together; they depend only on the parent folder and the
        // entry's own owner.
        if (!kept && parent.allows_change(ls)) a |= SFGAO_CANRENAME | SFGAO_CANMOVE | SFGAO_CANDELETE;
    }
    if (mask & SFGAO_GHOSTED) {
        const std::string name = base_name(path);
        // A one-character name is excluded, so "." is never ghosted; every longer dot name and
        // every entry cut to the shell clipboard is.
        if ((name.size() > 1 && name[0] == '.') || shell_clipboard().is_cut(path)) a |= SFGAO_GHOSTED;
    }
    if (mask & SFGAO_REMOVABLE) {
        if (const Mount* m = mount_of(path); m && drive_type(*m) == DriveType::removable)
            a |= SFGAO_REMOVABLE;
    }
    // Bits computed outside the mask, such as SFGAO_FILESYSTEM, are removed here.
    return a & mask;
}

// Only lists of exactly one item are accepted; a null pointer, a deeper list or an undecodable one
// gives nothing.
std::optional<Item> single_item(PCIDL child) {
    if (!child || id_list_count(child) != 1) return std::nullopt;
    auto items = decode(child);
    if (!items) return std::nullopt;
    return items->front();
}

// Accepts one path component: not empty, not "." or "..", within max_name_bytes, and free of
// slashes and NUL bytes.
bool valid_new_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.size() <= max_name_bytes &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

class FileSystemFolder final : public Folder {
  public:
    // `path_` is the folder's path as bind_folder resolved it from the list; every child path is
    // built from it.
    FileSystemFolder(IdList list, std::string path) : Folder(std::move(list)), path_(std::move(path)) {}

    std::string path() const override { return path_; }

    // `out` is cleared first, so a failure to open leaves it empty.
    HRESULT enum_objects(std::uint32_t flags, std::vector<IdList>& out) const override {
        out.clear();
        DIR* dir = ::opendir(path_.c_str());
        if (!dir) return hresult_from_errno(errno);
        const bool hidden = flags & SHCONTF_INCLUDEHIDDEN;
        const bool folders = flags & SHCONTF_FOLDERS;
        const bool files = flags & SHCONTF_NONFOLDERS;
        HRESULT hr = com::S_OK;
        for (;;) {
            errno = 0;
            const dirent* e = ::readdir(dir);
            if (!e) {
                // A read error keeps the entries already gathered but reports E_FAIL.
                if (errno != 0) hr = com::E_FAIL;
                break;
            }
            const std::string_view name = e->d_name;
            if (name == "." || name == "..") continue;
            // With SHCONTF_INCLUDEHIDDEN unset, every dot name is skipped; the empty name cannot
            // occur, so name[0] is safe.
            if (!hidden && name[0] == '.') continue;
            bool is_dir = e->d_type == DT_DIR;
            // Links and untyped entries are stat'd through, so a link to a folder lists as a
            // folder and a broken link lists as a file.
            if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN)
                is_dir = is_directory_following(join_path(path_, name));
            // An entry is kept only when its kind was asked for: folders need SHCONTF_FOLDERS,
            // everything else SHCONTF_NONFOLDERS.
            if (is_dir ? !folders : !files) continue;
            out.push_back(make_item(ItemKind::child, name));
        }
        ::closedir(dir);
        return hr;
    }

    // SFGAO_VALIDATE triggers a mount refresh but is never returned.
    std::uint32_t attributes_of(std::span<const PCIDL> children, std::uint32_t mask) const override {
        if (mask & SFGAO_VALIDATE) validate_mounts();
        // With no children, the folder's own attributes are given, as an ordinary entry rather
        // than an anchor.
        if (children.empty()) return fs_attributes(path_, false, mask & ~SFGAO_VALIDATE);
        // Results are ANDed, so an attribute survives only if every child has it; a child that is
        // not a single child item makes the whole answer 0.
        std::uint32_t result = mask & ~SFGAO_VALIDATE;
        // Read once for all children, so a selection of thousands shares one set of folder checks.
        const FolderFacts& facts = folder_facts();
        for (PCIDL child : children) {
            auto item = single_item(child);
            if (!item || item->kind != ItemKind::child) return 0;
            result &= child_attributes(item->payload, mask, facts);
        }
        return result;
    }

    // Unlike attributes_of, one bad child gets 0 in its own slot instead of failing the whole
    // call.
    void attributes_of_each(std::span<const PCIDL> children, std::uint32_t mask,
                            std::vector<std::uint32_t>& out) const override {
        if (mask & SFGAO_VALIDATE) validate_mounts();
        mask &= ~SFGAO_VALIDATE;
        out.assign(children.size(), 0);
        const FolderFacts& facts = folder_facts();
        for (std::size_t i = 0; i < children.size(); ++i) {
            auto item = single_item(children[i]);
            if (item && item->kind == ItemKind::child) out[i] = child_attributes(item->payload, mask, facts);
        }
    }

    // With SHGDN_FORPARSING, SHGDN_INFOLDER gives the bare entry name and its absence gives the
    // full path; otherwise display_text of the name is returned.
    std::string display_name_of(PCIDL child, std::uint32_t flags) const override {
        auto item = single_item(child);
        if (!item || item->kind != ItemKind::child) return {};
        if (flags & SHGDN_FORPARSING)
            return (flags & SHGDN_INFOLDER) ? item->payload : join_path(path_, item->payload);
        return display_text(item->payload);
    }

    // Lists deeper than one item go to the base comparison.
    int compare_ids(int column, PCIDL a, PCIDL b) const override {
        auto ia = single_item(a), ib = single_item(b);
        if (!ia || !ib || id_list_count(a) != 1 || id_list_count(b) != 1)
            return Folder::compare_ids(column, a, b);
        const std::string pa = join_path(path_, ia->payload), pb = join_path(path_, ib->payload);
        struct stat sa {
        }, sb{};
        // A child that cannot be stat'd counts as a file with zero size and time, since the
        // structs start zeroed.
        const bool oka = ::stat(pa.c_str(), &sa) == 0, okb = ::stat(pb.c_str(), &sb) == 0;
        const bool da = oka && S_ISDIR(sa.st_mode), db = okb && S_ISDIR(sb.st_mode);
        // Folders come before files whatever the column.
        if (da != db) return da ? -1 : 1;
        int c = 0;
        // Column 1 compares sizes only for files, so folders fall through to the name; column 2
        // compares type names, column 3 modification times, and any other column, 0 included,
        // compares names alone.
        if (column == 1 && !da) {
            c = sa.st_size < sb.st_size ? -1 : (sa.st_size > sb.st_size ? 1 : 0);
        } else if (column == 2) {
            const std::string ta = type_name_of(pa), tb = type_name_of(pb);
            c = compare_names(ta, tb);
        } else if (column == 3) {
            c = sa.st_mtime < sb.st_mtime ? -1 : (sa.st_mtime > sb.st_mtime ? 1 : 0);
        }
        // Ties fall back to the name, so the order is total and equal names differ only when they
        // are the same entry.
        return c != 0 ? c : compare_names(ia->payload, ib->payload);
    }

    void sort_ids(int column, std::vector<PCIDL>& children, bool descending) const override {
        // The keys compare_ids reads, read once per child.
        struct Key {
            PCIDL list;
            std::string name;
            bool dir = false;
            off_t size = 0;
            time_t mtime = 0;
            std::string type;
        };
        std::vector<Key> keys;
        keys.reserve(children.size());
        // By name, whether each entry is a folder is all the sort needs: where the attributes
        // were just asked, their status is not read again.
        const std::unordered_map<std::string, bool>* known = column == 0 ? known_folders() : nullptr;
        for (PCIDL child : children) {
            auto item = single_item(child);
            // One deeper or undecodable list sends the whole sort to the base version; `children`
            // has not been touched yet at that point.
            if (!item || id_list_count(child) != 1) return Folder::sort_ids(column, children, descending);
            Key k{child, item->payload};
            if (known) {
                // An entry found here skips its stat; its size and time stay zero, which the name
                // column never reads.
                if (const auto found = known->find(item->payload); found != known->end()) {
                    k.dir = found->second;
                    keys.push_back(std::move(k));
                    continue;
                }
            }
            const std::string path = join_path(path_, item->payload);
            struct stat st {};
            // A failed stat leaves the entry as a file with zero size and time, as compare_ids
            // also treats it.
            if (::stat(path.c_str(), &st) == 0) {
                k.dir = S_ISDIR(st.st_mode);
                k.size = st.st_size;
                k.mtime = st.st_mtime;
            }
            if (column == 2) k.type = type_name_of(path);
            keys.push_back(std::move(k));
        }
        // The same ordering as compare_ids, applied to the keys read above instead of fresh stat
        // calls per comparison.
        auto compare = [column](const Key& a, const Key& b) {
            if (a.dir != b.dir) return a.dir ? -1 : 1;
            int c = 0;
            if (column == 1 && !a.dir)
                c = a.size < b.size ? -1 : (a.size > b.size ? 1 : 0);
            else if (column == 2)
                c = compare_names(a.type, b.type);
            else if (column == 3)
                c = a.mtime < b.mtime ? -1 : (a.mtime > b.mtime ? 1 : 0);
            return c != 0 ? c : compare_names(a.name, b.name);
        };
        // Descending reverses the whole order, so folders then come last; the stable sort keeps
        // equal keys in their input order.
        std::stable_sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
            const int c = compare(a, b);
            return descending ? c > 0 : c < 0;
        });
        // The sorted order is written back into `children` in place.
        for (std::size_t i = 0; i < keys.size(); ++i) children[i] = keys[i].list;
    }

    // Slashes are refused, so only a single entry directly in this folder can be parsed.
    HRESULT parse_display_name(std::string_view name, IdList& out) const override {
        if (!valid_new_name(name)) return com::E_INVALIDARG;
        struct stat st {};
        // lstat is used so a broken link still parses to an item.
        if (::lstat(join_path(path_, name).c_str(), &st) != 0) return hresult_from_errno(errno);
        out = make_item(ItemKind::child, name);
        return com::S_OK;
    }

    HRESULT set_name_of(PCIDL child, std::string_view new_name, IdList& out) const override {
        auto item = single_item(child);
        if (!item || item->kind != ItemKind::child) return com::E_INVALIDARG;
        if (!valid_new_name(new_name)) return com::E_INVALIDARG;
        // Renaming to the same name makes no system call and returns the unchanged item.
        if (new_name == item->payload) {
            out = make_item(ItemKind::child, new_name);
            return com::S_OK;
        }
        const std::string from = join_path(path_, item->payload), to = join_path(path_, new_name);
        // Entries change_refused names are refused before any rename is tried.
        if (change_refused(from)) return com::E_ACCESSDENIED;
        // RENAME_NOREPLACE makes the rename fail with EEXIST rather than overwrite an existing
        // entry.
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
            // Only EINVAL and ENOSYS, which mean the no-replace flag is not supported, lead to the
            // fallback; any other error is returned as is.
            if (errno != EINVAL && errno != ENOSYS) return hresult_from_errno(errno);
            // A file system without no-replace renames: look first, then rename.
            struct stat st {};
            if (::lstat(to.c_str(), &st) == 0) return hresult_from_errno(EEXIST);
            if (::rename(from.c_str(), to.c_str()) != 0) return hresult_from_errno(errno);
        }
        out = make_item(ItemKind::child, new_name);
        return com::S_OK;
    }

  private:
    // An entry's attributes, and whether it is a folder kept for the sort.
    std::uint32_t child_attributes(const std::string& name, std::uint32_t mask,
                                   const FolderFacts& facts) const {
        // `kind` stays empty for links and for entries that vanished, so nothing is recorded for
        // them.
        std::optional<bool> kind;
        const std::uint32_t a = fs_attributes(join_path(path_, name), false, mask, &facts, &kind);
        // The kind is recorded only while a cache exists, which folder_facts creates; the map is
        // emptied whenever the folder's status changes.
        if (facts_cache_ && kind) facts_cache_->folders[name] = *kind;
        return a;
    }

    // The folder's facts, read again only when the folder's status changed (a chmod, chown,
    // ACL change or a new mount there moves its change time or device), so filling a large
    // folder does not ask the same questions for every entry.
    const FolderFacts& folder_facts() const {
        // When the folder cannot be stat'd, the cache is dropped and empty facts are returned,
        // which allow no changes.
        struct stat fs {};
        if (::stat(path_.c_str(), &fs) != 0) {
            facts_cache_.reset();
            return no_facts_;
        }
        // A rebuild also empties the recorded kinds, because they belong to the folder's previous
        // state.
        if (!cache_holds(fs)) {
            facts_cache_ = FactsCache{fs.st_dev,
                                      fs.st_ino,
                                      fs.st_mode,
                                      fs.st_uid,
                                      fs.st_nlink,
                                      fs.st_ctim,
                                      folder_facts_of(path_, fs),
                                      {}};
        }
        // The reference points into the cache, so it holds only until the next folder_facts call
        // rebuilds or drops it.
        return facts_cache_->facts;
    }
    // Which entries are folders, as the attributes last found them, while the folder is as it
    // was then: an entry that changes kind is removed and made again, which moves the folder's
    // change time and, where the file system counts its sub-folders, its link count.
    const std::unordered_map<std::string, bool>* known_folders() const {
        // Null when attributes were never asked, when the folder cannot be stat'd, or when its
        // status no longer matches the cache; the sort then stats each entry.
        struct stat fs {};
        if (!facts_cache_ || ::stat(path_.c_str(), &fs) != 0 || !cache_holds(fs)) return nullptr;
        return &facts_cache_->folders;
    }
    // Device, inode, mode, owner, link count and change time to the nanosecond must all match for
    // the cached facts and kinds to stand.
    bool cache_holds(const struct stat& fs) const {
        return facts_cache_ && facts_cache_->dev == fs.st_dev && facts_cache_->ino == fs.st_ino &&
               facts_cache_->mode == fs.st_mode && facts_cache_->uid == fs.st_uid &&
               facts_cache_->links == fs.st_nlink && facts_cache_->ctime.tv_sec == fs.st_ctim.tv_sec &&
               facts_cache_->ctime.tv_nsec == fs.st_ctim.tv_nsec;
    }
    // The folder status the facts were read from, the facts themselves, and the kinds that
    // child_attributes records.
    struct FactsCache {
        dev_t dev;
        ino_t ino;
        mode_t mode;
        uid_t uid;
        nlink_t links;
        struct timespec ctime;
        FolderFacts facts;
        std::unordered_map<std::string, bool> folders;  // by entry name
    };
    std::string path_;
    // Mutable so the const attribute and sort methods can fill it.
    mutable std::optional<FactsCache> facts_cache_;
    // Returned when the folder cannot be stat'd; its default values deny every change.
    static inline const FolderFacts no_facts_{};
};

// Folders whose children are anchors or virtual items: the root and Computer.
class VirtualFolder final : public Folder {
  public:
    // `computer_` picks the Computer folder (drives as children) over the root (home and
    // Computer).
    VirtualFolder(IdList list, bool computer) : Folder(std::move(list)), computer_(computer) {}

    HRESULT enum_objects(std::uint32_t flags, std::vector<IdList>& out) const override {
        out.clear();
        // Every child here is a folder, so a request without SHCONTF_FOLDERS lists nothing.
        if (!(flags & SHCONTF_FOLDERS)) return com::S_OK;
        if (computer_) {
            // Each drive's mount point becomes an anchor whose payload is that path.
            for (const auto& d : drives()) out.push_back(make_item(ItemKind::anchor, d.mount_point));
        } else {
            // The root lists exactly two children: the home anchor, then the Computer item.
            out.push_back(make_item(ItemKind::anchor, home_directory()));
            out.push_back(make_item(ItemKind::virtual_folder, computer_id));
        }
        return com::S_OK;
    }

    std::uint32_t attributes_of(std::span<const PCIDL> children, std::uint32_t mask) const override {
        if (mask & SFGAO_VALIDATE) validate_mounts();
        mask &= ~SFGAO_VALIDATE;
        // Bits that the root, Computer and the virtual item always carry; they are not read from
        // any file system.
        constexpr std::uint32_t virtual_bits = SFGAO_FOLDER | SFGAO_HASSUBFOLDER | SFGAO_FILESYSANCESTOR;
        // With no children, the folder itself gets just the virtual bits.
        if (children.empty()) return virtual_bits & mask;
        std::uint32_t result = mask;
        for (PCIDL child : children) {
            auto item = single_item(child);
            if (!item) return 0;
            if (item->kind == ItemKind::virtual_folder) {
                // The Computer item gets only the virtual bits, never file-system ones.
                result &= virtual_bits;
            } else if (item->kind == ItemKind::anchor) {
                // Anchors are read as anchors, so they are never renamable, movable or deletable.
                result &= fs_attributes(item->payload, true, mask);
            } else {
                // Child items cannot be direct children of a virtual folder, so one makes the
                // answer 0.
                return 0;
            }
        }
        return result;
    }

    std::string display_name_of(PCIDL child, std::uint32_t flags) const override {
        auto item = single_item(child);
        if (!item) return {};
        if (item->kind == ItemKind::virtual_folder)
            return item->payload == computer_id ? "Computer" : std::string{};
        if (item->kind != ItemKind::anchor) return {};
        // For parsing, an anchor's name is its absolute path.
        if (flags & SHGDN_FORPARSING) return item->payload;
        // The home anchor is called "Home" only in the root; under Computer a mount at the same
        // path keeps its own name.
        if (!computer_ && item->payload == home_directory()) return "Home";
        // The root mount point is named "File System" rather than by its base name, which would be
        // empty.
        if (item->payload == "/") return "File System";
        return display_text(base_name(item->payload));
    }

    int compare_ids(int column, PCIDL a, PCIDL b) const override {
        if (id_list_count(a) == 1 && id_list_count(b) == 1 && !computer_) {
            // The home folder first, then Computer.
            auto ia = single_item(a), ib = single_item(b);
            // In the root, differing kinds mean one is the home anchor and one is Computer, and
            // the anchor sorts first.
            if (ia && ib && ia->kind != ib->kind) return ia->kind == ItemKind::anchor ? -1 : 1;
        }
        if (computer_ && id_list_count(a) == 1 && id_list_count(b) == 1) {
            auto ia = single_item(a), ib = single_item(b);
            if (ia && ib) {
                // "/" first, then by mount point.
                if (ia->payload == "/" || ib->payload == "/") {
                    // "/" sorts before every other mount point; two roots compare equal.
                    return ia->payload == ib->payload ? 0 : (ia->payload == "/" ? -1 : 1);
                }
            }
        }
        // Other pairs fall to the base order, which for a column other than 0 compares only the
        // item kinds.
        return Folder::compare_ids(column, a, b);
    }

    // A name matches a child by either its display name or its parsing name; the first match in
    // listing order wins.
    HRESULT parse_display_name(std::string_view name, IdList& out) const override {
        std::vector<IdList> children;
        enum_objects(SHCONTF_FOLDERS, children);
        for (const auto& c : children) {
            if (display_name_of(c.data(), SHGDN_NORMAL) == name ||
                display_name_of(c.data(), SHGDN_FORPARSING) == name) {
                out = c;
                return com::S_OK;
            }
        }
        // No child matched, so the result is ENOENT mapped to an HRESULT.
        return hresult_from_errno(ENOENT);
    }

    // Nothing under the root or Computer can be renamed.
    HRESULT set_name_of(PCIDL, std::string_view, IdList&) const override { return com::E_ACCESSDENIED; }

  private:
    // Fixed at construction; selects which children and ordering apply.
    bool computer_;
};

// Looks up `key` in user-dirs.dirs under XDG_CONFIG_HOME, or under ~/.config when that variable is
// unset or empty.
std::string read_user_dir(const std::string& key) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::string file =
        (config && *config ? std::string(config) : home_directory() + "/.config") + "/user-dirs.dirs";
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        // Only lines beginning exactly with the key and "=" match, so blanks around "=" or a
        // leading blank skip the line.
        if (line.rfind(key + "=", 0) != 0) continue;
        std::string v = line.substr(key.size() + 1);
        // Surrounding quotes are stripped, and a leading $HOME becomes the home folder:
        // "$HOME/Documents" yields home_directory() + "/Documents".
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        if (v.rfind("$HOME", 0) == 0) v = home_directory() + v.substr(5);
        return v;
    }
    // A missing file or key gives an empty string, which callers treat as unset.
    return {};
}

// Turns each %XX with two hex digits into that byte, so "%20" becomes a space; a "%" not followed
// by two hex digits is copied as is.
std::string percent_decode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Spaces and tabs are stripped from both ends, and a trailing CR as well, so CR LF files read like
// LF files.
std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The target path of a ".desktop" link to a file URL, or empty. Lines may end in CR LF and keys
// may have blanks around "=" ("Type = Link"); "file:///p" and "file://localhost/p" are local.
std::string desktop_link_target(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    bool entry = false, is_link = false;
    std::string url;
    while (std::getline(in, line)) {
        const std::string_view text = trim_blanks(line);
        if (!text.empty() && text[0] == '[') {
            // Any other header, such as an action group, turns reading off until [Desktop Entry]
            // appears again.
            entry = text == "[Desktop Entry]";
            continue;
        }
        if (!entry) continue;
        const auto equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = trim_blanks(text.substr(0, equals));
        const std::string_view value = trim_blanks(text.substr(equals + 1));
        // When a key repeats, the last value wins for both Type and URL.
        if (key == "Type") is_link = value == "Link";
        if (key == "URL") url = value;
    }
    if (!is_link) return {};
    for (const std::string_view local : {"file://localhost/", "file:///"}) {
        if (url.rfind(local, 0) == 0) return percent_decode(std::string_view(url).substr(local.size() - 1));
    }
    return {};
}

}  // namespace

// Returns true or nothing, never false. A folder whose link count is 3 gives true; a count of 2 or
// less gives no answer, so the caller must read the folder.
std::optional<bool> subfolder_from_link_count(const struct stat& status) {
    if (S_ISDIR(status.st_mode) && status.st_nlink > 2) return true;
    return std::nullopt;
}

// ---- Folder -------------------------------------------------------------------------------

int Folder::compare_ids(int column, PCIDL a, PCIDL b) const {
    // Several items: item by item, the first difference decides; a shorter list comes first.
    const IdList la = to_id_list(a), lb = to_id_list(b);
    // Both lists are decoded into items so they can be compared item by item.
    auto ia = decode(la.data()), ib = decode(lb.data());
    // When either list cannot be decoded, IdList's own ordering decides.
    if (!ia || !ib) return la < lb ? -1 : (la == lb ? 0 : 1);
    const std::size_t n = std::min(ia->size(), ib->size());
    for (std::size_t i = 0; i < n; ++i) {
        const Item& x = (*ia)[i];
        const Item& y = (*ib)[i];
        // Items of differing kinds are ordered by the kind's value before any name is compared.
        if (x.kind != y.kind) return x.kind < y.kind ? -1 : 1;
        // Two single items compared on a column other than 0 are ordered by kind only, because
        // this base class has no sizes, types or times to read.
        if (i == 0 && (ia->size() == 1 && ib->size() == 1) && column != 0) break;
        // Names compare with compare_names, so case is ignored until the exact bytes break a tie.
        if (const int c = compare_names(x.payload, y.payload); c != 0) return c;
    }
    // When one list is a prefix of the other, the shorter one comes first.
    if (ia->size() != ib->size()) return ia->size() < ib->size() ? -1 : 1;
    return 0;
}

// The default asks attributes_of once per child, so each child gets its own result instead of an
// ANDed one.
void Folder::attributes_of_each(std::span<const PCIDL> children, std::uint32_t mask,
                                std::vector<std::uint32_t>& out) const {
    out.clear();
    out.reserve(children.size());
    for (PCIDL child : children) out.push_back(attributes_of(child, mask));
}

// Sorting by compare_ids, reversed when descending; stability keeps equal items in their input
// order.
void Folder::sort_ids(int column, std::vector<PCIDL>& children, bool descending) const {
    std::stable_sort(children.begin(), children.end(), [&](PCIDL a, PCIDL b) {
        const int c = compare_ids(column, a, b);
        return descending ? c > 0 : c < 0;
    });
}

// Folders that parse no names inherit this E_NOTIMPL.
HRESULT Folder::parse_display_name(std::string_view, IdList&) const {
    return com::E_NOTIMPL;
}

// Folders that rename nothing inherit this E_NOTIMPL.
HRESULT Folder::set_name_of(PCIDL, std::string_view, IdList&) const {
    return com::E_NOTIMPL;
}

// The relative list is appended to this folder's absolute list, and the result is bound from
// scratch.
HRESULT Folder::bind_to_object(PCIDL relative, FolderPtr& out) const {
    const IdList whole = concat(list_.data(), relative);
    return bind_folder(whole.data(), out);
}

// ---- binding and paths --------------------------------------------------------------------

FolderPtr desktop_folder() {
    // The root folder has the empty list and lists home and Computer.
    return std::make_shared<VirtualFolder>(empty_id_list(), false);
}

// `out` is reset first, so a failure always leaves it null.
HRESULT bind_folder(PCIDL absolute, FolderPtr& out) {
    out.reset();
    auto items = decode(absolute);
    if (!items) return com::E_INVALIDARG;
    // The empty list binds to the root.
    if (items->empty()) {
        out = desktop_folder();
        return com::S_OK;
    }
    // A lone virtual item binds to Computer only when its payload is computer_id; any other
    // payload is invalid.
    if (items->size() == 1 && (*items)[0].kind == ItemKind::virtual_folder) {
        if ((*items)[0].payload != computer_id) return com::E_INVALIDARG;
        out = std::make_shared<VirtualFolder>(to_id_list(absolute), true);
        return com::S_OK;
    }
    // Every other list must map to a path; lists that path_of rejects are invalid.
    auto path = path_of(absolute);
    if (!path) return com::E_INVALIDARG;
    struct stat st {};
    // stat follows links, so a link to a folder binds as a folder at the link's path.
    if (::stat(path->c_str(), &st) != 0) return hresult_from_errno(errno);
    // A path that exists but is not a folder fails with ENOTDIR.
    if (!S_ISDIR(st.st_mode)) return hresult_from_errno(ENOTDIR);
    out = std::make_shared<FileSystemFolder>(to_id_list(absolute), *path);
    return com::S_OK;
}

// Builds a path by walking the items: each anchor starts the path over, and each child is joined
// onto it. Computer, anchor "/mnt", child "docs" gives "/mnt/docs".
std::optional<std::string> path_of(PCIDL absolute) {
    auto items = decode(absolute);
    if (!items) return std::nullopt;
    std::optional<std::string> path;
    for (const auto& item : *items) {
        if (item.kind == ItemKind::anchor) {
            // An anchor replaces whatever path came before it, so any virtual item above it is
            // ignored.
            path = item.payload;
        } else if (item.kind == ItemKind::child) {
            // A child item with no anchor above it has no path.
            if (!path) return std::nullopt;
            *path = join_path(*path, item.payload);
        } else if (path) {
            return std::nullopt;  // a virtual item below a real folder is not ours
        }
    }
    return path;
}

// Only absolute paths are accepted; the path is normalized, and the final entry is looked up with
// lstat so a broken link still parses.
HRESULT parse_path(std::string_view raw, IdList& out) {
    out.clear();
    if (raw.empty() || raw[0] != '/') return com::E_INVALIDARG;
    const std::string path = normalize_path(raw);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return hresult_from_errno(errno);
    std::vector<Item> items;
    std::string anchor;
    const std::string home = normalize_path(home_directory());
    // A path at or under home becomes home anchor plus children; a home of "/" is left out, since
    // it would capture every path.
    if (home != "/" && (path == home || path.rfind(home + "/", 0) == 0)) {
        anchor = home;
    } else {
        // Other paths go under Computer, anchored at the longest matching mount point: with drives
        // "/" and "/mnt/usb", "/mnt/usb/a" gives anchor "/mnt/usb" and child "a".
        items.push_back({ItemKind::virtual_folder, std::string(computer_id)});
        for (const auto& d : drives()) {
            const std::string& mp = d.mount_point;
            const bool prefix = mp == "/" || path == mp || path.rfind(mp + "/", 0) == 0;
            // "/" matches every path, and on a length tie the later drive wins.
            if (prefix && mp.size() >= anchor.size()) anchor = mp;
        }
    }
    items.push_back({ItemKind::anchor, anchor});
    // What follows the anchor is split into one child item per component.
    std::string_view rest = std::string_view(path).substr(anchor.size());
    while (!rest.empty()) {
        // Repeated or leading slashes produce no empty items.
        if (rest[0] == '/') {
            rest.remove_prefix(1);
            continue;
        }
        const auto slash = rest.find('/');
        const std::string_view name = rest.substr(0, slash);
        // A component longer than max_name_bytes fails with ENAMETOOLONG, since such a child could
        // not be named.
        if (name.size() > max_name_bytes) return hresult_from_errno(ENAMETOOLONG);
        items.push_back({ItemKind::child, std::string(name)});
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    }
    // The items are encoded into the list returned in `out`.
    out = encode(items);
    return com::S_OK;
}

// The root is named "Desktop" for display and has an empty parsing name.
std::string display_name(PCIDL absolute, std::uint32_t flags) {
    if (id_list_count(absolute) == 0) return (flags & SHGDN_FORPARSING) ? std::string{} : "Desktop";
    // Any other list is named by binding its parent and asking that folder about the last item.
    const IdList parent = parent_of(absolute);
    FolderPtr folder;
    if (com::failed(bind_folder(parent.data(), folder))) return {};
    const IdList last = last_item(absolute);
    return folder->display_name_of(last.data(), flags);
}

// The root's attributes are fixed; only SFGAO_VALIDATE makes it do any work.
std::uint32_t attributes(PCIDL absolute, std::uint32_t mask) {
    if (id_list_count(absolute) == 0) {
        if (mask & SFGAO_VALIDATE) validate_mounts();
        return (SFGAO_FOLDER | SFGAO_HASSUBFOLDER | SFGAO_FILESYSANCESTOR) & mask;
    }
    // Any other list gets its attributes from its parent folder, or 0 when the parent cannot be
    // bound.
    const IdList parent = parent_of(absolute);
    FolderPtr folder;
    if (com::failed(bind_folder(parent.data(), folder))) return 0;
    const IdList last = last_item(absolute);
    return folder->attributes_of(last.data(), mask);
}

// The root, Computer, anchors and undecodable lists all count; only a list ending in a child item
// does not.
bool is_namespace_anchor(PCIDL absolute) {
    auto items = decode(absolute);
    return !items || items->empty() || items->back().kind != ItemKind::child;
}

// lstat is used so links report as links, not as their targets; an entry that cannot be read gets
// an empty type.
std::string type_name_of(const std::string& path) {
    struct stat ls {};
    if (::lstat(path.c_str(), &ls) != 0) return {};
    if (S_ISLNK(ls.st_mode)) return "Symbolic Link";
    if (S_ISDIR(ls.st_mode)) return "File Folder";
    const std::string name = base_name(path);
    const auto dot = name.find_last_of('.');
    // A leading dot (".bashrc") or a trailing dot ("a.") is not an extension. "photo.jpg" gives
    // "JPG File".
    if (dot != std::string::npos && dot > 0 && dot + 1 < name.size()) {
        std::string ext = name.substr(dot + 1);
        for (char& c : ext) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        return display_text(ext) + " File";
    }
    // A regular file with no extension and any execute bit is a "Program".
    if (S_ISREG(ls.st_mode) && (ls.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH))) return "Program";
    return "File";
}

// ---- special folders ----------------------------------------------------------------------

std::string home_directory() {
    // $HOME wins when set and non-empty, then the password entry, then "/".
    if (const char* h = std::getenv("HOME"); h && *h) return normalize_path(h);
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return normalize_path(pw->pw_dir);
    return "/";
}

std::string data_home() {
    // XDG_DATA_HOME is honoured only when it is absolute; otherwise the default under home is
    // used.
    if (const char* d = std::getenv("XDG_DATA_HOME"); d && *d == '/') return normalize_path(d);
    return home_directory() + "/.local/share";
}

std::string send_to_directory() {
    return data_home() + "/zor/SendTo";
}

// Maps each supported CSIDL to an id list through parse_path; any other CSIDL is invalid.
HRESULT special_folder_location(int csidl, IdList& out) {
    out.clear();
    switch (csidl) {
        case CSIDL_DESKTOP:
            out = empty_id_list();
            return com::S_OK;
        case CSIDL_DRIVES:
            out = make_item(ItemKind::virtual_folder, computer_id);
            return com::S_OK;
        case CSIDL_PROFILE:
            return parse_path(home_directory(), out);
        case CSIDL_PERSONAL: {
            const std::string docs = read_user_dir("XDG_DOCUMENTS_DIR");
            // Documents falls back to home when the key is missing or does not name a folder.
            if (!docs.empty() && is_directory_following(docs)) return parse_path(docs, out);
            return parse_path(home_directory(), out);
        }
        case CSIDL_DESKTOPDIRECTORY: {
            std::string desk = read_user_dir("XDG_DESKTOP_DIR");
            if (desk.empty()) desk = home_directory() + "/Desktop";
            // Desktop has no fallback: without a folder it fails with ENOENT.
            if (!is_directory_following(desk)) return hresult_from_errno(ENOENT);
            return parse_path(desk, out);
        }
        case CSIDL_SENDTO:
            if (!is_directory_following(send_to_directory())) return hresult_from_errno(ENOENT);
            // The folder is checked before it is parsed, so a missing SendTo folder fails with
            // ENOENT.
            return parse_path(send_to_directory(), out);
        default:
            return com::E_INVALIDARG;
    }
}

// ---- icons --------------------------------------------------------------------------------

int icon_index(PCIDL absolute, bool open) {
    auto items = decode(absolute);
    if (!items) return icon_file;
    if (items->empty()) return icon_desktop;
    const Item& last = items->back();
    if (last.kind == ItemKind::virtual_folder) return icon_computer;
    if (last.kind == ItemKind::anchor) {
        // A lone anchor is the home folder under the root; drive anchors sit under Computer, so
        // their lists hold two items.
        if (items->size() == 1) return icon_home;
        const Mount* m = mount_of(last.payload);
        // An anchor with no known mount is drawn as a fixed drive.
        const DriveType t = m ? drive_type(*m) : DriveType::fixed;
        if (t == DriveType::remote) return icon_drive_remote;
        if (t == DriveType::removable || t == DriveType::cdrom) return icon_drive_removable;
        return icon_drive_fixed;
    }
    const auto path = path_of(absolute);
    if (!path) return icon_file;
    struct stat st {};
    // stat fails for a path whose link target is gone, which gets the link icon.
    if (::stat(path->c_str(), &st) != 0) return icon_link;  // a broken link
    if (S_ISDIR(st.st_mode)) return open ? icon_folder_open : icon_folder;
    // Only the owner's execute bit marks a program here, unlike type_name_of, which accepts any
    // execute bit.
    if (S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR)) return icon_program;
    return icon_file;
}

std::vector<std::uint32_t> icon_pixels(int index, int size) {
    // Small flat pictures: a coloured body with a darker outline. Enough to tell the kinds
    // apart; no icon theme is needed.
    static constexpr std::uint32_t colours[icon_count] = {0xF0F0F0, 0x4AC8F0, 0x6AD8F8, 0x3060C0, 0x808080,
                                                          0x909090, 0x50A050, 0xA05050, 0xC08040, 0x40A0A0,
                                                          0xF0F0F0, 0x2080E0, 0xFFE0C0};
    // An index out of range gives a fully zero picture of size*size pixels.
    std::vector<std::uint32_t> px(static_cast<std::size_t>(size * size), 0);
    if (index < 0 || index >= icon_count) return px;
    const std::uint32_t body = colours[index];
    // The outline halves each channel: a body of 0x808080 gets an edge of 0x404040.
    const std::uint32_t edge = (body >> 1) & 0x7F7F7F;
    const bool overlay = index == icon_overlay_share || index == icon_overlay_link;
    // For size 16, an ordinary icon fills rows and columns 2 to 13; an overlay fills rows 8 to 13
    // and columns 0 to 7, the lower-left corner.
    const int lo = overlay ? size / 2 : size / 8, hi = size - 1 - size / 8;
    for (int y = lo; y <= hi; ++y) {
        for (int x = overlay ? 0 : lo; x <= (overlay ? size / 2 - 1 : hi); ++x) {
            // For overlays, x never reaches lo or hi, so only their top and bottom rows take the
            // edge colour.
            const bool border = y == lo || y == hi || x == lo || x == hi;
            px[static_cast<std::size_t>(y * size + x)] = border ? edge : body;
        }
    }
    return px;
}

// ---- shortcuts ----------------------------------------------------------------------------

bool is_shortcut(const std::string& path) {
    struct stat ls {};
    if (::lstat(path.c_str(), &ls) != 0) return false;
    if (S_ISLNK(ls.st_mode)) return true;
    return S_ISREG(ls.st_mode) && ends_with(path, ".desktop") && !desktop_link_target(path).empty();
}

std::optional<LinkTarget> resolve_shortcut(const std::string& path) {
    struct stat ls {};
    if (::lstat(path.c_str(), &ls) != 0) return std::nullopt;
    std::string target;
    if (S_ISLNK(ls.st_mode)) {
        // realpath resolves every link in the chain and fails when the final target is missing.
        char* real = ::realpath(path.c_str(), nullptr);
        if (!real) return std::nullopt;
        target = real;
        std::free(real);
    } else if (S_ISREG(ls.st_mode) && ends_with(path, ".desktop")) {
        // A ".desktop" file yields its decoded file URL path, or an empty string.
        target = desktop_link_target(path);
    }
    if (target.empty()) return std::nullopt;
    struct stat st {};
    // The target must exist; its kind is read through any further links to set the folder flag.
    if (::stat(target.c_str(), &st) != 0) return std::nullopt;
    return LinkTarget{target, S_ISDIR(st.st_mode)};
}

}  // namespace platform::shell
