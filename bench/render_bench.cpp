// Frame time offscreen at 720x1280: 2,000 lit boxes with shadows under 200 interface elements,
// and a workshop-like frame: a tiled floor filling the view, fog, shadows and outlined HUD text.
// WW_RENDER_BENCH_SHOT=<file.png> saves the last frame for a look.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "platform/content/content.h"
#include "platform/render/render.h"
#include "platform/scene/scene.h"
#include "platform/ui/ui.h"

namespace {

// Fills the scene in a fixed order: camera, sun, floor, boxes, interface. Either count may be 0,
// which skips its loop but still leaves the floor and the canvas in place.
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

  // Every box holds the same material through one handle, so boxes differ only in their
  // transforms.
  auto shared = std::make_shared<Material>();
  shared->color = {0.8f, 0.5f, 0.3f, 1};
  shared->set_float("_Glossiness", 0.4f);
  Asset<Material> mat{{"box", shared}};
  Object& floor = scene.create("Floor");
  floor.transform().set_local_scale({10, 1, 10});
  auto& fr = floor.add_component<MeshRenderer>();
  fr.mesh = load_asset<Mesh>("plane");
  // One slot with an empty handle, not an empty list: the floor has a slot but is given no
  // material.
  fr.shared_materials = {Asset<Material>{}};
  const Asset<Mesh> box = load_asset<Mesh>("box");
  const int side = 45;
  for (int i = 0; i < boxes; ++i) {
    Object& o = scene.create("Box");
    // Integer division centres a grid 45 wide on the origin: box 0 lands at x -33, z -33, and box
    // 1999 (column 19, row 44) at x -4.5, z 33.
    o.transform().set_position({(i % side - side / 2) * 1.5f, 0.5f, (i / side - side / 2) * 1.5f});
    // The yaw grows by 7 per box and is not wrapped, so box 1999 is given 13993.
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
    // Ten elements to a row, 70 apart, with rows 60 apart. Element 199 sits at (670, 1180), still
    // inside the 720x1280 frame.
    o.transform().set_position({40.0f + (i % 10) * 70, 40.0f + (i / 10) * 60, 0});
    // Ten columns is an even number, so images fill the even columns and texts the odd ones, half
    // of the elements each.
    if (i % 2 == 0) {
      auto& img = o.add_component<Image>();
      img.size = {60, 50};
      img.color = {0.2f, 0.3f, 0.9f, 0.8f};
    } else {
      auto& t = o.add_component<Text>();
      t.size = {60, 50};
      t.font_size = 24;
      // The text depends on the index, so no two labels read the same: element 1 shows 10$,
      // element 199 shows 1990$.
      t.text = std::to_string(i * 10) + "$";
    }
  }
}

