#pragma once

// Rigid bodies, colliders, contact and trigger events, and queries, stepped by the scene.
//
// The world steps once per physics step of the frame, after every fixed_update, with gravity
// (0, -9.81, 0). Before each step it picks up what code changed: fields of bodies and
// colliders, objects moved by code (a dynamic body is moved to its object's new pose and keeps
// its velocity), kinematic bodies follow their objects. After the step every awake dynamic body
// writes its pose to its object, then contact and trigger events go out (see Collision).
//
// Which colliders make up a body: a Rigidbody takes the colliders on its own object and on
// descendants that have no Rigidbody of their own, as one compound shape. Triggers and mesh
// colliders stay separate volumes that move with their object. A collider with no body is
// static level geometry. Only enabled colliders and bodies of objects active in the scene are
// in the world: switching an object off takes them out, switching it on puts them back.
//
// Layers: a collider names its layer ("" is "Default"); the scene's PhysicsSettings lists the
// layers and the pairs that do not collide. The colliders of one compound body collide as the
// layer of the first of them.

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/content/mesh.h"
#include "platform/scene/fwd.h"
#include "platform/scene/object.h"
#include "platform/scene/service.h"
#include "platform/scene/watched.h"

class btRigidBody;

namespace eng {

class Rigidbody;

// The fields of colliders and bodies count their writes (see Watched): while nobody writes one,
// the world does not compare them with what it built from them.
struct PhysicsFields {};
template <class T>
using PhysicsField = Watched<T, PhysicsFields>;

class Collider : public Component {
 public:
  PhysicsField<bool> is_trigger = false;
  PhysicsField<std::string> layer;

  void fields(Fields& f) override;
  void on_enable() override;
  void on_disable() override;
  ~Collider() override;

  // The body this collider moves with; null for a static collider or one not in the world.
  Rigidbody* attached_rigidbody() const;

  // For the world: which registration this component has (0 when none).
  uint32_t world_id() const { return id_->value; }
  void set_world_id(uint32_t id) { id_->value = id; }

 private:
  struct Id {
    uint32_t value = 0;
  };
  Local<Id> id_;
};

class BoxCollider : public Collider {
 public:
  PhysicsField<Vec3> center;
  PhysicsField<Vec3> size = Vec3::one();
  void fields(Fields& f) override;
  std::string validate() const override;
};

class SphereCollider : public Collider {
 public:
  PhysicsField<Vec3> center;
  PhysicsField<float> radius = 0.5f;
  void fields(Fields& f) override;
  std::string validate() const override;
};

class CapsuleCollider : public Collider {
 public:
  PhysicsField<Vec3> center;
  PhysicsField<float> radius = 0.5f;
  PhysicsField<float> height = 2.0f;  // end to end, caps included
  PhysicsField<int> axis = 1;         // 0 x, 1 y, 2 z, in the object's space
  void fields(Fields& f) override;
  std::string validate() const override;
};

// Level geometry from a triangle mesh: never part of a body's compound, and it collides only
// with the other kinds.
class MeshCollider : public Collider {
 public:
  PhysicsField<Asset<Mesh>> mesh;
  void fields(Fields& f) override;
  std::string validate() const override;
};

// A body turns about its centre of mass, a point in its object's space (the origin unless
// authored), and a body at rest falls asleep until something touches it, code moves it or
// sets its velocity. Velocities are those of the centre of mass.
class Rigidbody : public Component {
 public:
  PhysicsField<float> mass = 1;
  PhysicsField<float> drag = 0;  // per second; 1 loses about a third of the speed in a second
  PhysicsField<float> angular_drag = 0.05f;
  PhysicsField<bool> is_kinematic = false;  // follows its object and pushes dynamic bodies
  PhysicsField<bool> use_gravity = true;
  PhysicsField<bool> freeze_rotation_x = false;  // world axes
  PhysicsField<bool> freeze_rotation_y = false;
  PhysicsField<bool> freeze_rotation_z = false;
  PhysicsField<float> max_angular_velocity = 7;  // radians per second
  PhysicsField<Vec3> center_of_mass;
  // Below this speed (m/s, and rad/s turning) for two seconds, with all it touches or is
  // joined to, the body falls asleep.
  PhysicsField<float> sleep_threshold = 0.1f;

  void fields(Fields& f) override;
  std::string validate() const override;
  void on_enable() override;
  void on_disable() override;
  ~Rigidbody() override;

  // World axes; angular velocity in radians per second. A value that is not finite is refused
  // with a log line and the body keeps what it had.
  Vec3 velocity() const;
  void set_velocity(Vec3 v);
  Vec3 angular_velocity() const;
  void set_angular_velocity(Vec3 w);
  // Whether the world has let the body come to rest.
  bool is_sleeping() const;
  void wake_up();

  uint32_t world_id() const { return state_->id; }
  void set_world_id(uint32_t id) { state_->id = id; }

