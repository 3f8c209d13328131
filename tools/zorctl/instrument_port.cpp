/*
 * Works out the serial port from the driver's Port setting, falling back to 1, and adds the device
 * that port resolves to.
 */
#include "tools/zorctl/instrument_port.h"

#include "platform/comm/comm.h"
#include "platform/registry/registry.h"

namespace zorctl {

namespace reg = platform::registry;

std::string instrument_port() {
    // The driver's own default when the setting is missing: port 1.
    const auto setting =
        reg::query_value(reg::HKEY_CURRENT_USER, "SOFTWARE\\Hox\\Zor\\Task Weaver\\1", "Port");
    // A missing setting, a non-DWORD value or a value of 0 or below all give port 1.
    const int number =
        setting && setting->type == reg::REG_DWORD && setting->integer > 0 ? setting->integer : 1;
    const std::string port = "COM" + std::to_string(number);
    const auto device = platform::comm::resolve_device_path(port);
    // With no device found, the result is the bare name, such as "COM1".
    return device ? port + " (" + *device + ")" : port;
}

}  // namespace zorctl
