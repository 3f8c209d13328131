// The directory watcher on real temporary folders: posts, slots, filters and shutdown.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/temp_tree.h"
#include "platform/window/window.h"
#include "shellctl/change_handler_thread.h"

namespace shellctl {
namespace {

namespace win = platform::window;
constexpr std::uint32_t WM_SHELLNOTIFY = win::WM_USER + 101;  // 1125, what the tree uses

class WatcherTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = zor_testing::make_temp_folder("zor_watch");
        ASSERT_FALSE(root_.empty());
        window_ = win::create_window("TTestShellTree", 0,
                                     [this](win::Handle, std::uint32_t msg, win::WParam w, win::LParam) {
                                         if (msg == WM_SHELLNOTIFY) posts_.push_back(static_cast<int>(w));
                                         return win::Result{0};
                                     });
    }
    void TearDown() override {
        win::destroy_window(window_);
        win::reset_thread_state_for_tests();
        std::filesystem::remove_all(root_);
    }
    std::string dir(const std::string& name) {
        const std::string p = root_ + "/" + name;
        std::filesystem::create_directories(p);
        return p;
    }
    // Handles messages until `n` posts have arrived; false when they did not come within a
    // generous bound (a hang guard, not a speed check).
    bool wait_for_posts(std::size_t n) {
        return handle_until([&] { return posts_.size() >= n; });
    }
    // Handles messages until `done`; false when it did not come within the same bound.
    static bool handle_until(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < end) {
            win::process_messages();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }
    // Messages waiting in the queue, not yet handled (the owner has not reacted).
    bool wait_for_queued(std::size_t n) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (win::queue_counts_for_tests().posted < n && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return win::queue_counts_for_tests().posted >= n;
    }
    static int live_watches(int fd) {
        std::ifstream in("/proc/self/fdinfo/" + std::to_string(fd));
        std::string line;
        int n = 0;
        while (std::getline(in, line)) n += line.rfind("inotify wd:", 0) == 0 ? 1 : 0;
        return n;
    }

    std::string root_;
    win::Handle window_ = 0;
    std::vector<int> posts_;
};

TEST_F(WatcherTest, ReportsCreateDeleteAndRenameWithTheSlotNumber) {
    TChangeHandlerThread watcher(window_, WM_SHELLNOTIFY);
    int slot_a = -1, slot_b = -1;
    ASSERT_TRUE(watcher.AddWatch(dir("a"), FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_FILE_NAME, slot_a,
                                 false));
    ASSERT_TRUE(watcher.AddWatch(dir("b"), FILE_NOTIFY_CHANGE_DIR_NAME, slot_b, false));
    EXPECT_EQ(slot_a, 0);
    EXPECT_EQ(slot_b, 1);

    std::filesystem::create_directory(root_ + "/b/new");
    ASSERT_TRUE(wait_for_posts(1));
    EXPECT_EQ(posts_.back(), slot_b);
    std::filesystem::rename(root_ + "/b/new", root_ + "/b/renamed");
    ASSERT_TRUE(wait_for_posts(2));
    EXPECT_EQ(posts_.back(), slot_b);
    std::filesystem::remove(root_ + "/b/renamed");
    ASSERT_TRUE(wait_for_posts(3));
    EXPECT_EQ(posts_.back(), slot_b);
    std::ofstream(root_ + "/a/file.txt") << "x";
    ASSERT_TRUE(wait_for_posts(4));
    EXPECT_EQ(posts_.back(), slot_a);
}

TEST_F(WatcherTest, TwoChangesBeforeTheOwnerReactsGiveTwoPostsForTheSameSlot) {
    TChangeHandlerThread watcher(window_, WM_SHELLNOTIFY);
    int slot = -1;
    ASSERT_TRUE(watcher.AddWatch(dir("d"), FILE_NOTIFY_CHANGE_DIR_NAME, slot, false));
    std::filesystem::create_directory(root_ + "/d/one");
    ASSERT_TRUE(wait_for_queued(1));
    std::filesystem::create_directory(root_ + "/d/two");
    ASSERT_TRUE(wait_for_queued(2));
    win::process_messages();
    EXPECT_EQ(posts_, (std::vector<int>{slot, slot}));
}

