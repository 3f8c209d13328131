/*
 * Handles the replies to the session's own commands by writing what they carry into the shared
 * link, session and bar-code state, then telling the UI or the waiting forms. A bar-code read
 * takes three steps: barcode_read_started clears the last result, barcode_read queues GET_SPL_ID,
 * and take_sample_id stores the text. Download answers settle the pending tray type before
 * anything else is recorded.
 */
#include "core/command_replies.h"

#include "core/barcode.h"
#include "core/config_text.h"
#include "core/framed_link.h"
#include "core/reply_dispatcher.h"
#include "core/session_state.h"
#include "core/step_queue.h"
#include "core/uilib.h"
#include "core/window_broadcast.h"
#include "serial/com_port.h"

namespace core {

namespace {

// Ticks before GET_STAT is asked again while the instrument says BUSY (110 ms).
constexpr std::int32_t busy_repoll_ticks = 2;

// The first data line of the reply; "" when the reply carried none.
std::string first_reply_line() {
    const auto& lines = link_state().return_lines;
    return lines.empty() ? std::string() : lines.front();
}

void set_port_baud(std::int32_t baud) {
    // The hold is taken even when there is no port, so the next line waits until the rate has
    // settled.
    if (serial::TSpCustomComPort* port = session_port()) port->SetBaud(baud);
    hold_until_rate_settled();
}

}  // namespace

void sync_signal_seen() {
    run_state().status_text = "Saw Sync Signal";
    uilib::on_sync_signal();
}

void barcode_read_started() {
    barcode_state().state = barcode_requested;
    barcode_state().text.clear();
}

void barcode_read() {
    // GET_SPL_ID is queued only while the read is not already marked unreadable.
    if (barcode_state().state == barcode_unreadable)
        uilib::on_barcode_text("Barcode error!");
    else
        queue_command(command_word::get_spl_id);
}

void take_sample_id() {
    LinkState& link = link_state();
    // An empty text is stored as well, so the UI is told "" and not the previous code.
    barcode_state().text = first_reply_line();
    // The reader had no code to tell: the label could not be read.
    if (link.return_lines.empty()) barcode_state().state = barcode_unreadable;
    uilib::on_barcode_text(barcode_state().text);
}

void take_firmware_version() {
    SessionState& ss = session_state();
    ss.firmware_version = first_reply_line();
    ss.uploading = 0;
    uilib::on_firmware_version();
}

void take_mounted_syringe() {
    mounted_syringe() = first_reply_line();
}

void object_downloaded() {
    SessionState& ss = session_state();
    // The tray type is settled before the configuration file is written, so the file holds the
    // answered type.
    tray_download_answered(true);
    ss.download_failure = write_configuration_file();
    ++ss.downloads_answered;
    // A synchronous SetTrayType waits for this.
    notify_wait_forms();
}

void object_download_refused(const std::string& why) {
    SessionState& ss = session_state();
    tray_download_answered(false);
    ss.download_refusal = link_state().last_command + ": " + why;
    ++ss.downloads_refused;
    // A synchronous SetTrayType waits for this.
    notify_wait_forms();
}

void reply_needs_nothing() {}

void follow_rate_9600() {
    set_port_baud(9600);
}

void follow_rate_38400() {
    set_port_baud(38400);
}

AfterReply take_instrument_state(const std::string& reply) {
    if (reply == "ERROR") {
        stop_timer();
        continue_atom_wait();
        return AfterReply::nothing;
    }
    if (reply == "READY") {
        stop_timer();
        return AfterReply::next_command;
    }
    if (reply == "BUSY") {
        stop_timer();
        // A requested cancel goes out instead of the repoll; otherwise GET_STAT is asked again
        // after 2 ticks.
        if (!send_cancel_if_requested()) arm_timer(busy_repoll_ticks, TimerMode::idle_poll);
        uilib::on_busy();
        return AfterReply::nothing;
    }
    // Any reply other than these three counts as ready.
    return AfterReply::next_command;
}

}  // namespace core
