// What the shell must never do to files: copy a folder into itself, rename, move or delete the
// home folder, the folders above it, mount points or the trash, or replace anything in the
// trash. Everything happens under the fixture's private HOME and XDG_DATA_HOME.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/forms/interaction.h"
#include "platform/shell/file_ops.h"
#include "platform/shell/mounts.h"
#include "platform/shell/tests/shell_test_support.h"

namespace platform::shell {
namespace {

using testing::bind_path;
using testing::ShellTest;

// The three attributes that the tests compare as one set: a kept item reports none of them, and an
// ordinary item reports all three.
constexpr std::uint32_t change_bits = SFGAO_CANRENAME | SFGAO_CANMOVE | SFGAO_CANDELETE;

// The name is parsed relative to the folder. A failed parse is reported with the name, but the
// list is still returned, so the test goes on and fails at its own check.
IdList child_of(const FolderPtr& folder, const std::string& name) {
    IdList child;
    EXPECT_EQ(folder->parse_display_name(name, child), com::S_OK) << name;
    return child;
}

// The child is asked only for change_bits, so the result is either 0 (the item is kept) or some of
// the three bits. For example, a plain file gives back change_bits whole.
std::uint32_t change_attributes(const std::string& folder, const std::string& name) {
    auto f = bind_path(folder);
    const IdList child = child_of(f, name);
    return f->attributes_of(child.data(), change_bits);
}

// The home folder sits two folders down, so the folders above it are the test's own.
class KeptFolders : public ShellTest {
  protected:
    // The home folder is placed two levels below the test root, so the folders above it are outer
    // and inner. The checks on those folders never touch real system folders.
    void SetUp() override {
        ShellTest::SetUp();
        make_dir("outer/inner/home/docs");
        make_file("outer/inner/home/docs/note.txt", "n");
        // home_ is replaced before HOME is set, so later uses of home_ and the environment name
        // the same folder.
        home_ = at("outer/inner/home");
        ::setenv("HOME", home_.c_str(), 1);
    }
};

// Each source either is the target or holds it. The spellings are a trailing slash, doubled
// slashes, a "." component and links: rootlink reaches "/", which holds everything, and
// treelink/sub resolves to tree/sub.
TEST_F(ShellTest, ASourceThatHoldsTheTargetIsRefusedInEverySpelling) {
    make_dir("tree/sub");
    make_file("tree/sub/f", "1");
    make_dir("target");
    EXPECT_EQ(::symlink(at("tree").c_str(), at("treelink").c_str()), 0);
    EXPECT_EQ(::symlink("/", at("rootlink").c_str()), 0);
    forms::ScriptedInteraction boxes;
    boxes.set_default_box_answer(forms::mr_no);  // no keep-both question may start a copy
    struct Case {
        std::string source, target;
    };
    // For example, "tree//." resolves to tree itself, and "treelink/" resolves to tree, which
    // holds tree/sub.
    const std::vector<Case> cases = {
        {"/", at("target")},
        {"//", at("target")},
        {"/./", at("target")},
        {at("tree/"), at("tree/sub")},
        {at("tree//."), at("tree")},
        {at("tree"), at("treelink/sub")},
        {at("treelink/"), at("tree/sub")},
        {at("rootlink"), at("target")},
    };
    for (const auto& c : cases) {
        // There are 8 cases and 3 effects, so 24 calls in all. Each call must return E_INVALIDARG
        // and show one warning, whatever the effect.
        for (const std::uint32_t effect : {DROPEFFECT_COPY, DROPEFFECT_MOVE, DROPEFFECT_LINK}) {
            // Clearing the record makes the box count belong to this one call.
            boxes.clear_record();
            EXPECT_EQ(transfer_into({c.source}, c.target, effect), com::E_INVALIDARG)
                << c.source << " " << effect;
            ASSERT_EQ(boxes.boxes().size(), 1u) << c.source << " " << effect;
            // Only the shared part of the message is matched, because the verb in the text changes
            // with the effect.
            EXPECT_NE(boxes.boxes()[0].request.text.find("' cannot be "), std::string::npos);
            EXPECT_EQ(boxes.boxes()[0].request.type, forms::DialogType::warning);
        }
    }
    // After all 24 refusals nothing was written: target is still empty, tree/sub still holds its
    // file, and no nested copy of tree or treelink appeared.
    EXPECT_TRUE(std::filesystem::is_empty(at("target")));
    EXPECT_EQ(std::filesystem::directory_iterator(at("tree/sub")) != std::filesystem::directory_iterator(),
              true);
    EXPECT_FALSE(std::filesystem::exists(at("tree/sub/tree")));
    EXPECT_FALSE(std::filesystem::exists(at("tree/sub/treelink")));
    EXPECT_EQ(read_file(at("tree/sub/f")), "1");
    // A sibling is no container: the copy is made.
    ASSERT_EQ(transfer_into({at("tree/sub")}, at("target"), DROPEFFECT_COPY), com::S_OK);
    EXPECT_EQ(read_file(at("target/sub/f")), "1");
}

TEST_F(ShellTest, PastingTheRootIntoAFolderSaysWhyOnce) {
    make_dir("target");
    auto folder = bind_path(root_);
    // The menu is built for the folder "target" inside the test root, so a paste puts the
    // clipboard's items into target.
    ContextMenu menu(folder, {child_of(folder, "target")});
    forms::ScriptedInteraction boxes;
    boxes.set_default_box_answer(forms::mr_no);
    shell_clipboard().set({"/"}, DROPEFFECT_COPY);
    EXPECT_EQ(menu.invoke(verb_paste), com::E_INVALIDARG);
    // The refusal must explain itself in exactly one box, with this exact text, and must not also
    // show a second message.
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].request.text,
              "'/' cannot be copied into '" + at("target") + "': it is that folder or holds it.");
    EXPECT_TRUE(std::filesystem::is_empty(at("target")));
}

