// The shell tree on real temporary folder trees, used as a person uses it: filling, expanding,
// selecting, refresh after changes by another process, rename in place, new folders, delete to
// the trash, the context menu with Send To, drag and drop through the in-process loop.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/forms/canvas.h"
#include "platform/forms/form.h"
#include "platform/forms/interaction.h"
#include "platform/forms/keys.h"
#include "platform/shell/file_ops.h"
#include "platform/shell/mounts.h"
#include "platform/text/text.h"
#include "platform/window/window.h"
#include "shellctl/kw_draw.h"
#include "shellctl/kw_sh_consts.h"
#include "shellctl/kw_shell_tree.h"
#include "shellctl/tests/shellctl_test_support.h"

namespace shellctl {
namespace {

namespace forms = platform::forms;
namespace shell = platform::shell;
namespace com = platform::com;
namespace win = platform::window;
namespace fs = std::filesystem;
using Node = forms::TreeNode;
using testing::TempTree;

// Folds the listed options into one bit mask by OR-ing each option's bit, so opts({}) is 0 and
// naming an option twice sets the same bit once; opts({kwstoAutoFill}) equals
// option_bit(kwstoAutoFill).
constexpr TKwShellTreeOptions opts(std::initializer_list<TKwShellTreeOption> list) {
    TKwShellTreeOptions o = 0;
    for (auto x : list) o |= option_bit(x);
    return o;
}

// A node's name as the screen shows it (UTF-8): its 8-bit text, or the name no 8-bit text holds.
std::string shown(const Node& node) {
    // An empty ShownName means Text holds the whole name, so Text is converted from Windows-1252
    // to UTF-8 and tests can compare against UTF-8 literals; for example Text "M\xE9thodes" comes
    // back as "M\xC3\xA9thodes".
    return node.ShownName.empty() ? platform::text::utf8_from_cp1252(node.Text) : node.ShownName;
}

// Keeps the children in the tree's own order, so comparing the result with a vector checks sorting
// as well as content; the node must not be null.
std::vector<std::string> texts(const Node* node) {
    std::vector<std::string> out;
    for (const auto& c : node->children()) out.push_back(shown(*c));
    return out;
}

// Takes a null node and returns null, so lookups can be chained as in
// child_named(child_named(root(), "d199"), "new") without a check in between; the first child
// whose shown name matches wins.
Node* child_named(const Node* node, const std::string& text) {
    if (!node) return nullptr;
    for (const auto& c : node->children())
        if (shown(*c) == text) return c.get();
    return nullptr;
}

// Runs a change in another process, as another program would make it.
void in_another_process(const std::function<void()>& change) {
    // The change runs in a forked child, a separate process, so for the tree it comes only through
    // the file system like any other program's change.
    const pid_t pid = ::fork();
    // An ASSERT in a void helper leaves only the helper, so a failed fork skips the change and the
    // calling test goes on to its own checks.
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The closure runs in the child's copy of memory, so only its effects on disk reach the
        // parent; _exit then ends the child without running exit handlers or flushing stdio
        // buffers it shares with the parent.
        change();
        ::_exit(0);
    }
    // Waiting here means every change is on disk before the caller starts pumping messages, so the
    // test sees it all at once and not half done.
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Checks only that the child ended normally and not by a signal; the exit status itself is
    // always 0, because the child leaves with _exit(0).
    ASSERT_TRUE(WIFEXITED(status));
}

// Runs the message loop until `done` holds; a generous bound, so a loaded machine passes.
bool loop_until(const std::function<bool()>& done) {
    // Returns the nested loop's verdict, which the callers put in ASSERT_TRUE, so a tree that
    // never catches up fails the test instead of hanging it.
    return win::run_nested_loop_for(done, 20000);
}

// Every test starts from a fresh temporary tree holding an empty base folder, a form to host
// controls, scripted answers for message boxes and a sleep that is recorded and never waited.
class ShellTree : public TempTree {
  protected:
    void SetUp() override {
        TempTree::SetUp();
        boxes_ = std::make_unique<forms::ScriptedInteraction>();
        // The pause the tree takes after making a folder is recorded in slept_ and not waited; the
        // old hook is kept so TearDown can put it back.
        saved_sleep_ = SetSleepFunction([this](unsigned ms) { slept_.push_back(ms); });
        form_ = forms::make_form<forms::Form>();
        // Every test has base, so tree_at("base", ...) always has a folder to root on.
        make_dir("base");
    }
    void TearDown() override {
        // The form goes first, taking the tree, any list and their watchers with it, while the
        // hooks they were set up with are still in place.
        if (form_) form_.reset();
        SetSleepFunction(saved_sleep_);
        // The menu tracker and drag input are process-wide hooks; clearing them keeps a test that
        // stopped half-way from leaving its lambdas, which hold references to dead locals, for the
        // next test.
        SetMenuTracker({});
        shell::set_drag_input({});
        boxes_.reset();
        TempTree::TearDown();
    }
    // base/d000 to base/d199, empty.
    void make_two_hundred_folders_in_base() {
        // Eight bytes hold "d", three digits and the terminator; with i below 200 every name has
        // three digits, so the names sort in the order they are made, d000 to d199.
        char name[8];
        for (int i = 0; i < 200; ++i) {
            std::snprintf(name, sizeof name, "d%03d", i);
            make_dir(std::string("base/") + name);
        }
    }
    // A tree on the form rooted at `base` (relative to the temp folder), filled.
    TKwShellTree& tree_at(const std::string& base, TKwShellTreeOptions options) {
        // The form owns the control; tree_ only points at it and goes stale once the form removes
        // it, which is why the test that removes the tree sets it to null.
        tree_ = form_->add<TKwShellTree>("tree");
        // Gives the tree a real size, so NodeRect and point_of yield rows inside the control.
        tree_->SetBounds(0, 0, 300, 400);
        // Options are set before the base folder because setting the base fills the tree, and the
        // fill reads them: hidden items, files, watching.
        tree_->SetOptions(options);
        TKwShellLocator where;
        where.SetPath(at(base));
        // Confirms that the locator keeps the absolute path exactly as given before the tree is
        // built on it.
        EXPECT_EQ(where.Path(), at(base));
        tree_->SetBaseFolder(where);
        // With auto-fill, setting the base already fills the roots; FillRoot runs only when that
        // left nothing, so a tree without auto-fill is filled as well.
        if (tree_->roots().empty()) tree_->FillRoot();
        return *tree_;
    }
    Node* root() const { return tree_->roots().empty() ? nullptr : tree_->roots().front().get(); }
    // The node at a path of texts below the root, expanded as a person opens it.
    Node* open(const std::vector<std::string>& names) {
        // Walks one level at a time from the first root; each step needs an expand because a
        // node's children are made only when it is filled on expansion.
        Node* node = root();
        for (const auto& n : names) {
            tree_->expand(node);
            node = child_named(node, n);
            // Any name not found at its level ends the walk with null, which the callers ASSERT
            // on.
            if (!node) return nullptr;
        }
        // The target is opened too, so its own children exist for the caller to check or drag.
        tree_->expand(node);
        return node;
    }
    forms::Point point_of(Node* node) const {
        const auto r = tree_->NodeRect(node);
        // A point inside the node's row, 40 to the right of its left edge and halfway down; the
        // right-click and drag tests use it as the mouse position.
        return {r.left + 40, (r.top + r.bottom) / 2};
    }
    // Owned by the fixture and reset in TearDown after the form, so every box a control asks for
    // during a test goes to it.
    std::unique_ptr<forms::ScriptedInteraction> boxes_;
    forms::FormPtr<forms::Form> form_;
    // Non-owning; null until tree_at or a test adds a tree, and root() dereferences it unchecked.
    TKwShellTree* tree_ = nullptr;
    // Every duration passed to the sleep hook, in call order.
    std::vector<unsigned> slept_;
    SleepFunction saved_sleep_;
};

// ---- filling -------------------------------------------------------------------------------------------

TEST_F(ShellTree, FillShowsFoldersInTheirOrderAndHiddenOnesOnlyWhenAsked) {
    // Beta and alpha give different case, .dot is hidden and f.txt is a file: each is left out or
    // kept depending on the options.
    make_dir("base/Beta");
    make_dir("base/alpha/inner");
    make_dir("base/.dot");
    make_file("base/f.txt");
    auto& tree = tree_at("base", opts({kwstoAutoFill}));
    ASSERT_NE(root(), nullptr);
    EXPECT_EQ(root()->Text, "base");
    EXPECT_TRUE(root()->Expanded);
    // "alpha" before "Beta" shows the sort ignores case, since 'B' comes before 'a' in plain byte
    // order; .dot and f.txt are absent with only kwstoAutoFill.
    EXPECT_EQ(texts(root()), (std::vector<std::string>{"alpha", "Beta"}));
    // The expand button follows the contents: alpha holds inner and gets one, Beta is empty and
    // gets none.
    EXPECT_TRUE(child_named(root(), "alpha")->HasChildren);
    EXPECT_FALSE(child_named(root(), "Beta")->HasChildren);
    // After a fill the root is the selection.
    EXPECT_EQ(tree.Selected, root());

    // Changing the options does not refill by itself; FillRoot rebuilds the level with hidden
    // items and files.
    tree.SetOptions(opts({kwstoAutoFill, kwstoShowHidden, kwstoIncludeNonFolders}));
    tree.FillRoot();
    // ".dot" comes first because '.' sorts before letters.
    EXPECT_EQ(texts(root()), (std::vector<std::string>{".dot", "alpha", "Beta", "f.txt"}));
    EXPECT_TRUE(child_named(root(), ".dot")->Cut) << "hidden items are drawn dimmed";
    EXPECT_TRUE(child_named(root(), "Beta")->HasChildren) << "with files shown, every folder can be opened";
    EXPECT_FALSE(child_named(root(), "f.txt")->HasChildren);
}

TEST_F(ShellTree, AFolderOfManyFilesHasAButtonOnlyWhenItMayHaveSubFolders) {
    make_dir("base/files");
    // Five thousand plain files give no button: the scan looks through them all and finds no
    // folder.
    for (int i = 0; i < 5000; ++i) make_file("base/files/f" + std::to_string(i), "");
    // Links each need a look of their own: past the limit the scan cannot finish, so the button
    // is shown and opening the folder finds out.
    make_dir("base/links");
    // Dangling links, each pointing at a name that does not exist in the folder where it is
    // created.
    for (int i = 0; i < 4200; ++i)
        ASSERT_EQ(::symlink("nowhere", at("base/links/l" + std::to_string(i)).c_str()), 0);
    tree_at("base", opts({kwstoAutoFill}));
    // The folder of files got through its scan and showed it holds no sub-folder.
    EXPECT_FALSE(child_named(root(), "files")->HasChildren);
    Node* links = child_named(root(), "links");
    // Past the limit the scan gave up, so the button stays and only opening the folder decides.
    EXPECT_TRUE(links->HasChildren);
    tree_->expand(links);
    EXPECT_EQ(links->count(), 0);
    // Opening found nothing that is a folder, as the links lead nowhere, so the button is taken
    // away.
    EXPECT_FALSE(links->HasChildren);
}

TEST_F(ShellTree, ATreePlacedOnAFormFillsItselfOnceTheMessagesRun) {
    // Added with no options set: the defaults include auto-fill, yet the roots stay empty until
    // the message loop runs the fill the control posted.
    tree_ = form_->add<TKwShellTree>("tree");
    EXPECT_TRUE(tree_->Has(kwstoAutoFill));
    EXPECT_TRUE(tree_->roots().empty());
    ASSERT_TRUE(loop_until([&] { return !tree_->roots().empty(); }));
    // With no base folder set the root is the desktop, listing Home and Computer.
    EXPECT_EQ(root()->Text, "Desktop");
    EXPECT_EQ(texts(root()), (std::vector<std::string>{"Home", "Computer"}));
    auto* other = form_->add<TKwShellTree>("other");
    // Options are cleared before any message runs, so the posted fill finds auto-fill off.
    other->SetOptions(0);
    // Only pumps messages for a short bound; the predicate never holds, so the loop always runs to
    // its end.
    win::run_nested_loop_for([] { return false; }, 20);
    EXPECT_TRUE(other->roots().empty()) << "without auto-fill nothing fills it";
}

TEST_F(ShellTree, AnAddItemHandlerCanKeepItemsOut) {
    make_dir("base/keep");
    make_dir("base/skip");
    tree_ = form_->add<TKwShellTree>("tree");
    tree_->SetOptions(opts({kwstoAutoFill}));
    // The handler sees each candidate with its attributes; leaving allow true keeps the item,
    // setting it false drops it before a node is made.
    tree_->OnAddItem = [](forms::Component&, const FolderPtr&, PCIDL, PCIDL item, std::uint32_t attributes,
                          bool& allow) {
        EXPECT_TRUE(attributes & shell::SFGAO_FOLDER);
        // For these single-level items the first element's payload is the folder's name on disk,
        // so "skip" alone is refused.
        allow = shell::decode(item)->front().payload != "skip";
    };
    TKwShellLocator where;
    where.SetPath(at("base"));
    // Setting the base fills at once here, with no FillRoot and no message loop, and the handler
    // runs during that fill.
    tree_->SetBaseFolder(where);
    EXPECT_EQ(texts(root()), std::vector<std::string>{"keep"});
}

TEST_F(ShellTree, NodesFillWhenAPersonExpandsThem) {
    make_dir("base/a/b/c");
    auto& tree = tree_at("base", opts({kwstoAutoFill}));
    // Counting both events checks that every fill started is also reported as complete.
    int starts = 0, completes = 0;
    tree.OnFillStart = [&](forms::Component&) { ++starts; };
    tree.OnFillComplete = [&](forms::Component&) { ++completes; };
    Node* a = child_named(root(), "a");
    ASSERT_NE(a, nullptr);
    // A child of the root starts with no nodes; its contents are read only when it is opened.
    EXPECT_EQ(a->count(), 0);
    tree.expand(a);
    EXPECT_TRUE(a->Expanded);
    EXPECT_EQ(texts(a), std::vector<std::string>{"b"});
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(completes, 1);
    tree.collapse(a);
    tree.expand(a);
    // Collapsing keeps the children, so a second expand reads nothing and raises no second fill
    // start.
    EXPECT_EQ(starts, 1) << "a filled node is not filled again";
    // b shows a button because c is inside it, though b itself has not been filled yet.
    EXPECT_TRUE(child_named(a, "b")->HasChildren);
}

TEST_F(ShellTree, AFolderThatVanishedBeforeItWasOpenedLosesItsButtonAndTheFillStillCompletes) {
    make_dir("base/gone/inner");
    auto& tree = tree_at("base", opts({kwstoAutoFill}));
    int starts = 0, completes = 0;
    tree.OnFillStart = [&](forms::Component&) { ++starts; };
    tree.OnFillComplete = [&](forms::Component&) { ++completes; };
    // The button was set at fill time while inner still existed.
    Node* gone = child_named(root(), "gone");
    ASSERT_TRUE(gone->HasChildren);
    // The folder disappears after it was listed and before it is opened, as if another program
    // removed it.
    fs::remove_all(at("base/gone"));
    tree.expand(gone);
    EXPECT_EQ(gone->count(), 0);
    EXPECT_FALSE(gone->HasChildren);
    EXPECT_EQ(starts, 1);
    // A fill whose folder is gone still sends both events, so listeners that pair start with
    // complete stay balanced.
    EXPECT_EQ(completes, 1);
}

TEST_F(ShellTree, AReadingThatFailsOtherwiseThanQuietlyIsRaised) {
    make_dir("base/a/x");
    make_dir("base/a/y");
    auto& tree = tree_at("base", opts({kwstoAutoFill}));
    Node* a = child_named(root(), "a");
    ASSERT_NE(a, nullptr);
    // The folder object behind node a, which the broken folder is built around.
    const FolderPtr real = tree.NodeData(a)->OwnFolder();
    ASSERT_TRUE(real);
    const HRESULT out_of_memory = static_cast<HRESULT>(0x8007000E);
    try {
        // Filling a through a folder built to fail with out_of_memory must raise EOleSysError
        // carrying that exact code.
        tree.PopulateNode(std::make_shared<testing::BrokenFolder>(real, out_of_memory), a);
        // Reached only when PopulateNode returned without throwing.
        ADD_FAILURE() << "no error raised";
    } catch (const EOleSysError& e) {
        EXPECT_EQ(e.ErrorCode, out_of_memory);
    }
    // A reading that breaks off with E_FAIL keeps what it read and says nothing.
    while (a->count()) tree.EraseNode(a->item(0));
    EXPECT_NO_THROW(tree.PopulateNode(std::make_shared<testing::BrokenFolder>(real, com::E_FAIL), a));
    // With E_FAIL the fill stops quietly, yet x and y are still there: what was read before the
    // break stays.
    EXPECT_EQ(texts(a), (std::vector<std::string>{"x", "y"}));
    // Quiet means no message box either.
    EXPECT_TRUE(boxes_->boxes().empty());
}

TEST_F(ShellTree, UnreadableFoldersAreShownButNotEntered) {
    // Mode 0 takes every permission away, so the folder can be listed in base but not read inside.
    make_dir("base/closed/inside");
    ::chmod(at("base/closed").c_str(), 0);
    // The root user passes permission checks, so the checks below would not hold and are skipped;
    // the mode is set back to 0755 at the end so the temporary tree can be removed.
    const bool root_user = ::geteuid() == 0;
    auto& tree = tree_at("base", opts({kwstoAutoFill}));
    Node* closed = child_named(root(), "closed");
    ASSERT_NE(closed, nullptr);
    if (!root_user) {
        // A folder that cannot be read gets no button, and opening it anyway adds nothing.
        EXPECT_FALSE(closed->HasChildren);
        tree.expand(closed);
        EXPECT_EQ(closed->count(), 0);
    }
    ::chmod(at("base/closed").c_str(), 0755);
}

TEST_F(ShellTree, NamesWithSpacesUtf8AndInvalidBytesShowWithoutHarm) {
    make_dir("base/two words");
    make_dir("base/d\xC3\xA9j\xC3\xA0");
    // A name holding the byte 0xFF, which is not valid in UTF-8.
    make_dir("base/bad\xFFname");
    auto& tree = tree_at("base", opts({kwstoAutoFill}));
    EXPECT_NE(child_named(root(), "two words"), nullptr);
    EXPECT_NE(child_named(root(), "d\xC3\xA9j\xC3\xA0"), nullptr);
    // The shown name has the replacement character's UTF-8 bytes in place of 0xFF.
    Node* bad = child_named(root(), "bad\xEF\xBF\xBDname");
    ASSERT_NE(bad, nullptr) << "an invalid byte shows as U+FFFD";
    // ClickNode selects the node as a mouse click would.
    tree.ClickNode(bad);
    EXPECT_EQ(tree.SelectedPath(), at("base/bad\xFFname")) << "the path keeps the real bytes";
}

TEST_F(ShellTree, NamesAreTheControlsTextsAndNamesBeyondTheCodePageShowAsTheyAre) {
    make_dir("base/M\xC3\xA9thodes");                                 // Méthodes
    make_dir("base/\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB1\xD0\xB0/inner");  // Проба
    auto& tree = tree_at("base", opts({kwstoAutoFill}));
    Node* accented = child_named(root(), "M\xC3\xA9thodes");
    ASSERT_NE(accented, nullptr);
    // Text holds é as one Windows-1252 byte; shown() turns it back into UTF-8 for the lookup
    // above.
    EXPECT_EQ(accented->Text, "M\xE9thodes") << "the 8-bit text of the name, not its UTF-8 bytes";
    // An empty ShownName marks a name Text holds in full.
    EXPECT_EQ(accented->ShownName, "");
    Node* russian = child_named(root(), "\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB1\xD0\xB0");
    ASSERT_NE(russian, nullptr);
    // The Cyrillic name has no Windows-1252 form, so Text is empty and the name lives in ShownName
    // alone.
    EXPECT_EQ(russian->Text, "") << "no 8-bit text holds it, and none is made of question marks";
    // Selected and browsed through its item, which keeps the name's bytes.
    tree.ClickNode(russian);
    // The path comes from the node's item, not from its text, so the selection is right even
    // though Text is empty.
    EXPECT_EQ(tree.SelectedPath(), at("base/\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB1\xD0\xB0"));
    // Opening it reads the folder by its item as well, finding inner.
    tree.expand(russian);
    EXPECT_EQ(texts(russian), std::vector<std::string>{"inner"});
}

TEST_F(ShellTree, ARenameTypedInWindows1252IsWrittenInUtf8) {
    make_dir("base/Plain");
    make_dir("base/\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB1\xD0\xB0");  // Проба
    auto& tree = tree_at("base", opts({kwstoAutoFill}));
    // EditNode opens the in-place editor on the node and returns whether it did.
    ASSERT_TRUE(tree.EditNode(child_named(root(), "Plain")));
    // EditText holds the 8-bit text the person typed; 0xE9 is é in Windows-1252.
    tree.EditText = "M\xE9thodes";  // typed: Méthodes
    tree.EndEdit(false);
    // EndEdit(false) takes the edit: the typed name is converted to UTF-8 before the rename, so é
    // lands on disk as 0xC3 0xA9.
    EXPECT_TRUE(fs::is_directory(at("base/M\xC3\xA9thodes"))) << "the name typed is the name on disk";
    // Nothing is created under the raw 0xE9 byte.
    EXPECT_FALSE(fs::exists(at("base/M\xE9thodes")));
    EXPECT_NE(child_named(root(), "M\xC3\xA9thodes"), nullptr);
    // A name no 8-bit text holds opens for editing as no text; left so, nothing is renamed.
    Node* russian = child_named(root(), "\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB1\xD0\xB0");
    ASSERT_TRUE(tree.EditNode(russian));
    // The editor opens empty for a name with no 8-bit form.
    EXPECT_EQ(tree.EditText, "");
    // Closing with the text left empty renames nothing.
    tree.EndEdit(false);
    EXPECT_TRUE(fs::is_directory(at("base/\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB1\xD0\xB0")));
    // A name typed over it renames.
    ASSERT_TRUE(tree.EditNode(russian));
    // 0xC9 and 0xE9 are É and é in Windows-1252; on disk they become 0xC3 0x89 and 0xC3 0xA9.
    tree.EditText = "\xC9l\xE9ments";  // Éléments
    tree.EndEdit(false);
    EXPECT_TRUE(fs::is_directory(at("base/\xC3\x89l\xC3\xA9ments")));
    // No box for any of the three edits.
    EXPECT_TRUE(boxes_->boxes().empty());
}

// ---- selection -----------------------------------------------------------------------------------------

TEST_F(ShellTree, SelectingADeepFolderAddsAndExpandsTheNodesOnTheWay) {
    make_dir("base/a/b/c/d");
    auto& tree = tree_at("base", opts({kwstoAutoFill}));
    // Before the walk the tree holds the root and its child a.
    const int before = tree.count();
    // Setting the path on the selection locator makes the tree find the folder, filling each level
    // on the way.
    tree.SelectionLocator().SetPath(at("base/a/b/c/d"));
    ASSERT_NE(tree.Selected, nullptr);
    EXPECT_EQ(tree.Selected->Text, "d");
    EXPECT_EQ(tree.SelectedPath(), at("base/a/b/c/d"));
    EXPECT_TRUE(child_named(root(), "a")->Expanded);
    // Three new nodes: b under a, c under b and d under c; a was there before the walk.
    EXPECT_EQ(tree.count(), before + 3);
    EXPECT_GE(tree.NodeRect(tree.Selected).top, 0) << "the selection is scrolled into view";
}

TEST_F(ShellTree, AFolderOutsideTheBaseOrAboveItSelectsTheRootAndAddsNothing) {
    make_dir("base/a");
    make_dir("other/x/y");
    auto& tree = tree_at("base", opts({kwstoAutoFill}));
    // Records the node count so the next check shows nothing of other was added.
    const int before = tree.count();
    tree.SelectionLocator().SetPath(at("other/x/y"));
    EXPECT_EQ(tree.Selected, root());
    EXPECT_EQ(tree.count(), before) << "nothing of the unrelated folder is walked into the tree";
    // root_ is the temporary folder above base, so it lies outside the tree and the root is
    // selected.
    tree.SelectionLocator().SetPath(root_);
    EXPECT_EQ(tree.Selected, root());
}

TEST_F(ShellTree, AFilteredLevelStopsTheWalkAtTheDeepestNodeReached) {
    make_dir("base/a/hidden/x");
    tree_ = form_->add<TKwShellTree>("tree");
    tree_->SetOptions(opts({kwstoAutoFill}));
    tree_->OnAddItem = [](forms::Component&, const FolderPtr&, PCIDL, PCIDL item, std::uint32_t,
                          bool& allow) { allow = shell::decode(item)->front().payload != "hidden"; };
    TKwShellLocator where;
    where.SetPath(at("base"));
    tree_->SetBaseFolder(where);
    // The beep counter only grows, so the test compares against its value before the walk.
    const int beeps = BeepCount();
    // The walk reaches a, cannot find hidden among a's children, stops there and beeps once.
    tree_->SelectionLocator().SetPath(at("base/a/hidden/x"));
    ASSERT_NE(tree_->Selected, nullptr);
    EXPECT_EQ(tree_->Selected->Text, "a");
    EXPECT_EQ(BeepCount(), beeps + 1);
}

TEST_F(ShellTree, AClickUpdatesTheLocatorAtOnce) {
    make_dir("base/a");
    make_dir("base/b");
    auto& tree = tree_at("base", opts({kwstoAutoFill}));
    std::vector<std::string> seen;
    // Records each node the change event reports, by its text.
    tree.OnChange = [&](forms::Component&, Node* node) { seen.push_back(node->Text); };
    tree.ClickNode(child_named(root(), "b"));
    // A click writes the locator at once, with no timer involved.
    EXPECT_EQ(tree.SelectionLocator().Path(), at("base/b"));
    EXPECT_EQ(seen, std::vector<std::string>{"b"});
    // b is one level below the root, so going up five stops at the root instead of failing.
    tree.GoUp(5);
    EXPECT_EQ(tree.Selected, root());
    EXPECT_EQ(tree.SelectionLocator().Path(), at("base"));
}

TEST_F(ShellTree, AnAttachedListShowsTheTreesFolderAndMovesTheTree) {
    make_dir("base/a/x/inner");
    make_dir("base/b");
    auto& tree = tree_at("base", opts({kwstoAutoFill}));
    // A shell list on the same form, to be linked to the tree.
    auto* list = form_->add<TKwShellList>("list");
    list->SetBounds(0, 0, 300, 200);
    // Linking is two-way: the list points back at the tree, and it shows the tree's selected
    // folder.
    tree.SetShellList(list);
    EXPECT_EQ(list->Tree(), &tree);
    EXPECT_EQ(list->Locator().Path(), at("base"));

    // select stands for a keyboard move: it arms the shared refresh timer with Tag 1 and
    // kwDeferredSelectionDelay instead of updating the list.
    tree.select(child_named(root(), "a"));  // an arrow key: the list follows a moment later
    EXPECT_TRUE(tree.RefreshTimer().enabled());
    EXPECT_EQ(tree.RefreshTimer().Tag, 1);
    EXPECT_EQ(tree.RefreshTimer().interval(), kwDeferredSelectionDelay);
    // Until the timer fires the list stays where it was.
    EXPECT_EQ(list->Locator().Path(), at("base"));
    // Stands for the timer's expiry; with Tag 1 it carries the deferred selection to the locator
    // and the list.
    tree.TimerFired();
    EXPECT_EQ(tree.SelectionLocator().Path(), at("base/a"));
    EXPECT_EQ(list->Locator().Path(), at("base/a"));
    tree.ClickNode(child_named(root(), "b"));  // a click: at once
    // A click stops any pending deferred update, since it updates at once.
    EXPECT_FALSE(tree.RefreshTimer().enabled());
    EXPECT_EQ(list->Locator().Path(), at("base/b"));

    // The list's own navigation moves the tree: up, and into a folder further down.
    list->ListGoUp(1);
    EXPECT_EQ(tree.Selected, root());
    EXPECT_EQ(list->Locator().Path(), at("base"));
    PIDL x = nullptr;
    // PathToIdList allocates the item list that BrowseTo takes; ShellFree releases it after the
    // call.
    ASSERT_EQ(PathToIdList(at("base/a/x"), x), com::S_OK);
    // x is two levels down and a was never opened, so the tree walks to it through a.
    list->BrowseTo(x);
    ShellFree(x);
    ASSERT_NE(tree.Selected, nullptr);
    EXPECT_EQ(tree.SelectedPath(), at("base/a/x"));
    EXPECT_EQ(list->Locator().Path(), at("base/a/x"));
    // The folder the list opened shows with its own level open; the one above stays so.
    EXPECT_TRUE(tree.Selected->Expanded);
    EXPECT_EQ(texts(tree.Selected), std::vector<std::string>{"inner"});

    // The list going first leaves the tree without it.
    form_->remove(list);
    // Removing the list clears the tree's link to it.
    EXPECT_EQ(tree.ShellList(), nullptr);
    // A later click must not reach the removed list; the locator alone is updated.
    tree.ClickNode(root());
    EXPECT_EQ(tree.SelectionLocator().Path(), at("base"));
}

// ---- refresh and watching ---------------------------------------------------------------------------------

TEST_F(ShellTree, ChangesByAnotherProcessShowAfterTheDebounce) {
    make_dir("base/keep");
    make_dir("base/doomed/inner");
    make_dir("base/old");
    // Dynamic refresh adds file-system watches for the base and its filled folders.
    auto& tree = tree_at("base", opts({kwstoAutoFill, kwstoDynamicRefresh}));
    // Shown and focused, so the tree uses its focused refresh delay.
    tree.Visible = true;
    form_->Show();
    tree.SetFocus();
    EXPECT_GT(tree.WatchCount(), 0);
    // The selection is put inside the folder that is about to be deleted.
    tree.SelectionLocator().SetPath(at("base/doomed/inner"));
    ASSERT_EQ(tree.Selected->Text, "inner");
    // The paths are built in the parent, so the child only makes plain system calls.
    const std::string made = at("base/made"), doomed_inner = at("base/doomed/inner"),
                      doomed = at("base/doomed");
    const std::string old_name = at("base/old"), new_name = at("base/renamed");
    // inner is removed before doomed, since rmdir only removes an empty folder; old is renamed,
    // made is new.
    in_another_process([&] {
        ::mkdir(made.c_str(), 0755);
        ::rmdir(doomed_inner.c_str());
        ::rmdir(doomed.c_str());
        ::rename(old_name.c_str(), new_name.c_str());
    });
    // Waits for both the new folder and the deleted one, so the debounced refresh has run.
    ASSERT_TRUE(loop_until([&] { return child_named(root(), "made") && !child_named(root(), "doomed"); }))
        << "the tree did not follow the changes";
    // renamed takes the place of old and the list stays sorted.
    EXPECT_EQ(texts(root()), (std::vector<std::string>{"keep", "made", "renamed"}));
    // The selected node went with its folder, and the selection moved up to the nearest node that
    // is left.
    EXPECT_EQ(tree.Selected, root()) << "the selection inside the deleted folder moves to its parent";
    EXPECT_EQ(tree.SelectionLocator().Path(), at("base"));
}

TEST_F(ShellTree, AChangeInTheLastOfTwoHundredFilledFoldersShows) {
    // Each filled folder needs a watch of its own: far more than a handful of them must work.
    make_two_hundred_folders_in_base();
    auto& tree = tree_at("base", opts({kwstoAutoFill, kwstoDynamicRefresh}));
    tree.Visible = true;
    form_->Show();
    tree.SetFocus();
    // All 200 folders are children of the open root, which fills each of them.
    ASSERT_EQ(root()->count(), 200);
    EXPECT_EQ(tree.WatchCount(), 201) << "the base and its 200 filled (empty) folders";
    const std::string made = at("base/d199/new");
    // The change is in the last folder filled, so its watch must still work after 200 others.
    in_another_process([&] { ::mkdir(made.c_str(), 0755); });
    ASSERT_TRUE(loop_until([&] { return child_named(child_named(root(), "d199"), "new") != nullptr; }))
        << "the tree did not see the new folder in the last filled folder";
}

TEST_F(ShellTree, FillingAFolderOfManyFoldersWatchesThemWithOneCommand) {
    // Each command is a round trip to the watcher thread: a folder of thousands of sub-folders
    // must not cost one per sub-folder.
    make_two_hundred_folders_in_base();
    // No Visible, Show or focus here: only the number of watch commands is looked at.
    auto& tree = tree_at("base", opts({kwstoAutoFill, kwstoDynamicRefresh}));
    ASSERT_EQ(root()->count(), 200);
    ASSERT_NE(tree.Watcher(), nullptr);
    EXPECT_EQ(tree.WatchCount(), 201);
    // At most two commands: one removing old watches and one adding all 201 at once, not one per
    // folder.
    EXPECT_LE(tree.Watcher()->CommandsSent(), 2u) << "the old watches removed, the new ones added";
}

TEST_F(ShellTree, NotificationsAreDebouncedAndTheTreesOwnChangeIsIgnored) {
    make_dir("base/a");
    auto& tree = tree_at("base", opts({kwstoAutoFill}));
    // Two notifications in a row arm one timer, not two.
    tree.ChangeNotify();
    tree.ChangeNotify();
    EXPECT_TRUE(tree.RefreshTimer().enabled());
    // Tag 2 marks a refresh, against Tag 1 for a deferred selection on the same timer.
    EXPECT_EQ(tree.RefreshTimer().Tag, 2);
    // The form is not shown yet, so the tree has no focus and uses the unfocused delay.
    EXPECT_EQ(tree.RefreshTimer().interval(), kwRefreshDelayUnfocused);
    form_->Show();
    tree.SetFocus();
    tree.ChangeNotify();
    // Once focused, a new notification sets the focused delay.
    EXPECT_EQ(tree.RefreshTimer().interval(), kwRefreshDelayFocused);
    // The folder is made before the timer fires, so the refresh finds it.
    make_dir("base/b");
    // Firing with Tag 2 refills the tree and stops the timer.
    tree.TimerFired();
    EXPECT_FALSE(tree.RefreshTimer().enabled());
    EXPECT_EQ(texts(root()), (std::vector<std::string>{"a", "b"}));

    // The change a rename of our own causes is not refreshed twice.
    ASSERT_TRUE(tree.EditNode(child_named(root(), "a")));
    tree.EditText = "c";
    // The rename is the tree's own doing, so it marks the next notification to be ignored.
    tree.EndEdit(false);
    EXPECT_TRUE(tree.IgnoreNextNotification());
    // That notification only clears the mark and arms no timer.
    tree.ChangeNotify();
    EXPECT_FALSE(tree.RefreshTimer().enabled());
    EXPECT_FALSE(tree.IgnoreNextNotification());
    // The mark is spent, so the next notification arms the timer again.
    tree.ChangeNotify();
    EXPECT_TRUE(tree.RefreshTimer().enabled());
}

TEST_F(ShellTree, ARefreshAskedForWhileEditingRunsWhenTheEditorCloses) {
    make_dir("base/a");
    auto& tree = tree_at("base", opts({kwstoAutoFill}));
    ASSERT_TRUE(tree.EditNode(child_named(root(), "a")));
    make_dir("base/b");
    // A refresh during editing would pull the edited node away, so it is only marked pending.
    tree.RefreshTree();
    EXPECT_TRUE(tree.PendingRefresh());
    EXPECT_EQ(child_named(root(), "b"), nullptr);
    // Closing the editor runs the refresh that was held.
    tree.EndEdit(true);
    EXPECT_FALSE(tree.PendingRefresh());
    EXPECT_NE(child_named(root(), "b"), nullptr);
}

TEST_F(ShellTree, TheWatcherEndsWithItsTree) {
    make_dir("base/a");
    auto& tree = tree_at("base", opts({kwstoAutoFill, kwstoDynamicRefresh}));
    ASSERT_NE(tree.Watcher(), nullptr);
    // The descriptor of the watcher's inotify instance, kept to check after the tree is gone.
    const int fd = tree.Watcher()->NotifyFd();
    // F_GETFD succeeds only on an open descriptor.
    EXPECT_GE(::fcntl(fd, F_GETFD), 0);
    // The form destroys the tree, and its watcher goes with it.
    form_->remove(&tree);
    tree_ = nullptr;
    // F_GETFD returns -1 once the descriptor is closed.
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "the watcher's inotify descriptor is closed";
    // Changes after the tree went reach nothing.
    make_dir("base/b");
    // A change after the tree went is given a short time to arrive; it must reach nothing.
    win::run_nested_loop_for([] { return false; }, 50);
}

TEST_F(ShellTree, TheDeviceWatchGoesWithTheLastControl) {
    // The handler is shared by all controls, so the test starts from none.
    FreeDeviceChangeHandler();
    auto* one = form_->add<TKwShellTree>("one");
    auto* two = form_->add<TKwShellTree>("two");
    // Two controls hold the one handler.
    EXPECT_TRUE(HasDeviceChangeHandler());
    form_->remove(one);
    // Removing one control leaves the handler for the other.
    EXPECT_TRUE(HasDeviceChangeHandler());
    form_->remove(two);
    EXPECT_FALSE(HasDeviceChangeHandler()) << "nothing of it is left for the program's end";
}

TEST_F(ShellTree, AMountThatComesShowsUnderComputer) {
    make_dir("net");
    auto& tree = tree_at("base", opts({kwstoAutoFill}));
    // Clearing the base folder puts the desktop at the root.
    tree.BaseFolder().Clear();  // the desktop: Home and Computer
    ASSERT_NE(root(), nullptr);
    EXPECT_EQ(texts(root()), (std::vector<std::string>{"Home", "Computer"}));
    // The Computer level lists mounts, and at first only File System.
    Node* computer = open({"Computer"});
    ASSERT_NE(computer, nullptr);
    EXPECT_EQ(texts(computer), std::vector<std::string>{"File System"});
    // Appends a line in the kernel's mountinfo layout naming the net folder as an nfs mount.
    std::ofstream(at("mountinfo"), std::ios::app)
        << "30 22 0:50 / " << at("net") << " rw - nfs server:/x rw\n";
    // The device arrival notice makes the open Computer level reread its mounts and add net after
    // File System.
    tree.DeviceChange(shell::DBT_DEVICEARRIVAL);
    EXPECT_EQ(texts(computer), (std::vector<std::string>{"File System", "net"}));
}

// ---- rename, new folder, delete
// ------------------------------------------------------------------------------

TEST_F(ShellTree, F2RenamesInPlaceAndTheChildrenFollow) {
    make_dir("base/alpha/inner");
    make_dir("base/zeta");
    // kwstoDefaultKeyHandling lets F2, Enter, Escape and Del act on the tree.
    auto& tree = tree_at("base", opts({kwstoAutoFill, kwstoDefaultKeyHandling}));
    // alpha is opened so inner exists, to see that a child's data follows the rename.
    Node* alpha = open({"alpha"});
    Node* inner = child_named(alpha, "inner");
    ASSERT_NE(inner, nullptr);
    tree.ClickNode(alpha);
    tree.key_down(forms::keys::f2);
    ASSERT_TRUE(tree.IsEditing());
    // The editor opens with the current name.
    EXPECT_EQ(tree.EditText, "alpha");
    // alpha began with no blank, so the typed name loses its blanks on both sides and becomes "zz
    // top".
    tree.EditText = "  zz top  ";
    tree.key_down(forms::keys::enter);
    EXPECT_FALSE(tree.IsEditing());
    EXPECT_TRUE(fs::is_directory(at("base/zz top/inner")));
    EXPECT_FALSE(fs::exists(at("base/alpha")));
    EXPECT_EQ(alpha->Text, "zz top");
    // The renamed node is moved to its sorted place, after zeta.
    EXPECT_EQ(texts(root()), (std::vector<std::string>{"zeta", "zz top"})) << "re-sorted";
    // inner's stored path now runs through the new name.
    EXPECT_EQ(tree.NodeData(inner)->Path(), at("base/zz top/inner"));
    EXPECT_EQ(tree.SelectionLocator().Path(), at("base/zz top"));
}

TEST_F(ShellTree, ARefusedRenameKeepsTheNameAndSaysWhy) {
    make_dir("base/a");
    make_dir("base/b");
    auto& tree = tree_at("base", opts({kwstoAutoFill}));
    Node* a = child_named(root(), "a");
    ASSERT_TRUE(tree.EditNode(a));
    // b already exists, so the rename is refused.
    tree.EditText = "b";
    tree.EndEdit(false);
    EXPECT_EQ(a->Text, "a");
    EXPECT_TRUE(fs::exists(at("base/a")));
    // Exactly one warning box says why.
    ASSERT_EQ(boxes_->boxes().size(), 1u);
    EXPECT_EQ(boxes_->boxes()[0].request.type, forms::DialogType::warning);
    // No rename happened, so no notification of the tree's own is expected.
    EXPECT_FALSE(tree.IgnoreNextNotification()) << "no change of ours is coming";
    // A slash, "..", and an empty name are each refused too, and a keeps its name.
    for (const char* bad : {"x/y", "..", ""}) {
        ASSERT_TRUE(tree.EditNode(a));
        tree.EditText = bad;
        tree.EndEdit(false);
        EXPECT_EQ(a->Text, "a") << bad;
    }
}

TEST_F(ShellTree, AnUnchangedEditRenamesNothingAndKeepsEveryByte) {
    // Names whose shown text differs from the bytes on disk: an invalid byte, a line break, a tab,
    // and blanks at either end.
    const std::vector<std::string> names = {"bad\xFFname", "line\nbreak", "  lead", "trail  ", "tab\tin"};
    for (const auto& n : names) make_dir("base/" + n);
    auto& tree = tree_at("base", opts({kwstoAutoFill, kwstoDefaultKeyHandling}));
    for (const auto& n : names) {
        // Looks each node up by the text display_text makes of the name.
        Node* node = child_named(root(), shell::display_text(n));
        ASSERT_NE(node, nullptr) << n;
        tree.ClickNode(node);
        tree.key_down(forms::keys::f2);
        ASSERT_TRUE(tree.IsEditing()) << n;
        // Enter on an editor whose text is unchanged must leave the folder as it is, whatever the
        // shown text turned into.
        tree.key_down(forms::keys::enter);  // nothing typed
        EXPECT_FALSE(tree.IsEditing());
        EXPECT_TRUE(fs::is_directory(at("base/" + n))) << n;
        EXPECT_FALSE(tree.IgnoreNextNotification()) << "no change is coming";
    }
    std::vector<std::string> on_disk;
    // directory_iterator gives no set order, so both lists are sorted before they are compared.
    for (const auto& e : fs::directory_iterator(at("base"))) on_disk.push_back(e.path().filename().string());
    std::vector<std::string> expected = names;
    std::sort(on_disk.begin(), on_disk.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(on_disk, expected);
    EXPECT_TRUE(boxes_->boxes().empty());
    // A typed name renames; the blanks the name began with stay, those typed at the end go.
    ASSERT_TRUE(tree.EditNode(child_named(root(), "  lead")));
    EXPECT_EQ(tree.EditText, "  lead");
    tree.EditText = "  leader  ";
    // The leading blanks stay because the old name had them; the trailing ones typed are dropped,
    // giving "  leader".
    tree.EndEdit(false);
    EXPECT_TRUE(fs::is_directory(at("base/  leader")));
    EXPECT_FALSE(fs::exists(at("base/  lead")));
}

TEST_F(ShellTree, TheHomeFolderAndTheFoldersAboveItCannotBeRenamedOrDeleted) {
    make_dir("base/inner/home/docs");
    ::setenv("HOME", at("base/inner/home").c_str(), 1);  // the fixture puts the real one back
    // HOME now points at base/inner/home, below the tree's base.
    auto& tree = tree_at("base", opts({kwstoAutoFill, kwstoDefaultKeyHandling}));
    Node* inner = child_named(root(), "inner");
    ASSERT_NE(inner, nullptr);
    Node* home = open({"inner", "home"});
    ASSERT_NE(home, nullptr);
    Node* docs = open({"inner", "home", "docs"});
    ASSERT_NE(docs, nullptr);
    // Every box would be answered yes, so a delete would go through if it were offered.
    boxes_->set_default_box_answer(forms::mr_yes);
    // Both home and the folder above it must refuse F2 and Del.
    for (Node* kept : {inner, home}) {
        tree.ClickNode(kept);
        tree.key_down(forms::keys::f2);
        EXPECT_FALSE(tree.IsEditing()) << kept->Text;
        tree.key_down(forms::keys::del);
    }
    EXPECT_TRUE(fs::is_directory(at("base/inner/home/docs")));
    // Del asked nothing, so nothing was offered for deletion.
    EXPECT_TRUE(boxes_->boxes().empty()) << "nothing was offered, so nothing was asked";
    tree.ClickNode(docs);
    tree.key_down(forms::keys::f2);
    // docs lies below home and can be renamed.
    EXPECT_TRUE(tree.IsEditing()) << "below home all is as usual";
}

TEST_F(ShellTree, NothingToRenameAtTheRootOrInAReadOnlyTree) {
    make_dir("base/a");
    auto& tree = tree_at("base", opts({kwstoAutoFill, kwstoDefaultKeyHandling}));
    tree.ClickNode(root());
    // The root is the base folder and has no rename.
    tree.key_down(forms::keys::f2);
    EXPECT_FALSE(tree.IsEditing());
    tree.ReadOnly = true;
    // A read-only tree opens no editor.
    EXPECT_FALSE(tree.EditNode(child_named(root(), "a")));
    tree.ReadOnly = false;
    ASSERT_TRUE(tree.EditNode(child_named(root(), "a")));
    // Escape closes the editor without a rename.
    tree.key_down(forms::keys::escape);
    EXPECT_FALSE(tree.IsEditing());
    EXPECT_TRUE(fs::exists(at("base/a")));
}

TEST_F(ShellTree, ANewFolderIsMadeBelowTheSelectionAndOpensForRenaming) {
    // New Folder is taken, so the next free name is New Folder (2).
    make_dir("base/a/New Folder");
    auto& tree = tree_at("base", opts({kwstoAutoFill}));
    tree.ClickNode(child_named(root(), "a"));
    // CreateFolderHere makes the folder in the selected a and returns whether it did.
    ASSERT_TRUE(tree.CreateFolderHere());
    EXPECT_TRUE(fs::is_directory(at("base/a/New Folder (2)")));
    ASSERT_TRUE(tree.IsEditing());
    EXPECT_EQ(tree.EditingNode()->Text, "New Folder (2)");
    EXPECT_EQ(tree.EditText, "New Folder (2)");
    // One pause of 1000 was asked for, recorded here and not waited.
    EXPECT_EQ(slept_, std::vector<unsigned>{1000});
    tree.EditText = "Methods";
    tree.EndEdit(false);
    EXPECT_TRUE(fs::is_directory(at("base/a/Methods")));
    // The new folder now sorts before New Folder.
    EXPECT_EQ(texts(child_named(root(), "a")), (std::vector<std::string>{"Methods", "New Folder"}));
}

TEST_F(ShellTree, NoNewFolderWhereThereIsNoPath) {
    auto& tree = tree_at("base", opts({kwstoAutoFill}));
    // The desktop root has no path on disk.
    tree.BaseFolder().Clear();
    tree.ClickNode(root());  // the desktop
    EXPECT_FALSE(tree.CreateFolderHere());
    // Nothing was made, so no notification of the tree's own is expected.
    EXPECT_FALSE(tree.IgnoreNextNotification());
}

TEST_F(ShellTree, DeleteGoesToTheTrashOnlyWhenThePersonSaysYes) {
    make_dir("base/a/inner");
    make_file("base/a/inner/data.txt", "keep me");
    auto& tree = tree_at("base", opts({kwstoAutoFill, kwstoDefaultKeyHandling}));
    tree.ClickNode(child_named(root(), "a"));
    // The first box is answered no.
    boxes_->answer_next_box(forms::mr_no);
    tree.key_down(forms::keys::del);
    ASSERT_EQ(boxes_->boxes().size(), 1u);
    // A confirmation was asked and answered no, so the folder and its file stay.
    EXPECT_EQ(boxes_->boxes()[0].request.type, forms::DialogType::confirmation);
    EXPECT_TRUE(fs::exists(at("base/a/inner/data.txt")));
    EXPECT_NE(child_named(root(), "a"), nullptr);

    boxes_->answer_next_box(forms::mr_yes);
    // Shift+Del also goes to the trash after a confirmation, not past it.
    tree.key_down(forms::keys::del, {.shift = true});  // Shift+Del acts the same
    EXPECT_FALSE(fs::exists(at("base/a")));
    EXPECT_EQ(child_named(root(), "a"), nullptr);
    // The trash keeps the folder whole under Trash/files, with its record under Trash/info in a
    // .trashinfo file holding a Path= line.
    const std::string trashed = data_home_ + "/Trash/files/a/inner/data.txt";
    ASSERT_TRUE(fs::exists(trashed)) << "the folder is in the trash, whole";
    EXPECT_NE(read_file(data_home_ + "/Trash/info/a.trashinfo").find("Path="), std::string::npos);
    // The deleted node was selected, so the selection moves to its parent, the root.
    EXPECT_EQ(tree.Selected, root());
}

TEST_F(ShellTree, HomeAndTheRootCannotBeDeleted) {
    auto& tree = tree_at("base", opts({kwstoAutoFill}));
    tree.BaseFolder().Clear();
    Node* home = child_named(root(), "Home");
    ASSERT_NE(home, nullptr);
    // InvokeNodeVerb runs a verb on a node and returns whether it was carried out; Home refuses
    // delete.
    EXPECT_FALSE(tree.InvokeNodeVerb(home, "delete"));
    EXPECT_TRUE(fs::is_directory(home_));
    EXPECT_FALSE(tree.InvokeNodeVerb(root(), "delete")) << "the root has no verbs";
    Node* system = open({"Computer", "File System"});
    ASSERT_NE(system, nullptr);
    // The File System mount under Computer refuses delete too.
    EXPECT_FALSE(tree.InvokeNodeVerb(system, "delete"));
    // None of the refusals asked for confirmation.
    for (const auto& b : boxes_->boxes()) EXPECT_NE(b.request.type, forms::DialogType::confirmation);
}

// ---- the context menu
// --------------------------------------------------------------------------------------

// A person at a pop-up menu: records it and picks the item `choose` names.
struct MenuPerson {
    // Installs a process-wide menu tracker; each menu shown is counted, its point and its captions
    // without accelerators kept, and choose's return value is taken as the chosen item id.
    explicit MenuPerson(std::function<int(TKwPopupMenu&, const TKwMenuTracking&)> choose) {
        SetMenuTracker([this, choose](TKwMenuTracking& tracking) {
            ++shown;
            where = tracking.screen_point;
            captions.clear();
            for (const auto& i : tracking.popup.Items) captions.push_back(StripAccelerator(i.Caption));
            return choose(tracking.popup, tracking);
        });
    }
    // Clears the tracker so its lambda, which holds this, never outlives the object.
    ~MenuPerson() { SetMenuTracker({}); }
    int shown = 0;
    forms::Point where;
    std::vector<std::string> captions;
};

// Returns 0 when no caption matches; 0 is also what a tracker returns for nothing chosen.
int id_of(const TKwPopupMenu& menu, const std::string& caption) {
    for (const auto& i : menu.Items)
        if (StripAccelerator(i.Caption) == caption) return i.Id;
    return 0;
}

TEST_F(ShellTree, TheContextMenuRenamesAndDeletes) {
    make_dir("base/a");
    auto& tree = tree_at("base", opts({kwstoAutoFill, kwstoContextMenus}));
    Node* a = child_named(root(), "a");
    std::string pick = "Rename";
    std::vector<std::string> hints;
    // Collects the hint texts the tree reports as items are hovered.
    tree.OnPopupHint = [&](forms::Component&, const std::string& hint) { hints.push_back(hint); };
    // Calling select with the id before returning stands for hovering the item, which is what
    // raises the hint.
    MenuPerson person([&](TKwPopupMenu& menu, const TKwMenuTracking& events) {
        const int id = id_of(menu, pick);
        if (events.select) events.select(id);
        return id;
    });
    // Shows the shell's menu for a at its row; the person picks Rename.
    tree.RightClick(a, point_of(a));
    EXPECT_EQ(person.shown, 1);
    EXPECT_NE(std::find(person.captions.begin(), person.captions.end(), "Rename"), person.captions.end());
    EXPECT_TRUE(tree.IsEditing());
    EXPECT_EQ(tree.EditingNode(), a);
    EXPECT_FALSE(hints.empty());
    // The tree is not modal once the menu is gone.
    EXPECT_FALSE(tree.Modal());
    tree.EndEdit(true);
    // The shell's menu marks the right-click as handled, so the following right-button-up shows
    // nothing more.
    EXPECT_TRUE(tree.MenuHandled()) << "no ordinary menu follows the shell's";
    tree.RightButtonUp();

    // The same person now picks Delete; the confirmation is answered yes.
    pick = "Delete";
    boxes_->answer_next_box(forms::mr_yes);
    tree.RightClick(a, point_of(a));
    EXPECT_FALSE(fs::exists(at("base/a")));
    EXPECT_EQ(child_named(root(), "a"), nullptr);
}

TEST_F(ShellTree, AReadOnlyTreeOffersNoRename) {
    make_dir("base/a");
    auto& tree = tree_at("base", opts({kwstoAutoFill, kwstoContextMenus}));
    tree.ReadOnly = true;
    // Picks nothing, only to look at the captions.
    MenuPerson person([](TKwPopupMenu&, const TKwMenuTracking&) { return 0; });
    Node* a = child_named(root(), "a");
    tree.RightClick(a, point_of(a));
    ASSERT_EQ(person.shown, 1);
    EXPECT_EQ(std::find(person.captions.begin(), person.captions.end(), "Rename"), person.captions.end());
}

TEST_F(ShellTree, SendToCopiesTheFolderToTheChosenEntry) {
    make_dir("base/report/2024");
    make_file("base/report/2024/r.txt", "numbers");
    make_dir("backup");
    // The Send To folder under data_home_; each entry in it is a target of the submenu.
    fs::create_directories(data_home_ + "/zor/SendTo");
    // A symbolic link named Backup that points at the backup folder.
    EXPECT_EQ(::symlink(at("backup").c_str(), (data_home_ + "/zor/SendTo/Backup").c_str()), 0);
    auto& tree = tree_at("base", opts({kwstoAutoFill, kwstoContextMenus}));
    Node* report = child_named(root(), "report");
    // The Send To submenu is filled only when it opens, so init_popup runs on each submenu before
    // its entries are searched.
    MenuPerson person([](TKwPopupMenu& menu, const TKwMenuTracking& events) {
        for (auto& item : menu.Items) {
            if (!item.IsSubmenu) continue;
            TKwPopupMenu sub{item.Submenu};
            events.init_popup(sub);  // the Send To submenu opens
            for (const auto& entry : sub.Items)
                if (entry.Caption == "Backup") return entry.Id;
        }
        return 0;
    });
    tree.RightClick(report, point_of(report));
    EXPECT_EQ(person.shown, 1);
    // The copy keeps the folder tree and the file's contents.
    std::ifstream copied(at("backup/report/2024/r.txt"));
    std::string text;
    std::getline(copied, text);
    EXPECT_EQ(text, "numbers");
    EXPECT_TRUE(fs::exists(at("base/report/2024/r.txt"))) << "Send To copies";
}

TEST_F(ShellTree, TheSendToItemsAreOwnerDrawnWithTheirIconsAndTypingChoosesOne) {
    make_dir("base/report");
    make_dir("backup");
    make_dir("box");
    fs::create_directories(data_home_ + "/zor/SendTo");
    // Three entries: Backup and Box.folder, links to folders, and Mail.desktop, a file.
    EXPECT_EQ(::symlink(at("backup").c_str(), (data_home_ + "/zor/SendTo/Backup").c_str()), 0);
    EXPECT_EQ(::symlink(at("box").c_str(), (data_home_ + "/zor/SendTo/Box.folder").c_str()), 0);
    make_file("home/.local/share/zor/SendTo/Mail.desktop", "x");
    auto& tree = tree_at("base", opts({kwstoAutoFill, kwstoContextMenus}));
    Node* report = child_named(root(), "report");
    std::vector<TKwMenuItemSize> sizes;
    std::vector<TKwMenuItemDrawing> drawings;
    forms::Canvas canvas;
    std::vector<std::uint32_t> answers;
    MenuPerson person([&](TKwPopupMenu& menu, const TKwMenuTracking& events) {
        for (auto& item : menu.Items) {
            if (!item.IsSubmenu) continue;
            TKwPopupMenu sub{item.Submenu};
            events.init_popup(sub);
            for (auto& entry : sub.Items) {
                TKwMenuItemSize size;
                // Handlers that exist and return true are kept; the counts below show every entry
                // was measured and drawn by the tree.
                if (events.measure_item && events.measure_item(entry, canvas, size)) sizes.push_back(size);
                TKwMenuItemDrawing drawing;
                // Entries are stacked 20 high: entry n gets y from 20n to 20n+20, so the second
                // starts at y 20.
                drawing.Rect = {0, 20 * static_cast<int>(drawings.size()), 120,
                                20 * static_cast<int>(drawings.size()) + 20};
                // Only Box.folder is drawn as highlighted.
                drawing.Selected = entry.Caption == "Box.folder";
                if (events.draw_item && events.draw_item(entry, canvas, drawing)) drawings.push_back(drawing);
            }
            // Typing b with the first entry highlighted: two begin with B, the next one is
            // chosen; m runs the only one.
            sub.Items[0].Hilite = true;
            if (events.menu_char) {
                answers.push_back(events.menu_char('b', sub));
                answers.push_back(events.menu_char('m', sub));
            }
        }
        return 0;
    });
    tree.RightClick(report, point_of(report));
    ASSERT_EQ(person.shown, 1);
    ASSERT_EQ(sizes.size(), 3u);
    // The width is the caption text plus 32; the caption's .folder suffix is not part of the text
    // measured.
    EXPECT_EQ(sizes[1].Width, canvas.TextWidth("Box") + 32);
    ASSERT_EQ(drawings.size(), 3u);
    const auto texts = canvas.calls_of(forms::CanvasOp::text_out);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[1].text, "Box");
    // The text sits 32 right and 2 below the top of the second entry's rect, which starts at y 20.
    EXPECT_EQ(texts[1].points[0], (forms::Point{32, 22}));
    // The highlighted entry is drawn with the highlight colour, the others with the menu colour.
    EXPECT_EQ(texts[1].brush.Color, clHighlight);
    EXPECT_EQ(texts[0].brush.Color, clMenu);
    EXPECT_EQ(drawings[1].Icon, shell::icon_folder);
    // The icon sits at x 8 on the same line as the text.
    EXPECT_EQ(drawings[1].IconAt, (forms::Point{8, 22}));
    // The high word is the action and the low word the index: 'b' from Backup at 0 moves to the
    // next B, Box at 1; 'm' runs Mail at 2, the only M.
    EXPECT_EQ(answers, (std::vector<std::uint32_t>{(MNC_SELECT << 16) | 1u, (MNC_EXECUTE << 16) | 2u}));
}

TEST_F(ShellTree, WithoutAPersonAMenuIsNotGuessed) {
    make_dir("base/a");
    auto& tree = tree_at("base", opts({kwstoAutoFill, kwstoContextMenus}));
    Node* a = child_named(root(), "a");
    // With no menu tracker the tree raises NoInteractionProvider instead of picking an item
    // itself.
    EXPECT_THROW(tree.ShowShellContextMenu(a, {0, 0}), forms::NoInteractionProvider);
    // The throw must not leave the tree modal.
    EXPECT_FALSE(tree.Modal());
}

// ---- drag and drop
// --------------------------------------------------------------------------------------------

class ShellTreeDrag : public ShellTree {
  protected:
    void SetUp() override {
        ShellTree::SetUp();
        // src holds the file to drag and dst is the drop target.
        make_dir("base/src");
        make_dir("base/dst");
        make_file("base/src/file.txt", "payload");
        // Files are shown so the file can be dragged, and both drag and drop are on.
        tree_at("base", opts({kwstoAutoFill, kwstoIncludeNonFolders, kwstoOleDrag, kwstoOleDrop}));
        // src is opened so its file has a node.
        src_ = open({"src"});
        file_ = child_named(src_, "file.txt");
        dst_ = child_named(root(), "dst");
        ASSERT_NE(file_, nullptr);
        ASSERT_NE(dst_, nullptr);
    }
    // A person drags `node` to `target` holding `keys`, then lets go.
    void drag(Node* node, Node* target, std::uint32_t keys) {
        // All three steps are at the target's row: two moves with the left button held, then one
        // without it, which drops.
        const forms::Point p = point_of(target);
        std::vector<shell::DragStep> steps{
            {tree_->WindowHandle(), {p.x, p.y}, shell::MK_LBUTTON | keys, false},
            {tree_->WindowHandle(), {p.x, p.y}, shell::MK_LBUTTON | keys, false},
            {tree_->WindowHandle(), {p.x, p.y}, keys, false},
        };
        std::size_t next = 0;
        // Each call hands out the next step, and nullopt when there are none left; the lambda
        // holds locals, so it is cleared at 941 before they go.
        shell::set_drag_input([&]() -> std::optional<shell::DragStep> {
            if (next >= steps.size()) return std::nullopt;
            return steps[next++];
        });
        // Runs the whole in-process drag loop, reading steps from the input set above until it
        // ends.
        tree_->begin_drag(node, false);
        shell::set_drag_input({});
    }
    Node* src_ = nullptr;
    Node* file_ = nullptr;
    Node* dst_ = nullptr;
};

TEST_F(ShellTreeDrag, CtrlCopiesAFileToAnotherFolder) {
    // Ctrl with the button makes the drop a copy.
    drag(file_, dst_, shell::MK_CONTROL);
    EXPECT_TRUE(fs::exists(at("base/src/file.txt")));
    EXPECT_TRUE(fs::exists(at("base/dst/file.txt")));
    EXPECT_FALSE(tree_->Modal());
    Node* dst = child_named(root(), "dst");
    tree_->expand(dst);
    // The tree refilled after the drop, so dst is fetched again and opened to see the copy.
    EXPECT_NE(child_named(dst, "file.txt"), nullptr) << "the tree was refreshed after the drop";
}

TEST_F(ShellTreeDrag, APlainDragOnOneDeviceMovesAndAClashIsAsked) {
    // No key held and one device: a move.
    drag(file_, dst_, 0);
    EXPECT_FALSE(fs::exists(at("base/src/file.txt")));
    EXPECT_TRUE(fs::exists(at("base/dst/file.txt")));
    // Another file of that name, dragged there too: the person keeps both.
    make_file("base/src/file.txt", "second");
    // The second file has to get a node before it can be dragged.
    tree_->RefreshTree();
    Node* again = child_named(child_named(root(), "src"), "file.txt");
    ASSERT_NE(again, nullptr);
    // The clash box is answered no first.
    boxes_->answer_next_box(forms::mr_no);
    drag(again, child_named(root(), "dst"), 0);
    ASSERT_EQ(boxes_->boxes().size(), 1u);
    EXPECT_TRUE(fs::exists(at("base/src/file.txt"))) << "answered no: left where it was";
    boxes_->answer_next_box(forms::mr_yes);
    again = child_named(child_named(root(), "src"), "file.txt");
    // Answered yes, the move takes place beside the file already there.
    drag(again, child_named(root(), "dst"), 0);
    EXPECT_FALSE(fs::exists(at("base/src/file.txt")));
    // The second file gets the next free name, file (2).txt, so both are kept.
    std::ifstream first(at("base/dst/file.txt")), second(at("base/dst/file (2).txt"));
    std::string a, b;
    std::getline(first, a);
    std::getline(second, b);
    EXPECT_EQ(a, "payload");
    EXPECT_EQ(b, "second");
}

TEST_F(ShellTreeDrag, TheRootAndAFolderItselfRefuseTheDrop) {
    // The root refuses the drop, so nothing is copied into base.
    drag(file_, root(), shell::MK_CONTROL);
    EXPECT_FALSE(fs::exists(at("base/file.txt")));
    // A folder dropped on itself is refused too.
    drag(src_, src_, shell::MK_CONTROL);
    // src still holds file.txt as its first entry, and no copy of itself.
    EXPECT_EQ(fs::directory_iterator(at("base/src"))->path().filename(), "file.txt");
    EXPECT_TRUE(fs::exists(at("base/src/file.txt")));
}

TEST_F(ShellTreeDrag, AChangeSeenDuringADragIsRefreshedWhenTheDragEnds) {
    int steps = 0;
    shell::set_drag_input([&]() -> std::optional<shell::DragStep> {
        // Only the first step makes the change; each later call gives the drag up.
        if (steps++ == 0) {
            // Another program makes a folder while the person drags.
            make_dir("base/during");
            // The notification comes in while the drag loop is running.
            tree_->ChangeNotify();
            EXPECT_TRUE(tree_->Modal());
            // During the drag the refresh is held pending, and no timer is armed.
            EXPECT_TRUE(tree_->PendingRefresh());
            EXPECT_FALSE(tree_->RefreshTimer().enabled());
            // The left button is still held, so the drag goes on to the next step.
            return shell::DragStep{tree_->WindowHandle(), {1, 1}, shell::MK_LBUTTON, false};
        }
        return std::nullopt;  // the drag is given up
    });
    tree_->begin_drag(file_, false);
    shell::set_drag_input({});
    EXPECT_FALSE(tree_->Modal());
    // When the drag ends, the held refresh runs and shows the new folder.
    EXPECT_FALSE(tree_->PendingRefresh());
    EXPECT_NE(child_named(root(), "during"), nullptr);
}

TEST_F(ShellTreeDrag, RestingOnAFolderOpensIt) {
    make_dir("base/dst/deeper");
    // The refresh gives dst a button, now that it has a folder inside.
    tree_->RefreshTree();
    Node* dst = child_named(root(), "dst");
    ASSERT_FALSE(dst->Expanded);
    EXPECT_EQ(tree_->OwnerWindow(), form_.get());
    std::vector<forms::Form*> owners;
    // Records the tree's owner window at every fill start.
    tree_->OnFillStart = [&](forms::Component&) { owners.push_back(tree_->OwnerWindow()); };
    std::uint32_t clock = 1000;
    // The clock the tree reads is under the test's control.
    tree_->TickCount = [&] { return clock; };
    // A data object over the dragged file's node data, as the drag would offer it.
    auto data = com::ComPtr<shell::IDataObject>::share(new TDataObject_shtv(tree_->NodeData(file_)));
    const forms::Point p = point_of(dst);
    std::uint32_t effect = shell::DROPEFFECT_COPY;
    // The drag enters over dst at time 1000.
    tree_->TreeDragEnter(data.get(), shell::MK_LBUTTON, p, &effect);
    clock += 300;
    effect = shell::DROPEFFECT_COPY;
    // At 300 past the enter the hover is not long enough, and dst stays closed.
    tree_->TreeDragOver(shell::MK_LBUTTON, p, &effect);
    EXPECT_FALSE(dst->Expanded);
    EXPECT_EQ(tree_->DropTarget, dst);
    clock += 200;  // past the hover time
    effect = shell::DROPEFFECT_COPY;
    // At 500 past the enter, dst opens and is filled.
    tree_->TreeDragOver(shell::MK_LBUTTON, p, &effect);
    EXPECT_TRUE(dst->Expanded);
    EXPECT_NE(child_named(dst, "deeper"), nullptr);
    // During the fill that opened dst there was no owner window, and after it the owner is back.
    EXPECT_EQ(owners, std::vector<forms::Form*>{nullptr});  // no owner while the drag opens it
    EXPECT_EQ(tree_->OwnerWindow(), form_.get());
    // Leaving the tree clears the drop target.
    tree_->TreeDragLeave();
    EXPECT_EQ(tree_->DropTarget, nullptr);
}

TEST_F(ShellTreeDrag, DropEffectsFollowTheItem) {
    // A file that exists allows copy, move and link.
    EXPECT_EQ(tree_->DragEffects(file_),
              shell::DROPEFFECT_COPY | shell::DROPEFFECT_MOVE | shell::DROPEFFECT_LINK);
    fs::remove(at("base/src/file.txt"));
    // The file is gone from disk, so no effect is allowed.
    EXPECT_EQ(tree_->DragEffects(file_), shell::DROPEFFECT_NONE) << "an item that is gone allows nothing";
}

TEST_F(ShellTreeDrag, ADropTargetIsRegisteredOnlyWithTheOptionAndDragsNeedTheirs) {
    // With kwstoOleDrop the window has a registered drop target.
    EXPECT_TRUE(shell::drop_target_of(tree_->WindowHandle()));
    EXPECT_FALSE(tree_->DragDisabled);
    // Dropping kwstoOleDrop unregisters the target, and without kwstoOleDrag dragging is switched
    // off.
    tree_->SetOptions(opts({kwstoAutoFill}));
    EXPECT_FALSE(shell::drop_target_of(tree_->WindowHandle()));
    EXPECT_TRUE(tree_->DragDisabled);
    // kwstoOleDrag alone turns dragging back on.
    tree_->SetOptions(opts({kwstoAutoFill, kwstoOleDrag}));
    EXPECT_FALSE(tree_->DragDisabled);
}

// ---- the "Pidl" property
// -------------------------------------------------------------------------------------

// One item of a list as the namespace encodes it: size, kind, a zero, the payload, a zero.
std::vector<std::uint8_t> encoded_item(std::uint8_t kind, const std::string& payload) {
    // cb counts the whole item: four header bytes, the payload and its closing zero, so "docs"
    // gives 9, written 09 00 with the low byte first.
    const std::size_t cb = 4 + payload.size() + 1;
    std::vector<std::uint8_t> out;
    out.reserve(cb);
    for (std::uint8_t b :
         {static_cast<std::uint8_t>(cb & 0xFF), static_cast<std::uint8_t>(cb >> 8), kind, std::uint8_t{0}})
        out.push_back(b);
    for (char c : payload) out.push_back(static_cast<std::uint8_t>(c));
    out.push_back(0);
    return out;
}

TEST_F(ShellTree, TheBaseFolderStreamsAsThePidlProperty) {
    make_dir("home/docs/x");
    tree_ = form_->add<TKwShellTree>("tree");
    // With Designing off, setting the base is expected to fill at once.
    EXPECT_FALSE(tree_->Designing) << "no designer here: design-time behaviour stays off";
    EXPECT_FALSE(tree_->Loading);
    TKwShellLocator where;
    where.SetPath(home_ + "/docs");
    tree_->SetBaseFolder(where);
    std::vector<std::uint8_t> bytes;
    // Writes the base folder as the property's bytes.
    tree_->BaseFolder().WritePidl(bytes);
    std::vector<std::uint8_t> list;
    // The expected list: the item for home_, then the item for docs.
    for (const auto& item : {encoded_item(0x20, home_), encoded_item(0x30, "docs")})
        for (std::uint8_t b : item) list.push_back(b);
    // Two zero bytes end the list.
    list.push_back(0);
    list.push_back(0);
    std::vector<std::uint8_t> expected;
    expected.push_back(0);  // kind 0: an item-ID list
    // The list's size follows the kind byte as four bytes, lowest byte first.
    for (int shift = 0; shift < 32; shift += 8)
        expected.push_back(static_cast<std::uint8_t>(list.size() >> shift));
    for (std::uint8_t b : list) expected.push_back(b);
    EXPECT_EQ(bytes, expected);

    // Read back into another tree's base folder: the same root.
    auto* other = form_->add<TKwShellTree>("other");
    TKwShellLocator read;
    std::size_t used = 0;
    // ReadPidl reports through used how many bytes it took, which here is all of them.
    ASSERT_TRUE(read.ReadPidl(bytes.data(), bytes.size(), used));
    EXPECT_EQ(used, bytes.size());
    other->SetBaseFolder(read);
    ASSERT_FALSE(other->roots().empty());
    // Read back, the base is the same docs folder, with x below it.
    EXPECT_EQ(other->roots().front()->Text, "docs");
    EXPECT_EQ(texts(other->roots().front().get()), std::vector<std::string>{"x"});
}

// ---- drawing, wheel
// ------------------------------------------------------------------------------------------------

TEST_F(ShellTree, CustomDrawEventsGetTheNodeAndItsData) {
    make_dir("base/a");
    auto& tree = tree_at("base", opts({kwstoAutoFill}));
    Node* a = child_named(root(), "a");
    std::vector<std::string> seen;
    // The handler gets the node and its data, and asks for a bold font.
    tree.OnCustomDrawSh = [&](forms::Component&, TKwCustomDraw& cd, Node* node, TKwShTreeData* data) {
        EXPECT_EQ(cd.Stage(), 4);
        seen.push_back(node->Text + " " + data->Path());
        cd.Font.bold = true;
    };
    TKwCustomDrawInfo pre{CDDS_PREPAINT};
    // The prepaint stage asks to be told about each item.
    EXPECT_EQ(tree.CustomDraw(pre), CDRF_NOTIFYITEMDRAW);
    // The item stage passes the node as an integer.
    TKwCustomDrawInfo item{CDDS_ITEMPREPAINT, reinterpret_cast<std::intptr_t>(a)};
    // The handler changed the font, so CDRF_NEWFONT is added to the answer.
    EXPECT_EQ(tree.CustomDraw(item), CDRF_NOTIFYITEMDRAW | CDRF_NEWFONT);
    EXPECT_EQ(seen, std::vector<std::string>{"a " + at("base/a")});
    // The node has an image to draw.
    EXPECT_GT(tree.NodeImageIndex(a, false), 0);
}

TEST_F(ShellTree, TheWheelScrollsThreeRowsANotch) {
    for (int i = 0; i < 40; ++i) make_dir("base/f" + std::to_string(100 + i));
    auto& tree = tree_at("base", opts({kwstoAutoFill}));
    // 160 high for ten rows, so each row is 16.
    tree.SetBounds(0, 0, 200, 160);  // ten rows
    // -120 is one notch down: three rows.
    tree.MouseWheel(-120);
    EXPECT_EQ(tree.TopRow, 3);
    // Two notches up from row 3 would reach -3 and stop at 0.
    tree.MouseWheel(240);
    EXPECT_EQ(tree.TopRow, 0);
    // A hundred notches down stop at the last full screen, ten rows before the end.
    tree.MouseWheel(-120 * 100);
    EXPECT_EQ(tree.TopRow, tree.RowCount() - 10);
    // A point near the top-left lies in the top row.
    EXPECT_EQ(tree.GetNodeAt(5, 5), tree.NodeAtRow(tree.TopRow));
}

TEST_F(ShellTree, TheWheelFollowsThePersonsSettingAndReachesTheTreeFromAList) {
    for (int i = 0; i < 40; ++i) make_dir("base/f" + std::to_string(100 + i));
    auto& tree = tree_at("base", opts({kwstoAutoFill}));
    tree.SetBounds(0, 0, 200, 160);  // ten rows
    auto* list = form_->add<TKwShellList>("list");
    list->SetBounds(200, 0, 300, 160);
    // Over the tree, a list's wheel turns the tree.
    list->MouseWheel(-120, &tree);
    EXPECT_EQ(tree.TopRow, 3);
    EXPECT_EQ(list->TopIndex, 0);
    // A screen at a time, and five lines a notch.
    SetWheelScrollLines(-1);
    tree.MouseWheel(-120);
    EXPECT_EQ(tree.TopRow, 13);
    // Five lines a notch, one notch up: from 13 to 8.
    SetWheelScrollLines(5);
    tree.MouseWheel(120);
    EXPECT_EQ(tree.TopRow, 8);
    // The setting is process-wide, so it is put back to three for the tests that follow.
    SetWheelScrollLines(3);
}

}  // namespace
}  // namespace shellctl
