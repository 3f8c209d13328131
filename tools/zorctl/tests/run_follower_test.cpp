// zorctl's commands against a scripted driver: what a whole run calls, in which order, what it
// prints, and how it ends on refusals, failed calls and time-outs. No process and no bus: the
// driver's status moves one scripted step at each wait, and the clock is the script's own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/zorctl/commands.h"

namespace {

using zorctl::Outcome;

// One scripted status of the driver: the code that get_status answers and the text that
// atom_status answers while a run is active.
struct Step {
    std::int32_t code;
    std::string text;
};

// Plays the Zor driver from scripts. Each call is recorded by name in calls. Prepare and start
// load a queue of steps. Each wait_for_news advances the scripted clock and moves the status on by
// one step, so a test decides what the command sees after each of its waits.
class ScriptedDriver : public zorctl::Driver {
  public:
    Step now{0, "The Zor is Idle"};
    // When false, Initialize leaves status 0, and PrepareForRun then refuses with status 8.
    bool initialize_makes_idle = true;
    // The steps played one per wait after an accepted PrepareForRun from idle. The first of them
    // follows the "Zor starting method" step that prepare itself sets.
    std::deque<Step> after_prepare;
    std::deque<Step> after_start;
    // Zero makes PrepareForRun answer a refusal and leave the status and the step queue untouched.
    std::int32_t prepare_result = 1;
    // A failed outcome here is returned before the result is set or the status moves.
    Outcome prepare_outcome;
    // Answered one value per call. The last value is kept and repeats; an empty queue answers 0 on
    // every call.
    std::deque<std::int32_t> uploading_values;
    int notices = 0;
    int notice_after_waits = -1;  // the configuration notice arrives after this many waits
    std::vector<std::string> calls;
    zorctl::PrepareArguments prepared;
    std::chrono::steady_clock::time_point time{};
    int waits = 0;

    // The lambda captures this, so the clock is only usable while the driver lives. Time moves
    // only in wait_for_news, so time-outs count in scripted time, not wall time.
    zorctl::Clock clock() {
        return [this] { return time; };
    }

    Outcome get_status(std::int32_t& code) override {
        code = now.code;
        return {};
    }
    Outcome atom_status(std::string& text) override {
        // The driver's own rule: its idle text whenever no run is active, except for a failure
        // (8) or a lost instrument (10), whose text is the reason.
        const bool active = now.code != 0 && now.code != 1;
        text = active ? now.text : "The Zor is idle";
        return {};
    }
    Outcome initialize(std::int32_t& result) override {
        calls.push_back("Initialize");
        if (initialize_makes_idle) now = {1, "The Zor is idle"};
        result = 1;
        return {};
    }
    // The run starts at status 6. The start steps replace whatever remains of the prepare steps.
    Outcome start_run(std::int32_t& result) override {
        calls.push_back("StartRun");
        now = {6, "Zor continuing method"};
        pending = after_start;
        result = 1;
        return {};
    }
    Outcome stop_run(std::int32_t& result) override {
        calls.push_back("StopRun");
        result = 1;
        return {};
    }
    Outcome prepare_for_run(const zorctl::PrepareArguments& a, std::int32_t& result) override {
        calls.push_back("PrepareForRun");
        prepared = a;
        if (!prepare_outcome.ok()) return prepare_outcome;
        result = prepare_result;
        if (result == 0) return {};
        // Prepare is taken only from idle (status 1); from any other status it ends the run as a
        // failure (8).
        if (now.code != 1) {
            now = {8, "Got a run command, but not ready"};
        } else {
            now = {3, "Zor starting method"};
            pending = after_prepare;
        }
        return {};
    }
    Outcome instrument_has_stopped(std::int32_t& result) override {
        // Status 3 with its first text: the driver waits for the syringe and no run is active yet.
        const bool preparing = now.code == 3 && now.text == "Zor starting method";
        // For example, {3, "Washing 50%"} or {4, "Waiting for start"} answers 0, while {3, "Zor
        // starting method"} answers 1.
        result = (now.code == 0 || now.code == 1 || now.code == 8 || preparing) ? 1 : 0;
        return {};
    }
    Outcome read_barcode(const std::string&, std::string& code, std::int32_t& result) override {
        code = "Tray2-005";
        result = 1;
        return {};
    }
    Outcome reset() override {
        calls.push_back("Reset");
        return {};
    }
    Outcome reload_configuration() override {
        calls.push_back("ReloadConfiguration");
        return {};
    }
    Outcome uploading(std::int32_t& result) override {
        result = uploading_values.empty() ? 0 : uploading_values.front();
        // With {0, 1, 1, 0}, the calls answer 0, 1, 1, 0, then 0 again for every later call.
        if (uploading_values.size() > 1) uploading_values.pop_front();
        return {};
    }
    Outcome start_polling() override {
        calls.push_back("StartPolling");
        return {};
    }
    Outcome get_syringe(std::string& syringe) override {
        syringe = "10ul";
        return {};
    }
    // Returns false and leaves the status as it is once the script has run out. The command then
    // sees the same status again, which is how the time-out tests never reach an end.
    bool wait_for_news(unsigned ms) override {
        time += std::chrono::milliseconds(ms);
        ++waits;
        // The wait is counted before the queue is checked, so the notice arrives even when no step
        // remains.
        if (waits == notice_after_waits) ++notices;
        if (pending.empty()) return false;
        now = pending.front();
        pending.pop_front();
        return true;
    }
    int configuration_notices() const override { return notices; }
    int interrupts() const override {
        // Once the count of waits reaches the threshold, the interrupt stays raised for every
        // later check. A threshold of 0 raises it before the first wait.
        return interrupt_after_waits >= 0 && waits >= interrupt_after_waits ? 1 : 0;
    }
    int interrupt_after_waits = -1;  // Ctrl-C arrives during this wait (0: before the run began)

