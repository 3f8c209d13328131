// The course of a run as clients see it through the status, against zorsim: a preparation that
// another job replaces or the host cancels, a change of operating mode while the syringe is
// checked, a stop while the error question is open, BUSY and a lost connection while the run
// waits, the sync signal, the local atoms, RowInd -1, an unreadable label in a run, a bar-code
// read after an instrument error, and a tray type that the configuration keeps as a number.
#include <algorithm>
#include <fstream>
#include <sstream>

#include "driver/zorrun/tests/e2e/zorrun_e2e_fixture.h"

namespace zorrun_test {
namespace {

// End-to-end checks of how a run proceeds, driven through the fixture's bus client against zorsim
// and judged by the status codes, the AtomStatus text, the atoms zorsim executed and the commands
// Zorrun sent. Each test calls start() with its zorsim switches, then initialize(), then prepares
// a run through ZorrunCourse::prepare and waits on status changes. Questions raised by failing
// atoms reach the fixture's interaction channel; a test installs a box handler before the question
// can arise, and either answers the question there or picks it up with next_event and answers it
// by id. Several tests silence the instrument so that Zorrun stays at a known step while the test
// calls in, and wait_for_polls gives queued traffic time to go out before the sent commands are
// counted.
bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Answers given to an abort/retry/ignore question, either returned by a box handler or passed to
// channel->answer with the box's id.
constexpr int abort_answer = 3;
constexpr int retry_answer = 4;
constexpr int ignore_answer = 5;

// Helpers shared by the course tests; they act on the client, channel and sim that ZorrunE2E sets
// up.
class ZorrunCourse : public ZorrunE2E {
  protected:
    // The parameter order differs from the call's: row_ind is passed fourth and start_mode fifth;
    // the other arguments are fixed for every test in this file. A result of 1 is what the tests
    // treat as a preparation taken.
    CallResult prepare(const std::string& path, std::int32_t start_mode = 0,
                       const std::string& vial = "Tray2:5", std::int32_t row_ind = 0) {
        return client->PrepareForRun("raw", path, "list", row_ind, start_mode, vial, 1.0, 0);
    }
    // Abort/retry/ignore questions are left to the test's main thread; other boxes are cancelled.
    void answer_errors_by_hand() {
        channel->set_box_handler([](const InteractionEvent& e) -> std::optional<int> {
            // Returning nullopt gives no answer, so the box stays open until the test takes it
            // from next_event and answers it.
            if (e.buttons == "abort,retry,ignore") return std::nullopt;
            return e.buttons == "cancel" ? std::optional<int>(2) : std::nullopt;
        });
    }
    void answer_errors_with(int answer) {
        // The answer is captured by value because the handler outlives this call.
        channel->set_box_handler([answer](const InteractionEvent& e) -> std::optional<int> {
            if (e.buttons == "abort,retry,ignore") return answer;
            return e.buttons == "cancel" ? std::optional<int>(2) : std::nullopt;
        });
    }
    // A preparation taken while the instrument is silent: it waits at its syringe check until the
    // test lets the instrument answer ("silent off").
    void prepare_at_syringe_check(const std::string& path) {
        // ASSERT_* here only leaves the helper, so every caller wraps it in
        // ASSERT_NO_FATAL_FAILURE to stop the test as well.
        ASSERT_TRUE(silence_instrument());
        ASSERT_EQ(prepare(path).result, 1);
        // While the instrument is silent the syringe check cannot finish, so the status still
        // shows the method starting.
        EXPECT_EQ(status(), status_starting_method);
    }
    // Counts exact matches of an atom as zorsim records it, with its trailing comma, e.g.
    // "ASPIRATE(10ul,1000,2000,0,)"; this is used where a retry would repeat the atom.
    int executed_count(const std::string& atom) const {
        const auto all = sim->executed();
        return static_cast<int>(std::count(all.begin(), all.end(), atom));
    }
};

TEST_F(ZorrunCourse, a_preparation_that_reset_or_reload_replaces_never_holds_back_the_next_one) {
    start();
    initialize();
    const std::string path = document(sample_method());

    // Reset while the syringe check waits: the clean-up replaces it.
    ASSERT_NO_FATAL_FAILURE(prepare_at_syringe_check(path));
    // Reset returns with the status already idle, before the instrument answers again.
    ASSERT_TRUE(client->Reset().ok);
    EXPECT_EQ(status(), status_idle);  // nothing is being prepared any more
    sim->tell("silent off");
    ASSERT_TRUE(wait_until([&] { return contains(sim->executed(), "CLEANUP(Wash1,1,1,1,1,1,1,1)"); }));
    // The polls give Zorrun time to send anything still queued, so a zero GET_SYR count shows that
    // the replaced syringe check was never sent.
    ASSERT_TRUE(wait_for_polls(2));
    ASSERT_TRUE(client->ClearStatus().ok);
    EXPECT_EQ(count_sent("GET_SYR"), 0);

    // ReloadConfiguration does not replace it: it is refused while a run is prepared, and a
    // StopRun withdraws the run instead.
    ASSERT_NO_FATAL_FAILURE(prepare_at_syringe_check(path));
    // The reload is refused and leaves the preparation and its status as they were.
    EXPECT_FALSE(client->ReloadConfiguration().ok);
    EXPECT_EQ(status(), status_starting_method);
    ASSERT_TRUE(client->StopRun().ok);
    EXPECT_EQ(status(), status_idle);
    sim->tell("silent off");
    ASSERT_TRUE(wait_for_polls(2));
    EXPECT_EQ(count_sent("GET_SYR"), 0);
    // No GET_CONFIG shows that the refused reload started no upload.
    EXPECT_EQ(count_sent("GET_CONFIG"), 0);

    // The next preparation is taken and runs.
    const CallResult r = prepare(path);
    ASSERT_TRUE(r.ok) << r.error_message;
    ASSERT_TRUE(wait_for_status(status_waiting_for_start));
    ASSERT_EQ(client->StartRun().result, 1);
    ASSERT_TRUE(wait_for_status(status_idle));
    // The clean-up from the first part is still the first atom zorsim recorded, followed by the
    // whole sample run with its WASH(Wash1,1,) entry and WASH(Wash2,2,) exit.
    const std::vector<std::string> expected = {
        "CLEANUP(Wash1,1,1,1,1,1,1,1)", "WASH(Wash1,1,)",  "MOVE_TO_VIAL(Tray2,5,10000,)",
        "ASPIRATE(10ul,1000,2000,0,)",  "INJECT(Inj1,0,)", "WASH(Wash2,2,)"};
    EXPECT_EQ(sim->executed(), expected);
}

TEST_F(ZorrunCourse, a_run_cancelled_at_its_syringe_check_by_stop_run_or_initialize_never_starts_its_method) {
    start();
    initialize();
    const std::string path = document(sample_method());

    // StopRun while the syringe check waits.
    ASSERT_NO_FATAL_FAILURE(prepare_at_syringe_check(path));
    ASSERT_EQ(client->StopRun().result, 1);
    EXPECT_EQ(status(), status_idle);
    sim->tell("silent off");
    ASSERT_TRUE(wait_for_polls(2));
    EXPECT_EQ(count_sent("GET_SYR"), 0);
    // After a StopRun not even the end of the sample list runs.
    EXPECT_TRUE(sim->executed().empty());

    // The host's cancel: ClearStatus (the status only), then Initialize, which ends the sample
    // list as for a started run.
    ASSERT_NO_FATAL_FAILURE(prepare_at_syringe_check(path));
    // ClearStatus only clears the status; the end of the list waits for Initialize.
    ASSERT_TRUE(client->ClearStatus().ok);
    EXPECT_EQ(status(), status_idle);
    ASSERT_EQ(client->Initialize().result, 1);
    sim->tell("silent off");
    ASSERT_TRUE(wait_until([&] { return contains(sim->executed(), "WASH(Wash2,3,)"); }));
    ASSERT_TRUE(wait_until([&] { return client->InstrumentHasStopped(0).result == 1; }));
    ASSERT_TRUE(wait_for_polls(2));
    EXPECT_EQ(status(), status_idle);
    EXPECT_EQ(count_sent("GET_SYR"), 0);
    // The only atom executed is WASH(Wash2,3,), the end of the list, and none of the prepared
    // method's atoms.
    EXPECT_EQ(sim->executed(), std::vector<std::string>{"WASH(Wash2,3,)"});
}

TEST_F(ZorrunCourse,
       change_operating_mode_2_during_the_syringe_check_ends_the_preparation_and_reads_busy_while_working) {
    start();
    initialize();
    ASSERT_NO_FATAL_FAILURE(prepare_at_syringe_check(document(sample_method())));
    ASSERT_EQ(client->ChangeOperatingMode(2).result, 1);
    // The end of the sample list's macro runs now: the instrument works.
    EXPECT_EQ(status(), status_busy);
    EXPECT_EQ(client->InstrumentHasStopped(0).result, 0);
    sim->tell("silent off");
    ASSERT_TRUE(wait_until([&] { return client->InstrumentHasStopped(0).result == 1; }));
    EXPECT_EQ(status(), status_idle);
    ASSERT_TRUE(wait_for_polls(2));
    // The method never started: no syringe query, none of its atoms, nothing without its parts.
    EXPECT_EQ(sim->executed(), std::vector<std::string>{"WASH(Wash2,3,)"});
    EXPECT_EQ(count_sent("GET_SYR"), 0);
    // A new run is taken with its entry and exit parts.
    ASSERT_EQ(prepare(document(sample_method())).result, 1);
    ASSERT_TRUE(wait_for_status(status_waiting_for_start));
    ASSERT_EQ(client->StartRun().result, 1);
    ASSERT_TRUE(wait_for_status(status_idle));
    // WASH(Wash2,2,) is the exit part, so the run after the mode change still gets it.
    EXPECT_TRUE(contains(sim->executed(), "WASH(Wash2,2,)"));
}

TEST_F(ZorrunCourse, a_stop_while_the_error_question_is_open_wins_over_retry) {
    start({.zorsim = {"--error-atom", "ASPIRATE=17"}});
    // Without ERROR EXIT lines the answer is carried out right after the question.
    write_macro("ERROR EXIT", {"// nothing after the answer"});
    answer_errors_by_hand();
    initialize();
    ASSERT_EQ(prepare(document(sample_method())).result, 1);
    // The question comes from ASPIRATE failing with 17, as set by --error-atom.
    const auto box = channel->next_event(60s);
    ASSERT_TRUE(box);
    ASSERT_EQ(box->buttons, "abort,retry,ignore");
    // The stop goes in before the retry answer; the retry must then be dropped: ASPIRATE runs
    // once, INJECT never, the exit part comes last and no second question follows.
    ASSERT_EQ(client->StopRun().result, 1);
    channel->answer(box->id, retry_answer);
    ASSERT_TRUE(wait_until([&] { return client->InstrumentHasStopped(0).result == 1; }));
    EXPECT_EQ(executed_count("ASPIRATE(10ul,1000,2000,0,)"), 1);
    EXPECT_FALSE(contains(sim->executed(), "INJECT(Inj1,0,)"));
    EXPECT_EQ(sim->executed().back(), "WASH(Wash2,2,)");
    EXPECT_EQ(channel->boxes().size(), 1u);
}

TEST_F(ZorrunCourse, an_aborted_run_ends_with_status_8_not_idle) {
    start({.zorsim = {"--error-atom", "ASPIRATE=17"}});
    answer_errors_with(abort_answer);
    initialize();
    ASSERT_EQ(prepare(document(sample_method())).result, 1);
    // After the abort, the exit part still runs and the status settles on status_not_ready rather
    // than idle.
    ASSERT_TRUE(wait_for_status(status_not_ready));
    EXPECT_EQ(client->InstrumentHasStopped(0).result, 1);
    EXPECT_EQ(client->AtomStatus().text, "Error in method!");
    EXPECT_EQ(sim->executed().back(), "WASH(Wash2,2,)");
    // The failure stands until a client clears it.
    EXPECT_FALSE(prepare(document(sample_method())).ok);
    ASSERT_TRUE(client->ClearStatus().ok);
    EXPECT_EQ(status(), status_idle);
}

TEST_F(ZorrunCourse, busy_during_a_run_reads_9_until_the_method_ends) {
    // A slow INJECT (1500 ms) keeps the run going while zorsim answers BUSY.
    start({.zorsim = {"--atom-ms", "INJECT=1500"}});
    initialize();
    ASSERT_EQ(prepare(document(sample_method())).result, 1);
    ASSERT_TRUE(wait_for_status(status_waiting_for_start));
    sim->tell("busy 3");
    ASSERT_EQ(client->StartRun().result, 1);
    ASSERT_TRUE(wait_for_status(status_busy));
    // The status is read before the stop check, so every code read while the instrument had not
    // yet stopped must be 9; the loop ends only once InstrumentHasStopped reads 1.
    for (;;) {
        const std::int32_t code = status();
        if (client->InstrumentHasStopped(0).result == 1) break;
        ASSERT_EQ(code, 9);
    }
    EXPECT_EQ(status(), status_idle);
    EXPECT_EQ(sim->executed(), sample_atoms());
}

TEST_F(ZorrunCourse, a_time_out_while_waiting_for_the_data_system_reads_10_then_4_reconnected) {
    start();
    initialize();
    ASSERT_EQ(prepare(document(sample_method())).result, 1);
    ASSERT_TRUE(wait_for_status(status_waiting_for_start));
    // Silence while the run waits for its start turns the status into disconnected; once the
    // instrument answers again the status goes back to waiting for start, and the run then goes
    // through unchanged.
    sim->tell("silent on");
    ASSERT_TRUE(wait_for_status(status_disconnected));
    EXPECT_EQ(client->AtomStatus().text, "The Zor is disconnected");
    EXPECT_EQ(client->InstrumentHasStopped(0).result, 0);
    sim->tell("silent off");
    ASSERT_TRUE(wait_for_status(status_waiting_for_start));
    EXPECT_EQ(client->AtomStatus().text, "The Zor reconnected");
    ASSERT_EQ(client->StartRun().result, 1);
    ASSERT_TRUE(wait_for_status(status_idle));
    EXPECT_EQ(sim->executed(), sample_atoms());
}

TEST_F(ZorrunCourse, the_sync_signal_turns_5_into_6_with_its_text) {
    // --manual-sync holds the sync signal until the test sends "sync", and WAIT=17 makes the
    // WAIT(1) after the signal fail.
    start({.zorsim = {"--manual-sync", "--error-atom", "WAIT=17"}});
    answer_errors_by_hand();
    initialize();
    auto method = sample_method();
    // Sync() goes in as the fifth line of the method, and its macro is appended at the end.
    method.insert(method.begin() + 4, "Sync()");
    method.insert(method.end(), {"[MACRO Sync]", "WAIT_SYNC_SIG(Start In)", "WAIT(1)"});
    // Start mode 1 here; every other test uses 0.
    ASSERT_EQ(prepare(document(method), 1).result, 1);
    ASSERT_TRUE(wait_for_status(status_waiting_for_start));
    ASSERT_EQ(client->StartRun().result, 1);
    ASSERT_TRUE(wait_until([&] { return contains(sim->executed(), "WAIT_SYNC_SIG(Start In,)"); }));
    EXPECT_EQ(status(), status_waiting_for_contact);
    // rfind with position 0 checks that the reply begins with "ok".
    EXPECT_EQ(sim->tell("sync").rfind("ok", 0), 0u);
    // The pause after the signal fails at once: its question holds the run still, with the
    // status the signal left.
    const auto box = channel->next_event(60s);
    ASSERT_TRUE(box);
    EXPECT_EQ(status(), status_continuing);
    EXPECT_EQ(client->AtomStatus().text, "Saw sync signal");
    // Ignore lets the run go on, so it ends idle with the exit part last.
    channel->answer(box->id, ignore_answer);
    ASSERT_TRUE(wait_for_status(status_idle));
    EXPECT_EQ(sim->executed().back(), "WASH(Wash2,2,)");
}

TEST_F(ZorrunCourse, local_atoms_change_the_indexes_without_an_exchange) {
    start();
    initialize();
    // Worked trace: SL.index starts at 5 from Tray2:5, goes up by one to 6, then down by two to 4.
    // The expected washes 3, 2, 1 show that RESET_USER_INDEX sets the user index to 1: two
    // increments give 3, a decrement gives 2, and a reset gives 1 again.
    const std::vector<std::string> method = {"10ul",
                                             "Steps()",
                                             "[MACRO Steps]",
                                             "MOVE_TO_VIAL(SL.tray,SL.index,10)",
                                             "INC_INDEX()",
                                             "MOVE_TO_VIAL(SL.tray,SL.index,10)",
                                             "DEC_INDEX()",
                                             "DEC_INDEX()",
                                             "MOVE_TO_VIAL(SL.tray,SL.index,10)",
                                             "RESET_USER_INDEX()",
                                             "INC_USER_INDEX()",
                                             "INC_USER_INDEX()",
                                             "WASH(Wash1,user_index)",
                                             "DEC_USER_INDEX()",
                                             "WASH(Wash1,user_index)",
                                             "RESET_USER_INDEX()",
                                             "WASH(Wash1,user_index)",
                                             "SET_INJECTED()"};
    ASSERT_EQ(prepare(document(method)).result, 1);
    ASSERT_TRUE(wait_for_status(status_idle));
    // The method has no entry or exit parts, and the 10 given to MOVE_TO_VIAL is executed as
    // 10000.
    const std::vector<std::string> expected = {"MOVE_TO_VIAL(Tray2,5,10000,)",
                                               "MOVE_TO_VIAL(Tray2,6,10000,)",
                                               "MOVE_TO_VIAL(Tray2,4,10000,)",
                                               "WASH(Wash1,3,)",
                                               "WASH(Wash1,2,)",
                                               "WASH(Wash1,1,)"};
    EXPECT_EQ(sim->executed(), expected);
    // The index atoms and SET_INJECTED are handled within Zorrun: no sent command names an index
    // atom or SET_INJECTED.
    for (const std::string& sent : sent_commands()) EXPECT_EQ(sent.find("INDEX"), std::string::npos) << sent;
    EXPECT_EQ(count_sent("SET_INJECTED()"), 0);
}

TEST_F(ZorrunCourse, row_ind_minus_1_runs_the_method_without_its_entry_and_exit_parts) {
    start();
    initialize();
    auto method = sample_method();
    method.insert(method.end(), {"[MACRO METHOD ENTRY]", "WASH(Wash1,3)"});
    ASSERT_EQ(prepare(document(method), 0, "Tray2:5", -1).result, 1);
    ASSERT_TRUE(wait_for_status(status_waiting_for_start));
    ASSERT_EQ(client->StartRun().result, 1);
    ASSERT_TRUE(wait_for_status(status_idle));
    // With RowInd -1, neither the METHOD ENTRY wash WASH(Wash1,3,) nor the exit wash
    // WASH(Wash2,2,) appears; WASH(Wash1,1,) belongs to the sample method itself.
    const std::vector<std::string> expected = {"WASH(Wash1,1,)", "MOVE_TO_VIAL(Tray2,5,10000,)",
                                               "ASPIRATE(10ul,1000,2000,0,)", "INJECT(Inj1,0,)"};
    EXPECT_EQ(sim->executed(), expected);
    // With RowInd 0 both parts run.
    ASSERT_EQ(prepare(document(method), 0, "Tray2:6", 0).result, 1);
    ASSERT_TRUE(wait_for_status(status_waiting_for_start));
    // The first run left four atoms, so index 4 is the new run's first atom, its entry part, which
    // has already run while the run waits for its start.
    EXPECT_EQ(sim->executed()[4], "WASH(Wash1,3,)");
    ASSERT_EQ(client->StartRun().result, 1);
    ASSERT_TRUE(wait_for_status(status_idle));
    EXPECT_EQ(sim->executed().back(), "WASH(Wash2,2,)");
}

TEST_F(ZorrunCourse, read_bar_code_after_an_instrument_error_waits_for_its_own_answer) {
    start({.zorsim = {"--error-atom", "ASPIRATE=17", "--barcode", "Tray2:5=XYZ-5"}});
    answer_errors_with(ignore_answer);
    initialize();
    const std::vector<std::string> method = {"10ul", "Take()", "[MACRO Take]", "ASPIRATE(SYR,1,2,0)"};
    ASSERT_EQ(prepare(document(method)).result, 1);
    // One question, answered with ignore by the handler, then idle before the bar code is read.
    ASSERT_TRUE(wait_until([&] { return channel->boxes().size() == 1; }));
    ASSERT_TRUE(wait_for_status(status_idle));
    const CallResult r = client->ReadBarCode("Tray2:5");
    ASSERT_TRUE(r.ok) << r.error_message;
    EXPECT_EQ(r.result, 1);
    // XYZ-5 is the label given to zorsim for Tray2:5 through --barcode.
    EXPECT_EQ(r.text, "XYZ-5");
    EXPECT_TRUE(contains(sim->executed(), "READ_BARCODE(Tray2,5)"));
}

TEST_F(ZorrunCourse, an_unreadable_label_during_a_run_ends_it_with_status_8_and_says_why) {
    start();
    initialize();
    ASSERT_EQ(sim->tell("unreadable Tray2 5"), "ok");
    auto method = sample_method();
    // Read(SL.tray) goes in as the third line, and its macro takes a TRAY parameter and reads the
    // bar code of the run's vial.
    method.insert(method.begin() + 2, "Read(SL.tray)");
    method.insert(method.end(), {"[MACRO Read]", "Tray;TRAY", "READ_BARCODE(Tray,SL.index)"});
    ASSERT_EQ(prepare(document(method)).result, 1);
    ASSERT_TRUE(wait_for_status(status_not_ready));
    EXPECT_EQ(client->AtomStatus().text, "Barcode unreadable!");
    EXPECT_EQ(client->InstrumentHasStopped(0).result, 1);
    // Nothing was taken from the vial; the exit part ran.
    const std::vector<std::string> expected = {"WASH(Wash1,1,)", "READ_BARCODE(Tray2,5,)", "WASH(Wash2,2,)"};
    EXPECT_EQ(sim->executed(), expected);
    // The failure stands until a client clears it.
    EXPECT_FALSE(prepare(document(sample_method())).ok);
    ASSERT_TRUE(client->ClearStatus().ok);
    ASSERT_EQ(prepare(document(sample_method())).result, 1);
    ASSERT_TRUE(wait_for_status(status_waiting_for_start));
}

TEST_F(ZorrunCourse, read_bar_code_sends_only_a_vial_of_the_tray) {
    start();
    initialize();
    // Each vial is rejected before anything is sent: one carries atom text after the vial, one has
    // a control character, one gives vial 97 and one names an unknown tray. 0x80070057 is
    // E_INVALIDARG.
    for (const std::string vial : {"Tray2:5,0)|WASH(Wash1,9", "Tray2:\x01", "Tray2:97", "Nowhere:1"}) {
        const CallResult r = client->ReadBarCode(vial);
        EXPECT_FALSE(r.ok) << vial;
        EXPECT_NE(r.error_message.find("HRESULT 0x80070057: Vial \""), std::string::npos) << r.error_message;
    }
    ASSERT_TRUE(wait_for_polls(2));
    EXPECT_TRUE(sent_commands().empty());
    EXPECT_TRUE(sim->executed().empty());
}

TEST_F(ZorrunCourse, set_tray_type_never_writes_a_text_into_a_number_of_the_configuration) {
    // A configuration whose trays keep their tray type as a number.
    std::ifstream in(std::string(ZOR_EXAMPLES_DIR) + "/zor_config.pol", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string config = text.str();
    // The search resumes after the inserted text, so the replacement is never scanned again.
    const auto replace_all = [&](const std::string& from, const std::string& to) {
        for (auto at = config.find(from); at != std::string::npos; at = config.find(from, at + to.size()))
            config.replace(at, from.size(), to);
    };
    // Turns the tray-type field into a numeric one and gives Tray1 to Tray5 the number 3 in place
    // of their type names.
    replace_all("Tray Type;TRAY_TYPE", "Tray Type;0;100;1;1;E");
    for (const std::string type : {"VT96BC", "VT96", "VT54R", "VT15", "MT96"})
        for (int n = 1; n <= 5; ++n)
            replace_all("TRAY;Tray" + std::to_string(n) + ";" + type + ";",
                        "TRAY;Tray" + std::to_string(n) + ";3;");
    const auto path = folder / "number_trays.pol";
    std::ofstream(path, std::ios::binary) << config;
    // The cache starts out equal to the instrument's configuration, so the final comparison shows
    // that the refused SetTrayType left it byte for byte as it was.
    std::filesystem::copy_file(path, folder / "latest_zor.pol",
                               std::filesystem::copy_options::overwrite_existing);
    start({.zorsim = {"--config", path.string()}});
    initialize();
    const CallResult r = client->SetTrayType("Tray1", "VT96BC");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error_message.find("SetTrayType: the tray type of Tray1 cannot be set"), std::string::npos)
        << r.error_message;
    ASSERT_TRUE(wait_for_polls(2));
    // Neither zorsim nor the list of sent commands shows any download, which rules out DLD_OBJ at
    // the start of any command.
    EXPECT_TRUE(sim->downloads().empty());
    for (const std::string& sent : sent_commands()) EXPECT_NE(sent.rfind("DLD_OBJ", 0), 0u) << sent;
    std::ifstream cached(folder / "latest_zor.pol", std::ios::binary);
    std::stringstream now;
    now << cached.rdbuf();
    EXPECT_EQ(now.str(), config);
}

}  // namespace
}  // namespace zorrun_test