TEST_F(KeptFolders, HomeAndTheFoldersAboveItAreNeitherRenamedMovedNorDeleted) {
    make_dir("elsewhere");
    // Attributes say so, so no menu offers it.
    EXPECT_EQ(change_attributes(at("outer/inner"), "home"), 0u);
    EXPECT_EQ(change_attributes(at("outer"), "inner"), 0u);
    EXPECT_EQ(change_attributes(root_, "outer"), 0u);
    // Below the home folder all three bits come back, which shows that the rule stops at home and
    // does not cover its contents.
    EXPECT_EQ(change_attributes(home_, "docs"), change_bits);  // below home all is as usual
    {
        auto folder = bind_path(root_);
        ContextMenu menu(folder, {child_of(folder, "outer")});
        // CMF_CANRENAME is asked for so that rename would be offered if it were allowed. None of
        // the commands given for outer may be delete, rename or cut.
        for (const auto& c : menu.query(CMF_CANRENAME)) {
            EXPECT_NE(c.verb, "delete");
            EXPECT_NE(c.verb, "rename");
            EXPECT_NE(c.verb, "cut");
        }
    }
    // And the operations refuse it.
    auto folder = bind_path(at("outer"));
    IdList out;
    // Renaming is refused for a folder above home (inner) and for home itself. The parent's folder
    // object is bound separately for each call.
    EXPECT_EQ(folder->set_name_of(child_of(folder, "inner").data(), "moved", out), com::E_ACCESSDENIED);
    auto parent = bind_path(at("outer/inner"));
    EXPECT_EQ(parent->set_name_of(child_of(parent, "home").data(), "moved", out), com::E_ACCESSDENIED);
    forms::ScriptedInteraction boxes;
    // The default answer is yes, so any confirmation would let the move go ahead. The refusal must
    // therefore come from the rule, shown by its single box.
    boxes.set_default_box_answer(forms::mr_yes);
    EXPECT_EQ(transfer_into({at("outer")}, at("elsewhere"), DROPEFFECT_MOVE), com::E_ACCESSDENIED);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].request.text,
              "'" + at("outer") + "' cannot be moved: it holds the home folder.");
    // Deletion is refused for inner, and moving to the trash is refused for outer and for home.
    // The checks that follow show that nothing moved.
    EXPECT_TRUE(deletion_refused(at("outer/inner")));
    EXPECT_EQ(move_to_trash(at("outer")), com::E_ACCESSDENIED);
    EXPECT_EQ(move_to_trash(home_), com::E_ACCESSDENIED);
    EXPECT_EQ(read_file(home_ + "/docs/note.txt"), "n");
    EXPECT_TRUE(std::filesystem::is_empty(at("elsewhere")));
    // Copying them is allowed: nothing moves.
    ASSERT_EQ(transfer_into({at("outer")}, at("elsewhere"), DROPEFFECT_COPY), com::S_OK);
    EXPECT_EQ(read_file(at("elsewhere/outer/inner/home/docs/note.txt")), "n");
}

