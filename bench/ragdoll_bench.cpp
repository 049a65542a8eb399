// A knocked-over ragdoll falling onto a floor, through our layer and through bare Bullet set
// up the same way: the dummy's eleven box bodies in their bone hierarchy, joined by cone-twist
// joints (spine, neck, shoulders, hips) and limited hinges (elbows, knees), with the same
// masses, box margins, damping, turning-speed cap, solver settings and no contact among the
// figures' bodies, so that both sides simulate the same fall. Each iteration times two seconds
// of the fall (100 steps) of fresh figures; "1" is one figure, "10" ten figures knocked at once.
// On a shared machine compare the sides with --benchmark_enable_random_interleaving=true.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "platform/physics/physics.h"
#include "platform/scene/scene.h"

namespace {

constexpr float kDt = 0.02f;
constexpr int kSteps = 100;
constexpr float kDegrees = 3.14159265f / 180;
// As the layer sets them: more solver passes and a firmer pull for joints.
constexpr int kJointIterations = 30;
constexpr float kJointErp = 0.8f;

enum Kind { kRoot, kCone, kHinge };

struct Bone {
  const char* name;
  int parent;  // -1 for the root; otherwise an earlier bone
  eng::Vec3 at;
  eng::Vec3 size;
  eng::Vec3 com;  // the box's centre and the centre of mass
  float mass;
  Kind kind;
  eng::Vec3 axis;
  float a, b, c;  // cone: swing, swing 2, twist; hinge: min, max
};

// The spine body's box sits on the chest, which carries no body of its own.
const Bone kBones[] = {
    {"Hips", -1, {0, 0.95f, 0}, {0.36f, 0.22f, 0.26f}, {0, 0, 0}, 3, kRoot, {}, 0, 0, 0},
    {"Spine", 0, {0, 0.1f, 0}, {0.36f, 0.5f, 0.3f}, {0, 0.35f, 0}, 4, kCone, {0, 1, 0}, 25, 25, 15},
    {"Head",
     1,
     {0, 0.57f, 0},
     {0.34f, 0.36f, 0.34f},
     {0, 0.2f, 0},
     1,
     kCone,
     {0, 1, 0},
     35,
     35,
     40},
    {"LeftUpperArm",
     1,
     {-0.25f, 0.52f, 0},
     {0.13f, 0.3f, 0.13f},
     {0, -0.14f, 0},
     0.7f,
     kCone,
     {0, -1, 0},
     80,
     80,
     30},
    {"LeftLowerArm",
     3,
     {0, -0.3f, 0},
     {0.12f, 0.3f, 0.12f},
     {0, -0.14f, 0},
     0.5f,
     kHinge,
     {1, 0, 0},
     -135,
     5,
     0},
    {"RightUpperArm",
     1,
     {0.25f, 0.52f, 0},
     {0.13f, 0.3f, 0.13f},
     {0, -0.14f, 0},
     0.7f,
     kCone,
     {0, -1, 0},
     80,
     80,
     30},
    {"RightLowerArm",
     5,
     {0, -0.3f, 0},
     {0.12f, 0.3f, 0.12f},
     {0, -0.14f, 0},
     0.5f,
     kHinge,
     {1, 0, 0},
     -135,
     5,
     0},
    {"LeftUpperLeg",
     0,
     {-0.1f, -0.05f, 0},
     {0.16f, 0.42f, 0.16f},
     {0, -0.2f, 0},
     1.5f,
     kCone,
     {0, -1, 0},
     70,
     35,
     15},
    {"LeftLowerLeg",
     7,
     {0, -0.42f, 0},
     {0.15f, 0.42f, 0.2f},
     {0, -0.22f, 0.03f},
     1.2f,
     kHinge,
     {1, 0, 0},
     -5,
     130,
     0},
    {"RightUpperLeg",
     0,
     {0.1f, -0.05f, 0},
     {0.16f, 0.42f, 0.16f},
     {0, -0.2f, 0},
     1.5f,
     kCone,
     {0, -1, 0},
     70,
     35,
     15},
    {"RightLowerLeg",
     9,
     {0, -0.42f, 0},
     {0.15f, 0.42f, 0.2f},
     {0, -0.22f, 0.03f},
     1.2f,
     kHinge,
     {1, 0, 0},
     -5,
     130,
     0},
};
constexpr int kBoneCount = sizeof kBones / sizeof kBones[0];
const eng::Vec3 kHit = eng::Vec3{3, 0, 4}.normalized();
constexpr float kDrag = 0.3f, kAngularDrag = 2, kSleep = 2, kMaxTurn = 20;

eng::Vec3 figure_at(int i) { return {i * 3.0f - 13.5f, 0, 0}; }

// Every bone's world position at rest (no bone is turned).
eng::Vec3 world_of(int bone, eng::Vec3 origin) {
  eng::Vec3 p = origin;
  for (int b = bone; b >= 0; b = kBones[b].parent) p = p + kBones[b].at;
  return p;
}

float damping(float drag) { return 1.0f - std::pow(1.0f / (1.0f + drag * kDt), 1.0f / kDt); }

struct Layer {
  eng::Scene scene;

