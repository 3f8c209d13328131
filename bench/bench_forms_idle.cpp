// zorsetup's forms at rest on the Qt backend (offscreen unless QT_QPA_PLATFORM asks for a
// display): the method editor with a 4-step method, the tray dialog, the configuration dialog
// and the folder-browse dialog, each shown and then left alone for 10 s while the window loop
// serves it. Each reports the process's CPU time over that while and the loop's wake-ups.
// Goal: under 0.5 % of one core.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/forms_at_rest.h"
#include "core/config_text.h"
#include "core/line_files.h"
#include "core/session_state.h"
#include "platform/forms/controls.h"
#include "platform/forms/interaction.h"
#include "platform/registry/registry.h"
#include "plugin/config_form.h"
#include "plugin/method_editor.h"
#include "plugin/tray_form.h"
#include "shellctl/kw_folder_browse_dlg.h"
#include "shellctl/kw_shell_ops.h"
#include "utilities/session.h"

namespace {

namespace fs = std::filesystem;
namespace forms = platform::forms;

// Set by main only while its QtSession lives, so every benchmark reaches the backend through it;
// it is null before and after.
platform::forms_qt::QtSession* session = nullptr;
// The temp folder made by main, which is also the method folder, the registry's home and the
// folder-browse dialog's base.
std::string folder;

void BM_MethodEditorAtRest(benchmark::State& state) {
    forms::ScriptedInteraction person;
    auto editor = zorsetup::make_editor();
    editor->Show();
    editor->init_editor();
    // "Four" is the Four.PME that main saves into the method folder; a failed load still measures,
    // but the figure is marked as an error.
    if (!editor->load_template("Four")) state.SkipWithError("the template did not load");
    bench::measure_forms_at_rest(state, *session);
    // The person is made before the editor, so any message box raised while loading or resting is
    // counted here; a nonzero count means the form was not truly at rest.
    state.counters["boxes"] = static_cast<double>(person.boxes().size());
}
BENCHMARK(BM_MethodEditorAtRest)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_TrayDialogAtRest(benchmark::State& state) {
    forms::ScriptedInteraction person;
    // Set before the form is made, so the tray dialog is built for Tray1 with these sample types.
    putils::session().requested_tray = "Tray1";
    putils::set_sample_types("Tray1;Sample;SA;Standard;ST");
    auto form = forms::make_form<zorsetup::Ttray_form>();
    form->Show();
    bench::measure_forms_at_rest(state, *session);
    state.counters["boxes"] = static_cast<double>(person.boxes().size());
}
BENCHMARK(BM_TrayDialogAtRest)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_ConfigurationDialogAtRest(benchmark::State& state) {
    forms::ScriptedInteraction person;
    // Any box the configuration dialog raises is answered OK rather than left waiting.
    person.set_default_box_answer(forms::mr_ok);
    auto form = forms::make_form<zorsetup::Tconfig_form>();
    form->Show();
    bench::measure_forms_at_rest(state, *session);
    state.counters["boxes"] = static_cast<double>(person.boxes().size());
}
BENCHMARK(BM_ConfigurationDialogAtRest)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_FolderBrowseDialogAtRest(benchmark::State& state) {
    forms::ScriptedInteraction person;
    shellctl::TKwFolderBrowseDlg dialog;
    shellctl::TKwShellLocator base;
    base.SetPath(folder);
    dialog.SetBaseFolder(base);
    dialog.SetSelectedPath(folder + "/macros");
    // Execute runs the dialog modally and returns only once it closes, so the rest is measured
    // inside this callback and ended by clicking Cancel.
    person.on_next_form([&](forms::Form& form) {
        bench::measure_forms_at_rest(state, *session);
        dynamic_cast<shellctl::TKwFrmFolderBrowseDlg&>(form).CancelBtn->click();
    });
    dialog.Execute();
}
BENCHMARK(BM_FolderBrowseDialogAtRest)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // An overwrite flag of 0 keeps a QT_QPA_PLATFORM already in the environment, so a display can
    // be asked for.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    char pattern[] = "/tmp/zor-bench-idle-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    folder = pattern;
    setenv("HOME", (folder + "/home").c_str(), 1);
    setenv("XDG_DATA_HOME", (folder + "/home/.local/share").c_str(), 1);
    fs::create_directories(folder + "/home/.local/share");
    setenv("ZOR_REGISTRY", (folder + "/registry.db").c_str(), 1);
    platform::registry::reset_store();
    putils::session().instance_number = 1;
    putils::session().use_message_boxes = true;
    putils::session().method_folder = folder;
    core::session_state().extension = ".PME";
    // This sub-folder is left empty; it only serves as the folder-browse dialog's selected path.
    fs::create_directories(folder + "/macros");
    // The library's macro files go to the method folder's top level, not into macros.
    for (const auto& entry : fs::directory_iterator(fs::path(ZOR_EXAMPLES_DIR) / "macros"))
        fs::copy_file(entry.path(), fs::path(folder) / entry.path().filename());
    fs::copy_file(fs::path(ZOR_EXAMPLES_DIR) / "zor_config.pol", fs::path(folder) / "latest_zor.pol");
    if (!core::read_configuration_file(core::config_file_path())) return 1;
    // A description line, the syringe, then the four library macros, one each.
    std::vector<std::string> lines{"//Four steps",           "syringe:25ul",     "Rinse Needle(Wash2,2)",
                                   "Load Sample(Tray1,5,2)", "Wait For Start()", "Inject(Inj1)"};
    zorsetup::add_used_macros(lines, 2);
    // Named for the ".PME" extension set above and for the template "Four" that the editor
    // benchmark loads.
    if (!core::save_lines(folder + "/Four.PME", lines)) return 1;
    // The no-op replaces the shell's sleep for the run; the old function is kept and put back
    // after.
    const auto sleep = shellctl::SetSleepFunction([](unsigned) {});
    {
        // Scoped so the forms state is reset and the session destroyed before the sleep function
        // is restored and the folder removed.
        platform::forms_qt::QtSession qt;
        session = &qt;
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        forms::reset_forms_state_for_tests();
        session = nullptr;
    }
    shellctl::SetSleepFunction(sleep);
    platform::registry::reset_store();
    fs::remove_all(folder);
    return 0;
}
