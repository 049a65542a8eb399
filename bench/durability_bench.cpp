// A thousand kills in a row: the game, played by the autopilot on one store, is killed with
// SIGKILL at a random moment up to a quarter of a second into each run. Every kill must leave a
// store that passes SQLite's integrity check, opens without a damage report and holds the
// progress of the last frame, of the commit before it (the kill came while the last was being
// written) or of the frame the kill interrupted (tests/durability).
#include <benchmark/benchmark.h>

#include "tests/durability/kill_loop.h"
#include "tests/temp_folder.h"

namespace {

void BM_ThousandKills(benchmark::State& state) {
  for (auto _ : state) {
    ww::testing::TempFolder folder{"ww_kill_bench"};
    const ww::testing::KillReport r =
        ww::testing::kill_runs(WW_PROGRESS_CHILD, folder.path().string(), 1000, 11, 250);
    state.counters["kills"] = r.kills;
    state.counters["at_last_frame"] = r.at_last_frame;
    state.counters["at_next_frame"] = r.at_next_frame;
    state.counters["at_commit_before"] = r.at_commit_before;
    state.counters["faults"] = static_cast<double>(r.faults.size());
    state.counters["frames"] = static_cast<double>(r.frames);
    if (!r.faults.empty()) state.SkipWithError(r.faults.front().c_str());
  }
}
BENCHMARK(BM_ThousandKills)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