TEST_F(WatcherTest, ARenameIsOneChangeEvenWhenItsHalvesAreReadApart) {
    // A rename queues its "moved from" and "moved to" one after the other; the thread may wake
    // for the first before the second is there. A busy third folder keeps the thread reading,
    // which makes that likely. After each rename a change in a second folder follows: any post
    // of the renamed folder's slot between two of the other's is one rename told twice.
    TChangeHandlerThread watcher(window_, WM_SHELLNOTIFY);
    int renamed = -1, marker = -1, busy = -1;
    ASSERT_TRUE(watcher.AddWatch(dir("r"), FILE_NOTIFY_CHANGE_FILE_NAME, renamed, false));
    ASSERT_TRUE(watcher.AddWatch(dir("m"), FILE_NOTIFY_CHANGE_FILE_NAME, marker, false));
    ASSERT_TRUE(watcher.AddWatch(dir("busy"), FILE_NOTIFY_CHANGE_FILE_NAME, busy, false));
    std::ofstream(root_ + "/r/0") << "x";
    ASSERT_TRUE(wait_for_posts(1));
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        const std::string file = root_ + "/busy/f";
        while (!stop) {
            std::ofstream(file) << "x";
            std::remove(file.c_str());
        }
    });
    constexpr int renames = 2000;
    std::size_t read = 0;  // the posts looked at so far (the busy folder's are many)
    int markers = 0;
    const auto markers_reach = [&](int n) {
        for (; read < posts_.size(); ++read) markers += posts_[read] == marker ? 1 : 0;
        return markers >= n;
    };
    for (int i = 0; i < renames; ++i) {
        std::filesystem::rename(root_ + "/r/" + std::to_string(i), root_ + "/r/" + std::to_string(i + 1));
        std::ofstream(root_ + "/m/" + std::to_string(i)) << "x";
        if (!handle_until([&] { return markers_reach(i + 1); })) break;
    }
    stop = true;
    churn.join();
    std::vector<int> told;  // the renamed folder's and the marker's posts, in order
    for (int p : posts_)
        if (p != busy) told.push_back(p);
    ASSERT_EQ(std::count(told.begin(), told.end(), marker), renames);
    int twice = 0;
    for (std::size_t i = 2; i < told.size(); ++i)
        twice += told[i] == renamed && told[i - 1] == renamed ? 1 : 0;
    EXPECT_EQ(twice, 0) << "renames told twice";
}

TEST_F(WatcherTest, TheDirNameFilterIgnoresFiles) {
    TChangeHandlerThread watcher(window_, WM_SHELLNOTIFY);
    int files_only = -1, dirs_only = -1;
    ASSERT_TRUE(watcher.AddWatch(dir("f"), FILE_NOTIFY_CHANGE_FILE_NAME, files_only, false));
    ASSERT_TRUE(watcher.AddWatch(dir("g"), FILE_NOTIFY_CHANGE_DIR_NAME, dirs_only, false));
    std::ofstream(root_ + "/g/a_file") << "x";              // not reported: g watches folders only
    std::filesystem::create_directory(root_ + "/f/a_dir");  // not reported: f watches files only
    std::ofstream(root_ + "/f/a_file") << "x";              // reported
    ASSERT_TRUE(wait_for_posts(1));
    std::filesystem::create_directory(root_ + "/g/sub");  // reported
    ASSERT_TRUE(wait_for_posts(2));
    EXPECT_EQ(posts_, (std::vector<int>{files_only, dirs_only}));
}

TEST_F(WatcherTest, TwoHundredDirectoriesEachReportWithTheirSlotAndNothingLeaks) {
    auto watcher = std::make_unique<TChangeHandlerThread>(window_, WM_SHELLNOTIFY);
    const int fd = watcher->NotifyFd();
    constexpr int count = 200;
    for (int i = 0; i < count; ++i) {
        int slot = -1;
        ASSERT_TRUE(watcher->AddWatch(dir("w" + std::to_string(i)), FILE_NOTIFY_CHANGE_DIR_NAME, slot, false))
            << "directory " << i;
        EXPECT_EQ(slot, i);
    }
    EXPECT_EQ(live_watches(fd), count);
    std::filesystem::create_directory(root_ + "/w" + std::to_string(count - 1) + "/new");
    ASSERT_TRUE(wait_for_posts(1));
    EXPECT_EQ(posts_, std::vector<int>{count - 1});
    watcher->RemoveAllWatches();
    EXPECT_EQ(live_watches(fd), 0);
    int slot = -1;
    ASSERT_TRUE(watcher->AddWatch(dir("again"), FILE_NOTIFY_CHANGE_DIR_NAME, slot, false));
    EXPECT_EQ(slot, 0);  // slots are reused from 0
}

TEST_F(WatcherTest, ABatchWatchesEachDirectoryInItsOwnSlotWithOneCommand) {
    TChangeHandlerThread watcher(window_, WM_SHELLNOTIFY);
    int first = -1;
    ASSERT_TRUE(watcher.AddWatch(dir("first"), FILE_NOTIFY_CHANGE_DIR_NAME, first, false));
    const std::uint64_t before = watcher.CommandsSent();
    std::ofstream(root_ + "/plain") << "x";
    const std::vector<std::string> paths{dir("b0"), root_ + "/missing", dir("b1"),
                                         "",        root_ + "/plain",   dir("b2")};
    std::vector<int> slots;
    EXPECT_EQ(watcher.AddWatches(paths, FILE_NOTIFY_CHANGE_DIR_NAME, slots), 3);
    EXPECT_EQ(slots, (std::vector<int>{1, -1, 2, -1, -1, 3}));
    EXPECT_EQ(watcher.CommandsSent(), before + 1);
    EXPECT_EQ(live_watches(watcher.NotifyFd()), 4);
    std::filesystem::create_directory(root_ + "/b2/new");
    ASSERT_TRUE(wait_for_posts(1));
    std::filesystem::create_directory(root_ + "/b0/new");
    ASSERT_TRUE(wait_for_posts(2));
    EXPECT_EQ(posts_, (std::vector<int>{3, 1}));
    // Nothing watchable: no command at all.
    EXPECT_EQ(watcher.AddWatches({root_ + "/missing"}, FILE_NOTIFY_CHANGE_DIR_NAME, slots), 0);
    EXPECT_EQ(slots, std::vector<int>{-1});
    EXPECT_EQ(watcher.CommandsSent(), before + 1);
}

