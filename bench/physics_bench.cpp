// One physics step of a busy level: 200 money pickups (boxes and spheres) resting on a floor
// and 20 walking capsule characters, through our layer and through bare Bullet set up the same
// way. "awake" keeps every body awake (the worst case, right after a payout); "resting" lets
// the pickups fall asleep as they do once settled. "churn" adds bodies joining and leaving.
// "statics" adds shelves, walls and props that never move, nested as a room nests them, and
// the queries a frame makes (the stick's overlap, a ray): their cost must not grow with them.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <memory>
#include <vector>

#include "platform/physics/physics.h"
#include "platform/scene/scene.h"

namespace {

constexpr int kPickups = 200;
constexpr int kCharacters = 20;
constexpr float kDt = 0.02f;
constexpr int kSettle = 150;

eng::Vec3 pickup_at(int i) { return {(i % 15) * 1.0f - 7, 0.25f, (i / 15) * 1.0f - 7}; }
eng::Vec3 character_at(int i) { return {i * 2.0f - 19, 0.9f, -20}; }
// Characters walk along x and turn back every two seconds.
float walk(int64_t step) { return (step / 100) % 2 ? -1.5f : 1.5f; }

struct Layer {
  eng::Scene scene;
  std::vector<eng::Rigidbody*> pickups;
  std::vector<eng::Rigidbody*> characters;

  explicit Layer(int statics = 0) {
    eng::install_physics(scene);
    eng::Object& floor = scene.create("Floor");
    floor.transform().set_position({0, -0.5f, 0});
    floor.add_component<eng::BoxCollider>().size = {60, 1, 60};
    for (int i = 0; i < kPickups; ++i) {
      eng::Object& o = scene.create("Pickup");
      o.transform().set_position(pickup_at(i));
      if (i % 2) {
        o.add_component<eng::BoxCollider>().size = {0.5f, 0.5f, 0.5f};
      } else {
        o.add_component<eng::SphereCollider>().radius = 0.25f;
      }
      pickups.push_back(&o.add_component<eng::Rigidbody>());
    }
    for (int i = 0; i < kCharacters; ++i) {
      eng::Object& o = scene.create("Character");
      o.transform().set_position(character_at(i));
      auto& c = o.add_component<eng::CapsuleCollider>();
      c.radius = 0.4f;
      c.height = 1.8f;
      auto& rb = o.add_component<eng::Rigidbody>();
      rb.freeze_rotation_x = rb.freeze_rotation_z = true;
      characters.push_back(&rb);
    }
    // Rooms of shelves of boxes, three levels below a root, far from the bodies; made last so
    // that the bodies settle as they do without them.
    eng::Object& rooms = scene.create("Rooms");
    rooms.transform().set_position({0, 0, 40});
    for (int i = 0; i < statics; ++i) {
      if (i % 100 == 0)
        scene.create("Room", &rooms).transform().set_local_position({(i / 100) * 12.0f, 0, 0});
      eng::Object& room = *rooms.child(rooms.child_count() - 1);
      if (i % 10 == 0)
        scene.create("Shelf", &room).transform().set_local_position({0, 0, (i % 100) * 0.3f});
      eng::Object& shelf = *room.child(room.child_count() - 1);
      eng::Object& o = scene.create("Box", &shelf);
      o.transform().set_local_position({(i % 10) * 1.1f, 0.5f, 0});
      o.add_component<eng::BoxCollider>().size = {1, 1, 1};
    }
  }

  void step(bool awake) {
    const float vx = walk(scene.time().step_count);
    for (eng::Rigidbody* rb : characters) rb->set_velocity({vx, rb->velocity().y, 0});
    if (awake) {
      for (eng::Rigidbody* rb : pickups) rb->wake_up();
    }
    scene.frame(kDt);
  }
};

// The same world by hand: what our layer sets up, without it.
struct Bare {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
  btBoxShape floor_shape{btVector3(30, 0.5f, 30)};
  btCollisionObject floor;
  btBoxShape box{btVector3(0.25f, 0.25f, 0.25f)};
  btSphereShape sphere{0.25f};
  btCapsuleShape capsule{0.4f, 1.0f};
  std::vector<std::unique_ptr<btRigidBody>> pickups;
  std::vector<std::unique_ptr<btRigidBody>> characters;
  int64_t steps = 0;

