// Zorrun's configuration tasks and synchronous calls over the bus, against zorsim: status at
// start, Initialize, GetSyringe, ReadBarCode, SetTrayType, ReloadConfiguration with Uploading,
// ChangePorts, Reset, and the calls that answer at once.
#include <algorithm>
#include <fstream>
#include <functional>

#include "driver/zorrun/tests/e2e/zorrun_e2e_fixture.h"

namespace zorrun_test {
namespace {

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

bool contains_text(const std::vector<std::string>& list, const std::string& part) {
    return std::any_of(list.begin(), list.end(),
                       [&](const std::string& s) { return s.find(part) != std::string::npos; });
}

using ZorrunStartUp = ZorrunE2E;

TEST_F(ZorrunStartUp, reports_status_0_until_initialized_then_1_and_polls_the_instrument) {
    start();
    EXPECT_EQ(status(), status_start);
    auto atom = client->AtomStatus();
    ASSERT_TRUE(atom.ok);
    EXPECT_EQ(atom.text, "The Zor is idle");
    initialize();
    EXPECT_EQ(status(), status_idle);
    EXPECT_TRUE(box_texts().empty());
    // Lock, Unlock and InstrumentHasStopped answer at once.
    EXPECT_EQ(client->Lock().result, 1);
    EXPECT_EQ(client->Unlock().result, 1);
    EXPECT_EQ(client->InstrumentHasStopped(0).result, 1);
    EXPECT_EQ(client->ChangeOperatingMode(1).result, 1);
    EXPECT_EQ(status(), status_idle);
}

TEST_F(ZorrunStartUp, initialize_without_a_method_folder_tells_the_user_and_still_opens_the_port) {
    start({.method_folder = false});
    const CallResult r = client->Initialize();
    ASSERT_TRUE(r.ok) << r.error_message;
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(box_texts(), std::vector<std::string>{
                               "The Zor Method folder is not defined. Please run instrument configuration"});
    EXPECT_EQ(status(), status_start);
    EXPECT_TRUE(wait_for_polls(2));
}

TEST_F(ZorrunStartUp, logs_every_automation_call_when_the_debug_page_is_on) {
    start({.debug_page = true});
    EXPECT_EQ(status(), status_start);
    initialize();
    EXPECT_EQ(client->ChangeOperatingMode(1).result, 1);
    EXPECT_EQ(client->ReadBarCode("Tray1:1").result, 2);
    const auto lines = log_lines();
    // The start-up's own line comes before the settings are read, so it is not among them.
    EXPECT_FALSE(contains_text(lines, "zorrun:initialization"));
    for (const char* text : {" : zorrun:GetStatus 0", " : zorrun:Initialize", " : zorrun:GetStatus 1",
                             " : zorrun:ChangeOperatingMode1", " : zorrun:ReadBarcode"})
        EXPECT_TRUE(contains_text(lines, text)) << text;
}

TEST_F(ZorrunStartUp, choose_vials_fails_with_not_implemented) {
    start();
    const CallResult r = client->ChooseVials("opt", "Tray1:1;");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error_name, failed_error);
    EXPECT_EQ(r.error_message,
              "ChooseVials failed: HRESULT 0x80004001: ChooseVials: the driver has no vial selection");
}

TEST_F(ZorrunStartUp, stops_cleanly_on_sigterm) {
    start();
    initialize();
    zorrun->signal(SIGTERM);
    EXPECT_EQ(zorrun->wait_exit(20s), 0);
    EXPECT_TRUE(wait_until([&] { return !client->zorrun_on_bus(); }, 10s));
}

// ---- GetSyringe ---------------------------------------------------------------------------

using ZorrunGetSyringe = ZorrunE2E;

TEST_F(ZorrunGetSyringe, returns_the_syringe_the_instrument_reports) {
    start({.zorsim = {"--syringe", "25ul"}});
    initialize();
    const CallResult r = client->GetSyringe();
    ASSERT_TRUE(r.ok) << r.error_message;
    EXPECT_EQ(r.text, "25ul");
    EXPECT_EQ(count_sent("GET_SYR"), 1);
    sim->tell("syringe 100ul");
    EXPECT_EQ(client->GetSyringe().text, "100ul");
}

TEST_F(ZorrunGetSyringe, returns_not_connected_error_when_the_port_is_closed) {
    start();
    const CallResult r = client->GetSyringe();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error_name, failed_error);
    EXPECT_EQ(r.error_message, "GetSyringe failed: HRESULT 0x80070015: GetSyringe: the port is not open");
    EXPECT_EQ(count_sent("GET_SYR"), 0);
}

