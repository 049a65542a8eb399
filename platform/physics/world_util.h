#pragma once

// Small helpers shared by the files of the physics world: conversions between our types and
// Bullet's, and the tuning constants. Only the physics library includes this.

#include <cmath>
#include <cstdint>
#include <utility>

#include "platform/physics/world.h"

namespace eng::physics_detail {

// Contact points closer than this count as touching; it keeps resting contacts, whose
// distance hovers around zero, from flickering in and out.
constexpr float kTouch = 0.01f;
constexpr float kMinExtent = 1e-4f;
constexpr float kGravity = -9.81f;

inline btVector3 bt(Vec3 v) { return {v.x, v.y, v.z}; }
inline btQuaternion bt(Quat q) { return {q.x, q.y, q.z, q.w}; }
inline Vec3 vec(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
inline Quat quat(const btQuaternion& q) { return {q.x(), q.y(), q.z(), q.w()}; }
inline btTransform bt(const Pose& p) { return btTransform(bt(p.rotation), bt(p.position)); }

// Bullet's frame of a body whose object has pose `p`, and back.
inline btTransform body_frame(const Pose& p, Vec3 com) {
  return bt(p) * btTransform(btQuaternion::getIdentity(), bt(com));
}
inline btTransform object_frame(const btTransform& body, Vec3 com) {
  return body * btTransform(btQuaternion::getIdentity(), bt(com * -1.0f));
}

inline Vec3 abs(Vec3 v) { return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}; }

inline uint64_t pair_key(uint32_t a, uint32_t b) {
  if (a > b) std::swap(a, b);
  return (uint64_t{a} << 32) | b;
}

// True when the object has not moved since `seen`, which then takes its current version.
inline bool unmoved(const Object& o, uint32_t& seen) {
  const uint32_t v = o.transform().world_version();
  if (v == seen) return true;
  seen = v;
  return false;
}

inline Pose pose_of(const Object& o) {
  return {o.transform().position(), o.transform().rotation()};
}
// Bullet's damping multiplies the speed by (1 - d)^dt; drag here loses speed as v / (1 + drag dt)
// per step.
inline float damping(float drag, float dt) {
  if (drag <= 0 || dt <= 0) return 0;
  return 1.0f - std::pow(1.0f / (1.0f + drag * dt), 1.0f / dt);
}

// Whether the component still holds the values fields_of() took.
inline bool same_fields(const ColliderRec& r) {
  const Geometry& f = r.fields;
  switch (r.kind) {
    case kBox: {
      const auto* box = static_cast<const BoxCollider*>(r.comp);
      return box->size == f.extent && box->center == f.offset;
    }
    case kSphere: {
      const auto* sphere = static_cast<const SphereCollider*>(r.comp);
      return sphere->radius == f.extent.x && sphere->center == f.offset;
    }
    case kCapsule: {
      const auto* cap = static_cast<const CapsuleCollider*>(r.comp);
      return cap->radius == f.extent.x && cap->height == f.extent.y &&
             static_cast<float>(cap->axis) == f.extent.z && cap->center == f.offset;
    }
    default:
      return static_cast<const MeshCollider*>(r.comp)->mesh->get() == f.mesh;
  }
}

template <class F>
void deliver(Object& o, F&& f) {
  const auto& list = o.components();
  for (size_t i = 0; i < list.size(); ++i) {
    Component* c = list[i].get();
    if (c->is_active_and_enabled()) f(*c);
  }
}

}  // namespace eng::physics_detail

namespace eng {

// Comparing the values is cheaper than working out the shape they give; the shape depends on
// the object's pose only through its scale.
inline bool PhysicsWorld::Impl::reshaped(ColliderRec& r, bool edited) const {
  const bool same = !edited || physics_detail::same_fields(r);
  if (physics_detail::unmoved(r.comp->object(), r.shaped) && same) return false;
  return rescaled_or_refilled(r, same);
}

inline void PhysicsWorld::Impl::sync_body_pose(Body& b) {
  bool moved = !physics_detail::unmoved(b.comp->object(), b.seen);
  for (ColliderRec* c : b.children)
    moved = !physics_detail::unmoved(c->comp->object(), c->seen) || moved;
  if (moved) place_body(b);
}

}  // namespace eng
