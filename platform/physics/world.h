#pragma once

// The world behind PhysicsWorld: Bullet objects and the records that tie them to components.
// Only the physics library includes this.

#include <btBulletDynamicsCommon.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/physics/physics.h"

namespace eng {

namespace physics_detail {

struct Body;

// A collider's shape as its fields and its object's scale make it; a change rebuilds the shape.
enum Kind : int { kBox, kSphere, kCapsule, kMesh };

struct Geometry {
  int kind = kBox;
  Vec3 extent;  // box half extents, or (radius, height, axis) already scaled
  Vec3 offset;  // scaled centre in the object's rotated frame
  const Mesh* mesh = nullptr;
  Vec3 scale;  // mesh scale
  bool operator==(const Geometry&) const = default;
};

struct Pose {
  Vec3 position;
  Quat rotation;
  bool operator==(const Pose&) const = default;
};

// Tags in btCollisionObject::getUserIndex() telling what the user pointer is.
enum Tag : int { kTagBody = 1, kTagCollider = 2 };

// What every step reads comes first.
struct ColliderRec {
  uint32_t id = 0;
  Kind kind = kBox;
  Collider* comp = nullptr;
  Body* owner = nullptr;
  // A volume of its own (static, trigger or mesh); null while it is part of a compound.
  std::unique_ptr<btCollisionObject> object;
  const Object* parent = nullptr;  // the object's parent when the owner was found
  uint32_t seen = 0;               // the object's world version when its pose was last read
  uint32_t shaped = 0;             // the object's world version when `geometry` was last checked
  Geometry fields;                 // the component's own values behind `geometry`, unscaled
  Vec3 scale;                      // the object's lossy scale behind `geometry`
  bool trigger = false;
  bool warned_layer = false;
  int layer = 0;
  std::string layer_name;
  uint32_t order = 0;  // the component's creation serial
  Geometry geometry;
  std::unique_ptr<btCollisionShape> shape;
  std::unique_ptr<btTriangleIndexVertexArray> triangles;
  std::shared_ptr<const void> mesh_hold;  // keeps the mesh the triangles point into
  Pose pose;                              // world pose last given to `object`
  btTransform child_transform;            // relative to the owner while in its compound
  bool in_compound() const { return owner && !object; }
};

// A body component's values as last compared: while they stay the same nothing is reapplied.
struct BodyFields {
  float mass = -1, drag = -1, angular_drag = -1, sleep_threshold = -1;
  Vec3 center_of_mass;
  uint32_t flags = 0;  // kinematic, gravity, frozen about x, y, z: bits 0 to 4
  bool operator==(const BodyFields&) const = default;
};

// What every step reads comes first.
struct Body {
  uint32_t id = 0;
  uint32_t seen = 0;  // the object's world version when its pose was last read
  Rigidbody* comp = nullptr;
  std::unique_ptr<btRigidBody> body;
  std::vector<ColliderRec*> children;  // compound order
  bool kinematic = false, gravity = true;
  bool direct = false;  // the one child's shape is the body's shape
  bool awake = true;    // at the last write-back
  // No other collider or body at or below its object: moving the object moves nothing else
  // the world keeps.
  bool alone = true;
  int depth = 0;       // objects above the body's object
  uint32_t order = 0;  // place in the world's bodies by depth
  const Object* parent = nullptr;
  BodyFields fields;  // the component's values at the last check
  // Applied values of the component's fields.
  float mass = -1, drag = -1, angular_drag = -1, sleep_threshold = -1;
  Vec3 com;  // the centre of mass in the object's space: Bullet's body frame sits there
  Vec3 angular_factor = Vec3::one();
  Pose written;  // the object's pose as read back after the world last set it
  int layer = 0;
  std::unique_ptr<btCompoundShape> compound;
  btEmptyShape empty;
};

// A joint and its Bullet constraint; the constraint exists while both bodies are registered.
struct JointRec {
  uint32_t id = 0;
  Joint* comp = nullptr;
  bool framed = false;  // the frames are taken once, at the first step with both bodies
  bool to_world = false;
  btTransform frame_a;  // in the joint's object's space
  btTransform frame_b;  // in the connected object's space, or the world's
  Body* a = nullptr;
  Body* b = nullptr;
  std::unique_ptr<btTypedConstraint> constraint;
  bool in_world = false;
  // The bodies found for the joint's object and connected body, kept while no body joins or
  // leaves the world and the connected body stays the same.
  uint64_t found_at = 0;
  const Rigidbody* found_other = nullptr;
  Body* found_a = nullptr;
  Body* found_b = nullptr;
};

}  // namespace physics_detail

struct PhysicsWorld::Impl {
  using ColliderRec = physics_detail::ColliderRec;
  using Body = physics_detail::Body;

  Impl();
  ~Impl();

  void add_collider(Collider& c);
  void remove_collider(Collider& c);
  void add_body(Rigidbody& b);
  void remove_body(Rigidbody& b);
  void add_joint(Joint& j);
  void remove_joint(Joint& j);
  bool joint_holds(const Joint& j) const;
  void set_settings(PhysicsSettings* s);
  void drop_settings(PhysicsSettings* s);

  // Brings Bullet up to date with the components and objects.
  void prepare(float dt);
  // Before a query: prepare() once a frame or step, else only the poses of what moved.
  void prepare_query();
  void catch_up();
  void step(float dt);
  void send_events();

