#include "platform/physics/world.h"

#include <algorithm>
#include <cmath>

namespace eng {

using physics_detail::Body;
using physics_detail::ColliderRec;
using physics_detail::Geometry;
using physics_detail::kBox;
using physics_detail::kCapsule;
using physics_detail::kMesh;
using physics_detail::kSphere;
using physics_detail::kTagBody;
using physics_detail::kTagCollider;
using physics_detail::Pose;

namespace {

// Contact points closer than this count as touching; it keeps resting contacts, whose
// distance hovers around zero, from flickering in and out.
constexpr float kTouch = 0.01f;
constexpr float kMinExtent = 1e-4f;
constexpr float kGravity = -9.81f;

btVector3 bt(Vec3 v) { return {v.x, v.y, v.z}; }
btQuaternion bt(Quat q) { return {q.x, q.y, q.z, q.w}; }
Vec3 vec(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
Quat quat(const btQuaternion& q) { return {q.x(), q.y(), q.z(), q.w()}; }
btTransform bt(const Pose& p) { return btTransform(bt(p.rotation), bt(p.position)); }

Vec3 abs(Vec3 v) { return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}; }

uint64_t pair_key(uint32_t a, uint32_t b) {
  if (a > b) std::swap(a, b);
  return (uint64_t{a} << 32) | b;
}

Pose pose_of(const Object& o) { return {o.transform().position(), o.transform().rotation()}; }

// Bullet's damping multiplies the speed by (1 - d)^dt; drag here loses speed as v / (1 + drag dt)
// per step.
float damping(float drag, float dt) {
  if (drag <= 0 || dt <= 0) return 0;
  return 1.0f - std::pow(1.0f / (1.0f + drag * dt), 1.0f / dt);
}

template <class F>
void deliver(Object& o, F&& f) {
  const auto& list = o.components();
  for (size_t i = 0; i < list.size(); ++i) {
    Component* c = list[i].get();
    if (c->is_active_and_enabled()) f(*c);
  }
}

}  // namespace

struct PhysicsWorld::Impl::Filter : btOverlapFilterCallback {
  const Impl* world;
  explicit Filter(const Impl* w) : world(w) {}
  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
    return world->collides(static_cast<const btCollisionObject*>(p0->m_clientObject),
                           static_cast<const btCollisionObject*>(p1->m_clientObject));
  }
};

PhysicsWorld::Impl::Impl() {
  world_ =
      std::make_unique<btDiscreteDynamicsWorld>(&dispatcher_, &broadphase_, &solver_, &config_);
  world_->setGravity(btVector3(0, kGravity, 0));
  world_->setForceUpdateAllAabbs(false);
  filter_ = std::make_unique<Filter>(this);
  world_->getPairCache()->setOverlapFilterCallback(filter_.get());
  resolve_layers();
}

PhysicsWorld::Impl::~Impl() {
  for (auto& b : bodies_) {
    if (b->body->isInWorld()) world_->removeRigidBody(b->body.get());
    b->comp->set_world_id(0);
  }
  for (auto& r : colliders_) {
    if (r->object) world_->removeCollisionObject(r->object.get());
    r->comp->set_world_id(0);
  }
  world_.reset();
}

// ---- Registration ----

void PhysicsWorld::Impl::add_collider(Collider& c) {
  if (c.world_id()) return;
  auto r = std::make_unique<ColliderRec>();
  r->id = next_id_++;
  r->comp = &c;
  r->order = c.handle().serial;
  r->kind = dynamic_cast<const BoxCollider*>(&c)       ? kBox
            : dynamic_cast<const SphereCollider*>(&c)  ? kSphere
            : dynamic_cast<const CapsuleCollider*>(&c) ? kCapsule
                                                       : kMesh;
  collider_ids_[r->id] = r.get();
  c.set_world_id(r->id);
  colliders_.push_back(std::move(r));
  topology_dirty_ = true;
}

void PhysicsWorld::Impl::remove_collider(Collider& c) {
  auto it = collider_ids_.find(c.world_id());
  c.set_world_id(0);
  if (it == collider_ids_.end()) return;
  ColliderRec* r = it->second;
  collider_ids_.erase(it);
  if (r->in_compound()) {
    Body& b = *r->owner;
    wake_neighbours(*b.body);
    std::erase(b.children, r);
    rebuild_body(b);
  }
  // Bodies resting on it must not hang in the air.
  if (r->object) wake_neighbours(*r->object);
  remove_volume(*r);
  std::erase_if(colliders_, [&](const auto& p) { return p.get() == r; });
}