 private:
  friend class PhysicsWorld;
  // Velocities kept while the body is out of the world.
  struct State {
    uint32_t id = 0;
    Vec3 velocity;
    Vec3 angular_velocity;
    btRigidBody* body = nullptr;  // while in the world
  };
  Local<State> state_;
};

// Holds this object's body to `connected_body` (none: to the world) at `anchor`, a point in the
// object's space. The two bodies' poses at the first physics step that finds both in the world
// are the joint's rest pose: limits are measured from it. The joint holds while both bodies are in
// the world and at least one of them is dynamic; meanwhile the two never collide with each other. A
// body that leaves the world (switched off, destroyed) takes its joints out with it; they hold
// again when it is back.
class Joint : public Component {
 public:
  Ref<Rigidbody> connected_body;
  Vec3 anchor;
  Vec3 axis = {1, 0, 0};  // in the object's space; its meaning is the kind's

  void fields(Fields& f) override;
  std::string validate() const override;
  void on_enable() override;
  void on_disable() override;
  ~Joint() override;

  // Whether the joint holds its bodies in the world now.
  bool is_holding() const;

  uint32_t world_id() const { return id_->value; }
  void set_world_id(uint32_t id) { id_->value = id; }

 private:
  struct Id {
    uint32_t value = 0;
  };
  Local<Id> id_;
};

// Turns about `axis` only; with use_limits the angle from the rest pose stays within
// [min_angle, max_angle] degrees (a positive angle turns as a positive turn about `axis`).
class HingeJoint : public Joint {
 public:
  bool use_limits = false;
  float min_angle = -90;
  float max_angle = 90;
  void fields(Fields& f) override;
  std::string validate() const override;
};

// A ball joint for shoulders, hips and necks: `axis` (the twist axis) swings within an
// elliptic cone of swing_limit and swing_limit_2 degrees from its rest direction, and the
// bodies twist about it by at most twist_limit degrees either way.
class ConeTwistJoint : public Joint {
 public:
  float swing_limit = 45;
  float swing_limit_2 = 45;
  float twist_limit = 20;
  void fields(Fields& f) override;
  std::string validate() const override;
};

// Two layer names that do not collide.
struct LayerPair {
  std::string a, b;
  void fields(Fields& f) { f("a", a)("b", b); }
};

// The scene's layers and collision matrix: one live instance counts.
class PhysicsSettings : public Component {
 public:
  std::vector<std::string> layers;  // besides "Default", at most 31
  std::vector<LayerPair> ignore;    // every other pair collides

  void fields(Fields& f) override;
  std::string validate() const override;
  void on_enable() override;
  void on_disable() override;
};

struct ContactPoint {
  Vec3 point;
  Vec3 normal;  // from the other collider towards the receiver's
  float separation = 0;
};

// A contact that began in the last step, as seen from one side. The data is transient: keep a
// Ref, not the pointers, past the call.
struct Collision {
  Collider* collider = nullptr;    // the other side
  Rigidbody* rigidbody = nullptr;  // the other side's body; null when it is static
  std::vector<ContactPoint> contacts;
  Object& object() const { return collider->object(); }
};

struct RaycastHit {
  Collider* collider = nullptr;
  Rigidbody* rigidbody = nullptr;
  Vec3 point;
  Vec3 normal;
  float distance = 0;
};

// The scene's physics world; install_physics adds it.
//
// Events: when two colliders begin to touch in a step, on_collision_enter goes to the enabled
// components of each side's object and, when it differs, its body's object, once per begun
// contact. A pair counts when neither is a trigger and at least one side has a dynamic body.
// When one of them is a trigger and at least one side has a body (dynamic or kinematic),
// on_trigger_enter goes out the same way with the other collider. Colliders of one body never
// touch each other. A handler may switch objects off; events for colliders that left the world
// meanwhile are dropped.
class PhysicsWorld : public Service {
 public:
  PhysicsWorld();
  ~PhysicsWorld() override;

  void physics_step(float dt) override;

  // Every collider in the world meeting the sphere, triggers included, in creation order;
  // radius 0 gives those containing the point.
  std::vector<Collider*> overlap_sphere(Vec3 center, float radius);
  // The same for the capsule whose axis runs from a to b, the centres of its end caps.
  std::vector<Collider*> overlap_capsule(Vec3 a, Vec3 b, float radius);
  // The nearest collider along the ray within max_distance; direction need not be unit length.
  bool raycast(Vec3 origin, Vec3 direction, RaycastHit& hit,
               float max_distance = std::numeric_limits<float>::infinity(),
               bool hit_triggers = false);

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// The current scene's world: queries for game code (no hits when physics is not installed).
std::vector<Collider*> overlap_sphere(Vec3 center, float radius);
std::vector<Collider*> overlap_capsule(Vec3 a, Vec3 b, float radius);
bool raycast(Vec3 origin, Vec3 direction, RaycastHit& hit,
             float max_distance = std::numeric_limits<float>::infinity(),
             bool hit_triggers = false);

// Makes the components loadable as "Rigidbody", "BoxCollider", "SphereCollider",
// "CapsuleCollider", "MeshCollider", "HingeJoint", "ConeTwistJoint" and "PhysicsSettings".
// Idempotent.
void register_physics_types();
// Adds the world to the scene. Idempotent.
void install_physics(Scene& scene);

}  // namespace eng
