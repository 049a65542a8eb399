// Cost of posing the default figures: goal at most 0.3 ms per frame for 40 of them.

#include <benchmark/benchmark.h>

#include "platform/anim/anim.h"
#include "platform/content/content.h"
#include "tests/platform/anim/figure.h"

namespace {

using namespace eng;

// 40 figures on the figure controller with the carrying layer on: "Move" 0.1 blends idle
// into run (both clips sampled, the most a frame asks), 0.5 runs.
void BM_FortyFiguresTwoLayers(benchmark::State& st) {
  const float move = static_cast<float>(st.range(0)) / 100;
  register_anim_types();
  Scene scene;
  install_anim(scene);
  const auto controller = load_asset<Controller>("anim/figure.json");
  if (!controller) {
    st.SkipWithError("anim/figure.json does not load");
    return;
  }
  for (int i = 0; i < 40; ++i) {
    Animator& a = test::make_figure(scene, ("Figure" + std::to_string(i)).c_str());
    a.set_controller(controller);
    a.set_float("Move", move);
    a.set_layer_weight(1, i % 2 == 0 ? 1.0f : 0.5f);
    a.cross_fade("Move", 0.1f, 0, 0.025f * i);
  }
  scene.frame(1 / 60.0f);
  for (auto _ : st) scene.frame(1 / 60.0f);
  st.counters["figures"] = 40;
}
BENCHMARK(BM_FortyFiguresTwoLayers)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);

}  // namespace