// The game's camera over a long tiled floor, rows of props and a few large outlined labels.
void build_workshop(eng::Scene& scene) {
  using namespace eng;
  Object& cam = scene.create("Camera");
  cam.transform().set_position({0, 12, -9.5f});
  cam.transform().set_euler_angles({48, 0, 0});
  Camera& c = cam.add_component<Camera>();
  c.field_of_view = 50;
  c.clear_color = {0.62f, 0.77f, 0.88f, 1};
  Object& sun = scene.create("Light");
  sun.transform().set_euler_angles({50, -30, 0});
  sun.add_component<Light>();
  Environment& env = scene.create("Environment").add_component<Environment>();
  // Fog in the clear colour lets the far end of the floor fade into the background instead of
  // ending in a visible edge.
  env.fog_color = c.clear_color;
  env.fog_start = 30;
  env.fog_end = 70;

  auto floor_mat = std::make_shared<Material>();
  floor_mat->color = {0.72f, 0.75f, 0.8f, 1};
  floor_mat->set_float("_Glossiness", 0.15f);
  floor_mat->set_texture("_MainTex", load_asset<Texture>("textures/floor_tile.png"));
  // Both repeats are 5 per unit of the floor's scale below (13 / 2.6 and 105 / 21). Change the
  // scale and these together, or the tiles stretch.
  floor_mat->set_texture_scale("_MainTex", {13, 105});
  Object& floor = scene.create("Floor");
  floor.transform().set_position({0, 0, 95});
  floor.transform().set_local_scale({2.6f, 1, 21});
  auto& fr = floor.add_component<MeshRenderer>();
  fr.mesh = load_asset<Mesh>("plane");
  fr.shared_materials = {Asset<Material>{{"floor", floor_mat}}};

  auto prop_mat = std::make_shared<Material>();
  prop_mat->color = {0.25f, 0.55f, 0.95f, 1};
  prop_mat->set_float("_Glossiness", 0.3f);
  const Asset<Material> prop{{"prop", prop_mat}};
  const Asset<Mesh> box = load_asset<Mesh>("box");
  for (int i = 0; i < 80; ++i) {
    Object& o = scene.create("Prop");
    // Four columns at x -9, -3, 3 and 9, and twenty rows 5 apart: prop 0 is at z -5, prop 79 at z
    // 90.
    o.transform().set_position({(i % 4 - 1.5f) * 6, 1, (i / 4) * 5.0f - 5});
    o.transform().set_local_scale({2, 2, 1.2f});
    auto& r = o.add_component<MeshRenderer>();
    r.mesh = box;
    r.shared_materials = {prop};
  }

  install_ui(scene);
  Object& canvas = scene.create("Canvas");
  canvas.add_component<Canvas>();
  const Asset<Font> bold = load_asset<Font>("DejaVuSans-Bold.ttf");
  for (int i = 0; i < 3; ++i) {
    Object& o = scene.create("Label", &canvas);
    // The labels stand at half the frame's width, at y 1180, 1070 and 960. The step of 110 against
    // a height of 100 leaves a gap of 10.
    o.transform().set_position({360, 1180.0f - i * 110, 0});
    auto& t = o.add_component<Text>();
    t.size = {600, 100};
    t.font = bold;
    t.font_size = 72;
    t.outline_width = 5;
    t.text = i == 0 ? "Level 12" : std::to_string(1250 * (i + 1));
  }
}

// The first argument picks the scene: -2 is a bare camera, any other negative value the workshop,
// and zero or more a box count for build(), which alone reads the other two arguments.
void BM_RenderFrame(benchmark::State& state) {
  eng::register_ui_types();
  eng::DisplayOptions o;
  o.headless = true;
  std::string error;
  // A machine without a graphics context reports the case as skipped, with the reason from error,
  // and the run goes on.
  auto display = eng::Display::open(o, error);
  if (!display) {
    state.SkipWithError(("no OpenGL context: " + error).c_str());
    return;
  }
  eng::Scene scene;
  // Must be tested before the general negative case, or -2 would build the workshop.
  if (state.range(0) == -2) {
    scene.create("Camera").add_component<eng::Camera>();
  } else if (state.range(0) < 0) {
    build_workshop(scene);
  } else {
    build(scene, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
          state.range(2) != 0);
  }
  // The scene is stepped once here and not again, so each timed iteration draws the same state and
  // the cost of updating stays out of the result.
  scene.frame(0.016f);
  display->render(scene);  // uploads meshes and textures once
  for (auto _ : state) display->render(scene);
  // kIsRate divides the count by the elapsed time: 300 iterations in 3 seconds give 100.
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  // Runs after the timed loop, so reading back and writing the picture is not measured.
  if (const char* shot = std::getenv("WW_RENDER_BENCH_SHOT")) display->save_screenshot(shot, error);
}
// Cases are chosen to be subtracted: the two 2000-box cases with shadows differ only in the 200
// elements, and the two without elements only in shadows. Real time is used so that waiting on the
// graphics driver counts too.
BENCHMARK(BM_RenderFrame)
    ->ArgNames({"boxes", "elements", "shadows"})
    ->Args({-1, 0, 1})  // the workshop
    ->Args({2000, 200, 1})
    ->Args({2000, 0, 1})
    ->Args({2000, 0, 0})
    ->Args({0, 200, 0})
    ->Args({0, 0, 0})   // a lit floor plane
    ->Args({-2, 0, 0})  // a camera with nothing to draw
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
