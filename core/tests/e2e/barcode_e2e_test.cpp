// Bar codes (read, unreadable, no reader) and the tray type download against zorsim.
#include <algorithm>
#include <utility>

#include "core/barcode.h"
#include "core/config_model.h"
#include "core/framed_link.h"
#include "core/step_queue.h"
#include "core/step_sequences.h"
#include "core/tests/e2e/session_fixture.h"
#include "utilities/settings.h"
#include "utilities/text.h"

namespace core_test {
namespace {

using core::barcode_state;

class BarcodeE2E : public SessionE2E {
  protected:
    void start(std::vector<std::string> options = {}) {
        options.insert(options.end(), {"--default-atom-ms", "100"});
        start_session(options);
        ASSERT_TRUE(wait_for_replies(1));
    }

    // The cached configuration holds a line that begins with the text.
    bool cached(const std::string& start) const {
        const auto lines = read_file_lines(folder / "latest_zor.pol");
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.rfind(start, 0) == 0; });
    }

    // Tray1 is given the bar-code tray type while the port is closed; zorsim answers the first
    // frame after the port opens (the idle poll) and none after it, so the download goes out and
    // stays unanswered. The download's line.
    std::string send_tray1_download_unanswered() {
        start_session({"--silent-after", "1"}, false);
        EXPECT_TRUE(core::download_tray_type("Tray1", "VT96BC"));
        const std::string download = core::step_queue().pending_command;
        core::connect_port();
        EXPECT_TRUE(core::session_state().connected);
        EXPECT_TRUE(pump_until([&] { return count_sent(download) >= 1; }));
        return download;
    }
};

TEST_F(BarcodeE2E, a_readable_label_comes_back_through_the_hook) {
    start({"--barcode", "Tray2:5=ABC-123"});
    EXPECT_EQ(core::read_barcode("Tray2", "5"), 1);
    ASSERT_TRUE(pump_until([] { return hook_count("on_barcode_text: ABC-123") == 1; }));
    EXPECT_EQ(barcode_state().text, "ABC-123");
    EXPECT_EQ(count_sent("READ_BARCODE(Tray2,5)"), 1);
    EXPECT_EQ(count_sent("GET_SPL_ID"), 1);
    ASSERT_TRUE(wait_for_replies(1));
    EXPECT_TRUE(pump_until([] { return idle(); }));
}

TEST_F(BarcodeE2E, an_unreadable_label_is_reported_without_a_lost_connection) {
    start();
    ASSERT_EQ(sim->tell("unreadable Tray2 6"), "ok");
    EXPECT_EQ(core::read_barcode("Tray2", "6"), 1);
    ASSERT_TRUE(pump_until([] { return hook_count("on_barcode_text: Barcode unreadable!") == 1; }));
    EXPECT_EQ(barcode_state().state, core::barcode_unreadable);
    ASSERT_TRUE(pump_until([] { return idle(); }));
    ASSERT_TRUE(wait_for_replies(1));
    EXPECT_EQ(hook_count("on_disconnected"), 0);
    EXPECT_EQ(hook_count("on_timeout_message"), 0);
    EXPECT_EQ(core::link_state().resends, 0u);
}

TEST_F(BarcodeE2E, an_unreadable_label_during_a_run_moves_it_to_method_exit) {
    start();
    ASSERT_EQ(sim->tell("unreadable Tray2 6"), "ok");
    ASSERT_TRUE(start_method_text({"Read()", "Wash()", "[MACRO Read]", "READ_BARCODE(Tray2,6)",
                                   "[MACRO Wash]", "WASH(Wash1,1)", "[MACRO METHOD EXIT]", "WASH(Wash2,2)"}));
    ASSERT_TRUE(pump_until([] { return hook_count("on_method_finished") == 1; }));
    const std::vector<std::string> expected = {"READ_BARCODE(Tray2,6,)", "WASH(Wash2,2,)"};
    EXPECT_EQ(sim->executed(), expected);
}

TEST_F(BarcodeE2E, an_unreadable_label_during_a_run_fails_the_run) {
    start();
    ASSERT_EQ(sim->tell("unreadable Tray2 6"), "ok");
    ASSERT_TRUE(start_method_text(
        {"Read()", "[MACRO Read]", "READ_BARCODE(Tray2,6)", "[MACRO METHOD EXIT]", "WASH(Wash2,2)"}));
    ASSERT_TRUE(pump_until([] { return hook_count("on_method_finished") == 1; }));
    // The sample was not taken as asked: the run says so when it ends.
    EXPECT_TRUE(core::run_state().failed);
    EXPECT_EQ(core::run_state().failure_text, "Barcode unreadable!");
}