  Rigidbody* attached(const Collider& c);
  ColliderRec* collider_of(const btCollisionObject* o, int child) const {
    if (o->getUserIndex() == physics_detail::kTagCollider)
      return static_cast<ColliderRec*>(o->getUserPointer());
    if (o->getUserIndex() != physics_detail::kTagBody) return nullptr;
    const auto* b = static_cast<const Body*>(o->getUserPointer());
    if (b->direct) return b->children[0];
    if (child < 0 || child >= static_cast<int>(b->children.size())) return nullptr;
    return b->children[child];
  }

  std::vector<Collider*> overlap(btCollisionShape& shape, const btTransform& where);
  std::vector<Collider*> overlap_sphere(Vec3 center, float radius);
  std::vector<Collider*> overlap_capsule(Vec3 a, Vec3 b, float radius);
  bool raycast(Vec3 origin, Vec3 direction, RaycastHit& hit, float max_distance, bool triggers);

  // Layer filter used by the broadphase.
  bool collides(const btCollisionObject* a, const btCollisionObject* b) const;

 private:
  void rebuild_topology();
  void resolve_layers();
  int layer_index(ColliderRec& r);
  void build_shape(ColliderRec& r);
  void rebuild_body(Body& b);
  void apply_body_fields(Body& b, float dt);
  // `edited`: a physics field may have been written since the last check.
  void sync_body(Body& b, float dt, bool edited);
  void sync_body_pose(Body& b);
  void place_body(Body& b);  // after its object or a collider's object moved
  void sync_volume(ColliderRec& r, bool edited);
  void sync_volume_pose(ColliderRec& r);
  void remove_volume(ColliderRec& r);
  void wake_neighbours(const btCollisionObject& o);
  void add_volume(ColliderRec& r);
  void write_back();
  void sync_joints();
  void drop_constraint(physics_detail::JointRec& j);
  void drop_joints_of(const Body& b);
  physics_detail::Pose collider_pose(const ColliderRec& r) const;
  physics_detail::Geometry geometry_of(const ColliderRec& r) const;
  // True when the shape no longer matches the component's values and its object's scale.
  bool reshaped(ColliderRec& r, bool edited) const;
  bool rescaled_or_refilled(ColliderRec& r, bool same_fields) const;

  struct Filter;
  struct Event {
    Ref<Collider> a, b;
    Ref<Rigidbody> body_a, body_b;
    bool trigger = false;
    std::vector<ContactPoint> contacts;  // as seen from a
  };

  // Bullet sizes its contact pools for thousands of pairs up front (some 4 MB); a workshop
  // touches a few hundred at most, and past the pools Bullet allocates as it goes.
  static btDefaultCollisionConstructionInfo pool_sizes();
  btDefaultCollisionConfiguration config_{pool_sizes()};
  btCollisionDispatcher dispatcher_{&config_};
  btDbvtBroadphase broadphase_;
  btSequentialImpulseConstraintSolver solver_;
  std::unique_ptr<btDiscreteDynamicsWorld> world_;
  std::unique_ptr<Filter> filter_;

  std::vector<std::unique_ptr<ColliderRec>> colliders_;  // registration order
  std::vector<std::unique_ptr<Body>> bodies_;            // registration order
  std::vector<Body*> bodies_by_depth_;                   // parents write their pose first
  std::vector<Body*> moving_;                            // the write-back's, by depth
  std::unordered_map<uint32_t, ColliderRec*> collider_ids_;
  std::unordered_map<uint32_t, Body*> body_ids_;
  std::unordered_map<const Object*, Body*> body_objects_;
  std::vector<std::unique_ptr<physics_detail::JointRec>> joints_;  // registration order
  uint64_t bodies_changed_ = 1;  // counts bodies joining and leaving
  uint32_t next_id_ = 1;
  bool topology_dirty_ = false;
  float dt_ = 0.02f;
  struct SyncMark {
    uint64_t changes = ~uint64_t{0};
    int64_t frame = -1, step = -1;
    bool operator==(const SyncMark&) const = default;
  };
  SyncMark sync_mark() const;
  SyncMark synced_;
  // The counts at the last full check of the records: while no physics field is written, the
  // hierarchy stays and nothing but the write-back moves an object, every record still holds.
  struct CheckMark {
    uint64_t fields = ~uint64_t{0}, hierarchy = ~uint64_t{0}, moves = ~uint64_t{0};
    bool operator==(const CheckMark&) const = default;
  };
  static CheckMark check_mark() {
    return {FieldEdits<PhysicsFields>::count(), Object::hierarchy_changes(), Transform::changes()};
  }
  CheckMark checked_;

  PhysicsSettings* settings_ = nullptr;
  uint32_t masks_[32];  // bit j of masks_[i]: layer i collides with layer j
  std::unordered_map<std::string, int> layer_names_;

  // Two colliders touching, by their id pair.
  struct Touch {
    uint64_t key;
    ColliderRec* a;
    ColliderRec* b;
    const btCollisionObject* object_a;  // what Bullet holds them in
    const btCollisionObject* object_b;
  };
  std::vector<Touch> touching_;  // after the last step, by key
  std::vector<Touch> found_;
  // Counts what takes objects out of Bullet's world, puts them in or moves them outside a step.
  uint64_t edits_ = 0, scanned_edits_ = ~uint64_t{0};
  // Whether Bullet left the object alone in the last step: static, or a body asleep at this
  // write-back and the one before. A body's mark sits in its Bullet object, which the scan of
  // the contacts reads anyway.
  static constexpr int kStill = 1;
  static bool still(const btCollisionObject& o) {
    if (o.getUserIndex() == physics_detail::kTagBody) return o.getUserIndex2() == kStill;
    return o.isStaticObject();
  }
  std::vector<Event> events_;
};

}  // namespace eng
