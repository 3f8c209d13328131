// The namespace over real temporary folder trees.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/shell/link_count.h"
#include "platform/shell/mounts.h"
#include "platform/shell/shell.h"
#include "platform/shell/tests/shell_test_support.h"

namespace platform::shell {
namespace {

using testing::bind_path;
using testing::run_unprivileged;
using testing::ShellTest;

// Collects each item's parsing name relative to the folder (SHGDN_FORPARSING | SHGDN_INFOLDER), in
// the order the items are given, so tests can compare lists by their names instead of by their
// bytes.
std::vector<std::string> names(const Folder& folder, const std::vector<IdList>& items) {
    std::vector<std::string> out;
    for (const auto& i : items)
        out.push_back(folder.display_name_of(i.data(), SHGDN_FORPARSING | SHGDN_INFOLDER));
    return out;
}

TEST(IdLists, SizesCountsAndValidation) {
    // A null list has no bytes at all, not even a terminator.
    EXPECT_EQ(id_list_size(nullptr), 0u);
    const IdList empty = empty_id_list();
    // The empty list is just its terminator, so the terminator takes two bytes.
    EXPECT_EQ(id_list_size(empty.data()), 2u);
    const IdList a = make_item(ItemKind::child, "abc");  // cb 4 + 3 + 1 = 8
    // 10 = the item's 8 bytes plus the 2-byte terminator.
    EXPECT_EQ(id_list_size(a.data()), 10u);
    const IdList ab = concat(a.data(), make_item(ItemKind::child, "de").data());
    EXPECT_EQ(id_list_count(ab.data()), 2);
    // "de" is 4 + 2 + 1 = 7 bytes; concat keeps a single terminator, so the total is 8 + 7 + 2 =
    // 17.
    EXPECT_EQ(id_list_size(ab.data()), 8u + 7u + 2u);
    // last_item yields a one-item list that compares equal to a freshly made item, and parent_of
    // drops exactly that last item.
    EXPECT_EQ(last_item(ab.data()), make_item(ItemKind::child, "de"));
    EXPECT_EQ(parent_of(ab.data()), a);
    EXPECT_TRUE(is_valid_id_list(ab.data(), ab.size()));
    // Cut short, a count pointing past the end, a count too small to move on: all refused.
    EXPECT_FALSE(is_valid_id_list(ab.data(), ab.size() - 1));
    IdList bad = ab;
    // Setting the first byte of the first item's count to 200 makes the count reach past the
    // 17-byte buffer.
    bad[0] = 200;
    EXPECT_FALSE(is_valid_id_list(bad.data(), bad.size()));
    bad = ab;
    bad[0] = 1;
    // A count of 1 is smaller than the count field itself, so a walker would never advance;
    // validation must reject it, not loop.
    bad[1] = 0;
    EXPECT_FALSE(is_valid_id_list(bad.data(), bad.size()));
    // A 1-byte buffer cannot even hold a count.
    EXPECT_FALSE(is_valid_id_list(ab.data(), 1));
}

TEST(IdLists, DecodeRejectsForeignItems) {
    IdList foreign = make_item(ItemKind::child, "x");
    // Overwrites the byte right after the two-byte count with a value decode does not accept, so
    // the whole list decodes to nothing.
    foreign[2] = 0x77;
    EXPECT_FALSE(decode(foreign.data()).has_value());
    // encode followed by decode keeps both the order of the items and their payloads.
    auto items = decode(encode({{ItemKind::virtual_folder, "computer"}, {ItemKind::anchor, "/"}}).data());
    ASSERT_TRUE(items);
    EXPECT_EQ(items->size(), 2u);
    EXPECT_EQ((*items)[1].payload, "/");
}

TEST(Paths, NormaliseAndDisplayText) {
    // Empty segments, "." and ".." are folded and the trailing slash is dropped. "c/.." cancels,
    // so /a/b/c/../d becomes /a/b/d.
    EXPECT_EQ(normalize_path("/a//b/./c/../d/"), "/a/b/d");
    // ".." at the root stays at the root rather than failing.
    EXPECT_EQ(normalize_path("/.."), "/");
    EXPECT_EQ(display_text("caf\xC3\xA9"), "caf\xC3\xA9");
    // An invalid byte becomes one U+FFFD (EF BF BD), and the valid bytes around it are kept.
    EXPECT_EQ(display_text("bad\xFFname"), "bad\xEF\xBF\xBDname");
    // An overlong sequence is not decoded into a character; each of its two bytes becomes its own
    // replacement character.
    EXPECT_EQ(display_text("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // overlong "/"
    // Control characters such as a tab are shown as '?'.
    EXPECT_EQ(display_text("tab\there"), "tab?here");
}

TEST_F(ShellTest, EnumerationFiltersFoldersFilesAndHiddenOnes) {
    make_dir("tree/sub");
    make_dir("tree/.hidden_dir");
    make_file("tree/file.txt");
    make_file("tree/.dotfile");
    // A link to a folder and a dangling link, so that the folder and non-folder filters can be
    // checked on links.
    EXPECT_EQ(::symlink(at("tree/sub").c_str(), at("tree/link_to_sub").c_str()), 0);
    EXPECT_EQ(::symlink(at("nowhere").c_str(), at("tree/broken").c_str()), 0);
    auto folder = bind_path(at("tree"));
    std::vector<IdList> items;
    // Without SHCONTF_INCLUDEHIDDEN, dot-names are left out.
    ASSERT_EQ(folder->enum_objects(SHCONTF_FOLDERS, items), com::S_OK);
    auto got = names(*folder, items);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"link_to_sub", "sub"}));  // a link to a folder is a folder