TEST_F(BarcodeE2E, an_unreadable_label_in_the_method_exit_part_lets_that_part_finish_once) {
    start();
    ASSERT_EQ(sim->tell("unreadable Tray2 6"), "ok");
    ASSERT_TRUE(start_method_text({"Wash()", "[MACRO Wash]", "WASH(Wash1,1)", "[MACRO METHOD EXIT]",
                                   "READ_BARCODE(Tray2,6)", "WASH(Wash2,2)"}));
    ASSERT_TRUE(pump_until([] { return hook_count("on_method_finished") == 1; }));
    const std::vector<std::string> expected = {"WASH(Wash1,1,)", "READ_BARCODE(Tray2,6,)", "WASH(Wash2,2,)"};
    EXPECT_EQ(sim->executed(), expected);
    EXPECT_TRUE(core::run_state().failed);
}

TEST_F(BarcodeE2E, a_read_acknowledged_after_an_unreadable_label_is_a_barcode_error) {
    start();
    ASSERT_EQ(sim->tell("barcode-error Tray2 7"), "ok");
    EXPECT_EQ(core::read_barcode("Tray2", "7"), 1);
    ASSERT_TRUE(pump_until([] { return hook_count("on_barcode_text: Barcode error!") == 1; }));
    const std::vector<std::string> reports = {"on_barcode_text: Barcode unreadable!",
                                              "on_barcode_text: Barcode error!"};
    std::vector<std::string> seen;
    for (const std::string& hook : recorded_hooks())
        if (hook.rfind("on_barcode_text", 0) == 0) seen.push_back(hook);
    EXPECT_EQ(seen, reports);
    EXPECT_EQ(barcode_state().state, core::barcode_unreadable);
    // No code is asked for: there is none.
    EXPECT_EQ(count_sent("GET_SPL_ID"), 0);
    ASSERT_TRUE(pump_until([] { return idle(); }));
    EXPECT_EQ(hook_count("on_disconnected"), 0);
}

TEST_F(BarcodeE2E, a_tray_without_a_reader_is_not_read_and_nothing_is_sent) {
    start();
    EXPECT_EQ(core::read_barcode("Tray1", "1"), 0);
    EXPECT_EQ(hook_count("on_barcode_text: Barcode not read!"), 1);
    EXPECT_EQ(barcode_state().state, core::barcode_not_read);
    EXPECT_TRUE(core::step_queue().pending_command.empty());
    // Tray type names are found without regard to case: once Tray1 is of the bar-code tray
    // type (named in other letter case), its vials are read.
    EXPECT_EQ(core::get_list_attribute("VT96", "barcode"), "None");
    EXPECT_EQ(core::get_list_attribute("VT96BC", "barcode"), "AutoFix");
    EXPECT_GE(core::set_tray_type("TRAY1", "vt96bc"), 0);
    EXPECT_TRUE(putils::same_text(core::get_tray_type("Tray1"), "VT96BC"));
    EXPECT_EQ(core::read_barcode("Tray1", "1"), 1);
    EXPECT_EQ(core::step_queue().pending_command, "READ_BARCODE(Tray1,1)");
    core::step_queue().pending_command.clear();
    // Only a vial of the tray is read: nothing of another text goes out.
    for (const char* position : {"0", "97", "1,0)|WASH(Wash1,9", "", "x"}) {
        EXPECT_EQ(core::read_barcode("Tray1", position), 0) << position;
        EXPECT_TRUE(core::step_queue().pending_command.empty()) << position;
    }
}

TEST_F(BarcodeE2E, a_tray_type_kept_in_a_number_is_never_overwritten_by_a_text) {
    start();
    // The tray's "Tray Type" reference turned into a number attribute in the model: a text
    // must not be written into its slot.
    const core::Tobject_rec* tray = core::object_record_by_name("Tray1");
    ASSERT_NE(tray, nullptr);
    auto& cls = const_cast<core::Tclass_rec&>(core::class_of(*tray));
    int attribute = -1;
    for (int a = 0; a < cls.attribute_count; ++a)
        if (putils::same_text(cls.attributes[a].name, "Tray Type")) attribute = a;
    ASSERT_GE(attribute, 0);
    const core::ValueKind kind = cls.attributes[attribute].kind;
    cls.attributes[attribute].kind = core::ValueKind::number;
    const std::string holder_before = core::get_text_attribute("Tray1", "Tray Holder");
    EXPECT_EQ(core::set_tray_type("Tray1", "VT96BC"), -1);
    EXPECT_FALSE(core::download_tray_type("Tray1", "VT96BC"));
    EXPECT_EQ(core::get_text_attribute("Tray1", "Tray Holder"), holder_before);
    EXPECT_TRUE(core::step_queue().pending_command.empty());
    cls.attributes[attribute].kind = kind;
}

