#include "core/barcode.h"

#include <cmath>

#include "core/config_model.h"
#include "core/config_text.h"
#include "core/expressions.h"
#include "core/framed_link.h"
#include "core/instrument_commands.h"
#include "core/session_state.h"
#include "core/step_queue.h"
#include "core/uilib.h"
#include "core/window_broadcast.h"
#include "utilities/log.h"
#include "utilities/message_boxes.h"
#include "utilities/text.h"

namespace core {

namespace {

// The names the bar-code check and the tray type download look for in the configuration.
constexpr std::string_view tray_type_attribute = "TRAY TYPE";
constexpr std::string_view barcode_attribute = "Barcode";
constexpr std::string_view barcode_reader_item = "AutoFix";
constexpr std::string_view barcode_reader_holder = "TH-9070";
constexpr std::string_view tray_holder_class = "TRAY_HOLDER";
constexpr std::string_view tray_class = "TRAY";

// The object's index, or -1 when no object has the name.
int object_index(std::string_view name) {
    const int i = find_object(name);
    return i < config_model().object_count ? i : -1;
}

// The download's tray gets the type (logged as any change), unless it has it already.
void give_tray_type(const TrayDownload& download, const std::string& type) {
    if (get_tray_type(download.tray) != type) set_tray_type(download.tray, type);
}

// The download's line waits to be sent: queued, or held until the line's rate has settled.
bool download_waits(const TrayDownload& download) {
    return step_queue().pending_command == download.command || link_state().held_command == download.command;
}

}  // namespace

std::string get_list_attribute(std::string_view object_name, std::string_view attribute_name) {
    const int i = object_index(object_name);
    if (i < 0) return {};
    const Tconfig_model& model = config_model();
    const Tobject_rec& object = model.objects[i];
    const Tclass_rec& cls = class_of(object);
    int found = -1;
    for (int a = 0; a < cls.attribute_count; ++a)
        if (putils::same_text(cls.attributes[a].name, attribute_name)) found = a;
    if (found < 0 || cls.attributes[found].kind != ValueKind::list) return {};
    const auto list = cls.attributes[found].list_or_mask;
    if (list >= std::uint32_t(max_lists)) return {};
    const Tlist_rec& items = model.lists[list];
    const double stored = get_number_value(object, found);
    if (!std::isfinite(stored)) return {};
    const long index = std::lround(stored);
    if (index < 0 || index >= items.item_count) return {};
    return items.items[index].str();
}

std::string vial_problem(std::string_view tray, std::string_view position) {
    const std::string name(tray);
    if (tray.empty()) return "the vial names no tray";
    if (!object_is_of_class(tray, tray_class)) return name + " is not a tray of the configuration";
    if (!putils::is_integer(position) || position.size() > 9)
        return "the vial position \"" + std::string(position) + "\" is not a number of a vial in " + name;
    double capacity = 0;
    if (!object_attribute_value("", "Max Index", tray, capacity) || !std::isfinite(capacity))
        return "the number of vials in " + name + " is not known";
    const long number = std::stol(std::string(position));
    const long last = std::lround(std::floor(capacity));
    if (number < 1 || number > last)
        return "vial " + std::to_string(number) + " is not in " + name + " (1 - " + std::to_string(last) +
               ")";
    return {};
}

int read_barcode(std::string_view tray, std::string_view position) {
    const std::string type = get_tray_type(tray);
    if (vial_problem(tray, position).empty() && !type.empty() &&
        putils::same_text(get_list_attribute(type, barcode_attribute), barcode_reader_item) &&
        object_is_of_class(barcode_reader_holder, tray_holder_class) &&
        queue_client_command(command_word::read_barcode +
                             ("(" + std::string(tray) + "," + std::string(position) + ")"))) {
        return 1;
    }
    barcode_state().state = barcode_not_read;
    uilib::on_barcode_text("Barcode not read!");
    return 0;
}

int set_tray_type(std::string_view object_name, std::string_view tray_type) {
    const int i = object_index(object_name);
    if (i < 0) return -1;
    const Tobject_rec& object = config_model().objects[i];
    const Tclass_rec& cls = class_of(object);
    for (int a = 0; a < cls.attribute_count; ++a) {
        if (!putils::same_text(cls.attributes[a].name, tray_type_attribute)) continue;
        // A name that does not fit the slot would download as another type.
        if (!set_text_value(object, a, tray_type)) return -1;
        putils::append_log("Tray type of " + std::string(object_name) + " set to " + std::string(tray_type));
        return i;
    }
    return -1;
}

bool download_tray_type(std::string_view object_name, std::string_view tray_type) {
    // A type no frame can carry is refused before the model takes it.
    if (const std::string why = frame_problem(tray_type); !why.empty()) {
        putils::show_error("Tray type " + printable_text(tray_type) + " cannot be sent: " + why);
        return false;
    }
    SessionState& ss = session_state();
    // Only one download's outcome can be told apart from another's, and only the last one could
    // be undone: the next waits for the answer to this one.
    if (ss.tray_download) {
        putils::show_error("Tray type " + printable_text(tray_type) + " of " + std::string(object_name) +
                           " cannot be sent: the tray type download of " + ss.tray_download->tray +
                           " is not answered yet");
        return false;
    }
    const std::string before = get_tray_type(object_name);
    const int i = set_tray_type(object_name, tray_type);
    if (i < 0) return false;
    std::string command = command_word::dld_obj + (" " + format_object_line(i));
    if (queue_client_command(command)) {
        ss.tray_download =
            TrayDownload{std::move(command), std::string(object_name), std::string(tray_type), before};
        return true;
    }
    // The instrument never takes the line: the model keeps what it had.
    set_tray_type(object_name, before);
    return false;
}

void tray_download_answered(bool taken) {
    std::optional<TrayDownload>& download = session_state().tray_download;
    if (!download || download->command != link_state().last_command) return;
    give_tray_type(*download, taken ? download->type : download->previous_type);
    download.reset();
}

void note_command_going_out(std::string_view command) {
    std::optional<TrayDownload>& download = session_state().tray_download;
    if (!download || command == download->command || download_waits(*download)) return;
    // Neither answered, nor sent again, nor waiting: the line was dropped, and whether the
    // instrument has the type is not known. The model keeps what it last confirmed.
    putils::append_log(download->command + " was dropped without an answer");
    give_tray_type(*download, download->previous_type);
    download.reset();
    // A synchronous SetTrayType waits for this.
    notify_wait_forms();
}

void give_up_tray_download() {
    std::optional<TrayDownload>& download = session_state().tray_download;
    if (!download) return;
    give_tray_type(*download, download->previous_type);
    if (withdraw_pending_command(download->command)) {
        download.reset();
        return;
    }
    // A line already out (or about to go) cannot be called back: its answer still counts, and
    // when the instrument takes it, the tray gets the type again.
    const LinkState& link = link_state();
    // Sent last and not answered (else the download would be settled), also when the device was
    // gone then: the line is resent when it is back.
    const bool out = link.last_sent == download->command || link.held_command == download->command;
    if (!out) download.reset();
}

}  // namespace core