TEST_F(KeptFolders, HomeReachedThroughALinkIsKeptToo) {
    EXPECT_EQ(::symlink(at("outer/inner").c_str(), at("innerlink").c_str()), 0);
    // The link resolves to outer/inner, so its child home is the real home folder and is kept just
    // the same.
    EXPECT_EQ(change_attributes(at("innerlink"), "home"), 0u);
    auto folder = bind_path(at("innerlink"));
    IdList out;
    EXPECT_EQ(folder->set_name_of(child_of(folder, "home").data(), "moved", out), com::E_ACCESSDENIED);
    EXPECT_TRUE(std::filesystem::is_directory(home_));
    // The link itself is only a link: it may go.
    EXPECT_EQ(change_attributes(root_, "innerlink"), change_bits);
}

TEST_F(ShellTest, TheRootMountPointsAndTheTrashAreKept) {
    // Through Computer: "/" is an anchor and its folders above the home folder are kept.
    IdList computer;
    // Computer is reached by its special location. "/" appears there as an anchor item, which
    // reports no change bits.
    ASSERT_EQ(special_folder_location(CSIDL_DRIVES, computer), com::S_OK);
    FolderPtr drives;
    ASSERT_EQ(bind_folder(computer.data(), drives), com::S_OK);
    const IdList slash = make_item(ItemKind::anchor, "/");
    EXPECT_EQ(drives->attributes_of(slash.data(), change_bits), 0u);
    EXPECT_EQ(change_attributes("/", "tmp") & change_bits, 0u);  // the fixture's home is below /tmp
    make_dir("mnt/disk");
    // Once it is registered as a mount point, disk is kept even though it is an ordinary folder
    // under the test root.
    add_mount(at("mnt/disk"));
    EXPECT_EQ(change_attributes(at("mnt"), "disk"), 0u);
    make_file("gone.txt");
    // The first move to the trash creates the trash. After that, Trash, its files folder and
    // share, which holds the trash, are kept, while an entry inside files is ordinary.
    ASSERT_EQ(move_to_trash(at("gone.txt")), com::S_OK);
    EXPECT_EQ(change_attributes(data_home_, "Trash"), 0u);
    EXPECT_EQ(change_attributes(data_home_ + "/Trash", "files"), 0u);
    EXPECT_EQ(change_attributes(home_ + "/.local", "share"), 0u);  // it holds the trash
    EXPECT_EQ(change_attributes(data_home_ + "/Trash/files", "gone.txt"), change_bits);
    // A .Trash-1000 folder and its files folder are kept by their names alone. A folder named
    // files under a plain folder is ordinary.
    make_dir("work/.Trash-1000");
    EXPECT_EQ(change_attributes(at("work"), ".Trash-1000"), 0u);
    make_dir("work/.Trash-1000/files");
    EXPECT_EQ(change_attributes(at("work/.Trash-1000"), "files"), 0u);
    make_dir("work/plain/files");
    EXPECT_EQ(change_attributes(at("work/plain"), "files"), change_bits);
}

