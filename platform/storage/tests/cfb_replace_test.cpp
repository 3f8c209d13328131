// Saving over an existing document: until the new document's first commit the old one stays as
// it is, so a save that fails, finds no room, or is killed at any moment (at random, or at each
// write, rename and sync it makes) leaves the complete old document or the complete new one.
// Temporaries that killed saves left are cleared by the next save, and nothing else is.
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "platform/storage/cfb_file.h"
#include "platform/storage/tests/cfb_generations.h"
#include "platform/storage/tests/cfb_test_util.h"

using namespace platform::storage;
namespace fs = std::filesystem;

namespace {

void write_generation(const std::string& path, unsigned generation) {
    auto file = CompoundFile::create(path);
    ASSERT_TRUE(file) << file.describe();
    ASSERT_TRUE(cfb_test::fill_generation(*file, generation));
    auto r = file->commit();
    ASSERT_TRUE(r) << r.describe();
}

// The generation of the document on disk (`newest` or the one before), or what is wrong with it.
std::string what_is_on_disk(const std::string& path, unsigned newest) {
    const auto bytes = cfb_test::read_file(path);
    auto check = validate_compound_file(bytes);
    if (!check) return "a damaged file (" + std::to_string(bytes.size()) + " bytes): " + check.describe();
    // Read from the bytes: the saving process may hold the file's lock.
    auto file = CompoundFile::open_bytes(bytes);
    if (!file) return "unreadable: " + file.describe();
    const cfb_test::Contents contents = cfb_test::read_tree(file->root());
    for (unsigned g : {newest, newest - 1})
        if (contents == cfb_test::generation_contents(g)) return "generation " + std::to_string(g);
    return "a document of neither generation (" + std::to_string(contents.size()) + " streams)";
}

std::string generation(unsigned g) {
    return "generation " + std::to_string(g);
}

// Old (g - 1) or new (g); the test fails on anything else.
bool old_or_new(const std::string& on_disk, unsigned g) {
    return on_disk == generation(g - 1) || on_disk == generation(g);
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(CfbReplace, AnExistingDocumentStaysWholeUntilTheFirstCommit) {
    cfb_test::TempDir dir;
    const std::string path = dir.file("doc.zor");
    write_generation(path, 1);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    {
        auto file = CompoundFile::create(path);
        ASSERT_TRUE(file) << file.describe();
        // Locked, but not touched.
        EXPECT_EQ(CompoundFile::open(path, Mode::read_only).error(), StgError::share_violation);
        EXPECT_EQ(what_is_on_disk(path, 2), generation(1));
        ASSERT_TRUE(cfb_test::fill_generation(*file, 2));
        // A commit that fails leaves the old document too.
        file->set_io_hook([](IoStep step, std::size_t) { return step == IoStep::write ? ENOSPC : 0; });
        EXPECT_EQ(file->commit().error(), StgError::medium_full);
        EXPECT_EQ(what_is_on_disk(path, 2), generation(1));
    }
    // Dropped without a commit: the old document is there, as it was.
    EXPECT_EQ(what_is_on_disk(path, 2), generation(1));
    write_generation(path, 2);
    EXPECT_EQ(what_is_on_disk(path, 2), generation(2));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "a replaced document keeps its mode";
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"doc.zor"});
    // A new document has the mode the umask leaves.
    const mode_t was = ::umask(027);
    write_generation(dir.file("new.zor"), 3);
    ::umask(was);
    ASSERT_EQ(::stat(dir.file("new.zor").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(CfbReplace, ASaveWithoutRoomForTheNewDocumentKeepsTheOldOne) {
    cfb_test::TempDir dir;
    const fs::path small = dir.path() / "small";
    fs::create_directory(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=512k") != 0)
        GTEST_SKIP() << "this process may not mount a small file system: " << std::strerror(errno);
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{small};
    const std::string path = (small / "doc.zor").string();
    write_generation(path, 1);
    // The rest filled but for a few pages: room for an empty document, not for the new one,
    // which is larger than the old one and the room together.
    {
        std::ofstream filler(small / "filler", std::ios::binary);
        const std::vector<char> page(4096, 'x');
        while (fs::space(small).available > 3 * page.size() && filler.write(page.data(), page.size()))
            filler.flush();
    }
    ASSERT_LT(fs::space(small).available, 150'000u);
    auto file = CompoundFile::create(path);
    ASSERT_TRUE(file) << file.describe();
    ASSERT_TRUE(cfb_test::fill_generation(*file, 2));
    cfb_test::put_stream(file->root(), "More", cfb_test::pattern(200'000));
    const StgResult r = file->commit();
    EXPECT_EQ(r.error(), StgError::medium_full) << r.describe();
    file->close();
    EXPECT_EQ(what_is_on_disk(path, 2), generation(1));
    EXPECT_EQ(names_in(small), (std::vector<std::string>{"doc.zor", "filler"}));
}

TEST(CfbReplace, TheNextSaveClearsTheTemporariesOfKilledSavesAndNothingElse) {
    cfb_test::TempDir dir;
    const std::string path = dir.file("doc.zor");
    write_generation(path, 1);
    const auto make = [&](const std::string& name) { std::ofstream(dir.file(name)) << "left"; };
    make("doc.zor.tmpAb3dE9");   // a killed save's: cleared
    make("doc.zor.tmpZZZZZZ");   // cleared
    make("doc.zor.tmpAb3dE");    // one character short
    make("doc.zor.tmpAb3dE9x");  // one too many
    make("doc.zor.tmpAb-dE9");   // no name a save makes
    make("other.zor.tmpAb3dE9");
    fs::create_directory(dir.file("doc.zor.tmpFolder"));
    ASSERT_EQ(::mkfifo(dir.file("doc.zor.tmpFifo12").c_str(), 0600), 0);
    make("target");
    fs::create_symlink(dir.file("target"), dir.file("doc.zor.tmpLink12"));
    // One held by a save still under way.
    make("doc.zor.tmpHeld12");
    const int held = ::open(dir.file("doc.zor.tmpHeld12").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

    write_generation(path, 2);
    ::close(held);
    EXPECT_EQ(what_is_on_disk(path, 2), generation(2));
    EXPECT_EQ(
        names_in(dir.path()),
        (std::vector<std::string>{"doc.zor", "doc.zor.tmpAb-dE9", "doc.zor.tmpAb3dE", "doc.zor.tmpAb3dE9x",
                                  "doc.zor.tmpFifo12", "doc.zor.tmpFolder", "doc.zor.tmpHeld12",
                                  "doc.zor.tmpLink12", "other.zor.tmpAb3dE9", "target"}));
}

// A save as a process of its own: a fork that replaces the document with generation g.
pid_t start_save(const std::string& path, unsigned g) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        auto file = CompoundFile::create(path);
        const bool saved = file && cfb_test::fill_generation(*file, g) && file->commit().ok();
        ::_exit(saved ? 0 : 1);
    }
    return pid;
}

TEST(CfbKills, SavesKilledAtRandomMomentsLeaveTheOldOrTheNewDocument) {
    cfb_test::TempDir dir;
    const std::string path = dir.file("doc.zor");
    write_generation(path, 0);
    // How long a whole save takes here: the kills fall anywhere within it.
    unsigned g = 0;
    std::chrono::microseconds longest{0};
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = start_save(path, ++g);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        longest = std::max(longest, std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now() - start));
    }
    std::mt19937 random(20261);
    long latest_moment = longest.count();
    int kills = 0;
    for (int round = 0; kills < 120 && round < 2000; ++round) {
        const pid_t pid = start_save(path, ++g);
        const long after = std::uniform_int_distribution<long>(0, latest_moment)(random);
        std::this_thread::sleep_for(std::chrono::microseconds(after));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // A save that ended before its kill says saves are quicker now than when measured (a
        // machine busy then): the later kills fall sooner.
        if (WIFSIGNALED(status))
            ++kills;
        else
            latest_moment = std::max(latest_moment * 3 / 4, 50L);
        const std::string on_disk = what_is_on_disk(path, g);
        ASSERT_TRUE(old_or_new(on_disk, g))
            << "killed " << after << " us into the save of generation " << g << ": " << on_disk;
        if (on_disk == generation(g - 1)) {
            // The next save's old document is this one.
            write_generation(path, g);
        }
    }
    EXPECT_GE(kills, 120);
    // Whatever the kills left beside it, the next save clears.
    write_generation(path, ++g);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"doc.zor"});
}

// The wait status of the command run through the shell.
int run_shell(const std::string& command) {
    return std::system(command.c_str());
}

TEST(CfbKills, SavesKilledAtEachWriteRenameAndSyncLeaveTheOldOrTheNewDocument) {
    if (run_shell("strace -qq -o /dev/null true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace cannot trace here";
    cfb_test::TempDir dir;
    const std::string path = dir.file("doc.zor");
    unsigned g = 0;
    write_generation(path, g);
    for (const std::string calls : {"write", "fsync", "rename,renameat,renameat2"}) {
        int kills = 0;
        for (int n = 1; n < 100; ++n) {
            SCOPED_TRACE("killed at call " + std::to_string(n) + " of " + calls);
            ++g;
            // (A sanitizer build's leak check writes on its own at the end: no call of the save.)
            const int status =
                run_shell("ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o /dev/null -e trace=" + calls +
                          " -e inject=" + calls + ":signal=KILL:when=" + std::to_string(n) +
                          " " CFB_SAVE_CHILD " '" + path + "' " + std::to_string(g) + " 2>/dev/null");
            ASSERT_TRUE(WIFEXITED(status)) << status;
            const std::string on_disk = what_is_on_disk(path, g);
            ASSERT_TRUE(old_or_new(on_disk, g)) << on_disk;
            if (WEXITSTATUS(status) == 0) break;  // past the last such call: saved whole
            ASSERT_EQ(WEXITSTATUS(status), 128 + SIGKILL);
            ++kills;
            if (on_disk == generation(g - 1)) write_generation(path, g);
        }
        EXPECT_GT(kills, 0) << "the save made no " << calls;
    }
    write_generation(path, ++g);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"doc.zor"});
}

}  // namespace
