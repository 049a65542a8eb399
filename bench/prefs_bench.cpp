// The preference store's per-frame costs: a commit of a frame's changes, a read, and what
// commits do to the frame time of a game loop.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/prefs/prefs.h"

namespace {

// A store on disk in a folder of its own, removed afterwards.
class StoreFile {
 public:
  StoreFile() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/prefs-bench-XXXXXX";
    dir_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~StoreFile() {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  std::string path() const { return dir_ + "/prefs.sqlite"; }

 private:
  std::string dir_;
};

std::vector<std::string> keys(int count) {
  std::vector<std::string> made;
  for (int i = 0; i < count; ++i) made.push_back("Bay" + std::to_string(i) + "/Level");
  return made;
}

void BM_CommitTenChangedKeys(benchmark::State& state) {
  const StoreFile file;
  const auto store = eng::Prefs::open(file.path());
  if (!store->on_disk()) return state.SkipWithError("no store on disk");
  const std::vector<std::string> names = keys(1000);
  for (const std::string& name : names) store->set_int(name, 0);
  store->commit();
  int frame = 0;
  for (auto _ : state) {
    ++frame;
    for (int i = 0; i < 10; ++i) store->set_int(names[(frame * 10 + i) % names.size()], frame);
    store->commit();
  }
}
BENCHMARK(BM_CommitTenChangedKeys);

void BM_GetIntInAThousandKeyStore(benchmark::State& state) {
  const StoreFile file;
  const std::vector<std::string> names = keys(1000);
  {
    const auto written = eng::Prefs::open(file.path());
    for (size_t i = 0; i < names.size(); ++i) written->set_int(names[i], static_cast<int>(i));
    written->commit();
  }
  const auto store = eng::Prefs::open(file.path());
  if (!store->has_key(names.back())) return state.SkipWithError("the store did not load");
  size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(store->get_int(names[next]));
    next = (next + 7) % names.size();
  }
}
BENCHMARK(BM_GetIntInAThousandKeyStore);

double seconds_of(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A frame's own work on the game's thread: about a millisecond of arithmetic.
void frame_work() {
  uint64_t x = 88172645463325252ull;
  for (int i = 0; i < 400000; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
  }
  benchmark::DoNotOptimize(x);
}

enum class Commits { kNone, kOnTheWriter, kWaitedFor };

// A game loop of 1,800 frames at 60 a second (half a minute), each a millisecond of work and
// then a wait for the next tick, as a display's refresh paces the game; 1.3 % of them change
// progress (the balance, a level's world string and two upgrade levels), as the game's frames
// do. Without commits the changes stay in memory; with them every frame ends in a commit, as
// the game's does, and the third way waits for each write to reach the file, which is what a
// commit cost the frame when it wrote on the game's thread. The figures are the game's
// thread's: wall time per frame without the wait for the tick (p50, p99, max) and CPU time; the
// process's CPU includes the writer's.
void BM_FrameLoop(benchmark::State& state) {
  const auto commits = static_cast<Commits>(state.range(0));
  const StoreFile file;
  const auto store = eng::Prefs::open(file.path());
  if (!store->on_disk()) return state.SkipWithError("no store on disk");
  constexpr int kFrames = 1800;
  constexpr std::chrono::microseconds kTick(16667);
  std::vector<double> frame_ms;
  double thread_cpu = 0, process_cpu = 0;
  int changed = 0;
  for (auto _ : state) {
    frame_ms.clear();
    std::mt19937 rng(5);
    std::bernoulli_distribution changes(0.013);
    const double thread_start = seconds_of(CLOCK_THREAD_CPUTIME_ID);
    const double process_start = seconds_of(CLOCK_PROCESS_CPUTIME_ID);
    auto tick = std::chrono::steady_clock::now();
    for (int f = 0; f < kFrames; ++f) {
      const auto start = std::chrono::steady_clock::now();
      frame_work();
      if (changes(rng)) {
        ++changed;
        store->set_float("SCORE", static_cast<float>(f) * 2.5f);
        store->set_string("Workshop A(Clone)", std::string(16, "01"[f % 2]));
        store->set_int("Workshop A(Clone)Room 1Speed", f % 5);
        store->set_int("Workshop A(Clone)Room 1Hired", f % 3);
      }
      if (commits == Commits::kOnTheWriter) store->commit();
      if (commits == Commits::kWaitedFor) store->flush();
      const auto end = std::chrono::steady_clock::now();
      frame_ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
      tick = std::max(tick + kTick, end);
      std::this_thread::sleep_until(tick);
    }
    thread_cpu = seconds_of(CLOCK_THREAD_CPUTIME_ID) - thread_start;
    process_cpu = seconds_of(CLOCK_PROCESS_CPUTIME_ID) - process_start;
  }
  store->flush();
  if (!store->not_saving().empty()) return state.SkipWithError("the store stopped saving");
  std::sort(frame_ms.begin(), frame_ms.end());
  const auto at = [&](double q) { return frame_ms[static_cast<size_t>(q * (kFrames - 1))]; };
  state.counters["frame_p50_ms"] = at(0.5);
  state.counters["frame_p99_ms"] = at(0.99);
  state.counters["frame_max_ms"] = frame_ms.back();
  // CPU per frame, the idle wait included (it costs none).
  state.counters["thread_cpu_ms"] = thread_cpu * 1e3 / kFrames;
  state.counters["process_cpu_ms"] = process_cpu * 1e3 / kFrames;
  state.counters["changed_frames"] = changed;
}
BENCHMARK(BM_FrameLoop)
    ->ArgName("commits")
    ->Arg(static_cast<int>(Commits::kNone))
    ->Arg(static_cast<int>(Commits::kOnTheWriter))
    ->Arg(static_cast<int>(Commits::kWaitedFor))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