TEST_F(BarcodeE2E, a_tray_type_download_reaches_the_instrument_and_the_cache) {
    start();
    EXPECT_EQ(core::set_tray_type("NoSuchTray", "VT96BC"), -1);
    ASSERT_TRUE(core::download_tray_type("Tray1", "VT96BC"));
    ASSERT_TRUE(pump_until([&] { return !sim->downloads().empty(); }));
    ASSERT_TRUE(wait_for_replies(1));
    EXPECT_EQ(sim->downloads()[0].rfind("TRAY;Tray1;VT96BC;TH-1;", 0), 0u);
    bool cached = false;
    for (const auto& line : read_file_lines(folder / "latest_zor.pol"))
        if (line.rfind("TRAY;Tray1;VT96BC;", 0) == 0) cached = true;
    EXPECT_TRUE(cached);
    EXPECT_TRUE(interaction->boxes().empty());
}

TEST_F(BarcodeE2E, a_download_waiting_for_the_port_goes_out_before_anything_queued_after_it) {
    start_session({"--default-atom-ms", "100"}, false);
    ASSERT_TRUE(core::download_tray_type("Tray1", "VT96BC"));
    const std::string download = core::step_queue().pending_command;
    // A second download and a bar-code read are refused rather than take its place.
    EXPECT_FALSE(core::download_tray_type("Tray3", "VT96"));
    EXPECT_EQ(core::get_tray_type("Tray3"), "VT54R");
    EXPECT_EQ(core::read_barcode("Tray2", "5"), 0);
    EXPECT_EQ(core::step_queue().pending_command, download);
    ASSERT_EQ(interaction->boxes().size(), 2u);
    EXPECT_NE(
        interaction->boxes()[0].request.text.find("the tray type download of Tray1 is not answered yet"),
        std::string::npos)
        << interaction->boxes()[0].request.text;
    EXPECT_EQ(interaction->boxes()[1].request.text,
              "READ_BARCODE(Tray2,5) cannot be sent: " + download + " waits to be sent first");
    // A clean-up queued behind it follows it.
    core::queue_cleanup();
    core::connect_port();
    ASSERT_TRUE(pump_until([&] { return hook_count("on_reset_done") == 1; }));
    const std::vector<std::string> expected = {download, "CLEANUP(Wash1,1,1,1,1,1,1,1)"};
    EXPECT_EQ(sent_commands_without_polls(), expected);
    ASSERT_EQ(sim->downloads().size(), 1u);
    EXPECT_EQ(sim->downloads()[0].rfind("TRAY;Tray1;VT96BC;", 0), 0u);
    EXPECT_TRUE(cached("TRAY;Tray1;VT96BC;"));
    EXPECT_TRUE(cached("TRAY;Tray3;VT54R;"));
}

TEST_F(BarcodeE2E, a_download_dropped_unanswered_by_a_failed_port_change_gives_the_tray_its_old_type) {
    send_tray1_download_unanswered();
    // The line is changed while the download waits, and neither the new line nor the old one
    // opens: the session is no longer connected.
    ::setenv("ZOR_COM1", (folder / "gone").c_str(), 1);
    ::setenv("ZOR_COM9", (folder / "no-such-terminal").c_str(), 1);
    putils::write_port_setting(9);
    core::session_state().port_change_requested = true;
    ASSERT_TRUE(pump_until([] { return !core::session_state().connected; }));
    // Connected again, the session polls: the download is not outstanding any more.
    ::setenv("ZOR_COM1", sim->link_path().c_str(), 1);
    putils::write_port_setting(1);
    ASSERT_EQ(sim->tell("silent off"), "ok");
    core::connect_port();
    ASSERT_TRUE(core::session_state().connected);
    ASSERT_TRUE(wait_for_replies(1));
    EXPECT_TRUE(sim->downloads().empty());
    EXPECT_EQ(core::get_tray_type("Tray1"), "VT96");
    // The next download the instrument takes caches the type Tray1 really has.
    ASSERT_TRUE(core::download_tray_type("Tray3", "VT96"));
    ASSERT_TRUE(pump_until([&] { return sim->downloads().size() == 1; }));
    ASSERT_TRUE(wait_for_replies(1));
    EXPECT_TRUE(cached("TRAY;Tray3;VT96;"));
    EXPECT_TRUE(cached("TRAY;Tray1;VT96;"));
    EXPECT_FALSE(cached("TRAY;Tray1;VT96BC;"));
}

TEST_F(BarcodeE2E, a_download_given_up_while_out_is_kept_when_the_instrument_takes_it_after_all) {
    send_tray1_download_unanswered();
    // The caller gives up: the model goes back to the type the instrument confirmed.
    core::give_up_tray_download();
    EXPECT_EQ(core::get_tray_type("Tray1"), "VT96");
    // The line is still out: nothing else is downloaded before its answer.
    EXPECT_FALSE(core::download_tray_type("Tray3", "VT96"));
    EXPECT_EQ(core::get_tray_type("Tray3"), "VT54R");
    // The instrument answers the resent line: it has the new type, and so have the model and
    // the cache.
    ASSERT_EQ(sim->tell("silent off"), "ok");
    ASSERT_TRUE(pump_until([&] { return sim->downloads().size() == 1; }));
    ASSERT_TRUE(pump_until([] { return core::get_tray_type("Tray1") == "VT96BC"; }));
    EXPECT_TRUE(cached("TRAY;Tray1;VT96BC;"));
    EXPECT_TRUE(core::download_tray_type("Tray3", "VT96"));
}

