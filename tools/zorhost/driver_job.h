// zorhost's own client of Zorrun, for what a host waits for between the plug-in's calls.
#pragma once

#include <chrono>
#include <string>

namespace zorhost {

// Waits until the job Zorrun is carrying out (a clean-up, an upload, a syringe query) is done,
// at most `bound`. Zorrun ends when its last client lets go, and a job still queued then never
// reaches the instrument: a host that asked for one holds Zorrun until it is done. "" when no
// job runs any more; else why not, in words with the way out: no session bus, Zorrun not
// registered or not reached, an instrument it cannot reach (so no job ever runs), the bound
// passed.
//
// The hold lasts until release_driver_hold() or the end of the program: a Zorrun started for this
// host would end when the wait let go, and the plug-in's next call would meet it ending.
std::string wait_for_driver_job(std::chrono::milliseconds bound);
void release_driver_hold();

}  // namespace zorhost
