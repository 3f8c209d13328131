// The folder-browse dialog on the Qt backend, offscreen: opening it at a folder of 100 to
// 100,000 sub-folders, and a person's Down or Up key on the tree until the tree shows the new
// selection. A key's iteration is the key reaching the tree (its key-down, the current node
// moving, the shell tree's selection following), the sync that brings the widgets in line with
// the model, and the tree's repaint. The folders are in a temp folder, with a private home.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/forms/controls.h"
#include "platform/forms/interaction.h"
#include "platform/forms_qt/qt_session.h"
#include "shellctl/kw_folder_browse_dlg.h"
#include "shellctl/kw_shell_ops.h"

namespace forms = platform::forms;

static platform::forms_qt::QtSession* session = nullptr;
static std::filesystem::path root;

// Down and Up keys in turn on the tree of the dialog opened at `selected` under `base_folder`,
// one an iteration.
static void keys_on_tree(benchmark::State& state, const std::filesystem::path& base_folder,
                         const std::filesystem::path& selected) {
    shellctl::TKwFolderBrowseDlg dialog;
    shellctl::TKwShellLocator base;
    base.SetPath(base_folder.string());
    dialog.SetBaseFolder(base);
    dialog.SetSelectedPath(selected.string());
    forms::ScriptedInteraction person;
    person.on_next_form([&](forms::Form& form) {
        auto& dlg = dynamic_cast<shellctl::TKwFrmFolderBrowseDlg&>(form);
        session->backend().sync();
        QWidget* tree = session->backend().widget_of(*dlg.KwShellTree1);
        bool down = true;
        for (auto _ : state) {
            QTest::keyClick(tree, down ? Qt::Key_Down : Qt::Key_Up);
            session->backend().sync();
            tree->repaint();
            down = !down;
        }
        dlg.CancelBtn->click();
    });
    dialog.Execute();
}

static void BM_KeyToRepaintedSelection(benchmark::State& state) {
    keys_on_tree(state, root / "lab", root / "lab/folder100");
}
BENCHMARK(BM_KeyToRepaintedSelection)->Unit(benchmark::kMillisecond);

// A folder of `count` sub-folders, made at its first use.
static std::filesystem::path folder_of(int count) {
    const auto folder = root / ("many" + std::to_string(count));
    if (!std::filesystem::exists(folder))
        for (int i = 0; i < count; ++i)
            std::filesystem::create_directories(folder / ("folder" + std::to_string(i)));
    return folder;
}

// The dialog opened at the middle sub-folder of a folder of 100 to 100,000: from Execute to the
// shown dialog's widgets synced and its tree painted (the tree filled, every sub-folder's node
// made, its item built, the selection scrolled into sight). Goal: under 200 ms at 10,000 and
// under 2 s at 100,000.
static void BM_OpenAtFolderOf(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const auto folder = folder_of(count);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        shellctl::TKwFolderBrowseDlg dialog;
        shellctl::TKwShellLocator base;
        base.SetPath(folder.string());
        dialog.SetBaseFolder(base);
        dialog.SetSelectedPath((folder / ("folder" + std::to_string(count / 2))).string());
        forms::ScriptedInteraction person;
        person.on_next_form([&](forms::Form& form) {
            auto& dlg = dynamic_cast<shellctl::TKwFrmFolderBrowseDlg&>(form);
            session->backend().sync();
            session->backend().widget_of(*dlg.KwShellTree1)->repaint();
            state.SetIterationTime(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            dlg.CancelBtn->click();
        });
        dialog.Execute();
    }
}
BENCHMARK(BM_OpenAtFolderOf)
    ->Arg(100)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// A Down or Up key on the tree of a dialog opened at the middle sub-folder of a folder of 100
// to 100,000, as BM_KeyToRepaintedSelection. Goal: under 16 ms at every size.
static void BM_KeyInFolderOf(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const auto folder = folder_of(count);
    keys_on_tree(state, folder, folder / ("folder" + std::to_string(count / 2)));
}
BENCHMARK(BM_KeyInFolderOf)->Arg(100)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::string pattern = (std::filesystem::temp_directory_path() / "zor-bench-browse-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    root = pattern;
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "home/.local/share").c_str(), 1);
    for (int i = 0; i < 200; ++i)
        std::filesystem::create_directories(root / "lab" / ("folder" + std::to_string(i)));
    std::filesystem::create_directories(root / "home/.local/share");
    const auto sleep = shellctl::SetSleepFunction([](unsigned) {});
    {
        platform::forms_qt::QtSession qt;
        session = &qt;
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        forms::reset_forms_state_for_tests();
        session = nullptr;
    }
    shellctl::SetSleepFunction(sleep);
    std::filesystem::remove_all(root);
    return 0;
}
