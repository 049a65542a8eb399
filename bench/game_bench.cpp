// Per-frame cost of the game itself, wired as the app wires it: the shipped content played by
// the autopilot, without drawing.
#include <benchmark/benchmark.h>

#include "autopilot/autopilot.h"
#include "core/wiring.h"
#include "platform/content/content.h"
#include "platform/prefs/prefs.h"
#include "platform/scene/scene.h"

namespace {

void BM_GameFrame(benchmark::State& state) {
  eng::set_prefs(eng::Prefs::in_memory());
  eng::Scene scene;
  scene.random().seed_with(1);
  ww::wire_game(scene);
  if (const eng::ContentResult r = eng::load_content(scene, eng::default_content_dir()); !r.ok) {
    state.SkipWithError(r.error.c_str());
    return;
  }
  ww::install_autopilot(scene);
  // Past the start-up, into play.
  for (int i = 0; i < 120; ++i) scene.frame(1.0f / 60.0f);
  for (auto _ : state) scene.frame(1.0f / 60.0f);
}
BENCHMARK(BM_GameFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
