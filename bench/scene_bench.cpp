// Per-frame costs of the scene core: update hooks, waiting routines, copying a template.
#include <benchmark/benchmark.h>

#include "platform/scene/scene.h"

namespace {

// The hook does a single increment, so nearly all the time measured is the scene's cost of calling
// it.
struct Ticker : eng::Component {
  int ticks = 0;
  void update() override { ++ticks; }
};

// The routine never finishes: each frame resumes it once and it suspends again at once.
struct Waiter : eng::Component {
  eng::Routine loop() {
    for (;;) co_await eng::next_frame();
  }
};

struct Piece : eng::Component {
  float value = 1;
  eng::Ref<eng::Object> link;
  void fields(eng::Fields& f) override { f("value", value)("link", link); }
};

void BM_UpdateHooks(benchmark::State& state) {
  eng::Scene scene;
  // Objects are created before the timed loop, so only the frames are measured.
  for (int i = 0; i < state.range(0); ++i) scene.create("T").add_component<Ticker>();
  for (auto _ : state) scene.frame(1.0f / 60.0f);
}
BENCHMARK(BM_UpdateHooks)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_RoutinesWaitingAFrame(benchmark::State& state) {
  eng::Scene scene;
  for (int i = 0; i < state.range(0); ++i) {
    Waiter& w = scene.create("W").add_component<Waiter>();
    w.start_routine(w.loop());
  }
  for (auto _ : state) scene.frame(1.0f / 60.0f);
}
BENCHMARK(BM_RoutinesWaitingAFrame)->Arg(10000)->Unit(benchmark::kMillisecond);

// 100 objects in a tree three deep, 3 components each, every component linking a sibling.
void BM_CopyTemplate(benchmark::State& state) {
  eng::Scene scene;
  eng::Object& root = scene.create_template("T");
  std::vector<eng::Object*> all{&root};
  while (all.size() < 100) {
    // Gives each parent up to four children in order: sizes 1 to 4 pick object 0, sizes 5 to 8
    // pick object 1.
    eng::Object* parent = all[(all.size() - 1) / 4];
    all.push_back(&scene.create("O", parent));
  }
  for (size_t i = 0; i < all.size(); ++i) {
    // The index wraps at the end, so object 95 links to object 2. The three components of one
    // object share a target.
    for (int k = 0; k < 3; ++k) all[i]->add_component<Piece>().link = all[(i + 7) % all.size()];
  }
  std::vector<eng::Object*> copies;
  for (auto _ : state) {
    copies.push_back(&scene.instantiate(root));
    // Copies are destroyed in batches with the clock paused, which bounds the scene's size without
    // adding clean-up to the result. The list is cleared because its pointers are no longer
    // usable.
    if (copies.size() == 256) {
      state.PauseTiming();
      for (eng::Object* c : copies) scene.destroy(*c);
      copies.clear();
      scene.frame(0);
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_CopyTemplate)->Unit(benchmark::kMicrosecond);

}  // namespace