void PhysicsWorld::Impl::add_body(Rigidbody& rb) {
  if (rb.world_id()) return;
  Object& o = rb.object();
  if (body_objects_.count(&o)) {
    log_warn("physics: '", o.path(), "' has a second Rigidbody; only the first one counts");
    return;
  }
  auto b = std::make_unique<Body>();
  b->id = next_id_++;
  b->comp = &rb;
  b->written = pose_of(o);
  btRigidBody::btRigidBodyConstructionInfo info(1, nullptr, &b->empty);
  b->body = std::make_unique<btRigidBody>(info);
  b->body->setUserPointer(b.get());
  b->body->setUserIndex(kTagBody);
  b->body->setWorldTransform(bt(b->written));
  b->body->setInterpolationWorldTransform(bt(b->written));
  b->body->setSleepingThresholds(0.1f, 0.1f);
  b->body->setLinearVelocity(bt(rb.state_->velocity));
  b->body->setAngularVelocity(bt(rb.state_->angular_velocity));
  body_ids_[b->id] = b.get();
  body_objects_[&o] = b.get();
  rb.set_world_id(b->id);
  bodies_.push_back(std::move(b));
  topology_dirty_ = true;
}

void PhysicsWorld::Impl::remove_body(Rigidbody& rb) {
  auto it = body_ids_.find(rb.world_id());
  rb.set_world_id(0);
  if (it == body_ids_.end()) return;
  Body* b = it->second;
  body_ids_.erase(it);
  rb.state_->velocity = vec(b->body->getLinearVelocity());
  rb.state_->angular_velocity = vec(b->body->getAngularVelocity());
  if (b->body->isInWorld()) {
    wake_neighbours(*b->body);
    world_->removeRigidBody(b->body.get());
  }
  for (auto& r : colliders_) {
    if (r->owner == b) r->owner = nullptr;
  }
  body_objects_.erase(&rb.object());
  std::erase(bodies_by_depth_, b);
  std::erase_if(bodies_, [&](const auto& p) { return p.get() == b; });
  topology_dirty_ = true;
}

void PhysicsWorld::Impl::set_settings(PhysicsSettings* s) {
  if (settings_ && settings_ != s) {
    log_warn("physics: a second PhysicsSettings on '", s->object().path(), "' replaces the first");
  }
  settings_ = s;
  resolve_layers();
}

void PhysicsWorld::Impl::drop_settings(PhysicsSettings* s) {
  if (settings_ != s) return;
  settings_ = nullptr;
  resolve_layers();
}

void PhysicsWorld::Impl::resolve_layers() {
  layer_names_.clear();
  layer_names_[""] = 0;
  layer_names_["Default"] = 0;
  std::fill(std::begin(masks_), std::end(masks_), ~0u);
  if (settings_) {
    for (size_t i = 0; i < settings_->layers.size() && i < 31; ++i) {
      layer_names_.emplace(settings_->layers[i], static_cast<int>(i + 1));
    }
    for (const LayerPair& p : settings_->ignore) {
      auto a = layer_names_.find(p.a);
      auto b = layer_names_.find(p.b);
      if (a == layer_names_.end() || b == layer_names_.end()) continue;
      masks_[a->second] &= ~(1u << b->second);
      masks_[b->second] &= ~(1u << a->second);
    }
  }
  // Pairs already found by the broadphase keep their old verdict, so everything goes in again.
  for (auto& r : colliders_) remove_volume(*r);
  for (auto& b : bodies_) {
    if (b->body->isInWorld()) world_->removeRigidBody(b->body.get());
  }
  topology_dirty_ = true;
}

int PhysicsWorld::Impl::layer_index(ColliderRec& r) {
  auto it = layer_names_.find(r.layer_name);
  if (it != layer_names_.end()) return it->second;
  if (!r.warned_layer) {
    r.warned_layer = true;
    log_warn("physics: collider on '", r.comp->object().path(), "' names unknown layer '",
             r.layer_name, "'; it collides as Default");
  }
  return 0;
}

bool PhysicsWorld::Impl::collides(const btCollisionObject* a, const btCollisionObject* b) const {
  if (a->isStaticObject() && b->isStaticObject()) return false;
  auto describe = [](const btCollisionObject* o, int& layer) -> const Body* {
    if (o->getUserIndex() == kTagBody) {
      const auto* body = static_cast<const Body*>(o->getUserPointer());
      layer = body->layer;
      return body;
    }
    const auto* r = static_cast<const ColliderRec*>(o->getUserPointer());
    layer = r->layer;
    return r->owner;
  };
  int la = 0, lb = 0;
  const Body* oa = describe(a, la);
  const Body* ob = describe(b, lb);
  if (oa && oa == ob) return false;
  return (masks_[la] >> lb) & 1u;
}