TEST_F(BarcodeE2E, a_read_failing_ahead_of_a_clean_up_is_reported_and_the_clean_up_still_runs) {
    // The read waits for the port; a clean-up is asked for before the port opens. The read goes
    // first, and its failure is its own: the clean-up is not dropped for it.
    start_session({"--default-atom-ms", "100", "--error-atom", "READ_BARCODE=17"}, false);
    EXPECT_EQ(core::read_barcode("Tray2", "5"), 1);
    core::queue_cleanup();
    core::connect_port();
    ASSERT_TRUE(pump_until([&] { return hook_count("on_reset_done") == 1; }));
    const std::vector<std::string> expected = {"READ_BARCODE(Tray2,5)", "CLEANUP(Wash1,1,1,1,1,1,1,1)"};
    EXPECT_EQ(sent_commands_without_polls(), expected);
    EXPECT_EQ(sim->executed().back(), "CLEANUP(Wash1,1,1,1,1,1,1,1)");
    // The read's failure is told.
    ASSERT_TRUE(pump_until([&] { return !interaction->boxes().empty(); }));
    EXPECT_NE(interaction->boxes()[0].request.text.find("READ_BARCODE(Tray2,5)"), std::string::npos)
        << interaction->boxes()[0].request.text;
}

TEST_F(BarcodeE2E, a_download_refused_after_a_clean_up_was_asked_for_leaves_the_clean_up_to_run) {
    // The download goes out while nothing else is under way; a clean-up is asked for while its
    // answer is awaited. The instrument refuses the type: the refusal is the download's alone.
    start_session({"--silent-after", "1"}, false);
    ASSERT_TRUE(core::download_tray_type("Tray1", "NOPE"));
    const std::string download = core::step_queue().pending_command;
    core::connect_port();
    ASSERT_TRUE(pump_until([&] { return count_sent(download) >= 1; }));
    core::queue_cleanup();
    ASSERT_EQ(sim->tell("silent off"), "ok");
    ASSERT_TRUE(pump_until([&] { return hook_count("on_reset_done") == 1; }, 30s));
    EXPECT_EQ(sim->executed().back(), "CLEANUP(Wash1,1,1,1,1,1,1,1)");
    EXPECT_EQ(core::get_tray_type("Tray1"), "VT96");
}

TEST_F(BarcodeE2E, a_download_sent_to_a_device_that_is_gone_counts_when_it_takes_it_on_its_return) {
    start();
    ASSERT_EQ(sim->tell("unplug 3000"), "ok");
    ASSERT_TRUE(pump_until([&] { return form->port.DeviceLost() && !core::link_state().reply_expected; }));
    // The reply tail sends the download to the device that is gone; the caller's wait ends.
    ASSERT_TRUE(core::download_tray_type("Tray1", "VT96BC"));
    const std::string download = std::exchange(core::step_queue().pending_command, {});
    core::send_command(download);
    core::give_up_tray_download();
    EXPECT_EQ(core::get_tray_type("Tray1"), "VT96");
    // The device is back and takes the resent line: the model and the cache have its type.
    ASSERT_TRUE(pump_until([&] { return sim->downloads().size() == 1; }, 60s));
    EXPECT_EQ(sim->downloads()[0].rfind("TRAY;Tray1;VT96BC;", 0), 0u);
    ASSERT_TRUE(pump_until([] { return core::get_tray_type("Tray1") == "VT96BC"; }));
    EXPECT_TRUE(cached("TRAY;Tray1;VT96BC;"));
}

TEST_F(BarcodeE2E, a_run_whose_own_read_fails_to_give_its_code_is_failed_by_it) {
    // The code the run's read asks for (a command queued while the read's reply is handled)
    // is the run's own: its failure is the run's.
    start({"--odd-reply", "GET_SPL_ID=Huh"});
    core::link_state().reply_timeout_ticks = 6;
    ASSERT_TRUE(start_method_text({"Read()", "[MACRO Read]", "READ_BARCODE(Tray2,5)", "WASH(Wash1,1)"}));
    ASSERT_TRUE(pump_until([] { return core::run_state().error_mode; }, 60s));
    EXPECT_NE(core::run_state().failure_text.find("GET_SPL_ID"), std::string::npos)
        << core::run_state().failure_text;
}

}  // namespace
}  // namespace core_test
