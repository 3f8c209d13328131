// The status model and Zorrun's hook bodies: codes, texts, and the broadcasts that go with
// them.
#include <fstream>

#include "core/session_state.h"
#include "core/uilib.h"
#include "driver/zorrun/status_model.h"
#include "driver/zorrun/tests/support/driver_fixture.h"
#include "utilities/log.h"
#include "utilities/session.h"

namespace zorrun_test {
namespace {

using namespace zorrun;

// GetStatus carries these numbers to every client, which compares them; the other tests use the
// names, so the numbers are held here.
TEST(DriverStatusCodes, AreTheNumbersClientsCompare) {
    EXPECT_EQ(status_start, 0);
    EXPECT_EQ(status_idle, 1);
    EXPECT_EQ(status_starting_method, 3);
    EXPECT_EQ(status_waiting_for_start, 4);
    EXPECT_EQ(status_waiting_for_contact, 5);
    EXPECT_EQ(status_continuing, 6);
    EXPECT_EQ(status_not_ready, 8);
    EXPECT_EQ(status_busy, 9);
    EXPECT_EQ(status_disconnected, 10);
}

// Fixture for the status model; it changes only the base fixture's create_forms flag.
class DriverStatusModel : public DriverTest {
  protected:
    // The flag is set in the constructor because gtest constructs the fixture before it calls
    // SetUp.
    DriverStatusModel() { create_forms = false; }
};

TEST_F(DriverStatusModel, starts_at_code_0_with_the_start_text) {
    EXPECT_EQ(vzor_state().status_code, 0);
    EXPECT_EQ(status_text(), "The Zor is Idle");
}

TEST_F(DriverStatusModel, every_text_change_posts_one_message_to_each_status_window) {
    // Receivers stand for windows by class name; the lower-case child shows that the broadcast
    // matches the class regardless of case and reaches child windows too, while the method editor
    // class gets nothing.
    Receiver top("TZorStatusX");
    Receiver child("tzorstatusx", top.handle);  // a child, class in another case
    Receiver other("TMethod_Editor");
    set_status_idle();
    EXPECT_EQ(vzor_state().status_code, 1);
    EXPECT_EQ(status_text(), "The Zor is idle");
    EXPECT_EQ(top.count(), 1);
    EXPECT_EQ(child.count(), 1);
    EXPECT_EQ(other.count(), 0);
    // The posted message carries the new code in wparam and 0 in lparam.
    EXPECT_EQ(top.last_wparam, 1u);
    EXPECT_EQ(top.last_lparam, 0);

    // A text alone keeps the code at 1 and still broadcasts once.
    set_status_text("Washing 40%");
    EXPECT_EQ(vzor_state().status_code, 1);
    EXPECT_EQ(status_text(), "Washing 40%");
    EXPECT_EQ(top.count(), 2);
    // An empty text falls back to the text of the current code, here the idle one, and is
    // broadcast as a change.
    set_status_text("");
    EXPECT_EQ(status_text(), "The Zor is idle");
    EXPECT_EQ(top.count(), 3);
}

TEST_F(DriverStatusModel, the_named_setters_give_their_codes_and_texts) {
    set_status_waiting_for_start();
    EXPECT_EQ(vzor_state().status_code, 4);
    EXPECT_EQ(status_text(), "Waiting for start");
    set_status_busy();
    EXPECT_EQ(vzor_state().status_code, 9);
    EXPECT_EQ(status_text(), "The Zor is busy");
    // The general setter takes any code with any text, so 8 can carry a method error instead of a
    // fixed text.
    set_status(8, "Error in method!");
    EXPECT_EQ(vzor_state().status_code, 8);
    EXPECT_EQ(status_text(), "Error in method!");
}

TEST_F(DriverStatusModel, a_loss_saves_the_code_and_the_reconnection_restores_it) {
    set_status_waiting_for_start();
    // The loss sets code 10 and keeps the code it replaced in saved_status_code; the reconnection
    // puts that code back but shows the reconnection text, not the old one.
    uilib::on_disconnected();
    EXPECT_EQ(vzor_state().status_code, 10);
    EXPECT_EQ(status_text(), "The Zor is disconnected");
    EXPECT_EQ(vzor_state().saved_status_code, 4);
    uilib::on_reconnected();
    EXPECT_EQ(vzor_state().status_code, 4);
    EXPECT_EQ(status_text(), "The Zor reconnected");
}

TEST_F(DriverStatusModel, a_status_set_by_a_client_during_a_loss_survives_the_reconnection) {
    set_status_waiting_for_start();
    set_status_disconnected();
    // A second loss must not overwrite the saved 4 with 10.
    set_status_disconnected();  // twice: the first saved code stays
    EXPECT_EQ(vzor_state().saved_status_code, 4);
    // A status set while disconnected wins over the saved code: after the reconnection the code is
    // 1 and only the text changes.
    set_status_idle();  // ClearStatus while the link is down
    set_status_reconnected();
    EXPECT_EQ(vzor_state().status_code, 1);
    EXPECT_EQ(status_text(), "The Zor reconnected");
}

TEST_F(DriverStatusModel, the_sync_signal_turns_5_into_6_and_leaves_other_codes) {
    set_status(5, "Waiting for contact closure");
    // The sync signal always sets its text but moves the code only from 5 to 6.
    uilib::on_sync_signal();
    EXPECT_EQ(vzor_state().status_code, 6);
    EXPECT_EQ(status_text(), "Saw sync signal");
    set_status(4, "Waiting for start");
    // Called directly, the status function gives the same text, and the start wait at 4 stays 4.
    sync_signal_status();
    EXPECT_EQ(vzor_state().status_code, 4);
    EXPECT_EQ(status_text(), "Saw sync signal");
}

TEST_F(DriverStatusModel, hooks_set_busy_idle_and_waiting_for_start) {
    Receiver status("TZorStatusX");
    set_status(6, "Zor continuing method");
    // Each hook here overwrites the code whatever it was: busy gives 9, on_waiting_for_ds gives 4,
    // and a finished method gives 1 with the idle text.
    uilib::on_busy();
    EXPECT_EQ(vzor_state().status_code, 9);
    uilib::on_waiting_for_ds();
    EXPECT_EQ(vzor_state().status_code, 4);
    uilib::on_method_finished();
    EXPECT_EQ(vzor_state().status_code, 1);
    EXPECT_EQ(status_text(), "The Zor is idle");
    // The run start only rebroadcasts: one more message, the code unchanged.
    const int before = status.count();
    uilib::on_run_started();
    EXPECT_EQ(status.count(), before + 1);
    EXPECT_EQ(vzor_state().status_code, 1);
    // The text hook replaces the text and keeps the code.
    uilib::on_status_text("Moving to vial 50%");
    EXPECT_EQ(vzor_state().status_code, 1);
    EXPECT_EQ(status_text(), "Moving to vial 50%");
}

TEST_F(DriverStatusModel, the_bar_code_hook_keeps_the_text_and_ends_a_wait) {
    Receiver wait("TWait_form");
    // The bar-code text is stored and counted, and a wait window is told with wparam 1, which ends
    // its wait.
    uilib::on_barcode_text("Tray2-005");
    EXPECT_EQ(vzor_state().barcode_text, "Tray2-005");
    EXPECT_EQ(vzor_state().barcode_reports, 1u);
    EXPECT_EQ(wait.count(), 1);
    EXPECT_EQ(wait.last_wparam, 1u);
}

TEST_F(DriverStatusModel, a_received_configuration_is_told_to_method_editors) {
    Receiver editor("TMethod_Editor");
    Receiver status("TZorStatusX");
    // Only method editors hear about a new configuration; the status window is not told.
    uilib::on_config_received();
    EXPECT_EQ(editor.count(), 1);
    EXPECT_EQ(status.count(), 0);
}

TEST_F(DriverStatusModel, the_silent_hooks_change_nothing) {
    Receiver status("TZorStatusX");
    Receiver wait("TWait_form");
    set_status(6, "Zor continuing method");
    const int before = status.count();
    // None of these hooks may touch the code, the text or either window; the continuing status set
    // above is what they must leave.
    uilib::on_error_abort();
    uilib::on_baud_fallback();
    uilib::on_reset_done();
    uilib::on_idle_poll();
    uilib::on_timeout_message("Lost Connection to Zor!");
    uilib::on_ds_ready();
    uilib::on_sl_exit();
    uilib::on_firmware_version();
    uilib::on_step_changed();
    uilib::on_injected();
    EXPECT_EQ(vzor_state().status_code, 6);
    EXPECT_EQ(status_text(), "Zor continuing method");
    EXPECT_EQ(status.count(), before);
    EXPECT_EQ(wait.count(), 0);
}

TEST_F(DriverStatusModel, automation_calls_are_logged_only_with_the_debug_page_on) {
    // Logging alone is not enough: without the debug page the call writes nothing, so the log file
    // is not even created.
    putils::session().log_enabled = true;
    log_automation_call("GetStatus 0");
    EXPECT_FALSE(std::filesystem::exists(putils::log_file_path()));
    core::session_state().debug_page = true;
    log_automation_call("GetStatus 1");
    std::ifstream in(putils::log_file_path());
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    // The logged line carries a prefix before " : " and then the call tagged zorrun:.
    EXPECT_NE(line.find(" : zorrun:GetStatus 1"), std::string::npos) << line;
}

}  // namespace
}  // namespace zorrun_test
