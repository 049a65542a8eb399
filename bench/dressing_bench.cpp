// What the workshop's dressing (the props under each level's "Dressing" object: windows,
// posters, tool boards, tyre stacks, the yard) costs to draw: the shipped first level drawn
// offscreen at 720x1280 from the game camera, with its dressing and without, at the start,
// beside the first room's side wall and at the garage door, looking out over the yard. cpu_ms is
// the process's CPU time per frame summed over its threads (a software renderer draws on several);
// load1 is the machine's load average while it ran. Compare the two with --benchmark_repetitions=5
// --benchmark_enable_random_interleaving=true on a quiet machine.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "core/game.h"
#include "core/level.h"
#include "core/wiring.h"
#include "platform/content/content.h"
#include "platform/prefs/prefs.h"
#include "platform/render/render.h"
#include "platform/scene/scene.h"
#include "player/gg.h"

namespace {

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// state.range(0): 1 with the dressing, 0 without; state.range(1): 0 at the start, 1 by the side
// wall, 2 at the garage door.
void BM_DressingFrame(benchmark::State& state) {
  eng::DisplayOptions o;
  o.headless = true;
  std::string error;
  auto display = eng::Display::open(o, error);
  if (!display) {
    state.SkipWithError(("no OpenGL context: " + error).c_str());
    return;
  }
  eng::Scene scene;
  eng::set_prefs(eng::Prefs::in_memory());
  ww::wire_game(scene);
  if (const eng::ContentResult r = eng::load_content(scene, eng::default_content_dir()); !r.ok) {
    state.SkipWithError(r.error.c_str());
    return;
  }
  scene.frame(1.0f / 60);
  ww::GAME::_->_ui_Help->set_active(false);
  eng::Object* dressing = ww::LEVEL::_ ? ww::LEVEL::_->object().find("Dressing") : nullptr;
  if (!dressing) {
    state.SkipWithError("the first level has no \"Dressing\" object");
    return;
  }
  dressing->set_active(state.range(0) != 0);
  const eng::Vec3 moves[] = {{0, 0, 0}, {9, 0, 4}, {0, 0, -9}};
  if (state.range(1) != 0) {
    const eng::Vec3 spot = ww::GG::_->transform().position() + moves[state.range(1)];
    ww::GG::_->transform().set_position(spot);
    eng::Camera::main()->object().parent()->transform().set_position(spot);
  }
  // Let the camera settle and the first cars come; then the same frame, drawn again and again.
  for (int i = 0; i < 60; ++i) scene.frame(1.0f / 60);
  display->render(scene);  // uploads meshes and textures once
  const double cpu0 = cpu_seconds();
  for (auto _ : state) display->render(scene);
  const double frames = static_cast<double>(state.iterations());
  state.counters["cpu_ms"] = frames > 0 ? (cpu_seconds() - cpu0) * 1000 / frames : 0;
  double load[1] = {0};
  if (getloadavg(load, 1) == 1) state.counters["load1"] = load[0];
  if (const char* shot = std::getenv("WW_DRESSING_BENCH_SHOT")) {
    display->save_screenshot(std::string(shot) + "-" + std::to_string(state.range(0)) + "-" +
                                 std::to_string(state.range(1)) + ".png",
                             error);
  }
}
BENCHMARK(BM_DressingFrame)
    ->ArgNames({"dressed", "view"})
    ->ArgsProduct({{1, 0}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