    // The same vector is reused. The exact two-name result shows that enum_objects replaces the
    // content rather than appending to it.
    ASSERT_EQ(folder->enum_objects(SHCONTF_NONFOLDERS, items), com::S_OK);
    got = names(*folder, items);
    std::sort(got.begin(), got.end());
    // A dangling link has no folder target, so it is listed as a non-folder.
    EXPECT_EQ(got, (std::vector<std::string>{"broken", "file.txt"}));

    ASSERT_EQ(folder->enum_objects(SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN, items),
              com::S_OK);
    // 6 = sub, .hidden_dir, link_to_sub, file.txt, .dotfile and broken.
    EXPECT_EQ(items.size(), 6u);
}

TEST_F(ShellTest, CompareOrdersFoldersFirstAndKeepsNamesDifferingInCase) {
    make_dir("t/zeta");
    make_file("t/Alpha");
    make_file("t/README");
    make_file("t/Readme");
    auto folder = bind_path(at("t"));
    std::vector<IdList> items;
    ASSERT_EQ(folder->enum_objects(SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, items), com::S_OK);
    std::sort(items.begin(), items.end(), [&](const IdList& a, const IdList& b) {
        return folder->compare_ids(0, a.data(), b.data()) < 0;
    });
    // The folder zeta comes before every file. README and Readme stay two separate entries, with
    // README first.
    EXPECT_EQ(names(*folder, items), (std::vector<std::string>{"zeta", "Alpha", "README", "Readme"}));
    // Names that differ only in case must not compare as equal, or a sort could treat them as
    // duplicates.
    EXPECT_NE(folder->compare_ids(0, items[2].data(), items[3].data()), 0);
    // An item compares equal to itself, as a strict weak order requires.
    EXPECT_EQ(folder->compare_ids(0, items[2].data(), items[2].data()), 0);
}

TEST_F(ShellTest, SortingAFolderGivesTheOrderOfItsComparisonOnEveryColumn) {
    make_dir("s/zeta");
    make_dir("s/Beta");
    // The files differ in size, in extension, in extension case and, below, in time, so that each
    // column has distinct values to order.
    make_file("s/big.log", std::string(5000, 'x'));
    make_file("s/small.txt", "1");
    make_file("s/mid.TXT", std::string(300, 'x'));
    make_file("s/noext", "12");
    make_file("s/README", "r");
    make_file("s/Readme", "r");
    EXPECT_EQ(::symlink(at("s/zeta").c_str(), at("s/to zeta").c_str()), 0);
    EXPECT_EQ(::symlink(at("s/gone").c_str(), at("s/broken").c_str()), 0);
    // Moves small.txt's modification time five hours back so that its time differs from the
    // others'.
    std::filesystem::last_write_time(at("s/small.txt"),
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(5));
    auto folder = bind_path(at("s"));
    std::vector<IdList> items;
    ASSERT_EQ(folder->enum_objects(SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, items), com::S_OK);
    for (int column = 0; column < 4; ++column) {
        for (const bool descending : {false, true}) {
            // stable_sort keeps ties in enumeration order, so the equality check below also
            // requires sort_ids to place tied items the same way as this reference.
            std::vector<IdList> pairwise = items;
            std::stable_sort(pairwise.begin(), pairwise.end(), [&](const IdList& a, const IdList& b) {
                const int c = folder->compare_ids(column, a.data(), b.data());
                return descending ? c > 0 : c < 0;
            });
            std::vector<PCIDL> sorted;
            // sort_ids reorders borrowed pointers in place; they point into items, which must stay
            // alive and unchanged while they are used.
            for (const auto& i : items) sorted.push_back(i.data());
            folder->sort_ids(column, sorted, descending);
            std::vector<IdList> got;
            // Copies each pointed-to list so that the names helper, which takes IdLists, can be
            // reused.
            for (PCIDL p : sorted) got.push_back(to_id_list(p));
            EXPECT_EQ(names(*folder, got), names(*folder, pairwise))
                << "column " << column << " descending " << descending;
        }
    }
}

TEST_F(ShellTest, AttributesOfFoldersFilesLinksAndReadOnlyItems) {
    make_dir("a/with_sub/inner");
    make_dir("a/empty");
    make_file("a/file");
    make_file("a/ro");
    ::chmod(at("a/ro").c_str(), 0444);
    EXPECT_EQ(::symlink(at("a/with_sub").c_str(), at("a/link").c_str()), 0);
    auto folder = bind_path(at("a"));
    auto attrs = [&](const char* name) {
        IdList child;
        EXPECT_EQ(folder->parse_display_name(name, child), com::S_OK) << name;
        // Asks for every attribute except SFGAO_VALIDATE.
        return folder->attributes_of(child.data(), 0xFFFFFFFFu & ~SFGAO_VALIDATE);
    };
    const std::uint32_t sub = attrs("with_sub");
    EXPECT_TRUE(sub & SFGAO_FOLDER);
    EXPECT_TRUE(sub & SFGAO_HASSUBFOLDER);
    EXPECT_TRUE(sub & SFGAO_FILESYSTEM);
    EXPECT_TRUE(sub & SFGAO_CANRENAME);
    EXPECT_TRUE(sub & SFGAO_CANDELETE);
    // with_sub is a real folder, so only the link below carries SFGAO_LINK.
    EXPECT_FALSE(sub & SFGAO_LINK);
    EXPECT_FALSE(attrs("empty") & SFGAO_HASSUBFOLDER);
    const std::uint32_t file = attrs("file");
    EXPECT_FALSE(file & SFGAO_FOLDER);
    EXPECT_TRUE(file & SFGAO_CANRENAME);
    const std::uint32_t link = attrs("link");
    EXPECT_TRUE(link & SFGAO_LINK);
    EXPECT_TRUE(link & SFGAO_FOLDER);  // links are resolved
    // root ignores permission bits, so the read-only case can only be observed when the test does
    // not run as root.
    if (::geteuid() != 0) {
        EXPECT_TRUE(attrs("ro") & SFGAO_READONLY);
    }
    // Several items: only what all of them have.
    IdList f, s;
    folder->parse_display_name("file", f);
    folder->parse_display_name("with_sub", s);
    const PCIDL both[] = {f.data(), s.data()};
    // For several items the result is the intersection: file is not a folder, so SFGAO_FOLDER
    // drops out, while both can be renamed, so SFGAO_CANRENAME stays.
    EXPECT_FALSE(folder->attributes_of(both, SFGAO_FOLDER | SFGAO_CANRENAME) & SFGAO_FOLDER);
    EXPECT_TRUE(folder->attributes_of(both, SFGAO_FOLDER | SFGAO_CANRENAME) & SFGAO_CANRENAME);
}

TEST_F(ShellTest, ReadOnlyAndCopyFollowThePermissionBitsAndAFolderChangeIsSeenAtOnce) {
    const std::string base = at("bits");
    // The body runs through run_unprivileged and reports a failure as a non-empty string, which
    // the EXPECT at the end checks.
    const std::string problem = run_unprivileged([base]() -> std::string {
        ::mkdir(base.c_str(), 0777);
        for (const auto& [name, mode] :
             {std::pair<const char*, mode_t>{"mine", 0644}, {"ro", 0444}, {"secret", 0200}}) {
            const std::string p = base + "/" + name;
            ::close(::open(p.c_str(), O_CREAT | O_WRONLY, 0600));
            ::chmod(p.c_str(), mode);
        }
        IdList list;
        FolderPtr folder;
        if (parse_path(base, list) != com::S_OK || bind_folder(list.data(), folder) != com::S_OK)
            return "bind failed";
        auto attrs = [&](const char* name) {
            IdList child;
            folder->parse_display_name(name, child);
            return folder->attributes_of(child.data(), SFGAO_READONLY | SFGAO_CANCOPY | SFGAO_CANRENAME);
        };
        // Readable and writable: copyable and renamable, not read-only.
        if (attrs("mine") != (SFGAO_CANCOPY | SFGAO_CANRENAME))
            return "mine: " + std::to_string(attrs("mine"));
        // Not writable, so read-only; it is still readable, so copyable.
        if (attrs("ro") != (SFGAO_READONLY | SFGAO_CANCOPY | SFGAO_CANRENAME))
            return "ro: " + std::to_string(attrs("ro"));
        // Unreadable, so not copyable; writable, so not read-only. Renaming is still allowed,
        // because it follows the containing folder's permissions, as the next steps show.
        if (attrs("secret") != SFGAO_CANRENAME) return "secret: " + std::to_string(attrs("secret"));
        // The same folder object, after its folder was closed for changes and opened again.
        ::chmod(base.c_str(), 0555);
        // With the folder at 0555 no entry can be renamed, even though mine itself is writable.
        if (attrs("mine") & SFGAO_CANRENAME) return "renamable in a folder closed for changes";
        ::chmod(base.c_str(), 0777);
        // The same object answers differently once the folder is writable again, so the attribute
        // is not cached from the first answer.
        if (!(attrs("mine") & SFGAO_CANRENAME)) return "not renamable after the folder was opened again";
        return {};
    });
    EXPECT_EQ(problem, "");
}

TEST_F(ShellTest, UnreadableFoldersAreShownButNotEnteredAndTheirItemsLookNothing) {
    const std::string base = at("perm");
    const std::string problem = run_unprivileged([base]() -> std::string {
        ::mkdir(base.c_str(), 0777);
        const std::string closed = base + "/closed", listable = base + "/listable";
        ::mkdir(closed.c_str(), 0777);
        ::mkdir((closed + "/inside").c_str(), 0777);
        ::mkdir(listable.c_str(), 0777);
        ::mkdir((listable + "/child").c_str(), 0777);
        ::chmod(closed.c_str(), 0000);
        ::chmod(listable.c_str(), 0444);  // names can be read, entries cannot be looked at
        IdList list;
        if (parse_path(base, list) != com::S_OK) return "parse of the base failed";
        FolderPtr folder;
        if (bind_folder(list.data(), folder) != com::S_OK) return "bind failed";
        std::vector<IdList> items;
        folder->enum_objects(SHCONTF_FOLDERS, items);
        // 2 = closed and listable: both are shown even though neither can be used normally.
        if (items.size() != 2) return "the unreadable folders are not shown";
        IdList c;
        folder->parse_display_name("closed", c);
        const auto a = folder->attributes_of(c.data(), SFGAO_FOLDER | SFGAO_HASSUBFOLDER);
        if (!(a & SFGAO_FOLDER)) return "closed is not a folder";
        // The contents of closed cannot be read, so it must not claim sub-folders.
        if (a & SFGAO_HASSUBFOLDER) return "closed claims sub-folders";
        FolderPtr inner;
        // Binding does not check access; only enumerating inside the folder fails.
        if (folder->bind_to_object(c.data(), inner) != com::S_OK) return "closed cannot be bound";
        if (com::succeeded(inner->enum_objects(SHCONTF_FOLDERS, items))) return "closed was entered";
        // In a folder that can be listed but not searched, the entries' status cannot be read:
        // they must have no attributes, not every attribute asked for.
        IdList l;
        folder->parse_display_name("listable", l);
        FolderPtr lf;
        if (folder->bind_to_object(l.data(), lf) != com::S_OK) return "listable cannot be bound";
        if (com::failed(lf->enum_objects(SFGAO_FOLDER | SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, items)) ||
            items.size() != 1) {
            return "listable's names were not listed";
        }
        // Its status cannot be read without search permission on listable, so the answer must be
        // 0.
        const auto child = lf->attributes_of(items[0].data(), 0xFFFFFFFFu & ~SFGAO_VALIDATE);
        if (child != 0) return "an unreadable entry has attributes " + std::to_string(child);
        ::chmod(closed.c_str(), 0777);
        ::chmod(listable.c_str(), 0777);
        return {};
    });
    EXPECT_EQ(problem, "");
}

TEST_F(ShellTest, DisplayNamesInTheirFormsForSpacesUtf8AndInvalidBytes) {
    make_dir("names");
    // Two bytes that are not valid UTF-8, so the raw name and the shown name differ.
    const std::string odd = "bad\xFF\xFEname";
    make_file("names/with space.txt");
    make_file("names/caf\xC3\xA9");
    make_file("names/" + odd);
    auto folder = bind_path(at("names"));
    std::vector<IdList> items;
    ASSERT_EQ(folder->enum_objects(SHCONTF_NONFOLDERS, items), com::S_OK);
    ASSERT_EQ(items.size(), 3u);
    for (const auto& item : items) {
        const std::string raw = folder->display_name_of(item.data(), SHGDN_FORPARSING | SHGDN_INFOLDER);
        const std::string shown = folder->display_name_of(item.data(), SHGDN_NORMAL);
        // The normal form is the display text of the raw parsing name.
        EXPECT_EQ(shown, display_text(raw));
        // The parsing form without SHGDN_INFOLDER is the full path.
        EXPECT_EQ(folder->display_name_of(item.data(), SHGDN_FORPARSING), at("names/" + raw));
        // The parsing form round-trips to the same item, also for bytes that are not UTF-8.
        IdList back;
        ASSERT_EQ(parse_path(folder->display_name_of(item.data(), SHGDN_FORPARSING), back), com::S_OK);
        // Parsing the full path again ends in an item byte-equal to the enumerated one, so no
        // conversion is lost.
        EXPECT_EQ(last_item(back.data()), item);
    }
    IdList bad;
    // parse_display_name takes the raw bytes, not the replaced text.
    ASSERT_EQ(folder->parse_display_name(odd, bad), com::S_OK);
    // SHGDN_INFOLDER alone gives the display text, with one replacement character for each invalid
    // byte.
    EXPECT_EQ(folder->display_name_of(bad.data(), SHGDN_INFOLDER), "bad\xEF\xBF\xBD\xEF\xBF\xBDname");
}

TEST_F(ShellTest, PathsParseToCanonicalListsAndBackWithoutALengthLimit) {
    // Under the home folder: the home anchor first.
    make_dir("home/docs");
    IdList list;
    // The trailing slash is normalised away, leaving the home anchor and docs.
    ASSERT_EQ(parse_path(home_ + "/docs/", list), com::S_OK);
    auto items = decode(list.data());
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 2u);
    EXPECT_EQ((*items)[0].kind, ItemKind::anchor);
    EXPECT_EQ((*items)[0].payload, home_);
    EXPECT_EQ(path_of(list.data()), home_ + "/docs");
    // The normal name of the list is its last component, not the full path.
    EXPECT_EQ(display_name(list.data(), SHGDN_NORMAL), "docs");
    // Elsewhere: Computer, then the longest mount, then the names.
    make_dir("disk/data");
    // The disk folder is registered as an nfs4 mount in the test's mount table.
    add_mount(at("disk"), "nfs4", 0, 44);  // a remote mount: one of Computer's drives
    ASSERT_EQ(parse_path(at("disk/data"), list), com::S_OK);
    items = decode(list.data());
    // 3 items: the Computer virtual folder, the disk mount's anchor, then data. The mount anchor
    // is used rather than the home anchor or the root mount.
    ASSERT_EQ(items->size(), 3u);
    EXPECT_EQ((*items)[0].kind, ItemKind::virtual_folder);
    EXPECT_EQ((*items)[1].payload, at("disk"));
    EXPECT_EQ(path_of(list.data()), at("disk/data"));
    // A path much longer than 260 bytes is neither cut short nor refused.
    std::string deep = "deep";
    // Thirty components of about sixteen bytes each push the path past 500 bytes.
    for (int i = 0; i < 30; ++i) deep += "/folder_number_" + std::to_string(i);
    make_dir(deep);
    ASSERT_GT(at(deep).size(), 500u);
    ASSERT_EQ(parse_path(at(deep), list), com::S_OK);
    EXPECT_EQ(path_of(list.data()), at(deep));
    // Missing paths and relative paths fail.
    EXPECT_TRUE(com::failed(parse_path(at("missing"), list)));
    EXPECT_TRUE(com::failed(parse_path("relative/path", list)));
    // Virtual folders have no path.
    EXPECT_FALSE(path_of(empty_id_list().data()));
    IdList computer;
    // CSIDL_DRIVES gives the Computer folder, which is also virtual.
    ASSERT_EQ(special_folder_location(CSIDL_DRIVES, computer), com::S_OK);
    EXPECT_FALSE(path_of(computer.data()));
}