  private:
    // The steps still to come. Only prepare_for_run (when it accepts from idle) and start_run fill
    // the queue, each replacing what was left.
    std::deque<Step> pending;
};

class ZorctlRunFollower : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps concurrent test processes from sharing one document file.
        document =
            std::filesystem::temp_directory_path() / ("zorctl-doc-" + std::to_string(::getpid()) + ".zor");
        // The file has to exist because run_method refuses a missing document before any call. Its
        // content is never read.
        std::ofstream(document) << "not read by the scripted driver";
        options.document = document.string();
        options.vial = "Tray2:5";
        options.volume = 2.5;
    }
    void TearDown() override { std::filesystem::remove(document); }

    int run() { return zorctl::run_method(driver, options, driver.clock(), out, err); }
    std::vector<std::string> out_lines() const {
        std::vector<std::string> lines;
        std::istringstream in(out.str());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    std::filesystem::path document;
    ScriptedDriver driver;
    zorctl::RunOptions options;
    std::ostringstream out, err;
};

TEST_F(ZorctlRunFollower, a_whole_run_starts_the_method_when_it_waits_and_prints_every_status_change) {
    // The repeated "Washing 50%" step is expected to print once, since only a change of status is
    // printed.
    driver.after_prepare = {{3, "Washing 50%"}, {3, "Washing 50%"}, {4, "Waiting for start"}};
    driver.after_start = {{6, "Injecting 40%"}, {9, "The Zor is busy"}, {1, "The Zor is idle"}};
    EXPECT_EQ(run(), zorctl::exit_ok) << err.str();
    EXPECT_EQ(driver.calls, (std::vector<std::string>{"Initialize", "PrepareForRun", "StartRun"}));
    EXPECT_EQ(driver.prepared.method_name, document.string());
    EXPECT_EQ(driver.prepared.vial, "Tray2:5");
    EXPECT_EQ(driver.prepared.injection_volume, 2.5);
    EXPECT_EQ(driver.prepared.start_mode, 0);
    EXPECT_EQ(driver.prepared.row_index, 0);
    EXPECT_EQ(out_lines(),
              (std::vector<std::string>{
                  "status 1: The Zor is idle",
                  "PrepareForRun " + document.string() + " vial Tray2:5 volume 2.5 start mode 0: 1",
                  "status 3: Zor starting method",
                  "status 3: Washing 50%",
                  "status 4: Waiting for start",
                  "StartRun: 1",
                  "status 6: Zor continuing method",
                  "status 6: Injecting 40%",
                  "status 9: The Zor is busy",
                  "status 1: The Zor is idle",
                  "the method has ended",
              }));
    EXPECT_EQ(err.str(), "");
}

TEST_F(ZorctlRunFollower, a_method_without_a_wait_for_its_start_ends_without_start_run) {
    driver.after_prepare = {{3, "Washing 50%"}, {1, "The Zor is idle"}};
    EXPECT_EQ(run(), zorctl::exit_ok);
    EXPECT_EQ(driver.calls, (std::vector<std::string>{"Initialize", "PrepareForRun"}));
    EXPECT_EQ(out_lines().back(), "the method has ended without waiting for its start");
}

