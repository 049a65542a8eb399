// Frame time offscreen at 720x1280: 2,000 lit boxes with shadows under 200 interface elements.
// WW_RENDER_BENCH_SHOT=<file.png> saves the last frame for a look.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "platform/content/content.h"
#include "platform/render/render.h"
#include "platform/ui/ui.h"

namespace {

void build(eng::Scene& scene, int boxes, int elements, bool shadows) {
  using namespace eng;
  Object& cam = scene.create("Camera");
  cam.transform().set_position({0, 14, -14});
  cam.transform().look_at({0, 0, 4});
  cam.add_component<Camera>();
  Object& sun = scene.create("Light");
  sun.transform().set_euler_angles({50, 30, 0});
  sun.add_component<Light>().shadows = shadows;
  scene.create("Environment").add_component<Environment>();

  auto shared = std::make_shared<Material>();
  shared->color = {0.8f, 0.5f, 0.3f, 1};
  shared->set_float("_Glossiness", 0.4f);
  Asset<Material> mat{{"box", shared}};
  Object& floor = scene.create("Floor");
  floor.transform().set_local_scale({10, 1, 10});
  auto& fr = floor.add_component<MeshRenderer>();
  fr.mesh = load_asset<Mesh>("plane");
  fr.shared_materials = {Asset<Material>{}};
  const Asset<Mesh> box = load_asset<Mesh>("box");
  const int side = 45;
  for (int i = 0; i < boxes; ++i) {
    Object& o = scene.create("Box");
    o.transform().set_position({(i % side - side / 2) * 1.5f, 0.5f, (i / side - side / 2) * 1.5f});
    o.transform().set_euler_angles({0, i * 7.0f, 0});
    auto& r = o.add_component<MeshRenderer>();
    r.mesh = box;
    r.shared_materials = {mat};
  }

  install_ui(scene);
  Object& canvas = scene.create("Canvas");
  canvas.add_component<Canvas>();
  for (int i = 0; i < elements; ++i) {
    Object& o = scene.create("Element", &canvas);
    o.transform().set_position({40.0f + (i % 10) * 70, 40.0f + (i / 10) * 60, 0});
    if (i % 2 == 0) {
      auto& img = o.add_component<Image>();
      img.size = {60, 50};
      img.color = {0.2f, 0.3f, 0.9f, 0.8f};
    } else {
      auto& t = o.add_component<Text>();
      t.size = {60, 50};
      t.font_size = 24;
      t.text = std::to_string(i * 10) + "$";
    }
  }
}

void BM_RenderFrame(benchmark::State& state) {
  eng::register_ui_types();
  eng::DisplayOptions o;
  o.headless = true;
  std::string error;
  auto display = eng::Display::open(o, error);
  if (!display) {
    state.SkipWithError(("no OpenGL context: " + error).c_str());
    return;
  }
  eng::Scene scene;
  build(scene, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
        state.range(2) != 0);
  scene.frame(0.016f);
  display->render(scene);  // uploads meshes and textures once
  for (auto _ : state) display->render(scene);
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  if (const char* shot = std::getenv("WW_RENDER_BENCH_SHOT")) display->save_screenshot(shot, error);
}
BENCHMARK(BM_RenderFrame)
    ->ArgNames({"boxes", "elements", "shadows"})
    ->Args({2000, 200, 1})
    ->Args({2000, 0, 1})
    ->Args({2000, 0, 0})
    ->Args({0, 200, 0})
    ->Args({0, 0, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