TEST_F(ZorrunGetSyringe, returns_no_answer_error_when_the_instrument_is_silent) {
    start();
    initialize();
    sim->tell("silent on");
    const CallResult r = client->GetSyringe();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error_name, failed_error);
    EXPECT_EQ(r.error_message,
              "GetSyringe failed: HRESULT 0x800705B4: GetSyringe: the instrument did not answer");
    // The driver is still there, reports the loss, and recovers when the instrument answers.
    EXPECT_EQ(status(), status_disconnected);
    sim->tell("silent off");
    EXPECT_TRUE(wait_for_status(status_idle));
    EXPECT_EQ(client->AtomStatus().text, "The Zor is idle");
    const CallResult again = client->GetSyringe();
    ASSERT_TRUE(again.ok) << again.error_message;
    EXPECT_EQ(again.text, "10ul");
}

// ---- ReadBarCode --------------------------------------------------------------------------

using ZorrunReadBarCode = ZorrunE2E;

TEST_F(ZorrunReadBarCode, reads_the_code_of_a_vial_on_a_bar_code_tray) {
    start({.zorsim = {"--barcode", "Tray2:5=LOT-0815"}});
    initialize();
    const CallResult r = client->ReadBarCode("Tray2:5");
    ASSERT_TRUE(r.ok) << r.error_message;
    EXPECT_EQ(r.text, "LOT-0815");
    EXPECT_EQ(r.result, 1);
    EXPECT_TRUE(contains(sent_commands(), "READ_BARCODE(Tray2,5)"));
    EXPECT_TRUE(contains(sent_commands(), "GET_SPL_ID"));
    // Another vial reads the simulator's default code.
    const CallResult other = client->ReadBarCode("Tray2:6");
    EXPECT_EQ(other.text, "Tray2-006");
    EXPECT_EQ(other.result, 1);
}

TEST_F(ZorrunReadBarCode, reports_an_unreadable_label_with_state_2) {
    start({.zorsim = {"--unreadable", "Tray2:7"}});
    initialize();
    const CallResult r = client->ReadBarCode("Tray2:7");
    ASSERT_TRUE(r.ok) << r.error_message;
    EXPECT_EQ(r.text, "Barcode unreadable!");
    EXPECT_EQ(r.result, 2);
}

TEST_F(ZorrunReadBarCode, answers_unreadable_at_once_for_a_tray_without_a_reader) {
    start();
    initialize();
    const CallResult r = client->ReadBarCode("Tray1:3");
    ASSERT_TRUE(r.ok) << r.error_message;
    EXPECT_EQ(r.text, "Unreadable");
    EXPECT_EQ(r.result, 2);
    EXPECT_FALSE(contains_text(sent_commands(), "READ_BARCODE"));
}

TEST_F(ZorrunReadBarCode, returns_failed_error_when_instrument_is_silent) {
    start();
    initialize();
    // Silent before the read is asked for: it never goes out.
    ASSERT_TRUE(silence_instrument());
    const CallResult r = client->ReadBarCode("Tray2:5");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error_name, failed_error);
    EXPECT_EQ(r.error_message,
              "ReadBarCode failed: HRESULT 0x800705B4: ReadBarCode: the instrument did not answer");
    // The read does not go out for nobody once the instrument answers, nor keeps others waiting.
    ASSERT_EQ(sim->tell("silent off"), "ok");
    EXPECT_TRUE(wait_for_polls(2));
    EXPECT_FALSE(contains_text(sent_commands(), "READ_BARCODE"));
    const CallResult tray = client->SetTrayType("Tray3", "VT96");
    EXPECT_TRUE(tray.ok) << tray.error_message;
}

TEST_F(ZorrunReadBarCode, returns_not_connected_error_when_the_port_is_closed) {
    start();
    const CallResult r = client->ReadBarCode("Tray2:5");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error_name, failed_error);
    EXPECT_EQ(r.error_message, "ReadBarCode failed: HRESULT 0x80070015: ReadBarCode: the port is not open");
    // Nothing is left over to be sent once the port opens.
    initialize();
    EXPECT_TRUE(wait_for_polls(2));
    EXPECT_FALSE(contains_text(sent_commands(), "READ_BARCODE"));
}