TEST_F(ShellTest, SymbolicLinksAreKeptInPathsAndResolvedAsShortcuts) {
    make_dir("real/target");
    make_file("real/file.txt");
    EXPECT_EQ(::symlink(at("real").c_str(), at("alias").c_str()), 0);
    IdList list;
    ASSERT_EQ(parse_path(at("alias/target"), list), com::S_OK);
    // The list records alias/target as typed, not its canonical form real/target.
    EXPECT_EQ(path_of(list.data()), at("alias/target"));  // the user's path is kept
    FolderPtr folder;
    ASSERT_EQ(bind_folder(list.data(), folder), com::S_OK);
    EXPECT_TRUE(is_shortcut(at("alias")));
    auto target = resolve_shortcut(at("alias"));
    ASSERT_TRUE(target);
    EXPECT_TRUE(target->is_directory);
    // The target is the canonical path of the link's destination.
    EXPECT_EQ(target->path, std::filesystem::canonical(at("real")).string());
    // A .desktop link to a file URL is a shortcut too.
    make_file("link.desktop",
              "[Desktop Entry]\nType=Link\nName=x\nURL=file://" + at("real/file%2Etxt") + "\n");
    target = resolve_shortcut(at("link.desktop"));
    ASSERT_TRUE(target);
    EXPECT_EQ(target->path, at("real/file.txt"));
    EXPECT_FALSE(target->is_directory);
    // A plain file is not a shortcut.
    EXPECT_FALSE(is_shortcut(at("real/file.txt")));
    EXPECT_EQ(::symlink(at("gone").c_str(), at("dangling").c_str()), 0);
    // A dangling link is a shortcut with no target, so resolving it yields nothing.
    EXPECT_FALSE(resolve_shortcut(at("dangling")));
}

