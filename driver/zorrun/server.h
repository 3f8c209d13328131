// Zorrun as a local server: its registration in the registry store, and serving the class
// IZor on the session bus (bus name "com.hox.Zorrun", object "/com/hox/Zorrun/IZor").
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/hresult.h"

namespace zorrun {

// Writes or removes the class keys (CLSID, LocalServer32 = program_path, ProgID) and the bus's
// service file for com.hox.Zorrun (service_file_path()), which names program_path: a call to the
// name, from any client, then has the bus start Zorrun. A Zorrun the bus starts gets the switch
// -Embedding, as one a client starts: it ends once no client holds it and no run is prepared or
// active, so that the next call starts one with the settings as they are then. When the session
// has a service manager (session_has_systemd) a user unit (systemd_unit_path()) starts it instead,
// and the service file names the unit, so that the unit's journal keeps Zorrun's messages.
// On failure `error` says what failed.
platform::com::HRESULT register_server(const std::string& program_path, std::string& error);
platform::com::HRESULT unregister_server(std::string& error);

// $XDG_DATA_HOME/dbus-1/services/com.hox.Zorrun.service, $XDG_DATA_HOME being ~/.local/share
// when unset or not absolute. Empty when neither it nor HOME is set.
std::string service_file_path();
// The text of that file for a program, naming the user unit `systemd_unit` when not empty.
std::string service_file_text(const std::string& program_path, const std::string& systemd_unit = {});

// The user's service manager runs ($XDG_RUNTIME_DIR/systemd/private is its socket).
bool session_has_systemd();
inline constexpr const char* systemd_unit_name = "zorrun.service";
// $XDG_DATA_HOME/systemd/user/zorrun.service (~/.local/share when unset or not absolute); empty
// when neither it nor HOME is set.
std::string systemd_unit_path();
std::string systemd_unit_text(const std::string& program_path);

// Where a Zorrun the bus started writes its messages when its standard error goes nowhere (a
// bus without a service manager gives it /dev/null): $XDG_STATE_HOME/zor/Zorrun.log
// (~/.local/state when unset or not absolute); empty when neither it nor HOME is set.
std::string messages_file_path();
// When standard error is /dev/null, appends it to messages_file_path() instead (the file made
// private to the user; a link or anything but a regular file at its name is refused). True
// when it did.
bool keep_discarded_messages();

// Joins the session bus and registers the class factory of TIZor (multiple use). S_OK, or the
// failure (no session bus, the name owned by another Zorrun).
platform::com::HRESULT start_serving();
void stop_serving();

// The absolute path of this program.
std::string own_program_path();

}  // namespace zorrun