TEST_F(ZorrunReadBarCode, returns_not_connected_error_when_the_port_is_closed_and_a_download_waits) {
    start();
    ASSERT_TRUE(client->SetTrayType("Tray1", "VT96BC").ok);
    const CallResult r = client->ReadBarCode("Tray2:5");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error_message, "ReadBarCode failed: HRESULT 0x80070015: ReadBarCode: the port is not open");
}

// ---- SetTrayType --------------------------------------------------------------------------

class ZorrunSetTrayType : public ZorrunE2E {
  protected:
    // Tray3 is given the type VT96, which the instrument takes: the cache then holds Tray1 with
    // the type VT96 it had from the start, not the bar-code type VT96BC.
    void expect_next_download_to_cache_tray1_as_vt96() {
        const CallResult taken = client->SetTrayType("Tray3", "VT96");
        ASSERT_TRUE(taken.ok) << taken.error_message;
        const std::vector<std::string> cached = core_test::read_file_lines(folder / "latest_zor.pol");
        EXPECT_TRUE(contains_text(cached, "TRAY;Tray1;VT96;TH-1;"));
        EXPECT_FALSE(contains_text(cached, "TRAY;Tray1;VT96BC;"));
    }
};

TEST_F(ZorrunSetTrayType, downloads_the_tray_and_rewrites_the_cached_configuration) {
    start();
    initialize();
    const CallResult r = client->SetTrayType("Tray1", "VT96BC");
    ASSERT_TRUE(r.ok) << r.error_message;
    ASSERT_TRUE(wait_until([&] { return !sim->downloads().empty(); }));
    const std::vector<std::string> downloads = sim->downloads();
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(downloads[0].rfind("TRAY;Tray1;VT96BC;TH-1;", 0), 0u) << downloads[0];
    // Once the instrument took it, the cache holds the same line.
    ASSERT_TRUE(wait_until(
        [&] { return contains(core_test::read_file_lines(folder / "latest_zor.pol"), downloads[0]); }));
    // The tray now has a reader.
    EXPECT_EQ(client->ReadBarCode("Tray1:2").result, 1);
}

TEST_F(ZorrunSetTrayType, refuses_an_unknown_tray_or_tray_type_and_changes_nothing) {
    start();
    initialize();
    for (const auto& [tray, type] : std::vector<std::pair<std::string, std::string>>{
             {"Tray9", "VT96"}, {"Wash1", "VT96"}, {"Tray1", "VT00"}, {"Tray1", "Tray2"}, {"", ""}}) {
        const CallResult r = client->SetTrayType(tray, type);
        EXPECT_FALSE(r.ok) << tray << " " << type;
        EXPECT_EQ(r.error_name, failed_error);
        EXPECT_EQ(r.error_message.rfind("SetTrayType failed: HRESULT 0x80070057: SetTrayType: ", 0), 0u)
            << r.error_message;
    }
    EXPECT_TRUE(wait_for_polls(2));
    EXPECT_TRUE(sim->downloads().empty());
    EXPECT_EQ(client->GetStatus().result, status_idle);
}

TEST_F(ZorrunSetTrayType, a_failed_command_before_the_download_is_not_taken_for_its_refusal) {
    // The clean-up is answered with no answer until its resends run out: it fails while the
    // download waits behind it.
    start({.zorsim = {"--odd-reply", "CLEANUP=Huh"}});
    initialize();
    ASSERT_TRUE(client->Reset().ok);
    ASSERT_TRUE(wait_until([&] { return count_sent("CLEANUP(Wash1,1,1,1,1,1,1,1)") == 1; }));
    const CallResult r = client->SetTrayType("Tray1", "VT96BC");
    ASSERT_TRUE(r.ok) << r.error_message;
    const std::vector<std::string> downloads = sim->downloads();
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(downloads[0].rfind("TRAY;Tray1;VT96BC;TH-1;", 0), 0u) << downloads[0];
    EXPECT_TRUE(contains(core_test::read_file_lines(folder / "latest_zor.pol"), downloads[0]));
}