TEST_F(WatcherTest, EmptyOrMissingPathsAreRefused) {
    TChangeHandlerThread watcher(window_, WM_SHELLNOTIFY);
    int slot = 7;
    EXPECT_FALSE(watcher.AddWatch("", FILE_NOTIFY_CHANGE_DIR_NAME, slot, false));
    EXPECT_FALSE(watcher.AddWatch(root_ + "/missing", FILE_NOTIFY_CHANGE_DIR_NAME, slot, false));
    std::ofstream(root_ + "/plain") << "x";
    EXPECT_FALSE(watcher.AddWatch(root_ + "/plain", FILE_NOTIFY_CHANGE_DIR_NAME, slot, false));
    EXPECT_EQ(slot, 7);
}

TEST_F(WatcherTest, ADeletedDirectoryFreesItsSlot) {
    TChangeHandlerThread watcher(window_, WM_SHELLNOTIFY);
    int parent = -1, gone = -1, next = -1;
    ASSERT_TRUE(watcher.AddWatch(dir("p"), FILE_NOTIFY_CHANGE_DIR_NAME, parent, false));
    ASSERT_TRUE(watcher.AddWatch(dir("p/gone"), FILE_NOTIFY_CHANGE_DIR_NAME, gone, false));
    ASSERT_EQ(gone, 1);
    // rmdir queues every event (the parent's and the dropped watch's) before it returns, and
    // the thread takes every queued change before a command: the add after the parent's post
    // finds the dropped watch's slot free.
    std::filesystem::remove(root_ + "/p/gone");
    ASSERT_TRUE(wait_for_posts(1));
    EXPECT_EQ(posts_[0], parent);
    ASSERT_TRUE(watcher.AddWatch(dir("other"), FILE_NOTIFY_CHANGE_DIR_NAME, next, false));
    EXPECT_EQ(next, 1);
}

TEST_F(WatcherTest, AnAddRightAfterADirectoryWentAwayFindsItsSlotFree) {
    // A directory still open somewhere goes away only with its last close: its watch ends then,
    // and an add sent right after it must find the slot free, whether or not the thread has
    // woken up for the end of the watch before the add comes. (A new watcher each round: a thread
    // just started is the likeliest to be late.)
    for (int round = 0; round < 200; ++round) {
        TChangeHandlerThread watcher(window_, WM_SHELLNOTIFY);
        const std::string name = "gone" + std::to_string(round);
        int gone = -1, next = -1;
        ASSERT_TRUE(watcher.AddWatch(dir(name), FILE_NOTIFY_CHANGE_DIR_NAME, gone, false));
        ASSERT_EQ(gone, 0);
        const int held = ::open((root_ + "/" + name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        std::filesystem::remove(root_ + "/" + name);
        ::close(held);
        ASSERT_TRUE(watcher.AddWatch(dir(name + "next"), FILE_NOTIFY_CHANGE_DIR_NAME, next, false));
        ASSERT_EQ(next, 0) << "round " << round;
    }
}

TEST_F(WatcherTest, DestructionWithWatchesActiveEndsTheThreadAndClosesEverything) {
    int fd = -1;
    {
        TChangeHandlerThread watcher(window_, WM_SHELLNOTIFY);
        fd = watcher.NotifyFd();
        int slot = -1;
        ASSERT_TRUE(watcher.AddWatch(dir("x"), FILE_NOTIFY_CHANGE_DIR_NAME, slot, false));
        std::filesystem::create_directory(root_ + "/x/busy");  // a change may be in flight
    }
    // The descriptor is closed with the watcher.
    EXPECT_NE(::fcntl(fd, F_GETFD), 0);
    // A post that raced the destruction reaches the window or nothing; no crash either way.
    win::process_messages();
}

TEST_F(WatcherTest, PostsToAWindowThatIsGoneAreDropped) {
    TChangeHandlerThread watcher(window_, WM_SHELLNOTIFY);
    int slot = -1;
    ASSERT_TRUE(watcher.AddWatch(dir("y"), FILE_NOTIFY_CHANGE_DIR_NAME, slot, false));
    win::destroy_window(window_);
    window_ = 0;
    std::filesystem::create_directory(root_ + "/y/late");
    watcher.RemoveAllWatches();
    win::process_messages();
    EXPECT_TRUE(posts_.empty());
}

}  // namespace
}  // namespace shellctl