TEST_F(ShellTest, DeletingNeverReplacesWhatIsInTheTrash) {
    const std::string files = data_home_ + "/Trash/files", info = data_home_ + "/Trash/info";
    std::filesystem::create_directories(files);
    std::filesystem::create_directories(info);
    // Something in files/ without a record (put there by hand, or by a program that failed half way).
    std::ofstream(files + "/a.txt") << "already there";
    make_file("a.txt", "deleted");
    std::string record;
    // files/a.txt is already taken, so the deleted file goes under a.txt.2. The record is named
    // after that, and no a.txt.trashinfo is created.
    ASSERT_EQ(move_to_trash(at("a.txt"), &record), com::S_OK);
    EXPECT_EQ(read_file(files + "/a.txt"), "already there");
    EXPECT_EQ(record, info + "/a.txt.2.trashinfo");
    EXPECT_EQ(read_file(files + "/a.txt.2"), "deleted");
    EXPECT_FALSE(std::filesystem::exists(info + "/a.txt.trashinfo"));
    // A record without its entry keeps its name too.
    std::ofstream(info + "/b.trashinfo") << "[Trash Info]\nPath=/somewhere/b\n";
    make_file("b", "b");
    ASSERT_EQ(move_to_trash(at("b"), &record), com::S_OK);
    // The name b is avoided only because b.trashinfo exists, so the entry becomes b.2 and files/b
    // is never created.
    EXPECT_EQ(record, info + "/b.2.trashinfo");
    EXPECT_FALSE(std::filesystem::exists(files + "/b"));
}

TEST_F(ShellTest, ALongNameGetsAShortenedUniqueTrashNameAndComesBack) {
    const std::string files = data_home_ + "/Trash/files";
    // These names are 252 bytes each and differ only after their first 248 bytes, so the shortened
    // trash names must still come out different.
    const std::string first = std::string(248, 'l') + "-one", second = std::string(248, 'l') + "-two";
    // The name is 240 bytes followed by seven two-byte UTF-8 characters, 254 bytes in all, so a
    // byte cut could land inside a character.
    const std::string third =
        std::string(240, 'l') + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
    make_file(first, "1");
    make_file(second, "2");
    make_file(third, "3");
    std::string r1, r2, r3;
    ASSERT_EQ(move_to_trash(at(first), &r1), com::S_OK);
    ASSERT_EQ(move_to_trash(at(second), &r2), com::S_OK);
    ASSERT_EQ(move_to_trash(at(third), &r3), com::S_OK);
    EXPECT_NE(r1, r2);
    // Each record's file name fits max_name_bytes. With the ".trashinfo" suffix removed, the rest
    // names the entry in files.
    for (const auto& r : {r1, r2, r3}) {
        const std::string name = std::filesystem::path(r).filename().string();
        EXPECT_LE(name.size(), max_name_bytes);
        const std::string stem = name.substr(0, name.size() - std::string(".trashinfo").size());
        EXPECT_TRUE(std::filesystem::exists(files + "/" + stem)) << stem;
    }
    // The third is cut between characters, not inside one.
    const std::string third_stem = std::filesystem::path(r3).stem().string();
    EXPECT_EQ(display_text(third_stem), third_stem);
    // Each comes back under its whole name.
    EXPECT_EQ(testing::restore_from_trash(r1), at(first));
    EXPECT_EQ(testing::restore_from_trash(r2), at(second));
    EXPECT_EQ(testing::restore_from_trash(r3), at(third));
    EXPECT_EQ(read_file(at(first)), "1");
    EXPECT_EQ(read_file(at(second)), "2");
    EXPECT_EQ(read_file(at(third)), "3");
}

}  // namespace
}  // namespace platform::shell
