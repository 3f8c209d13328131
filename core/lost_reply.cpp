#include "core/lost_reply.h"

#include <optional>

#include "core/framed_link.h"
#include "core/instrument_commands.h"
#include "core/reply_dispatcher.h"
#include "core/session_state.h"
#include "core/step_sequences.h"
#include "core/uilib.h"
#include "core/window_broadcast.h"
#include "platform/comm/comm.h"
#include "serial/com_port.h"
#include "utilities/log.h"
#include "utilities/settings.h"

namespace core {

namespace {

// Resends after which synchronous waits of the automation object are released.
constexpr std::int32_t resends_before_release = 3;

// The query has been sent and resent, and every time the instrument answered "|" alone: that is
// its answer, an empty one (no configuration, no version, no syringe, no code).
bool empty_answer_stands() {
    const LinkState& link = link_state();
    return link.empty_answer_since_send && answer_is_data(link.last_sent) &&
           link.resends_since_queue >= resends_before_release;
}

// The command has been sent and resent, and every time the instrument answered with something
// that is no answer to it: that is its failure.
void take_odd_answer() {
    LinkState& link = link_state();
    const std::string odd = link.odd_answer_since_send;
    putils::append_log(link.last_sent + " is answered \"" + odd + "\" every time; taken as its failure");
    link.timer_retries = 0;
    link.odd_answer_since_send.clear();
    link.reply_expected = false;
    RunState& run = run_state();
    const std::string why = "Answered \"" + odd + "\", neither \"@\" nor \"|\"";
    // What the run's end reports when this failure ends it.
    if (run.run_active && !run.error_mode && !outstanding_is_clients())
        run.failure_text = "Error in method! " + link.last_command + ": " + why;
    fail_outstanding_command(why);
}

void take_empty_answer() {
    LinkState& link = link_state();
    putils::append_log(link.last_sent + " is answered with no data; taken as an empty answer");
    link.timer_retries = 0;
    link.final_element.assign(1, '|');
    link.return_lines.clear();
    link.reply_expected = false;
    link.empty_answer_since_send = false;
    handle_reply();
}

// Why nothing good came for the outstanding command since it was last sent.
std::string reason_for_timeout() {
    const LinkState& link = link_state();
    const std::string on = " on " + port_description();
    if (link.receive_state != 0)
        return "a reply" + on + " to " + link.last_sent + " began but did not end (no ETX or trailer)";
    if (!link.frame_fault_since_send.empty())
        return "the reply" + on + " to " + link.last_sent + " failed the frame checks (" +
               link.frame_fault_since_send + ")";
    if (link.noise_bytes_since_send > 0)
        return std::to_string(link.noise_bytes_since_send) + " bytes" + on +
               " that began no frame, and no reply to " + link.last_sent;
    return "no answer" + on + " to " + link.last_sent;
}

}  // namespace

std::string port_description() {
    serial::TSpCustomComPort* port = session_port();
    const int number = port ? port->ComNumber() : putils::read_port_setting();
    const std::string name = "COM" + std::to_string(number);
    const std::optional<std::string> path = platform::comm::resolve_device_path(name);
    return path ? name + " (" + *path + ")" : name;
}

void resend_after_timeout() {
    if (apply_port_change(true)) return;  // the change resends once the new port is open
    serial::TSpCustomComPort* port = session_port();
    if (!port) return;
    LinkState& link = link_state();
    if (!link.odd_answer_since_send.empty()) {
        // The instrument answers, so nothing is lost; it only does not understand.
        if (link.resends_since_queue >= resends_before_release) {
            take_odd_answer();
            return;
        }
        resend_last_frame(*port);
        return;
    }
    if (link.empty_answer_since_send) {
        // The instrument answers, so nothing is lost: no disconnection, no rate probe.
        if (empty_answer_stands()) {
            take_empty_answer();
            return;
        }
        resend_last_frame(*port);
        return;
    }
    if (!link.lost) {
        link.lost = true;
        uilib::on_disconnected();
    }
    if (configuration_reply_unreadable()) {
        // The instrument answers, but no answer can be read: the upload fails rather than ask
        // for the same unreadable text for ever.
        link.timer_retries = 0;
        const std::string next = give_up_configuration_reply();
        if (!next.empty()) send_command(next);
        return;
    }
    if (port->DeviceLost()) {
        // No resend can reach a device that has gone; it is reopened when it is back.
        link.loss_reason = "the device of " + port_description() + " went away";
        uilib::on_timeout_message("Lost Connection to Zor!");
        report_device_lost();
        return;
    }
    // Baud probe: the instrument may still be at 38400 from an interrupted upload, so the
    // first time-out after start tries 38400 once, the second goes back to 9600.
    if (link.baud_state == baud_untried) {
        port->SetBaud(38400);
        link.baud_state = baud_trying_fast;
    } else if (link.baud_state == baud_trying_fast) {
        port->SetBaud(9600);
        uilib::on_baud_fallback();
        link.baud_state = baud_settled;
    }
    uilib::on_timeout_message("Lost Connection to Zor!");
    // Software flow control stays off until a good reply: a lost XON must not hold us forever.
    port->SetSWFlowOptions(serial::swfNone);
    link.lost = true;
    const std::string why = reason_for_timeout();
    resend_last_frame(*port);
    // One lost frame is no reason to give; resends that all go unanswered are.
    if (link.resends_since_queue >= resends_before_release) link.loss_reason = why;
    if (link.resends_since_queue >= resends_before_release) notify_wait_forms();
}

}  // namespace core