  static float damping(float drag) { return 1 - std::pow(1 / (1 + drag * kDt), 1 / kDt); }

  std::unique_ptr<btRigidBody> body(btCollisionShape& shape, eng::Vec3 at) {
    btVector3 inertia;
    shape.calculateLocalInertia(1, inertia);
    auto b = std::make_unique<btRigidBody>(1, nullptr, &shape, inertia);
    b->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(at.x, at.y, at.z)));
    b->setInterpolationWorldTransform(b->getWorldTransform());
    b->setSleepingThresholds(0.1f, 0.1f);
    b->setDamping(0, damping(0.05f));
    world.addRigidBody(b.get());
    return b;
  }

  Bare() {
    world.setGravity(btVector3(0, -9.81f, 0));
    world.setForceUpdateAllAabbs(false);
    floor.setCollisionShape(&floor_shape);
    floor.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, -0.5f, 0)));
    floor.setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT);
    floor.setActivationState(ISLAND_SLEEPING);
    world.addCollisionObject(&floor);
    for (int i = 0; i < kPickups; ++i) {
      pickups.push_back(body(i % 2 ? static_cast<btCollisionShape&>(box) : sphere, pickup_at(i)));
    }
    for (int i = 0; i < kCharacters; ++i) {
      characters.push_back(body(capsule, character_at(i)));
      characters.back()->setAngularFactor(btVector3(0, 1, 0));
      characters.back()->setFlags(0);
    }
  }
  ~Bare() {
    for (auto& b : pickups) world.removeRigidBody(b.get());
    for (auto& b : characters) world.removeRigidBody(b.get());
    world.removeCollisionObject(&floor);
  }

  void step(bool awake) {
    const float vx = walk(steps++);
    for (auto& b : characters) {
      b->setLinearVelocity(btVector3(vx, b->getLinearVelocity().y(), 0));
      b->activate(true);
    }
    if (awake) {
      for (auto& b : pickups) b->activate(true);
    }
    world.stepSimulation(kDt, 0);
  }
};

template <class World>
void BM_Step(benchmark::State& state) {
  const bool awake = state.range(0) != 0;
  World w;
  for (int i = 0; i < kSettle; ++i) w.step(awake);
  for (auto _ : state) w.step(awake);
  state.SetLabel(awake ? "awake" : "resting");
}

void BM_Layer(benchmark::State& state) { BM_Step<Layer>(state); }

// A payout in progress: every step five pickups are thrown in and five older ones collected.
void BM_LayerChurn(benchmark::State& state) {
  Layer w;
  for (int i = 0; i < kSettle; ++i) w.step(false);
  std::vector<eng::Object*> thrown;
  int n = 0;
  for (auto _ : state) {
    for (int i = 0; i < 5; ++i, ++n) {
      eng::Object& o = w.scene.create("Thrown");
      o.transform().set_position({(n % 10) * 0.8f - 4, 3, -12});
      o.add_component<eng::BoxCollider>().size = {0.4f, 0.2f, 0.3f};
      o.add_component<eng::Rigidbody>().set_velocity({0, 3, -2});
      thrown.push_back(&o);
    }
    while (thrown.size() > 40) {
      w.scene.destroy(*thrown.front());
      thrown.erase(thrown.begin());
    }
    w.step(false);
  }
}
void BM_Bare(benchmark::State& state) { BM_Step<Bare>(state); }

// A frame at rest with range(0) static colliders: one step, one sphere overlap, one ray.
void BM_LayerStatics(benchmark::State& state) {
  Layer w(static_cast<int>(state.range(0)));
  for (int i = 0; i < kSettle; ++i) w.step(false);
  eng::PhysicsWorld& physics = *w.scene.service<eng::PhysicsWorld>();
  eng::RaycastHit hit;
  for (auto _ : state) {
    w.step(false);
    benchmark::DoNotOptimize(
        physics.overlap_sphere(w.characters[0]->object().transform().position(), 0.5f));
    benchmark::DoNotOptimize(physics.raycast({0, 5, 0}, {0, -1, 0}, hit, 10, false));
  }
}

BENCHMARK(BM_Layer)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Bare)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayerChurn)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayerStatics)->Arg(0)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