TEST_F(ShellTest, DesktopLinksWithBlanksAroundKeysCrLfOrLocalhostResolve) {
    make_dir("real/target");
    make_file("spaced.desktop",
              "[Desktop Entry]\nType = Link\nName=x\nURL = file://" + at("real/target") + "\n");
    make_file("crlf.desktop",
              "[Desktop Entry]\r\nType=Link\r\nName=x\r\nURL=file://" + at("real/target") + "\r\n");
    make_file("localhost.desktop",
              "[Desktop Entry]\nType=Link\nURL=file://localhost" + at("real/target") + "\n");
    for (const char* name : {"spaced.desktop", "crlf.desktop", "localhost.desktop"}) {
        EXPECT_TRUE(is_shortcut(at(name))) << name;
        const auto target = resolve_shortcut(at(name));
        ASSERT_TRUE(target) << name;
        EXPECT_EQ(target->path, at("real/target"));
        EXPECT_TRUE(target->is_directory);
    }
    // Another host's file, or an application entry, is not a shortcut.
    make_file("remote.desktop", "[Desktop Entry]\nType=Link\nURL=file://server" + at("real/target") + "\n");
    // Only Type=Link entries count; an application entry does not.
    make_file("app.desktop", "[Desktop Entry]\nType=Application\nURL=file://" + at("real/target") + "\n");
    EXPECT_FALSE(is_shortcut(at("remote.desktop")));
    EXPECT_FALSE(is_shortcut(at("app.desktop")));
}

