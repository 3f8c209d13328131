// The framed link's receive machine on one long reply: a frame whose payload is one data line
// of all but two of its bytes, a CR and the reply code "|", taken apart byte by byte into its
// line, its final element and its checks, as the instrument's longest replies arrive. Goal: the
// time grows linearly with the reply's length, up to the largest length the frame's field
// holds (65,535 bytes).
#include <benchmark/benchmark.h>

#include <string>

#include "core/framed_link.h"
#include "core/session_state.h"
#include "core/tests/support/far_end_pty.h"

namespace {

void BM_ReceiveReply(benchmark::State& state) {
    core::reset_session_state();
    const auto length = static_cast<std::size_t>(state.range(0));
    std::string payload;
    for (std::size_t i = 0; payload.size() + 2 < length; ++i) payload += static_cast<char>('A' + i % 26);
    payload += "\r|";
    const std::string frame = core_test::reply_frame(payload);
    int good = 0;
    for (auto _ : state) core::receive_bytes(frame, [&] { ++good; });
    if (good != static_cast<int>(state.iterations()) ||
        core::link_state().return_lines.at(0).size() + 2 != length)
        state.SkipWithError("a reply was not taken whole");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(length));
}
BENCHMARK(BM_ReceiveReply)->Arg(1000)->Arg(4000)->Arg(16000)->Arg(65535)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
