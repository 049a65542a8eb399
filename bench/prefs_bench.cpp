// The preference store's per-frame costs: a commit of a frame's changes, and a read.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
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

}  // namespace
