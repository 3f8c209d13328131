// Which serial port the driver uses and the device it leads to on this machine, for the texts
// that tell the user where to look when the instrument does not answer.
#pragma once

#include <string>

namespace zorctl {

// "COM1 (/dev/ttyUSB0)": the driver's Port setting in the settings store and the device that
// port resolves to (ZOR_COM<n>, else the store's SERIALCOMM value, else /dev/ttyS<n-1>).
std::string instrument_port();

}  // namespace zorctl
