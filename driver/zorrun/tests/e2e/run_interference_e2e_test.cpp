// A second client meets a run, and failures that come after the call: jobs that would change the
// line, the rate or the configuration under a run are refused with the reason; a run that a
// client stopped reads as stopped once it is over; the clean-up that ends a run runs once and
// whole; an atom answered with something that is no answer fails the run instead of being sent
// for ever; a port change waits for an upload and says when the new port does not open; a tray
// type whose cache cannot be written fails the call; a lost instrument's status says why; a failed
// run names its own first fault, not a later one.
#include <algorithm>
#include <fstream>

#include "driver/zorrun/tests/e2e/zorrun_e2e_fixture.h"

namespace zorrun_test {
namespace {

constexpr int abort_answer = 3;

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

bool has_text(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class ZorrunInterference : public ZorrunE2E {
  protected:
    CallResult prepare(const std::string& path, double volume = 1.0) {
        return client->PrepareForRun("raw", path, "list", 0, 0, "Tray2:5", volume, 0);
    }
    static bool refused_with(const CallResult& r, const std::string& reason) {
        return !r.ok && has_text(r.error_message, reason);
    }
    // Each job that would change what the run stands on is refused, and says why.
    void expect_jobs_refused() {
        const CallResult reload = client->ReloadConfiguration();
        EXPECT_TRUE(refused_with(reload, "ReloadConfiguration: a run is under way")) << reload.error_message;
        const CallResult tray = client->SetTrayType("Tray1", "VT96BC");
        EXPECT_TRUE(refused_with(tray, "SetTrayType: a run is under way")) << tray.error_message;
        const CallResult port = client->ChangePorts(1);
        EXPECT_TRUE(refused_with(port, "ChangePorts: a run is under way")) << port.error_message;
        const CallResult read = client->ReadBarCode("Tray2:5");
        EXPECT_TRUE(refused_with(read, "ReadBarCode: a run is under way")) << read.error_message;
    }
    void answer_errors_with(int answer) {
        channel->set_box_handler([answer](const InteractionEvent& e) -> std::optional<int> {
            if (e.buttons == "abort,retry,ignore") return answer;
            return e.buttons == "cancel" ? std::optional<int>(2) : std::nullopt;
        });
    }
    int executed_count(const std::string& atom) const {
        const auto all = sim->executed();
        return static_cast<int>(std::count(all.begin(), all.end(), atom));
    }
    bool run_over() { return client->InstrumentHasStopped(0).result == 1; }
};

TEST_F(ZorrunInterference, JobsThatWouldChangeTheLineOrConfigurationAreRefusedWhileARunIsUnderWay) {
    start();
    initialize();
    const std::string path = document(sample_method());
    // At the syringe check: the upload would replace it, and the run would never start.
    ASSERT_TRUE(silence_instrument());
    ASSERT_EQ(prepare(path).result, 1);
    expect_jobs_refused();
    EXPECT_EQ(status(), 3);
    sim->tell("silent off");
    // While the method waits for its start, and while it runs.
    ASSERT_TRUE(wait_for_status(4));
    expect_jobs_refused();
    ASSERT_EQ(client->StartRun().result, 1);
    expect_jobs_refused();
    ASSERT_TRUE(wait_for_status(1));
    EXPECT_EQ(client->AtomStatus().text, "The Zor is idle");
    EXPECT_EQ(sim->executed(), sample_atoms());
    EXPECT_EQ(count_sent("GET_CONFIG"), 0);
    EXPECT_EQ(count_sent("SET_BAUD 38400"), 0);
    EXPECT_TRUE(sim->downloads().empty());
    // Once the run is over they are taken again.
    EXPECT_TRUE(client->ReloadConfiguration().ok);
}

TEST_F(ZorrunInterference, ARunStoppedByAClientReadsAsStoppedOnceItIsOver) {
    start();
    initialize();
    const std::string path = document(sample_method());
    // Stopped while it waits for its start: it ends through its exit part.
    ASSERT_EQ(prepare(path).result, 1);
    ASSERT_TRUE(wait_for_status(4));
    ASSERT_EQ(client->StopRun().result, 1);
    ASSERT_TRUE(wait_until([&] { return run_over(); }));
    EXPECT_EQ(status(), 1);
    EXPECT_EQ(client->AtomStatus().text, "The Zor is idle: the run was stopped by StopRun");
    // A client that polls later still reads it: Initialize opens the port, the run is over.
    ASSERT_TRUE(client->Initialize().ok);
    EXPECT_EQ(client->AtomStatus().text, "The Zor is idle: the run was stopped by StopRun");
    // Stopped at its syringe check: it never ran.
    ASSERT_TRUE(silence_instrument());
    ASSERT_EQ(prepare(path).result, 1);
    EXPECT_EQ(status(), 3);
    ASSERT_EQ(client->Initialize().result, 1);
    sim->tell("silent off");
    ASSERT_TRUE(wait_until([&] { return run_over() && status() == 1; }));
    EXPECT_EQ(client->AtomStatus().text, "The Zor is idle: the run was stopped by Initialize");
    // A run that runs to its end reads as idle, nothing more.
    ASSERT_EQ(prepare(path).result, 1);
    ASSERT_TRUE(wait_for_status(4));
    ASSERT_EQ(client->StartRun().result, 1);
    ASSERT_TRUE(wait_for_status(1));
    EXPECT_EQ(client->AtomStatus().text, "The Zor is idle");
}

TEST_F(ZorrunInterference, TheCleanUpRunsOnceToItsEndWhateverStopsOrInitializesComeMeanwhile) {
    start({.zorsim = {"--atom-ms", "WASH=1500"}});
    write_macro("SL EXIT", {"// end of a sample list", "WASH(Wash2,3)", "WASH(Wash1,2)", "WASH(Wash2,1)"});
    initialize();
    ASSERT_EQ(prepare(document(sample_method())).result, 1);
    ASSERT_TRUE(wait_for_status(4));
    const std::size_t before = sim->executed().size();
    ASSERT_EQ(client->Initialize().result, 1);
    ASSERT_TRUE(wait_until([&] { return contains(sim->executed(), "WASH(Wash2,3,)"); }));
    // Every client call that ends a run comes while the clean-up's first wash runs.
    ASSERT_TRUE(client->Initialize().ok);
    ASSERT_TRUE(client->StopRun().ok);
    ASSERT_TRUE(client->ChangeOperatingMode(2).ok);
    ASSERT_TRUE(client->Reset().ok);
    ASSERT_TRUE(client->Initialize().ok);
    ASSERT_TRUE(wait_until([&] { return run_over(); }, 60s));
    ASSERT_TRUE(wait_for_polls(2));
    const auto executed = sim->executed();
    const std::vector<std::string> cleanup(executed.begin() + static_cast<long>(before), executed.end());
    EXPECT_EQ(cleanup, (std::vector<std::string>{"WASH(Wash2,3,)", "WASH(Wash1,2,)", "WASH(Wash2,1,)"}));
    EXPECT_EQ(count_sent("CANCEL"), 0);
}

TEST_F(ZorrunInterference, AnAtomAnsweredWithNoAnswerFailsTheRunWithTheReplyInsteadOfBeingResent) {
    start({.zorsim = {"--odd-reply", "INJECT=ZZ"}});
    answer_errors_with(abort_answer);
    initialize();
    ASSERT_EQ(prepare(document(sample_method())).result, 1);
    ASSERT_TRUE(wait_for_status(4));
    ASSERT_EQ(client->StartRun().result, 1);
    ASSERT_TRUE(wait_for_status(8, 60s));
    const std::string text = client->AtomStatus().text;
    EXPECT_TRUE(has_text(text, "INJECT(Inj1,0,)")) << text;
    EXPECT_TRUE(has_text(text, "\"ZZ\"")) << text;
    // The run ended through its error path: the error macros, then the exit part.
    ASSERT_TRUE(wait_until([&] { return run_over(); }));
    EXPECT_EQ(sim->executed().back(), "WASH(Wash2,2,)");
    EXPECT_EQ(executed_count("WASH(Wash1,1,)"), 2);  // the method's first line and ERROR ENTRY
    // The command went out with its resends only: nothing more once they ran out.
    ASSERT_TRUE(wait_for_polls(3));
    int inject_frames = 0;
    for (const std::string& line : sim->transcript())
        if (has_text(line, " RX ") && has_text(line, "INJECT(Inj1,0,)")) ++inject_frames;
    EXPECT_EQ(inject_frames, 4);
}

TEST_F(ZorrunInterference, APortChangeDuringAnUploadWaitsForItsEnd) {
    start({.zorsim = {"--pace"}});
    initialize();
    ASSERT_TRUE(client->ReloadConfiguration().ok);
    ASSERT_TRUE(wait_until([&] { return client->Uploading().result == 1; }));
    // The setting still names the same line: the change closes and reopens it.
    const CallResult r = client->ChangePorts(1);
    ASSERT_TRUE(r.ok) << r.error_message;
    EXPECT_EQ(client->Uploading().result, 0);
    EXPECT_NE(status(), 8) << client->AtomStatus().text;
    EXPECT_EQ(count_sent("GET_FW_VERSION"), 1);
    // The upload's four commands went out in order, each once, and the change came after them.
    std::vector<std::string> upload;
    for (const std::string& c : sent_commands())
        if (c != "GET_STAT") upload.push_back(c);
    EXPECT_EQ(upload,
              (std::vector<std::string>{"SET_BAUD 38400", "GET_CONFIG", "SET_BAUD 9600", "GET_FW_VERSION"}));
    const auto log = log_lines();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                            [](const std::string& l) { return has_text(l, "changed port to 1"); }));
    ASSERT_TRUE(wait_for_polls(2));
    ASSERT_EQ(prepare(document(sample_method())).result, 1);
    ASSERT_TRUE(wait_for_status(4));
}

TEST_F(ZorrunInterference, APortChangeToALineWithNoDeviceFailsAtOnceAndKeepsTheOldLine) {
    start({.environment = {"ZOR_COM7=" + (std::filesystem::path("/nonexistent") / "zor-device").string()}});
    initialize();
    write_setting("Port", 7);
    const CallResult r = client->ChangePorts(7);
    EXPECT_TRUE(refused_with(r, "ChangePorts: The port was not changed: COM7 could not be opened ("))
        << r.error_message;
    EXPECT_TRUE(refused_with(r, "; still on COM1")) << r.error_message;
    EXPECT_EQ(status(), 8);
    const std::string text = client->AtomStatus().text;
    EXPECT_EQ(text.rfind("The port was not changed: COM7 could not be opened (", 0), 0u) << text;
    // The instrument is still reached on the old line.
    ASSERT_TRUE(wait_for_polls(2));
    write_setting("Port", 1);
    ASSERT_TRUE(client->Initialize().ok);
    EXPECT_EQ(client->GetSyringe().text, "10ul");
}

TEST_F(ZorrunInterference, SetTrayTypeFailsWithThePathWhenTheCacheCannotBeWritten) {
    start();
    initialize();
    // The cache cannot be replaced: a folder stands where the file was.
    const std::filesystem::path cache = folder / "latest_zor.pol";
    std::filesystem::remove(cache);
    std::filesystem::create_directories(cache / "in-the-way");
    const CallResult r = client->SetTrayType("Tray1", "VT96BC");
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(has_text(r.error_message,
                         "SetTrayType: the instrument has the tray type VT96BC for Tray1 now, "
                         "but The configuration was not saved: " +
                             cache.string() + ": "))
        << r.error_message;
    // The instrument took it.
    ASSERT_EQ(sim->downloads().size(), 1u);
    EXPECT_EQ(sim->downloads()[0].rfind("TRAY;Tray1;VT96BC;", 0), 0u);
}

TEST_F(ZorrunInterference, ALostInstrumentsStatusSaysWhyNamingTheDevice) {
    start();
    initialize();
    const std::string device = "COM1 (" + sim->link_path().string() + ")";
    ASSERT_TRUE(silence_instrument());
    ASSERT_TRUE(wait_for_status(10));
    ASSERT_TRUE(wait_until([&] { return client->AtomStatus().text != "The Zor is disconnected"; }));
    EXPECT_EQ(client->AtomStatus().text, "The Zor is disconnected: no answer on " + device + " to GET_STAT");
    // Replies that fail their checks.
    sim->tell("garble 1");
    sim->tell("silent off");
    ASSERT_TRUE(wait_until([&] {
        return has_text(client->AtomStatus().text, "The Zor is disconnected: the reply on " + device +
                                                       " to GET_STAT failed the frame checks (");
    })) << client->AtomStatus().text;
    // Good replies again: the reason goes with the loss.
    sim->tell("garble 0");
    ASSERT_TRUE(wait_until([&] { return status() == 1; }));
    EXPECT_EQ(client->AtomStatus().text, "The Zor is idle");
}

TEST_F(ZorrunInterference, AFailedRunNamesItsFirstFaultNotOneThatCameLater) {
    // No test answers dialogs: a value out of range fails its line.
    start({.interaction = false});
    initialize();
    const std::vector<std::string> method = {
        "10ul",          "Take()", "[MACRO Take]", "ASPIRATE(SYR,SL.volume,2,0)", "[MACRO METHOD EXIT]",
        "WASH(Wash2,11)"};
    // 101 µl is out of range for the 10 µl syringe, and 11 wash cycles in the exit part too.
    ASSERT_EQ(prepare(document(method), 101).result, 1);
    ASSERT_TRUE(wait_for_status(8));
    EXPECT_EQ(client->AtomStatus().text, "Error in method! ASPIRATE:Volume: SL.volume is out of range");
    EXPECT_TRUE(sim->executed().empty());
}

}  // namespace
}  // namespace zorrun_test