ColliderRec* PhysicsWorld::Impl::collider_of(const btCollisionObject* o, int child) const {
  if (o->getUserIndex() == kTagCollider) return static_cast<ColliderRec*>(o->getUserPointer());
  if (o->getUserIndex() != kTagBody) return nullptr;
  const auto* b = static_cast<const Body*>(o->getUserPointer());
  if (b->direct) return b->children[0];
  if (child < 0 || child >= static_cast<int>(b->children.size())) return nullptr;
  return b->children[child];
}

btRigidBody* PhysicsWorld::Impl::rigid_body(const Rigidbody& rb) const {
  auto it = body_ids_.find(rb.world_id());
  return it == body_ids_.end() ? nullptr : it->second->body.get();
}

Rigidbody* PhysicsWorld::Impl::attached(const Collider& c) {
  if (topology_dirty_) rebuild_topology();
  auto it = collider_ids_.find(c.world_id());
  if (it == collider_ids_.end() || !it->second->owner) return nullptr;
  return it->second->owner->comp;
}

// ---- Shapes ----

Geometry PhysicsWorld::Impl::geometry_of(const ColliderRec& r) const {
  const Vec3 s = r.comp->object().transform().lossy_scale();
  const Vec3 as = abs(s);
  Geometry g;
  g.kind = r.kind;
  switch (r.kind) {
    case kBox: {
      const auto* box = static_cast<const BoxCollider*>(r.comp);
      g.extent = Vec3::max(Vec3::scale(abs(box->size), as) * 0.5f,
                           Vec3{kMinExtent, kMinExtent, kMinExtent});
      g.offset = Vec3::scale(box->center, s);
      break;
    }
    case kSphere: {
      const auto* sphere = static_cast<const SphereCollider*>(r.comp);
      g.extent.x = std::max(std::fabs(sphere->radius) * std::max({as.x, as.y, as.z}), kMinExtent);
      g.offset = Vec3::scale(sphere->center, s);
      break;
    }
    case kCapsule: {
      const auto* cap = static_cast<const CapsuleCollider*>(r.comp);
      const int axis = std::clamp(cap->axis, 0, 2);
      const float side = std::max(as[(axis + 1) % 3], as[(axis + 2) % 3]);
      g.extent = {std::max(std::fabs(cap->radius) * side, kMinExtent),
                  std::max(std::fabs(cap->height) * as[axis], kMinExtent),
                  static_cast<float>(axis)};
      g.offset = Vec3::scale(cap->center, s);
      break;
    }
    default:
      g.mesh = static_cast<const MeshCollider*>(r.comp)->mesh.get();
      g.scale = as;
      break;
  }
  return g;
}

void PhysicsWorld::Impl::build_shape(ColliderRec& r) {
  const Geometry g = geometry_of(r);
  r.geometry = g;
  r.triangles.reset();
  r.mesh_hold.reset();
  switch (g.kind) {
    case kBox: {
      auto box = std::make_unique<btBoxShape>(bt(g.extent));
      // The margin lies inside the box; thin boxes need a thinner one.
      box->setMargin(std::min(0.04f, 0.2f * std::min({g.extent.x, g.extent.y, g.extent.z})));
      r.shape = std::move(box);
      break;
    }
    case kSphere:
      r.shape = std::make_unique<btSphereShape>(g.extent.x);
      break;
    case kCapsule: {
      const float radius = g.extent.x;
      const float middle = std::max(0.0f, g.extent.y - 2 * radius);
      const int axis = static_cast<int>(g.extent.z);
      if (axis == 0) {
        r.shape = std::make_unique<btCapsuleShapeX>(radius, middle);
      } else if (axis == 2) {
        r.shape = std::make_unique<btCapsuleShapeZ>(radius, middle);
      } else {
        r.shape = std::make_unique<btCapsuleShape>(radius, middle);
      }
      break;
    }
    default: {
      const auto* mc = static_cast<const MeshCollider*>(r.comp);
      const Mesh* m = g.mesh;
      if (!m || m->indices.size() < 3 || m->positions.empty()) {
        log_warn("physics: mesh collider on '", r.comp->object().path(),
                 "' has no triangles; it collides with nothing");
        r.shape = std::make_unique<btEmptyShape>();
        break;
      }
      static_assert(sizeof(Vec3) == 3 * sizeof(float) && sizeof(uint32_t) == sizeof(int));
      r.mesh_hold = mc->mesh.data;
      r.triangles = std::make_unique<btTriangleIndexVertexArray>(
          static_cast<int>(m->indices.size() / 3),
          reinterpret_cast<int*>(const_cast<uint32_t*>(m->indices.data())),
          static_cast<int>(3 * sizeof(uint32_t)), static_cast<int>(m->positions.size()),
          const_cast<float*>(&m->positions[0].x), static_cast<int>(sizeof(Vec3)));
      auto tri = std::make_unique<btBvhTriangleMeshShape>(r.triangles.get(), true);
      tri->setLocalScaling(bt(g.scale));
      r.shape = std::move(tri);
      break;
    }
  }
  r.shape->setUserPointer(&r);
}

