// A lost reply: what the session does when the link's reply time-out expires. Main thread
// only.
#pragma once

#include <string>

namespace core {

// The session's port as a person finds it: "COM1 (/dev/ttyUSB0)", or "COM7" when the name
// resolves to no device.
std::string port_description();

// A reply time-out: resend the outstanding command with the same sequence digit, run the baud
// probe after start, report the loss through the hooks. A data query the instrument keeps
// answering with an empty "|" takes that as its answer once its resends have run out, and an
// upload whose configuration reply cannot be read is given up.
// Once the resends have run out, the link's loss_reason says why (no answer on the device, or
// what was wrong with what came).
void resend_after_timeout();

}  // namespace core