TEST_F(ZorctlRunFollower, a_refused_run_ends_with_status_8_and_says_why_the_driver_was_not_ready) {
    // The status stays 0 after Initialize, so PrepareForRun sets status 8 with the text "Got a run
    // command, but not ready".
    driver.initialize_makes_idle = false;
    EXPECT_EQ(run(), zorctl::exit_failed);
    EXPECT_NE(err.str().find("not ready after Initialize (status 0)"), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("the run failed: status 8"), std::string::npos) << err.str();
    EXPECT_EQ(driver.calls, (std::vector<std::string>{"Initialize", "PrepareForRun"}));
    // While no run is active the driver answers its idle text; the code's own text is shown.
    EXPECT_EQ(out_lines().front(), "status 0: The Zor is Idle");
}

TEST_F(ZorctlRunFollower, an_unreadable_document_fails_without_following_the_status) {
    // The prepare result is 0, so the status stays idle and no step is queued. Zero waits shows
    // the status was never followed.
    driver.prepare_result = 0;
    EXPECT_EQ(run(), zorctl::exit_failed);
    EXPECT_NE(err.str().find("Zorrun did not take the run of " + document.string() + " (result 0)"),
              std::string::npos);
    EXPECT_EQ(driver.waits, 0);
}

TEST_F(ZorctlRunFollower, a_failed_call_shows_the_error_name_and_message) {
    // A failed outcome: the error code and the message that is printed verbatim after
    // "PrepareForRun failed: ".
    driver.prepare_outcome = {static_cast<std::int32_t>(0x80004005u),
                              "com.hox.Zorrun.Error.Failed: PrepareForRun failed: HRESULT 0x80004005"};
    // The driver answered with a failure: a refusal, with the exit code of every refusal.
    EXPECT_EQ(run(), zorctl::exit_failed);
    EXPECT_EQ(err.str(),
              "zorctl: PrepareForRun failed: com.hox.Zorrun.Error.Failed: PrepareForRun failed: HRESULT "
              "0x80004005\n");
}

TEST_F(ZorctlRunFollower, a_call_that_never_reached_the_driver_is_not_a_refusal) {
    // The bus lost the driver (RPC_E_DISCONNECTED), or no answer came in time (RPC_E_TIMEOUT).
    for (const std::uint32_t hr : {0x80010108u, 0x8001011Fu}) {
        // The same fixture runs twice; each run starts from the state the previous one left. Only
        // the exit code is checked, and it differs from exit_failed.
        driver.prepare_outcome = {static_cast<std::int32_t>(hr),
                                  "org.freedesktop.DBus.Error.NoReply: no reply"};
        EXPECT_EQ(run(), zorctl::exit_call_failed) << std::hex << hr;
    }
}

TEST_F(ZorctlRunFollower, a_run_that_never_ends_times_out_and_is_stopped) {
    // Each of the 40 waits the test expects adds 50 ms of scripted time. The 40th brings the clock
    // to 2 s with the status still {6, "Washing 10%"}, so StopRun follows.
    options.timeout_s = 2;
    driver.after_prepare = {{4, "Waiting for start"}};
    driver.after_start = {{6, "Washing 10%"}};
    EXPECT_EQ(run(), zorctl::exit_timed_out);
    EXPECT_EQ(driver.calls, (std::vector<std::string>{"Initialize", "PrepareForRun", "StartRun", "StopRun"}));
    EXPECT_NE(err.str().find("time-out: the run did not end within 2 s (status 6: Washing 10%)"),
              std::string::npos)
        << err.str();
    // The waits were bounded by the poll interval, and together by the time-out.
    EXPECT_EQ(driver.waits, 2000 / 50);
}

TEST_F(ZorctlRunFollower, a_missing_document_is_refused_before_any_call) {
    // A name in the same temporary folder that SetUp never creates.
    options.document = (document.parent_path() / "no-such-document.zor").string();
    EXPECT_EQ(run(), zorctl::exit_failed);
    EXPECT_TRUE(driver.calls.empty());
    EXPECT_NE(err.str().find("no method document"), std::string::npos);
}

TEST_F(ZorctlRunFollower, prepare_alone_reports_the_status_it_left) {
    // Initialize leaves status 1. The first prepare is accepted and leaves {3, "Zor starting
    // method"}. The second prepare finds status 3 and turns it to 8.
    EXPECT_EQ(zorctl::initialize(driver, out, err), zorctl::exit_ok);
    EXPECT_EQ(zorctl::prepare(driver, options, out, err), zorctl::exit_ok);
    EXPECT_EQ(out_lines().back(), "status 3: Zor starting method");
    EXPECT_EQ(zorctl::prepare(driver, options, out, err), zorctl::exit_failed);  // not idle any more
    EXPECT_NE(err.str().find("refused the run (status 8: "), std::string::npos) << err.str();
}

