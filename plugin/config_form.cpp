#include "plugin/config_form.h"

#include <optional>

#include "core/line_files.h"
#include "driver/izor/izor.h"
#include "platform/forms/component_table.h"
#include "platform/text/file_names.h"
#include "plugin/bridge.h"
#include "plugin/method_editor.h"
#include "serial/select_port.h"
#include "utilities/form_helpers.h"
#include "utilities/message_boxes.h"
#include "utilities/session.h"
#include "utilities/settings.h"
#include "utilities/text.h"

namespace zorsetup {

using namespace platform::forms;

namespace {
constexpr const char* caption = "Zor Configuration";
constexpr const char* get_config_text = "Get Configuration from Zor";
constexpr const char* receiving_text = "Receiving configuration from Zor";
// How often the dialog asks whether Zorrun still receives, and how many answers of "not yet"
// it waits for the upload to begin (ten seconds).
constexpr unsigned upload_watch_ms = 250;
constexpr int upload_start_polls = 40;

// The dialog as it is laid out; the constructor wires the events.
constexpr ComponentRow config_form_self = {
    .bounds = {0, 0, 330, 250}, .caption = caption, .border_style = FormBorderStyle::dialog};
constexpr ComponentRow config_form_components[] = {
    {.name = "GroupBox1",
     .kind = kept_in<&Tconfig_form::GroupBox1>,
     .bounds = {8, 8, 305, 80},
     .caption = "Method Folder"},
    {.name = "folder_combo_box",
     .kind = kept_in<&Tconfig_form::folder_combo_box>,
     .parent = "GroupBox1",
     .bounds = {8, 20, 289, 21},
     .style = ComboStyle::drop_down_list},
    {.name = "browse_button",
     .kind = kept_in<&Tconfig_form::browse_button>,
     .parent = "GroupBox1",
     .bounds = {8, 48, 75, 25},
     .caption = "Browse"},
    {.name = "GroupBox2",
     .kind = kept_in<&Tconfig_form::GroupBox2>,
     .bounds = {8, 96, 305, 56},
     .caption = "Serial Port"},
    {.name = "port_box",
     .kind = kept_in<&Tconfig_form::port_box>,
     .parent = "GroupBox2",
     .bounds = {8, 20, 97, 21},
     .style = ComboStyle::drop_down_list},
    {.name = "get_config_button",
     .kind = kept_in<&Tconfig_form::get_config_button>,
     .bounds = {8, 160, 305, 25},
     .caption = get_config_text},
    {.name = "help_button",
     .kind = kept_in<&Tconfig_form::help_button>,
     .bounds = {8, 192, 75, 25},
     .caption = "Help"},
    {.name = "done_button",
     .kind = kept_in<&Tconfig_form::done_button>,
     .bounds = {238, 192, 75, 25},
     .caption = "OK"},
    {.name = "folder_browser", .kind = kept_in<&Tconfig_form::folder_browser>},
    {.name = "upload_watch",
     .kind = kept_in<&Tconfig_form::upload_watch>,
     .enabled = false,
     .interval = upload_watch_ms},
};
}  // namespace

Tconfig_form::Tconfig_form() : Form("Tconfig_form") {
    build_form(*this, config_form_self, config_form_components);
    browse_button->OnClick = [this](Component&) { browse_buttonClick(); };
    port_box->OnChange = [this](Component&) { port_boxChange(); };
    get_config_button->OnClick = [this](Component&) { get_config_buttonClick(); };
    help_button->OnClick = [this](Component&) { show_help(handle()); };
    done_button->OnClick = [this](Component&) { Close(); };
    upload_watch->OnTimer = [this](Component&) { upload_watchTimer(); };
    OnCreate = [this](Component&) { FormCreate(); };
    OnActivate = [this](Component&) { FormActivate(); };
    OnDestroy = [this](Component&) { FormDestroy(); };
}

void Tconfig_form::FormCreate() {
    putils::place_form(*this);
    std::vector<std::string> folders;
    putils::read_folder_list(folders);
    for (auto& f : folders) folder_combo_box->Items.add(std::move(f));
    // A method folder set without browsing (the setting written by hand or by a program) is not
    // in the list yet: it heads it, so the box shows the folder in use.
    const std::string& folder = putils::session().method_folder;
    if (!folder.empty() && folder_combo_box->Items.index_of(folder) < 0)
        folder_combo_box->Items.insert(0, folder);
    putils::select_combo_item(*folder_combo_box, folder);
}

void Tconfig_form::FormActivate() {
    fill_port_box(putils::read_port_setting());
}

void Tconfig_form::fill_port_box(int selected) {
    port_box->Items.clear();
    port_box->ItemIndex = -1;
    for (int n = 0; n <= 31; ++n) {
        if (!serial::PortIsFree(static_cast<std::uint16_t>(n))) continue;
        const int index = port_box->Items.add("COM" + std::to_string(n));
        if (n == selected) port_box->ItemIndex = index;
    }
}

int Tconfig_form::port_from_box() const {
    if (port_box->ItemIndex < 0 || port_box->ItemIndex >= port_box->Items.count()) return -1;
    const std::string& entry = port_box->Items[port_box->ItemIndex];
    return entry.size() > 3 ? putils::text_to_int(entry.substr(3, 2)) : -1;
}

void Tconfig_form::port_boxChange() {
    const int port = port_from_box();
    if (port < 0) return;
    const int before = putils::read_port_setting();
    putils::write_port_setting(port);
    // Zorrun refused the change (a run is under way) or could not open the line: the bridge
    // has shown why, and the setting and the box go back to the line Zorrun still uses.
    const platform::com::HRESULT hr = driver_change_ports(port);
    if (hr == izor::ZOR_E_BUSY || hr == izor::ZOR_E_NOT_CONNECTED) {
        putils::write_port_setting(before);
        fill_port_box(before);
    }
}

void Tconfig_form::get_config_buttonClick() {
    // A refusal is shown by the bridge. An upload already running is followed the same way.
    std::int32_t uploading = 0;
    if (platform::com::failed(driver_uploading(uploading))) return;
    if (uploading == 0 && platform::com::failed(driver_reload_configuration())) return;
    upload_seen_ = uploading != 0;
    idle_polls_ = 0;
    Caption = std::string(caption) + " - " + receiving_text;
    get_config_button->Caption = receiving_text;
    get_config_button->Enabled = false;
    upload_watch->set_enabled(true);
}

void Tconfig_form::upload_watchTimer() {
    std::int32_t uploading = 0;
    if (platform::com::failed(driver_uploading(uploading))) return end_upload_sign();
    if (uploading != 0) {
        upload_seen_ = true;
        return;
    }
    // Not begun yet: the instrument answers the change of its line speed first. An upload that
    // never begins (an instrument that does not answer) ends the sign after a while too.
    if (!upload_seen_ && ++idle_polls_ < upload_start_polls) return;
    end_upload_sign();
}

void Tconfig_form::end_upload_sign() {
    upload_watch->set_enabled(false);
    Caption = caption;
    get_config_button->Caption = get_config_text;
    get_config_button->Enabled = true;
}

void Tconfig_form::folder_to_top(std::string_view folder) {
    auto& items = folder_combo_box->Items;
    items.insert(0, std::string(folder));
    folder_combo_box->ItemIndex = 0;
    for (int i = 1; i < items.count(); ++i) {
        if (putils::same_text(items[i], folder)) {
            items.erase(i);
            break;
        }
    }
    folder_combo_box->ItemIndex = 0;
}

void Tconfig_form::browse_buttonClick() {
    const int index = folder_combo_box->ItemIndex;
    const bool selected = index >= 0 && index < folder_combo_box->Items.count();
    // Folder texts are the system's 8-bit texts; the file system's names are UTF-8.
    folder_browser->SetSelectedPath(
        selected ? platform::text::file_name_from_ansi(folder_combo_box->Items[index]) : std::string{});
    if (!folder_browser->Execute()) return;
    const std::string chosen = folder_browser->GetSelectedPath();
    if (chosen.empty()) return;  // not a folder of the file system: nothing to choose
    const std::optional<std::string> folder = platform::text::ansi_from_file_name(chosen);
    if (!folder) {
        // The name has characters the 8-bit texts cannot hold: kept under another name, it
        // would name another folder.
        putils::show_error(
            "The chosen folder cannot be the method folder: its name holds characters that cannot be kept.");
        return;
    }
    folder_to_top(*folder);
}

void Tconfig_form::FormDestroy() {
    const int index = folder_combo_box->ItemIndex;
    if (index >= 0 && index < folder_combo_box->Items.count()) {
        putils::session().method_folder = folder_combo_box->Items[index];
        putils::reg_write_string("Method Folder", putils::session().method_folder);
    }
    putils::write_folder_list(folder_combo_box->Items.strings());
}

void launch_config_dialog() {
    auto form = make_form<Tconfig_form>();
    form->ShowModal();
}

}  // namespace zorsetup