Pose PhysicsWorld::Impl::collider_pose(const ColliderRec& r) const {
  const Pose p = pose_of(r.comp->object());
  return {p.position + p.rotation * r.geometry.offset, p.rotation};
}

// ---- Volumes: colliders with a collision object of their own ----

void PhysicsWorld::Impl::add_volume(ColliderRec& r) {
  if (!r.shape) build_shape(r);
  auto o = std::make_unique<btCollisionObject>();
  o->setCollisionShape(r.shape.get());
  o->setUserPointer(&r);
  o->setUserIndex(kTagCollider);
  int flags = 0;
  if (r.trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
  if (r.owner) {
    // It moves with its body's object and must meet static geometry too.
    flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    o->setActivationState(DISABLE_DEACTIVATION);
  } else {
    flags |= btCollisionObject::CF_STATIC_OBJECT;
    o->setActivationState(ISLAND_SLEEPING);
  }
  o->setCollisionFlags(flags);
  r.pose = collider_pose(r);
  o->setWorldTransform(bt(r.pose));
  world_->addCollisionObject(o.get(), btBroadphaseProxy::DefaultFilter,
                             btBroadphaseProxy::AllFilter);
  r.object = std::move(o);
}

void PhysicsWorld::Impl::wake_neighbours(const btCollisionObject& o) {
  const btBroadphaseProxy* p = o.getBroadphaseHandle();
  if (!p) return;
  btBroadphasePairArray& pairs = world_->getPairCache()->getOverlappingPairArray();
  for (int i = 0; i < pairs.size(); ++i) {
    const btBroadphaseProxy* other = pairs[i].m_pProxy0 == p   ? pairs[i].m_pProxy1
                                     : pairs[i].m_pProxy1 == p ? pairs[i].m_pProxy0
                                                               : nullptr;
    if (other) static_cast<btCollisionObject*>(other->m_clientObject)->activate();
  }
}

void PhysicsWorld::Impl::remove_volume(ColliderRec& r) {
  if (!r.object) return;
  world_->removeCollisionObject(r.object.get());
  r.object.reset();
}

void PhysicsWorld::Impl::sync_volume(ColliderRec& r) {
  if (geometry_of(r) != r.geometry) {
    remove_volume(r);
    build_shape(r);
    add_volume(r);
    return;
  }
  const Pose p = collider_pose(r);
  if (p == r.pose) return;
  r.pose = p;
  r.object->setWorldTransform(bt(p));
  world_->updateSingleAabb(r.object.get());
}

// ---- Bodies ----

namespace {

btTransform child_transform(const Body& b, const ColliderRec& r, const Pose& body_pose) {
  const Object& o = r.comp->object();
  if (&o == &b.comp->object())
    return btTransform(btQuaternion::getIdentity(), bt(r.geometry.offset));
  const Pose p = pose_of(o);
  const Quat inv = body_pose.rotation.inverse();
  const Vec3 centre = p.position + p.rotation * r.geometry.offset;
  return btTransform(bt((inv * p.rotation).normalized()), bt(inv * (centre - body_pose.position)));
}

}  // namespace

void PhysicsWorld::Impl::rebuild_body(Body& b) {
  btRigidBody& body = *b.body;
  if (body.isInWorld()) world_->removeRigidBody(&body);
  const Pose bp = pose_of(b.comp->object());
  for (ColliderRec* c : b.children) {
    if (!c->shape || geometry_of(*c) != c->geometry) build_shape(*c);
    c->child_transform = child_transform(b, *c, bp);
  }
  b.compound.reset();
  b.direct = b.children.size() == 1 && b.children[0]->child_transform == btTransform::getIdentity();
  btCollisionShape* shape = &b.empty;
  if (b.direct) {
    shape = b.children[0]->shape.get();
  } else if (!b.children.empty()) {
    b.compound = std::make_unique<btCompoundShape>(true, static_cast<int>(b.children.size()));
    for (ColliderRec* c : b.children) b.compound->addChildShape(c->child_transform, c->shape.get());
    shape = b.compound.get();
  }
  body.setCollisionShape(shape);
  b.layer = b.children.empty() ? 0 : b.children[0]->layer;

  const Rigidbody& rb = *b.comp;
  b.kinematic = rb.is_kinematic;
  b.mass = rb.mass;
  int flags = body.getCollisionFlags() &
              ~(btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_STATIC_OBJECT);
  if (b.kinematic) {
    body.setCollisionFlags(flags | btCollisionObject::CF_KINEMATIC_OBJECT);
    body.setMassProps(0, btVector3(0, 0, 0));
    body.forceActivationState(DISABLE_DEACTIVATION);
  } else {
    body.setCollisionFlags(flags);
    const float m = std::max(rb.mass, 1e-7f);
    btVector3 inertia(0, 0, 0);
    if (b.children.empty()) {
      inertia.setValue(0.1f * m, 0.1f * m, 0.1f * m);
    } else {
      shape->calculateLocalInertia(m, inertia);
    }
    body.setMassProps(m, inertia);
    body.forceActivationState(ACTIVE_TAG);
    body.setDeactivationTime(0);
  }
  body.updateInertiaTensor();
  b.gravity = !rb.use_gravity;  // forces apply_body_fields to set it
  b.drag = b.angular_drag = -1;
  apply_body_fields(b, dt_);
  world_->addRigidBody(&body, btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
}

void PhysicsWorld::Impl::apply_body_fields(Body& b, float dt) {
  const Rigidbody& rb = *b.comp;
  btRigidBody& body = *b.body;
  if (rb.use_gravity != b.gravity) {
    b.gravity = rb.use_gravity;
    if (b.gravity) {
      body.setFlags(body.getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
      body.setGravity(btVector3(0, kGravity, 0));
    } else {
      body.setFlags(body.getFlags() | BT_DISABLE_WORLD_GRAVITY);
      body.setGravity(btVector3(0, 0, 0));
    }
  }
  if (rb.drag != b.drag || rb.angular_drag != b.angular_drag) {
    b.drag = rb.drag;
    b.angular_drag = rb.angular_drag;
    body.setDamping(damping(rb.drag, dt), damping(rb.angular_drag, dt));
  }
  const Vec3 factor{rb.freeze_rotation_x ? 0.0f : 1.0f, rb.freeze_rotation_y ? 0.0f : 1.0f,
                    rb.freeze_rotation_z ? 0.0f : 1.0f};
  if (factor != b.angular_factor) {
    b.angular_factor = factor;
    body.setAngularFactor(bt(factor));
    // The gyroscopic term would tilt a body about an axis it may not turn about.
    const int gyro = BT_ENABLE_GYROSCOPIC_FORCE_IMPLICIT_BODY;
    body.setFlags(factor == Vec3::one() ? (body.getFlags() | gyro) : (body.getFlags() & ~gyro));
  }
}

void PhysicsWorld::Impl::sync_body(Body& b, float dt) {
  const Rigidbody& rb = *b.comp;
  if (rb.is_kinematic != b.kinematic || rb.mass != b.mass) rebuild_body(b);
  apply_body_fields(b, dt);
  btRigidBody& body = *b.body;

  const Pose now = pose_of(rb.object());
  bool reshape = false;
  bool moved_child = false;
  for (size_t i = 0; i < b.children.size(); ++i) {
    ColliderRec& c = *b.children[i];
    if (geometry_of(c) != c.geometry) {
      reshape = true;
      break;
    }
    const btTransform t = child_transform(b, c, now);
    if (!(t == c.child_transform)) {
      c.child_transform = t;
      if (b.direct) {
        reshape = true;
        break;
      }
      b.compound->updateChildTransform(static_cast<int>(i), t, false);
      moved_child = true;
    }
  }
  if (reshape) {
    rebuild_body(b);
  } else if (moved_child) {
    b.compound->recalculateLocalAabb();
  }

  if (now != b.written) {
    b.written = now;
    body.setWorldTransform(bt(now));
    // A kinematic body keeps its previous pose as the start of the move, so that Bullet gives
    // it the velocity that carries what it pushes.
    if (!b.kinematic) body.setInterpolationWorldTransform(bt(now));
    body.activate(true);
  }
  if (!b.kinematic && body.isActive()) {
    btVector3 w = body.getAngularVelocity() * bt(b.angular_factor);
    const float max = std::max(rb.max_angular_velocity, 0.0f);
    if (w.length2() > max * max) w *= max / w.length();
    if (w != body.getAngularVelocity()) body.setAngularVelocity(w);
  }
}

// ---- Topology: which colliders form which body ----

void PhysicsWorld::Impl::rebuild_topology() {
  topology_dirty_ = false;
  for (auto& r : colliders_) {
    Body* owner = nullptr;
    for (const Object* o = &r->comp->object(); o; o = o->parent()) {
      auto it = body_objects_.find(o);
      if (it != body_objects_.end()) {
        owner = it->second;
        break;
      }
    }
    r->owner = owner;
    r->parent = r->comp->object().parent();
    r->trigger = r->comp->is_trigger;
    if (r->layer_name != r->comp->layer) r->warned_layer = false;
    r->layer_name = r->comp->layer;
    const int layer = layer_index(*r);
    if (r->object && layer != r->layer) remove_volume(*r);
    r->layer = layer;
  }

  bodies_by_depth_.clear();
  for (auto& b : bodies_) {
    b->depth = 0;
    b->parent = b->comp->object().parent();
    for (const Object* o = b->comp->object().parent(); o; o = o->parent()) ++b->depth;
    bodies_by_depth_.push_back(b.get());
  }
  std::stable_sort(bodies_by_depth_.begin(), bodies_by_depth_.end(),
                   [](const Body* a, const Body* b) { return a->depth < b->depth; });

  // Volumes that join a compound leave the world before the compound takes their shape.
  auto joins_compound = [](const ColliderRec& r) {
    return r.owner && !r.trigger && r.kind != kMesh;
  };
  for (auto& r : colliders_) {
    if (joins_compound(*r)) remove_volume(*r);
  }
  std::unordered_map<const Body*, std::vector<ColliderRec*>> kids_of;
  for (auto& r : colliders_) {
    if (joins_compound(*r)) kids_of[r->owner].push_back(r.get());
  }
  for (auto& b : bodies_) {
    std::vector<ColliderRec*> kids = std::move(kids_of[b.get()]);
    std::stable_sort(kids.begin(), kids.end(), [](const ColliderRec* x, const ColliderRec* y) {
      return x->order < y->order;
    });
    const int layer = kids.empty() ? 0 : kids[0]->layer;
    if (kids != b->children || layer != b->layer || !b->body->isInWorld()) {
      b->children = std::move(kids);
      rebuild_body(*b);
    }
  }
  for (auto& r : colliders_) {
    if (joins_compound(*r)) continue;
    if (r->object) {
      const bool trigger =
          r->object->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE;
      const bool moving = r->object->getCollisionFlags() & btCollisionObject::CF_KINEMATIC_OBJECT;
      if (trigger == r->trigger && moving == (r->owner != nullptr)) continue;
      remove_volume(*r);
    }
    add_volume(*r);
  }
}

// ---- The step ----

void PhysicsWorld::Impl::prepare(float dt) {
  if (dt != dt_) {
    dt_ = dt;
    for (auto& b : bodies_) b->drag = -1;
  }
  // A move to another parent may hand a collider to another body.
  for (auto& r : colliders_) {
    if (r->comp->is_trigger != r->trigger || r->comp->layer != r->layer_name ||
        r->comp->object().parent() != r->parent) {
      topology_dirty_ = true;
    }
  }
  for (auto& b : bodies_) {
    if (b->comp->object().parent() != b->parent) topology_dirty_ = true;
  }
  if (topology_dirty_) rebuild_topology();
  for (Body* b : bodies_by_depth_) sync_body(*b, dt);
  for (auto& r : colliders_) {
    if (r->object) sync_volume(*r);
  }
}

void PhysicsWorld::Impl::write_back() {
  for (Body* b : bodies_by_depth_) {
    if (b->kinematic) continue;
    btRigidBody& body = *b->body;
    // A body that fell asleep in this step still moved during it.
    const bool awake = body.isActive();
    if (!awake && !b->awake) continue;
    b->awake = awake;
    const float max = std::max(b->comp->max_angular_velocity, 0.0f);
    const btVector3 w = body.getAngularVelocity();
    if (w.length2() > max * max) body.setAngularVelocity(w * (max / w.length()));
    const btTransform& t = body.getWorldTransform();
    b->comp->object().transform().set_position_and_rotation(vec(t.getOrigin()),
                                                            quat(t.getRotation()));
    // What the object holds, rounding included, is what a move by code is measured against.
    b->written = pose_of(b->comp->object());
  }
}

void PhysicsWorld::Impl::step(float dt) {
  world_->stepSimulation(dt, 0);
  write_back();

  // Pairs of colliders touching now; the ones that were not before have begun.
  scratch_.clear();
  const int n = dispatcher_.getNumManifolds();
  for (int i = 0; i < n; ++i) {
    const btPersistentManifold* m = dispatcher_.getManifoldByIndexInternal(i);
    // The points of one manifold nearly always belong to the same two children.
    int last0 = -2, last1 = -2;
    for (int j = 0; j < m->getNumContacts(); ++j) {
      const btManifoldPoint& pt = m->getContactPoint(j);
      if (pt.getDistance() > kTouch || (pt.m_index0 == last0 && pt.m_index1 == last1)) continue;
      last0 = pt.m_index0;
      last1 = pt.m_index1;
      const ColliderRec* a = collider_of(m->getBody0(), pt.m_index0);
      const ColliderRec* b = collider_of(m->getBody1(), pt.m_index1);
      if (a && b && a != b) scratch_.push_back(pair_key(a->id, b->id));
    }
  }
  // Bullet keeps its manifolds in a steady order, so a step in which nothing began or ended
  // usually gives the very same list.
  if (scratch_ == last_raw_) return;
  last_raw_ = scratch_;
  std::sort(scratch_.begin(), scratch_.end());
  scratch_.erase(std::unique(scratch_.begin(), scratch_.end()), scratch_.end());
  std::vector<uint64_t> begun;
  std::set_difference(scratch_.begin(), scratch_.end(), touching_.begin(), touching_.end(),
                      std::back_inserter(begun));
  touching_.swap(scratch_);
  if (begun.empty()) return;

  std::vector<int> event_of(begun.size(), -1);
  std::vector<int> kept;
  for (int i = 0; i < n; ++i) {
    const btPersistentManifold* m = dispatcher_.getManifoldByIndexInternal(i);
    for (int j = 0; j < m->getNumContacts(); ++j) {
      const btManifoldPoint& pt = m->getContactPoint(j);
      if (pt.getDistance() > kTouch) continue;
      ColliderRec* a = collider_of(m->getBody0(), pt.m_index0);
      ColliderRec* b = collider_of(m->getBody1(), pt.m_index1);
      if (!a || !b || a == b) continue;
      auto it = std::lower_bound(begun.begin(), begun.end(), pair_key(a->id, b->id));
      if (it == begun.end() || *it != pair_key(a->id, b->id)) continue;
      int& slot = event_of[it - begun.begin()];
      if (slot < 0) {
        slot = static_cast<int>(events_.size());
        Event e;
        e.a = a->comp;
        e.b = b->comp;
        e.body_a = a->owner ? a->owner->comp : nullptr;
        e.body_b = b->owner ? b->owner->comp : nullptr;
        e.trigger = a->trigger || b->trigger;
        const bool dynamic =
            (a->owner && !a->owner->kinematic) || (b->owner && !b->owner->kinematic);
        const bool counts = e.trigger ? (a->owner || b->owner) : dynamic;
        events_.push_back(std::move(e));
        if (counts) kept.push_back(slot);
      }
      Event& e = events_[slot];
      if (e.trigger) continue;
      // Bullet's normal points from body 1 towards body 0.
      const float sign = e.a.get() == a->comp ? 1.0f : -1.0f;
      e.contacts.push_back({vec((pt.getPositionWorldOnA() + pt.getPositionWorldOnB()) * 0.5f),
                            vec(pt.m_normalWorldOnB) * sign, pt.getDistance()});
    }
  }
  std::vector<Event> out;
  for (int k : kept) out.push_back(std::move(events_[k]));
  events_ = std::move(out);
}

void PhysicsWorld::Impl::send_events() {
  std::vector<Event> events = std::move(events_);
  events_.clear();
  auto live = [](Collider* c) { return c && c->world_id() && c->is_active_and_enabled(); };
  // One side: the collider's object, then its body's object when that is another one.
  auto side = [&](Collider* self, Rigidbody* body, auto&& f) {
    if (!live(self)) return;
    deliver(self->object(), f);
    if (body && &body->object() != &self->object() && live(self)) deliver(body->object(), f);
  };
  for (Event& e : events) {
    Collider* a = e.a.get();
    Collider* b = e.b.get();
    if (!live(a) || !live(b)) continue;
    Rigidbody* ba = e.body_a.get();
    Rigidbody* bb = e.body_b.get();
    if (e.trigger) {
      side(a, ba, [&](Component& c) { c.on_trigger_enter(*b); });
      if (live(a)) side(b, bb, [&](Component& c) { c.on_trigger_enter(*a); });
      continue;
    }
    Collision to_a{b, bb, e.contacts};
    side(a, ba, [&](Component& c) { c.on_collision_enter(to_a); });
    if (!live(a)) continue;
    Collision to_b{a, ba, std::move(e.contacts)};
    for (ContactPoint& p : to_b.contacts) p.normal = p.normal * -1.0f;
    side(b, bb, [&](Component& c) { c.on_collision_enter(to_b); });
  }
}

// ---- Queries ----

namespace {

struct OverlapCallback : btCollisionWorld::ContactResultCallback {
  const btCollisionObject* probe;
  const PhysicsWorld::Impl* world;
  std::vector<ColliderRec*> found;
  OverlapCallback(const btCollisionObject* p, const PhysicsWorld::Impl* w) : probe(p), world(w) {}
  bool needsCollision(btBroadphaseProxy*) const override { return true; }
  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int i0,
                           const btCollisionObjectWrapper* w1, int, int i1) override {
    // Some pairs report near misses as well.
    if (cp.getDistance() > 0) return 0;
    const bool first = w0->getCollisionObject() == probe;
    const btCollisionObject* other = first ? w1->getCollisionObject() : w0->getCollisionObject();
    if (ColliderRec* r = world->collider_of(other, first ? i1 : i0)) found.push_back(r);
    return 0;
  }
};

struct RayCallback : btCollisionWorld::ClosestRayResultCallback {
  const PhysicsWorld::Impl* world;
  bool triggers;
  int child = -1;
  RayCallback(const btVector3& from, const btVector3& to, const PhysicsWorld::Impl* w, bool t)
      : ClosestRayResultCallback(from, to), world(w), triggers(t) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    const auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (!triggers && o->getUserIndex() == kTagCollider &&
        static_cast<const ColliderRec*>(o->getUserPointer())->trigger) {
      return false;
    }
    return true;
  }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normal_in_world) override {
    // For a compound the child's index comes as the triangle index.
    child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
    return ClosestRayResultCallback::addSingleResult(r, normal_in_world);
  }
};

}  // namespace