TEST_F(ZorctlRunFollower, reload_waits_for_the_configuration_notice_and_the_end_of_the_upload) {
    driver.uploading_values = {0, 1, 1, 0};
    // The notice comes with the second wait. Uploading answers 0 first, then 1, 1, 0, and only the
    // changes 1 and 0 are expected to be printed.
    driver.notice_after_waits = 2;
    zorctl::WaitOptions wait;
    EXPECT_EQ(zorctl::reload(driver, wait, driver.clock(), out, err), zorctl::exit_ok) << err.str();
    EXPECT_EQ(driver.calls, (std::vector<std::string>{"StartPolling", "ReloadConfiguration"}));
    EXPECT_EQ(out_lines(), (std::vector<std::string>{"ReloadConfiguration: requested", "Uploading: 1",
                                                     "Uploading: 0", "the configuration was received"}));
}

TEST_F(ZorctlRunFollower, reload_that_never_uploads_times_out) {
    // With no notice and Uploading always 0, the waits run until 10 × 100 ms of scripted time
    // reach the one-second time-out.
    zorctl::WaitOptions wait{.timeout_s = 1, .poll_ms = 100};
    EXPECT_EQ(zorctl::reload(driver, wait, driver.clock(), out, err), zorctl::exit_timed_out);
    EXPECT_EQ(driver.waits, 10);
}

TEST_F(ZorctlRunFollower, an_upload_that_the_driver_did_not_take_is_a_failure_with_the_drivers_reason) {
    driver.uploading_values = {1, 0};
    const std::string reason =
        "The configuration from the Zor was not taken: The configuration has no [LISTS] section";
    // Status 8 is set before reload, so atom_status answers this reason, which is expected at the
    // end of the error line.
    driver.now = {8, reason};
    zorctl::WaitOptions wait;
    EXPECT_EQ(zorctl::reload(driver, wait, driver.clock(), out, err), zorctl::exit_failed);
    EXPECT_EQ(err.str(),
              "zorctl: the upload ended without a configuration that the driver took: " + reason + "\n");
}

TEST_F(ZorctlRunFollower, ctrl_c_during_a_run_stops_it_on_the_instrument_before_zorctl_exits) {
    driver.after_prepare = {{3, "Washing 50%"}, {4, "Waiting for start"}};
    driver.after_start = {{6, "Injecting 40%"}, {6, "Injecting 80%"}, {1, "The Zor is idle"}};
    // Wait 1 shows "Washing 50%" and wait 2 shows "Waiting for start", after which StartRun is
    // called. Wait 3 shows "Injecting 40%" and raises the interrupt, so StopRun is the last call.
    driver.interrupt_after_waits = 3;
    EXPECT_EQ(run(), zorctl::exit_interrupted);
    EXPECT_EQ(driver.calls, (std::vector<std::string>{"Initialize", "PrepareForRun", "StartRun", "StopRun"}));
    EXPECT_EQ(out_lines().back(), "StopRun: 1");
    EXPECT_NE(err.str().find("interrupted: the run was stopped"), std::string::npos) << err.str();
}

TEST_F(ZorctlRunFollower, ctrl_c_while_the_driver_prepares_stops_the_run_once_it_has_begun) {
    // A stop before the run is active would be lost: the method would start after zorctl left.
    driver.after_prepare = {{3, "Zor starting method"}, {3, "Washing 50%"}, {4, "Waiting for start"}};
    // The interrupt is raised at wait 1, while the status still reads "Zor starting method". The
    // expected text "Washing 50%" shows StopRun came only after wait 2, once the run was active.
    driver.interrupt_after_waits = 1;
    EXPECT_EQ(run(), zorctl::exit_interrupted);
    EXPECT_EQ(driver.calls, (std::vector<std::string>{"Initialize", "PrepareForRun", "StopRun"}));
    EXPECT_EQ(driver.now.text, "Washing 50%");
}

TEST_F(ZorctlRunFollower, ctrl_c_before_the_run_was_prepared_prepares_nothing) {
    // The interrupt is up before the first wait, so only Initialize is called.
    driver.interrupt_after_waits = 0;
    EXPECT_EQ(run(), zorctl::exit_interrupted);
    EXPECT_EQ(driver.calls, (std::vector<std::string>{"Initialize"}));
}

}  // namespace