TEST_F(ShellTest, AFolderOfManyPlainFilesHasNoSubFoldersUnlessOneIsThere) {
    make_dir("many");
    // 5000 empty regular files: no entry is a folder.
    for (int i = 0; i < 5000; ++i) make_file("many/f" + std::to_string(i), "");
    auto parent = bind_path(root_);
    IdList many;
    ASSERT_EQ(parent->parse_display_name("many", many), com::S_OK);
    EXPECT_EQ(parent->attributes_of(many.data(), SFGAO_HASSUBFOLDER), 0u);
    make_dir("many/zz_last");
    // The same list is asked again and now answers yes, so the earlier no was not kept.
    EXPECT_EQ(parent->attributes_of(many.data(), SFGAO_HASSUBFOLDER), SFGAO_HASSUBFOLDER);
    // Entries that each need a look of their own beyond the limit: the scan stops and says yes.
    make_dir("links");
    for (int i = 0; i < 4200; ++i)
        ASSERT_EQ(::symlink("nowhere", at("links/l" + std::to_string(i)).c_str()), 0);
    IdList links;
    ASSERT_EQ(parent->parse_display_name("links", links), com::S_OK);
    // Past the scan's limit the answer is yes, even though none of the links is a folder.
    EXPECT_EQ(parent->attributes_of(links.data(), SFGAO_HASSUBFOLDER), SFGAO_HASSUBFOLDER);
}

