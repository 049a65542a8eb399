// Navigation costs on a workshop-sized level: four 14 x 14 rooms joined by doorways, shelves
// along the walls, four carving cars per room. Baking the level, a frame of 32 walking agents,
// and a frame that cuts one car in again.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/nav/nav.h"
#include "platform/scene/scene.h"

namespace {

using eng::NavAgent;
using eng::NavGeometry;
using eng::NavObstacle;
using eng::NavSurface;
using eng::Object;
using eng::Scene;
using eng::Vec3;

constexpr float kRoom = 14;
constexpr float kFrame = 1.0f / 60.0f;

void box(Scene& scene, Object& level, Vec3 pos, Vec3 size, bool walkable) {
  Object& o = scene.create("Box", &level);
  o.transform().set_position(pos);
  NavGeometry& g = o.add_component<NavGeometry>();
  g.size = size;
  g.walkable = walkable;
}

Vec3 room_origin(int room) { return {(room % 2) * kRoom, 0, (room / 2) * kRoom}; }

// The geometry of the level under `level`, rooms in a 2 x 2 grid, shelves along the outer
// walls.
void build_level(Scene& scene, Object& level) {
  const float half = kRoom / 2;
  for (int r = 0; r < 4; ++r) {
    const Vec3 o = room_origin(r);
    box(scene, level, o + Vec3{0, -0.1f, 0}, {kRoom, 0.2f, kRoom}, true);
    const float back = r < 2 ? -half + 1 : half - 1;
    for (int s = 0; s < 3; ++s) {
      box(scene, level, o + Vec3{-4.0f + 4.0f * s, 0.75f, back}, {2, 1.5f, 0.6f}, false);
    }
  }
  // Walls between the rooms, each with a 3-wide doorway in its middle.
  const float wall = 0.3f;
  const float len = (kRoom - 3) / 2;
  for (int i = 0; i < 2; ++i) {
    const float z = i * kRoom;
    box(scene, level, {half, 1, z - half + len / 2}, {wall, 2, len}, false);
    box(scene, level, {half, 1, z + half - len / 2}, {wall, 2, len}, false);
    const float x = i * kRoom;
    box(scene, level, {x - half + len / 2, 1, half}, {len, 2, wall}, false);
    box(scene, level, {x + half - len / 2, 1, half}, {len, 2, wall}, false);
  }
}

// Four cars per room, parked in bays along the side walls, clear of the doorways.
void park_cars(Scene& scene, Object& level) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      Object& car = scene.create("Car", &level);
      const float x = c % 2 ? 4.3f : -4.3f;
      const float z = c < 2 ? -4.0f : 3.5f;
      car.transform().set_position(room_origin(r) + Vec3{x, 0.6f, z});
      car.transform().set_rotation(eng::Quat::euler(0, 90, 0));
      NavObstacle& o = car.add_component<NavObstacle>();
      o.size = Vec3{1.8f, 1.2f, 4.0f} * 0.93f;
      o.carving = true;
    }
  }
}

// The four-room level baked in a scene of its own.
struct BakedLevel {
  Scene scene;
  Object* level = nullptr;
  NavSurface* surface = nullptr;
  BakedLevel() {
    eng::set_log_level(eng::LogLevel::Warn);
    eng::install_nav(scene);
    level = &scene.create("Level");
    build_level(scene, *level);
    surface = &level->add_component<NavSurface>();
  }
};

void BM_BakeFourRoomLevel(benchmark::State& state) {
  BakedLevel baked;
  NavSurface& surface = *baked.surface;
  if (!surface.baked()) return state.SkipWithError("the level did not bake");
  for (auto _ : state) {
    surface.rebake();
    benchmark::DoNotOptimize(surface.tile_count());
  }
  state.counters["tiles"] = static_cast<double>(surface.tile_count());
}
BENCHMARK(BM_BakeFourRoomLevel)->Unit(benchmark::kMillisecond);

void BM_CrowdFrame32Agents16Cars(benchmark::State& state) {
  BakedLevel baked;
  Scene& scene = baked.scene;
  Object& level = *baked.level;
  if (!baked.surface->baked()) return state.SkipWithError("the level did not bake");
  park_cars(scene, level);
  eng::Random& rnd = scene.random();
  rnd.seed_with(7);
  const auto somewhere = [&] {
    return room_origin(rnd.range(0, 4)) + Vec3{rnd.range(-6.0f, 6.0f), 0, rnd.range(-6.0f, 6.0f)};
  };
  std::vector<NavAgent*> agents;
  for (int i = 0; i < 32; ++i) {
    Object& o = scene.create("Worker", &level);
    o.transform().set_position(room_origin(i % 4) + Vec3{-5.0f + (i / 4) * 1.4f, 0, 4.5f});
    NavAgent& a = o.add_component<NavAgent>();
    a.speed = 3;
    a.angular_speed = 3600;
    a.acceleration = 99999;
    a.auto_braking = false;
    a.radius = 0.35f;
    a.set_destination(somewhere());
    agents.push_back(&a);
  }
  // Settle: cuts made, first paths planned.
  for (int i = 0; i < 30; ++i) scene.frame(kFrame);
  long arrivals = 0;
  for (auto _ : state) {
    for (NavAgent* a : agents) {
      if (!a->has_path()) {
        a->set_destination(somewhere());
        ++arrivals;
      }
    }
    scene.frame(kFrame);
  }
  state.counters["arrivals"] = static_cast<double>(arrivals);
}
BENCHMARK(BM_CrowdFrame32Agents16Cars)->Unit(benchmark::kMicrosecond);

// A frame in which one car moves and is cut into the mesh again (the car cycle parks a car about
// every few seconds per bay): the cost of rebuilding the tiles under it.
void BM_FrameRecuttingOneCar(benchmark::State& state) {
  BakedLevel baked;
  Scene& scene = baked.scene;
  Object& level = *baked.level;
  if (!baked.surface->baked()) return state.SkipWithError("the level did not bake");
  park_cars(scene, level);
  std::vector<NavObstacle*> cars = level.get_components_in_children<NavObstacle>();
  for (NavObstacle* o : cars) o->carve_only_stationary = false;
  scene.frame(kFrame);
  size_t next = 0;
  float shift = 0.3f;
  for (auto _ : state) {
    NavObstacle* car = cars[next];
    car->transform().translate({0, 0, shift});
    scene.frame(kFrame);
    if (!car->carved()) return state.SkipWithError("the car was not cut again");
    if (++next == cars.size()) {
      next = 0;
      shift = -shift;
    }
  }
}
BENCHMARK(BM_FrameRecuttingOneCar)->Unit(benchmark::kMicrosecond);

}  // namespace
