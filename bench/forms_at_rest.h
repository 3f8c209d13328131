// A form at rest on the Qt backend: the process's CPU time while the window loop serves the
// shown form for 10 s and nobody touches it, and how often the loop woke (the Qt waiter's
// waits). Goal: under 0.5 % of one core, as the driver's idle session.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>

#include "platform/forms_qt/qt_session.h"
#include "platform/window/window.h"

namespace bench {

inline double process_cpu_seconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Serves the shown forms for a second (their first paints), then measures 10 s of rest.
inline void measure_forms_at_rest(benchmark::State& state, platform::forms_qt::QtSession& session) {
    namespace win = platform::window;
    win::run_nested_loop_for([] { return false; }, 1000);
    for (auto _ : state) {
        const std::uint64_t waits = session.waiter().waits();
        const double cpu = process_cpu_seconds();
        const auto start = std::chrono::steady_clock::now();
        win::run_nested_loop_for([] { return false; }, 10000);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["cpu_percent_of_core"] = 100.0 * (process_cpu_seconds() - cpu) / wall;
        state.counters["waits_per_s"] = static_cast<double>(session.waiter().waits() - waits) / wall;
    }
}

}  // namespace bench