// The sort takes whether an entry is a folder from the attributes just asked, and reads it
// again once an entry changed kind since.
TEST_F(ShellTest, SortingAfterTheAttributesSeesEntriesThatChangedKind) {
    make_dir("k/a");
    make_file("k/b");
    make_dir("k/c");
    make_dir("elsewhere/target");
    EXPECT_EQ(::symlink(at("elsewhere/target").c_str(), at("k/d").c_str()), 0);
    auto folder = bind_path(at("k"));
    std::vector<IdList> items;
    ASSERT_EQ(folder->enum_objects(SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, items), com::S_OK);
    // Asks for the attributes of every item, which the sort then takes the folder flag from.
    auto ask_attributes = [&] {
        for (const auto& i : items) folder->attributes_of(i.data(), SFGAO_FOLDER | SFGAO_HASSUBFOLDER);
    };
    auto sorted = [&] {
        std::vector<PCIDL> lists;
        for (const auto& i : items) lists.push_back(i.data());
        folder->sort_ids(0, lists, false);
        std::vector<IdList> got;
        for (PCIDL p : lists) got.push_back(to_id_list(p));
        return names(*folder, got);
    };
    ask_attributes();
    // Folders first: a, c and d, the link to a folder; then the file b.
    EXPECT_EQ(sorted(), (std::vector<std::string>{"a", "c", "d", "b"}));
    // A folder becomes a file, then a file a folder, each after the attributes were asked.
    std::filesystem::remove(at("k/c"));
    make_file("k/c");
    // c is now a file, although its attributes were last asked while it was a folder.
    EXPECT_EQ(sorted(), (std::vector<std::string>{"a", "d", "b", "c"}));
    ask_attributes();
    std::filesystem::remove(at("k/b"));
    make_dir("k/b");
    // b, now a folder, joins the folders without its attributes being asked again after the
    // change.
    EXPECT_EQ(sorted(), (std::vector<std::string>{"a", "b", "d", "c"}));
    // A link's target changing kind leaves the folder as it was: the link is looked at again.
    ask_attributes();
    std::filesystem::remove(at("elsewhere/target"));
    make_file("elsewhere/target");
    // d's target is now a file, so d moves after c into the files.
    EXPECT_EQ(sorted(), (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST_F(ShellTest, TheAttributesOfEachChildAreThoseOfTheChildAlone) {
    make_dir("e/with_sub/inner");
    make_dir("e/empty");
    make_dir("e/.hidden");
    make_file("e/file");
    make_file("e/ro");
    ::chmod(at("e/ro").c_str(), 0444);
    EXPECT_EQ(::symlink(at("e/with_sub").c_str(), at("e/link").c_str()), 0);
    EXPECT_EQ(::symlink(at("e/gone").c_str(), at("e/broken").c_str()), 0);
    auto folder = bind_path(at("e"));
    std::vector<IdList> items;
    ASSERT_EQ(folder->enum_objects(SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN, items),
              com::S_OK);
    std::vector<PCIDL> lists;
    for (const auto& i : items) lists.push_back(i.data());
    // An item with no entry on disk, appended to the real ones.
    IdList missing = make_item(ItemKind::child, "missing");
    lists.push_back(missing.data());
    const std::uint32_t mask = 0xFFFFFFFFu & ~SFGAO_VALIDATE;
    std::vector<std::uint32_t> each;
    folder->attributes_of_each(lists, mask, each);
    // attributes_of_each gives one result per list, in the same order.
    ASSERT_EQ(each.size(), lists.size());
    for (std::size_t i = 0; i < lists.size(); ++i)
        EXPECT_EQ(each[i], folder->attributes_of(lists[i], mask))
            << names(*folder, {to_id_list(lists[i])})[0];
    EXPECT_EQ(each.back(), 0u) << "an entry that is not there has no attributes";
}

TEST(LinkCount, OnlyAFolderCountingMoreThanTwoLinksIsKnownToHaveSubFolders) {
    // Zeroed except for the mode and link count, so only these two fields decide the answer.
    struct stat st {};
    st.st_mode = S_IFDIR | 0755;
    st.st_nlink = 3;  // ".", its entry in the parent, one sub-folder's ".."
    EXPECT_EQ(subfolder_from_link_count(st), std::optional<bool>(true));
    st.st_nlink = 2;  // no sub-directory, but links to folders may be there
    EXPECT_EQ(subfolder_from_link_count(st), std::nullopt);
    st.st_nlink = 1;  // a file system that does not count (btrfs): the folder must be read
    EXPECT_EQ(subfolder_from_link_count(st), std::nullopt);
    st.st_mode = S_IFREG | 0644;
    st.st_nlink = 3;  // a file with hard links
    EXPECT_EQ(subfolder_from_link_count(st), std::nullopt);
}

// The button's answer on the real file systems: the test's disk and, where there is one, a
// tmpfs; both count sub-directories in a folder's links, and a folder whose only sub-folder is
// a link still has one.
TEST_F(ShellTest, SubFoldersAreFoundByLinkCountAndByReadingAlike) {
    std::vector<std::string> bases{at("counted")};
    std::filesystem::create_directories(bases.front());
    // mkdtemp replaces the XXXXXX with a unique suffix, giving a second folder on tmpfs.
    char shm[] = "/dev/shm/zor_shell_XXXXXX";
    // The tmpfs base is used only when /dev/shm exists and the folder could be made.
    if (std::filesystem::is_directory("/dev/shm") && ::mkdtemp(shm)) bases.push_back(shm);
    for (const std::string& base : bases) {
        for (const char* dir : {"/with_sub/inner", "/empty", "/only_link", "/only_files", "/deep/a/b"})
            std::filesystem::create_directories(base + dir);
        // only_link holds nothing but a link to a folder: its link count shows no sub-directory,
        // so the folder has to be read.
        EXPECT_EQ(::symlink((base + "/with_sub").c_str(), (base + "/only_link/to_folder").c_str()), 0);
        // A single regular file, so reading the folder finds no folder.
        std::ofstream(base + "/only_files/f") << "x";
        auto folder = bind_path(base);
        auto has_sub = [&](const char* name) {
            IdList child;
            EXPECT_EQ(folder->parse_display_name(name, child), com::S_OK) << name;
            return (folder->attributes_of(child.data(), SFGAO_HASSUBFOLDER) & SFGAO_HASSUBFOLDER) != 0;
        };
        EXPECT_TRUE(has_sub("with_sub")) << base;
        EXPECT_TRUE(has_sub("deep")) << base;
        EXPECT_TRUE(has_sub("only_link")) << base;
        EXPECT_FALSE(has_sub("empty")) << base;
        EXPECT_FALSE(has_sub("only_files")) << base;
        // A sub-folder removed takes the button with it.
        std::filesystem::remove(base + "/with_sub/inner");
        // The answer follows the removal at once on both file systems.
        EXPECT_FALSE(has_sub("with_sub")) << base;
    }
    // The tmpfs folder lies outside the test's own tree, so it is removed here.
    if (bases.size() > 1) std::filesystem::remove_all(bases.back());
}

TEST_F(ShellTest, RenameRefusesBadNamesAndExistingOnes) {
    make_dir("r");
    make_file("r/one", "1");
    make_file("r/two", "2");
    auto folder = bind_path(at("r"));
    IdList one, out;
    ASSERT_EQ(folder->parse_display_name("one", one), com::S_OK);
    for (const std::string& bad :
         std::vector<std::string>{"", ".", "..", "a/b", std::string("a\0b", 3), std::string(256, 'n')}) {
        // The size is printed instead of the name, since some of the names cannot be printed.
        EXPECT_EQ(folder->set_name_of(one.data(), bad, out), com::E_INVALIDARG) << bad.size();
    }
    // An existing name is refused with an already-exists error instead of being replaced.
    EXPECT_EQ(folder->set_name_of(one.data(), "two", out), hresult_already_exists());
    EXPECT_EQ(read_file(at("r/two")), "2");  // nothing was overwritten
    ASSERT_EQ(folder->set_name_of(one.data(), "new name \xC3\xA9", out), com::S_OK);
    // out is the one-item list for the new name, raw UTF-8 bytes included.
    EXPECT_EQ(out, make_item(ItemKind::child, "new name \xC3\xA9"));
    EXPECT_EQ(read_file(at("r/new name \xC3\xA9")), "1");
}

TEST_F(ShellTest, RootHomeAndComputerFromTheMountTable) {
    make_dir("media/usb");
    // A mount point with a space in its name, shown below as "usb stick".
    add_mount("/media/usb stick", "vfat", 8, 17);
    add_mount("/srv/share", "nfs4", 0, 50);
    // A tmpfs under /run/user is not listed among the drives.
    add_mount("/run/user/1000", "tmpfs", 0, 60);  // not a drive
    auto desk = desktop_folder();
    std::vector<IdList> top;
    ASSERT_EQ(desk->enum_objects(SHCONTF_FOLDERS, top), com::S_OK);
    // The Desktop holds exactly Home and Computer.
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(desk->display_name_of(top[0].data(), SHGDN_NORMAL), "Home");
    EXPECT_EQ(desk->display_name_of(top[1].data(), SHGDN_NORMAL), "Computer");
    // Home sorts before Computer.
    EXPECT_LT(desk->compare_ids(0, top[0].data(), top[1].data()), 0);
    EXPECT_EQ(display_name(empty_id_list().data(), SHGDN_NORMAL), "Desktop");
    FolderPtr computer;
    ASSERT_EQ(desk->bind_to_object(top[1].data(), computer), com::S_OK);
    std::vector<IdList> drives_seen;
    ASSERT_EQ(computer->enum_objects(SHCONTF_FOLDERS, drives_seen), com::S_OK);
    std::vector<std::string> shown;
    for (const auto& d : drives_seen) shown.push_back(computer->display_name_of(d.data(), SHGDN_NORMAL));
    // The root first as "File System", then the two drives; the tmpfs is left out.
    EXPECT_EQ(shown, (std::vector<std::string>{"File System", "usb stick", "share"}));
    // A drive's parsing name is its mount point.
    EXPECT_EQ(computer->display_name_of(drives_seen[1].data(), SHGDN_FORPARSING), "/media/usb stick");
    // Anchors are never renamed or deleted.
    EXPECT_EQ(
        computer->attributes_of(drives_seen[0].data(), SFGAO_CANRENAME | SFGAO_CANDELETE | SFGAO_FOLDER),
        SFGAO_FOLDER);
    // Home is an anchor too and cannot be deleted.
    EXPECT_EQ(desk->attributes_of(top[0].data(), SFGAO_CANDELETE), 0u);
    EXPECT_TRUE(is_namespace_anchor(top[0].data()));
    EXPECT_EQ(icon_index(empty_id_list().data(), false), icon_desktop);
    EXPECT_EQ(icon_index(top[1].data(), false), icon_computer);
    // icon_index is given the full list from the Desktop, Computer item and drive item together,
    // to tell that the share is a remote drive.
    const IdList share = concat(top[1].data(), drives_seen[2].data());
    EXPECT_EQ(icon_index(share.data(), false), icon_drive_remote);
}

TEST_F(ShellTest, MountPointsInsideAFolderCannotBeRenamed) {
    make_dir("m/mounted");
    // The child is made a mount point in the test's mount table.
    add_mount(at("m/mounted"));
    auto folder = bind_path(at("m"));
    IdList child;
    ASSERT_EQ(folder->parse_display_name("mounted", child), com::S_OK);
    // A mount point can be neither renamed nor deleted.
    EXPECT_EQ(folder->attributes_of(child.data(), SFGAO_CANRENAME | SFGAO_CANDELETE), 0u);
    IdList out;
    // Renaming it is refused with access denied, not with an argument error.
    EXPECT_EQ(folder->set_name_of(child.data(), "other", out), com::E_ACCESSDENIED);
}

TEST_F(ShellTest, MountParsingAndDriveTypes) {
    Mount m;
    ASSERT_TRUE(
        parse_mountinfo_line("36 35 98:0 /mnt1 /mnt/my\\040disk rw,noatime master:1 - ext3 /dev/root rw", m));
    EXPECT_EQ(m.mount_point, "/mnt/my disk");
    EXPECT_EQ(m.fs_type, "ext3");
    EXPECT_EQ(m.major, 98u);
    EXPECT_FALSE(parse_mountinfo_line("garbage", m));
    // The fourth and fifth values are the device's major and minor numbers, as the sysfs entry
    // "8:48" below shows.
    EXPECT_EQ(drive_type({"/x", "nfs", "", 0, 1}), DriveType::remote);
    EXPECT_EQ(drive_type({"/x", "tmpfs", "", 0, 1}), DriveType::ramdisk);
    EXPECT_EQ(drive_type({"/x", "iso9660", "", 11, 0}), DriveType::cdrom);
    EXPECT_EQ(drive_type({"/run/media/u/stick", "vfat", "", 8, 33}), DriveType::removable);
    // The removable flag of a block device in sysfs.
    std::filesystem::create_directories(at("sys/dev/block/8:48"));
    std::ofstream(at("sys/dev/block/8:48/removable")) << "1\n";
    EXPECT_EQ(drive_type({"/data", "ext4", "", 8, 48}), DriveType::removable);
    // The flag is read once while the mount table is kept, and again once it is dropped.
    std::ofstream(at("sys/dev/block/8:48/removable")) << "0\n";
    // Still removable after the file says 0: the earlier answer is kept.
    EXPECT_EQ(drive_type({"/data", "ext4", "", 8, 48}), DriveType::removable);
    validate_mounts();
    // validate_mounts drops the kept flags, so the new 0 is read.
    EXPECT_EQ(drive_type({"/data", "ext4", "", 8, 48}), DriveType::fixed);
    // A device with no sysfs entry counts as fixed.
    EXPECT_EQ(drive_type({"/data", "ext4", "", 8, 64}), DriveType::fixed);
}

TEST_F(ShellTest, DeviceChangesComeFromMountTableDifferences) {
    std::vector<std::pair<std::uint32_t, std::string>> seen;
    MountMonitor monitor([&](std::uint32_t code, const std::string& p) { seen.emplace_back(code, p); });
    // The table's state when the monitor is built is the baseline, so a first check finds no
    // change.
    EXPECT_EQ(monitor.check(), 0);
    add_mount("/media/cam");
    // check returns how many changes it reported and calls the callback once for each.
    EXPECT_EQ(monitor.check(), 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::make_pair(DBT_DEVICEARRIVAL, std::string("/media/cam")));
    // The test's mount table is rewritten to hold only the root mount, so /media/cam has
    // disappeared.
    std::ofstream(at("mountinfo")) << "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
    EXPECT_EQ(monitor.check(), 1);
    EXPECT_EQ(seen[1], std::make_pair(DBT_DEVICEREMOVECOMPLETE, std::string("/media/cam")));
}

TEST_F(ShellTest, SpecialFolders) {
    IdList list;
    ASSERT_EQ(special_folder_location(CSIDL_DESKTOP, list), com::S_OK);
    // The Desktop is the empty list.
    EXPECT_EQ(list, empty_id_list());
    ASSERT_EQ(special_folder_location(CSIDL_PROFILE, list), com::S_OK);
    EXPECT_EQ(path_of(list.data()), home_);
    // A special folder whose directory does not exist fails with ENOENT.
    EXPECT_EQ(special_folder_location(CSIDL_SENDTO, list), hresult_from_errno(ENOENT));
    make_dir("home/.local/share/zor/SendTo");
    ASSERT_EQ(special_folder_location(CSIDL_SENDTO, list), com::S_OK);
    // SendTo lives under the data home, which the test sets inside its home tree.
    EXPECT_EQ(path_of(list.data()), data_home_ + "/zor/SendTo");
    // An id that special_folder_location does not handle gives E_INVALIDARG.
    EXPECT_EQ(special_folder_location(33, list), com::E_INVALIDARG);
    make_dir("home/Papers");
    make_dir("home/.config");
    // The user-dirs file names the documents folder with $HOME, which must be expanded.
    std::ofstream(at("home/.config/user-dirs.dirs")) << "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n";
    ::setenv("XDG_CONFIG_HOME", at("home/.config").c_str(), 1);
    ASSERT_EQ(special_folder_location(CSIDL_PERSONAL, list), com::S_OK);
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(path_of(list.data()), home_ + "/Papers");
}

}  // namespace
}  // namespace platform::shell