std::vector<Collider*> PhysicsWorld::Impl::overlap_sphere(Vec3 center, float radius) {
  prepare(dt_);
  btSphereShape sphere(std::max(radius, 0.0f));
  btCollisionObject probe;
  probe.setCollisionShape(&sphere);
  probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), bt(center)));
  OverlapCallback cb(&probe, this);
  world_->contactTest(&probe, cb);
  std::sort(cb.found.begin(), cb.found.end(),
            [](const ColliderRec* a, const ColliderRec* b) { return a->order < b->order; });
  cb.found.erase(std::unique(cb.found.begin(), cb.found.end()), cb.found.end());
  std::vector<Collider*> out;
  out.reserve(cb.found.size());
  for (ColliderRec* r : cb.found) out.push_back(r->comp);
  return out;
}

bool PhysicsWorld::Impl::raycast(Vec3 origin, Vec3 direction, RaycastHit& hit, float max_distance,
                                 bool triggers) {
  const Vec3 dir = direction.normalized();
  if (dir == Vec3::zero() || !(max_distance > 0)) return false;
  prepare(dt_);
  // Bullet needs a finite end point; farther than any level reaches.
  const float length = std::min(max_distance, 1e5f);
  const btVector3 from = bt(origin);
  const btVector3 to = bt(origin + dir * length);
  RayCallback cb(from, to, this, triggers);
  world_->rayTest(from, to, cb);
  if (!cb.hasHit()) return false;
  ColliderRec* r = collider_of(cb.m_collisionObject, cb.child);
  if (!r) return false;
  hit.collider = r->comp;
  hit.rigidbody = r->owner ? r->owner->comp : nullptr;
  hit.point = vec(cb.m_hitPointWorld);
  hit.normal = vec(cb.m_hitNormalWorld).normalized();
  hit.distance = cb.m_closestHitFraction * length;
  return true;
}

// ---- The service ----

PhysicsWorld::PhysicsWorld() : impl_(std::make_unique<Impl>()) {}
PhysicsWorld::~PhysicsWorld() = default;

void PhysicsWorld::physics_step(float dt) {
  impl_->prepare(dt);
  impl_->step(dt);
  impl_->send_events();
}

std::vector<Collider*> PhysicsWorld::overlap_sphere(Vec3 center, float radius) {
  return impl_->overlap_sphere(center, radius);
}

bool PhysicsWorld::raycast(Vec3 origin, Vec3 direction, RaycastHit& hit, float max_distance,
                           bool hit_triggers) {
  return impl_->raycast(origin, direction, hit, max_distance, hit_triggers);
}

}  // namespace eng