  Layer() {
    eng::install_physics(scene);
    eng::Object& settings = scene.create("Physics");
    auto& s = settings.add_component<eng::PhysicsSettings>();
    s.layers = {"Ragdoll"};
    s.ignore = {{"Ragdoll", "Ragdoll"}};
    // The layers take effect when the settings come on, as when the game's content loads them.
    settings.set_active(false);
    settings.set_active(true);
    eng::Object& floor = scene.create("Floor");
    floor.transform().set_position({0, -0.5f, 0});
    floor.add_component<eng::BoxCollider>().size = {60, 1, 60};
  }

  std::vector<eng::Rigidbody*> figure(eng::Vec3 origin) {
    eng::Object& root = scene.create("Figure");
    root.transform().set_position(origin);
    std::vector<eng::Object*> objects;
    std::vector<eng::Rigidbody*> bodies;
    for (const Bone& bone : kBones) {
      eng::Object& o = scene.create(bone.name, bone.parent < 0 ? &root : objects[bone.parent]);
      o.transform().set_local_position(bone.at);
      auto& c = o.add_component<eng::BoxCollider>();
      c.size = bone.size;
      c.center = bone.com;
      c.layer = "Ragdoll";
      auto& rb = o.add_component<eng::Rigidbody>();
      rb.mass = bone.mass;
      rb.center_of_mass = bone.com;
      rb.drag = kDrag;
      rb.angular_drag = kAngularDrag;
      rb.sleep_threshold = kSleep;
      rb.max_angular_velocity = kMaxTurn;
      if (bone.kind == kCone) {
        auto& j = o.add_component<eng::ConeTwistJoint>();
        j.swing_limit = bone.a;
        j.swing_limit_2 = bone.b;
        j.twist_limit = bone.c;
        j.axis = bone.axis;
        j.connected_body = bodies[bone.parent];
      } else if (bone.kind == kHinge) {
        auto& j = o.add_component<eng::HingeJoint>();
        j.use_limits = true;
        j.min_angle = bone.a;
        j.max_angle = bone.b;
        j.axis = bone.axis;
        j.connected_body = bodies[bone.parent];
      }
      objects.push_back(&o);
      bodies.push_back(&rb);
    }
    return bodies;
  }

  void knock(int figures) {
    std::vector<std::vector<eng::Rigidbody*>> all;
    for (int i = 0; i < figures; ++i) all.push_back(figure(figure_at(i)));
    scene.frame(kDt);  // joints take their rest pose
    for (auto& f : all) {
      f[1]->set_velocity(kHit * -20.0f);
      f[0]->set_velocity(kHit * 40.0f);
    }
  }
  void steps() {
    for (int i = 0; i < kSteps; ++i) scene.frame(kDt);
  }
};

struct Bare {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
  btBoxShape floor_shape{btVector3(30, 0.5f, 30)};
  btRigidBody floor{0, nullptr, &floor_shape};
  std::vector<std::unique_ptr<btBoxShape>> shapes;
  std::vector<std::unique_ptr<btRigidBody>> bodies;
  std::vector<std::unique_ptr<btTypedConstraint>> joints;
  static constexpr int kRagdoll = 64;  // a group of its own, beside the standard ones