TEST_F(ZorrunSetTrayType, a_refused_download_leaves_the_tray_at_its_old_type) {
    // An instrument that knows no tray type VT96BC refuses a tray of that type.
    std::vector<std::string> lines =
        core_test::read_file_lines(std::string(ZOR_EXAMPLES_DIR) + "/zor_config.pol");
    std::erase_if(lines, [](const std::string& l) { return l.rfind("TRAY_TYPE;VT96BC;", 0) == 0; });
    for (std::string& l : lines)
        if (l.rfind("TRAY;Tray2;VT96BC;", 0) == 0) l.replace(0, 18, "TRAY;Tray2;VT96;");
    const std::filesystem::path path = folder / "no_reader_trays.pol";
    {
        std::ofstream out(path, std::ios::binary);
        for (const std::string& l : lines) out << l << "\r\n";
    }
    start({.zorsim = {"--config", path.string()}});
    initialize();
    const CallResult refused = client->SetTrayType("Tray1", "VT96BC");
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(
        refused.error_message.find("SetTrayType: the instrument refused the tray type: DLD_OBJ TRAY;Tray1;"),
        std::string::npos)
        << refused.error_message;
    EXPECT_TRUE(sim->downloads().empty());
    // The tray has no reader, as before.
    EXPECT_EQ(client->ReadBarCode("Tray1:2").result, 2);
    EXPECT_FALSE(contains_text(sent_commands(), "READ_BARCODE"));
    // The next download that the instrument takes puts the old type of Tray1 into the cache.
    expect_next_download_to_cache_tray1_as_vt96();
}

TEST_F(ZorrunSetTrayType, a_second_one_while_the_port_is_closed_is_refused_and_the_first_goes_out) {
    start();
    // Without an open line the first download waits for the port; the second would push it out.
    const CallResult first = client->SetTrayType("Tray1", "VT96BC");
    ASSERT_TRUE(first.ok) << first.error_message;
    const CallResult second = client->SetTrayType("Tray3", "VT96");
    EXPECT_FALSE(second.ok);
    EXPECT_EQ(second.error_message.rfind("SetTrayType failed: HRESULT 0x800700AA: SetTrayType: DLD_OBJ "
                                         "TRAY;Tray1;VT96BC;",
                                         0),
              0u)
        << second.error_message;
    EXPECT_NE(second.error_message.find(" waits to be sent"), std::string::npos) << second.error_message;
    // A clean-up asked for meanwhile goes out after it.
    ASSERT_TRUE(client->Reset().ok);
    initialize();
    ASSERT_TRUE(wait_until([&] { return contains(sim->executed(), "CLEANUP(Wash1,1,1,1,1,1,1,1)"); }));
    const std::vector<std::string> downloads = sim->downloads();
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(downloads[0].rfind("TRAY;Tray1;VT96BC;TH-1;", 0), 0u) << downloads[0];
    const std::vector<std::string> commands = sent_commands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0], "DLD_OBJ " + downloads[0]);
    EXPECT_EQ(commands[1], "CLEANUP(Wash1,1,1,1,1,1,1,1)");
    const std::vector<std::string> cached = core_test::read_file_lines(folder / "latest_zor.pol");
    EXPECT_TRUE(contains(cached, downloads[0]));
    EXPECT_TRUE(contains_text(cached, "TRAY;Tray3;VT54R;"));
}

TEST_F(ZorrunSetTrayType, a_download_left_unanswered_fails_keeps_the_old_type_and_never_goes_out) {
    start();
    initialize();
    // A silent instrument: the link gives up. An instrument that answers every poll BUSY: the
    // download never gets its turn, and the wait runs out.
    const auto busy_seen = [&] { return contains_text(sim->transcript(), " TX <STX>BUSY<ETX>"); };
    const std::vector<std::pair<std::function<bool()>, std::string>> holds = {
        {[&] { return silence_instrument(); }, "silent off"},
        {[&] { return sim->tell("busy 1000000") == "ok" && wait_until(busy_seen); }, "busy 0"},
    };
    for (const auto& [hold, release] : holds) {
        ASSERT_TRUE(hold()) << release;
        const CallResult r = client->SetTrayType("Tray1", "VT96BC");
        EXPECT_FALSE(r.ok) << release;
        EXPECT_EQ(r.error_message,
                  "SetTrayType failed: HRESULT 0x800705B4: SetTrayType: the instrument did not "
                  "answer; Tray1 keeps the tray type VT96")
            << release;
        // The download does not go out behind the caller's back once the instrument answers.
        ASSERT_EQ(sim->tell(release), "ok");
        EXPECT_TRUE(wait_for_polls(2)) << release;
        EXPECT_TRUE(sim->downloads().empty()) << release;
        EXPECT_FALSE(contains_text(sent_commands(), "DLD_OBJ")) << release;
        // Tray1 still has no reader.
        EXPECT_EQ(client->ReadBarCode("Tray1:2").result, 2) << release;
    }
    // The next download the instrument takes caches the old type of Tray1.
    expect_next_download_to_cache_tray1_as_vt96();
}

