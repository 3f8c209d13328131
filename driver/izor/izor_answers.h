// What Zorrun answers that its clients tell apart: its own failure results and the texts that
// begin some of its answers. Apart from izor.h so a client that does not register the interfaces
// (zorctl's library) can name them.
//
// Thread contract: constants only.
#pragma once

#include "platform/com/com.h"

namespace izor {

using platform::com::HRESULT;

// Zorrun's own failure results (beyond E_FAIL for anything unexpected); clients tell them apart.
// The port is not open: nothing can reach the instrument.
inline constexpr HRESULT ZOR_E_NOT_CONNECTED = platform::com::make_hresult(0x80070015u);  // not ready
// The instrument did not answer within the call's bound (or the link gave up resending).
inline constexpr HRESULT ZOR_E_NO_ANSWER = platform::com::make_hresult(0x800705B4u);  // time-out
// Another job of several exchanges is under way (an upload, a clean-up, a run's syringe check);
// this one would cancel it.
inline constexpr HRESULT ZOR_E_BUSY = platform::com::make_hresult(0x800700AAu);  // busy
// The driver is not in a state that allows the call (a run is under way or none is prepared,
// the status was not cleared); the status tells the rest.
inline constexpr HRESULT ZOR_E_NOT_READY = platform::com::make_hresult(0x8007139Fu);  // invalid state
// A method document whose Data stream is not the UTF-16 text of method lines (a stream written
// as 8-bit text, for one).
inline constexpr HRESULT ZOR_E_NOT_METHOD_TEXT = platform::com::make_hresult(0x80070459u);  // no mapping

// AtomStatus's answer at status 1 once a run that a client stopped (StopRun, Initialize, Reset,
// ChangeOperatingMode) is over, until the next run is accepted: this text followed by the call's
// name. A run that ran to its end leaves the plain "The Zor is idle".
inline constexpr const char* stopped_run_answer = "The Zor is idle: the run was stopped by ";
// How a failure of ZOR_E_NOT_CONNECTED begins when the port would not open: the port's own
// reason follows.
inline constexpr const char* not_reachable_answer = "The Zor is not reachable: ";

}  // namespace izor
