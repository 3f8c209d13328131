#include "tools/zorhost/driver_job.h"

#include <string>
#include <thread>

#include "driver/izor/izor.h"
#include "platform/com/com.h"

namespace zorhost {

namespace com = platform::com;

namespace {

com::ComPtr<izor::IIZor2>& held() {
    static com::ComPtr<izor::IIZor2> zor2;
    return zor2;
}

}  // namespace

void release_driver_hold() {
    held().reset();
}

namespace {

// Holds Zorrun (started for this host when none runs): "", or why it cannot be had.
std::string hold_driver() {
    if (held()) return "";
    if (com::failed(com::join_session_bus()))
        return com::missing_session_bus_text() +
               ": run zorhost in the user's desktop or login session, or under dbus-run-session";
    com::ComPtr<izor::IIZor> zor;
    const com::HRESULT hr = com::co_create_instance(izor::CLSID_IZor, nullptr, com::CLSCTX_LOCAL_SERVER,
                                                    izor::IID_IIZor, zor.put_void());
    if (hr == com::REGDB_E_CLASSNOTREG)
        return "Zorrun is not registered in this settings store (Zorrun -RegServer registers it)";
    if (com::failed(hr)) return "Zorrun could not be reached (" + com::hresult_text(hr) + ")";
    held() = zor.query<izor::IIZor2>();
    return held() ? "" : "Zorrun answers IIZor but not IIZor2";
}

}  // namespace

std::string wait_for_driver_job(std::chrono::milliseconds bound) {
    if (std::string why = hold_driver(); !why.empty()) return why;
    // A Zorrun started for this host has its port closed until a client connects; the plug-in
    // connects so (StartPolling), and the syringe question before it would only be refused.
    // The Zorrun found may be one that was ending as this host came (the last host's): once
    // gone, the next call starts a fresh one.
    if (com::server_gone(held()->StartPolling())) {
        held().reset();
        if (std::string why = hold_driver(); !why.empty()) return why;
        held()->StartPolling();
    }
    com::ComPtr<izor::IIZor2>& zor2 = held();
    // GetSyringe is the one call Zorrun refuses while a job runs; once it is taken, the job
    // before it has gone to the instrument and been answered.
    const auto end = std::chrono::steady_clock::now() + bound;
    for (;;) {
        com::Bstr syringe;
        const com::HRESULT hr = zor2->GetSyringe(syringe.put());
        if (hr == izor::ZOR_E_NOT_CONNECTED) {
            // The port would not open: Zorrun's status text says why.
            com::Bstr status;
            zor2->AtomStatus(status.put());
            return "Zorrun cannot reach the instrument: " + com::utf8_from_bstr(status.get());
        }
        if (hr != izor::ZOR_E_BUSY) return "";
        if (std::chrono::steady_clock::now() >= end)
            return "Zorrun was still busy after " + std::to_string(bound.count() / 1000) + " s";
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
}

}  // namespace zorhost