// ---- ReloadConfiguration ------------------------------------------------------------------

using ZorrunReloadConfiguration = ZorrunE2E;

TEST_F(ZorrunReloadConfiguration, uploads_the_configuration_while_uploading_says_1) {
    start({.zorsim = {"--pace"}});
    initialize();
    std::filesystem::remove(folder / "latest_zor.pol");
    EXPECT_EQ(client->Uploading().result, 0);
    ASSERT_TRUE(client->ReloadConfiguration().ok);
    EXPECT_TRUE(wait_until([&] { return client->Uploading().result == 1; }));
    EXPECT_TRUE(wait_until([&] { return client->Uploading().result == 0; }, 60s));
    const std::vector<std::string> expected = {"SET_BAUD 38400", "GET_CONFIG", "SET_BAUD 9600",
                                               "GET_FW_VERSION"};
    EXPECT_EQ(sent_commands(), expected);
    EXPECT_EQ(core_test::read_file_lines(folder / "latest_zor.pol"),
              core_test::read_file_lines(std::string(ZOR_EXAMPLES_DIR) + "/zor_config.pol"));
    // The progress form was shown and is gone.
    EXPECT_EQ(channel->get("Tload_config_form.config_bar", "Max"), "520");
    EXPECT_EQ(channel->get("Tload_config_form", "Visible"), "False");
    EXPECT_EQ(status(), status_idle);
}

// ---- ChangePorts and Reset ----------------------------------------------------------------

using ZorrunChangePorts = ZorrunE2E;

TEST_F(ZorrunChangePorts, reopens_the_port_the_setting_names_at_the_next_reply) {
    // A second instrument, in a folder of its own inside the test's.
    const std::filesystem::path other = folder / "second";
    std::filesystem::create_directory(other);
    core_test::ZorsimProcess second(other, {"--syringe", "500ul"});
    ASSERT_TRUE(second.ok());
    start({.environment = {"ZOR_COM3=" + second.link_path().string()}});
    initialize();
    EXPECT_EQ(client->GetSyringe().text, "10ul");
    write_setting("Port", 3);
    ASSERT_TRUE(client->ChangePorts(7).ok);  // the argument is not used
    EXPECT_TRUE(wait_until([&] { return contains_text(log_lines(), " : changed port to 3"); }));
    // The log line is written when the new line is asked to open. The old line may still be
    // closing then (when the change came while the serial layer was delivering a notification,
    // it finishes the close afterwards and only then opens the new line), and until it has, the
    // driver has no open port. The change is complete once the driver polls the second
    // instrument.
    const auto polled = [&] {
        for (const std::string& line : second.transcript())
            if (line.find(" RX <STX>") != std::string::npos &&
                line.find("GET_STAT<ETX>") != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(wait_until(polled));
    const CallResult r = client->GetSyringe();
    ASSERT_TRUE(r.ok) << r.error_message;
    EXPECT_EQ(r.text, "500ul");
    second.stop();
}

using ZorrunReset = ZorrunE2E;

TEST_F(ZorrunReset, while_idle_cleans_up_the_instrument) {
    start();
    initialize();
    ASSERT_TRUE(client->Reset().ok);
    EXPECT_TRUE(wait_until([&] { return contains(sim->executed(), "CLEANUP(Wash1,1,1,1,1,1,1,1)"); }));
}

TEST_F(ZorrunReset, a_read_asked_for_while_the_clean_up_runs_is_refused_and_the_clean_up_ends) {
    // A read that went out first and failed would take the clean-up down with it.
    start({.zorsim = {"--atom-ms", "CLEANUP=5000", "--error-atom", "READ_BARCODE=17"}});
    initialize();
    ASSERT_TRUE(client->Reset().ok);
    const CallResult read = client->ReadBarCode("Tray2:5");
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(read.error_message,
              "ReadBarCode failed: HRESULT 0x800700AA: ReadBarCode: another job is running");
    EXPECT_TRUE(wait_until([&] { return contains(sim->executed(), "CLEANUP(Wash1,1,1,1,1,1,1,1)"); }));
    EXPECT_TRUE(wait_for_polls(2));
    EXPECT_FALSE(contains_text(sent_commands(), "READ_BARCODE"));
}

}  // namespace
}  // namespace zorrun_test
