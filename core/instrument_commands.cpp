/*
 * Holds the table of commands the session sends or reacts to, in the dispatcher's order, and the
 * lookups over it. command_of_text finds a row only when the whole text equals a word (case
 * aside), so answer_is_data, waits_for_configuration and becomes_last_command judge exact words
 * only. A text with arguments, such as a DLD_OBJ with its object, finds no row: it waits with the
 * normal time-out and becomes the last command. command_matches and before_sending are looser and
 * also recognize a text by its beginning.
 */
#include "core/instrument_commands.h"

#include "core/barcode.h"
#include "core/command_replies.h"
#include "core/command_text.h"
#include "utilities/text.h"

namespace core {

namespace {

using enum CommandMatch;
using enum CommandRole;
using enum ReplyTimeout;

// The order is the dispatcher's precedence: within each reply code, the first row that
// recognizes the last command wins.
constexpr InstrumentCommand commands[] = {
    {.word = command_word::wait_sync_sig, .role = method_step, .on_acknowledged = sync_signal_seen},
    {.word = command_word::read_barcode,
     .role = method_step,
     .on_acknowledged = barcode_read,
     .on_send = barcode_read_started},
    {.word = command_word::get_spl_id, .answer_is_data = true, .role = query, .on_done = take_sample_id},
    {.word = command_word::get_fw_version,
     .answer_is_data = true,
     .role = upload_step,
     .on_done = take_firmware_version},
    {.word = command_word::get_syr, .answer_is_data = true, .role = query, .on_done = take_mounted_syringe},
    {.word = command_word::dld_obj,
     .match = prefix,
     .role = upload_step,
     .on_done = object_downloaded,
     .on_failed = object_download_refused},
    {.word = command_word::pos_stat, .role = query, .on_done = reply_needs_nothing},
    {.word = command_word::set_baud_9600, .match = prefix, .role = upload_step, .on_done = follow_rate_9600},
    {.word = command_word::set_baud_38400,
     .match = prefix,
     .role = upload_step,
     .on_done = follow_rate_38400},
    {.word = command_word::get_stat, .role = poll, .on_status = take_instrument_state},
    {.word = command_word::get_atom_info, .role = atom, .keeps_last_command = true},
    {.word = command_word::cancel, .role = atom},
    {.word = command_word::get_config, .answer_is_data = true, .timeout = configuration, .role = upload_step},
    {.word = command_word::cleanup, .match = prefix, .role = job_step},
};

}  // namespace

std::span<const InstrumentCommand> instrument_commands() {
    return commands;
}

bool command_matches(const InstrumentCommand& row, std::string_view text) {
    // Prefix rows take any text that begins with the word. The others compare only command_name of
    // the text, so arguments in parentheses do not stop a match.
    if (row.match == prefix) return putils::starts_with_text(text, row.word);
    return putils::same_text(command_name(text), row.word);
}

const InstrumentCommand* command_of_text(std::string_view text) {
    // The first row whose word equals the text wins; the table's words differ, so at most one can.
    for (const InstrumentCommand& row : commands)
        if (putils::same_text(text, row.word)) return &row;
    return nullptr;
}

bool answer_is_data(std::string_view text) {
    const InstrumentCommand* row = command_of_text(text);
    return row && row->answer_is_data;
}

bool waits_for_configuration(std::string_view text) {
    const InstrumentCommand* row = command_of_text(text);
    return row && row->timeout == configuration;
}

void before_sending(std::string_view text) {
    note_command_going_out(text);
    // Every row whose word begins the text runs its on_send, whatever its CommandMatch, so one
    // text can start more than one row's action.
    for (const InstrumentCommand& row : commands)
        if (row.on_send && putils::starts_with_text(text, row.word)) row.on_send();
}

bool becomes_last_command(std::string_view text) {
    const InstrumentCommand* row = command_of_text(text);
    // Texts with no row, such as atoms, always become the last command; only GET_ATOM_INFO sent
    // alone leaves it untouched.
    return !row || !row->keeps_last_command;
}

}  // namespace core