  Bare() {
    world.setGravity(btVector3(0, -9.81f, 0));
    floor.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, -0.5f, 0)));
    world.addRigidBody(&floor, btBroadphaseProxy::StaticFilter,
                       btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
  }
  ~Bare() {
    for (auto& j : joints) world.removeConstraint(j.get());
    for (auto& b : bodies) world.removeRigidBody(b.get());
    world.removeRigidBody(&floor);
  }

  void figure(eng::Vec3 origin) {
    const size_t first = bodies.size();
    for (int i = 0; i < kBoneCount; ++i) {
      const Bone& bone = kBones[i];
      const eng::Vec3 at = world_of(i, origin);
      const btVector3 half(bone.size.x / 2, bone.size.y / 2, bone.size.z / 2);
      shapes.push_back(std::make_unique<btBoxShape>(half));
      // The layer's margin: inside the box, thinner for thin boxes.
      shapes.back()->setMargin(std::min(0.04f, 0.2f * half.minAxis()));
      btVector3 inertia;
      shapes.back()->calculateLocalInertia(bone.mass, inertia);
      auto body = std::make_unique<btRigidBody>(bone.mass, nullptr, shapes.back().get(), inertia);
      const eng::Vec3 c = at + bone.com;
      body->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(c.x, c.y, c.z)));
      body->setDamping(damping(kDrag), damping(kAngularDrag));
      body->setSleepingThresholds(kSleep, kSleep);
      world.addRigidBody(body.get(), kRagdoll, btBroadphaseProxy::AllFilter ^ kRagdoll);
      bodies.push_back(std::move(body));
      if (bone.kind == kRoot) continue;
      btRigidBody& a = *bodies.back();
      btRigidBody& b = *bodies[first + bone.parent];
      const Bone& parent = kBones[bone.parent];
      const btVector3 axis(bone.axis.x, bone.axis.y, bone.axis.z);
      const btVector3 reference = bone.kind == kHinge ? btVector3(0, 0, 1) : btVector3(1, 0, 0);
      const btQuaternion turn = shortestArcQuat(reference, axis);
      // The joint sits at the bone's origin: seen from each body's centre of mass.
      const btTransform fa(turn, btVector3(-bone.com.x, -bone.com.y, -bone.com.z));
      const eng::Vec3 off = at - (world_of(bone.parent, origin) + parent.com);
      const btTransform fb(turn, btVector3(off.x, off.y, off.z));
      std::unique_ptr<btTypedConstraint> j;
      if (bone.kind == kHinge) {
        auto h = std::make_unique<btHingeConstraint>(a, b, fa, fb);
        h->setLimit(bone.a * kDegrees, bone.b * kDegrees);
        h->setParam(BT_CONSTRAINT_ERP, kJointErp);
        j = std::move(h);
      } else {
        auto k = std::make_unique<btConeTwistConstraint>(a, b, fa, fb);
        k->setLimit(bone.b * kDegrees, bone.a * kDegrees, bone.c * kDegrees);
        for (int ax = 0; ax < 3; ++ax) k->setParam(BT_CONSTRAINT_ERP, kJointErp, ax);
        j = std::move(k);
      }
      j->setOverrideNumSolverIterations(kJointIterations);
      world.addConstraint(j.get(), true);
      joints.push_back(std::move(j));
    }
  }

  void knock(int figures) {
    for (int i = 0; i < figures; ++i) figure(figure_at(i));
    world.stepSimulation(kDt, 0);
    const btVector3 hit(kHit.x, kHit.y, kHit.z);
    for (int i = 0; i < figures; ++i) {
      const size_t first = static_cast<size_t>(i) * kBoneCount;
      bodies[first + 1]->setLinearVelocity(hit * -20);
      bodies[first]->setLinearVelocity(hit * 40);
    }
  }
  void steps() {
    for (int i = 0; i < kSteps; ++i) {
      world.stepSimulation(kDt, 0);
      // The bodies' turning speed is capped as the layer caps it.
      for (auto& b : bodies) {
        const btVector3 w = b->getAngularVelocity();
        if (b->isActive() && w.length2() > kMaxTurn * kMaxTurn)
          b->setAngularVelocity(w * (kMaxTurn / w.length()));
      }
    }
  }
};

template <class World>
void BM_RagdollFall(benchmark::State& state) {
  const int figures = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto w = std::make_unique<World>();
    w->knock(figures);
    state.ResumeTiming();
    w->steps();
    state.PauseTiming();
    w.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kSteps);
}

BENCHMARK_TEMPLATE(BM_RagdollFall, Layer)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_RagdollFall, Bare)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

}  // namespace
