/*
 * Turns a collider's fields and its object's scale into a Bullet shape, and tells when that shape
 * has gone stale. Two views of a collider feed this: the raw component values and the scaled
 * measures made from them. build_shape stores both in the record with the scale, and
 * rescaled_or_refilled later compares against what was stored. collider_pose reads the stored
 * offset, so a shape must have been built before a pose is asked for.
 */
#include <algorithm>

#include "platform/physics/world_util.h"
#include "platform/scene/log.h"

namespace eng {

using namespace physics_detail;

// Sizes take the absolute scale while centres keep its sign, so a mirrored object mirrors its
// offset but never gets a negative extent. A box of size (2, 1, 1) centred at (1, 0, 0) under
// scale (-3, 1, 1) gives half extents (3, 0.5, 0.5) and offset (-3, 0, 0).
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
      // A sphere stays round under uneven scale by taking the largest axis: radius 0.5 under (1,
      // 2, 3) becomes 1.5.
      g.extent.x = std::max(std::fabs(sphere->radius) * std::max({as.x, as.y, as.z}), kMinExtent);
      g.offset = Vec3::scale(sphere->center, s);
      break;
    }
    case kCapsule: {
      const auto* cap = static_cast<const CapsuleCollider*>(r.comp);
      const int axis = std::clamp(cap->axis.get(), 0, 2);
      // The two axes across the capsule; for axis 1 these are 2 and 0. The larger scale sets the
      // radius.
      const float side = std::max(as[(axis + 1) % 3], as[(axis + 2) % 3]);
      g.extent = {std::max(std::fabs(cap->radius) * side, kMinExtent),
                  std::max(std::fabs(cap->height) * as[axis], kMinExtent),
                  static_cast<float>(axis)};
      g.offset = Vec3::scale(cap->center, s);
      break;
    }
    default:
      g.mesh = static_cast<const MeshCollider*>(r.comp)->mesh->get();
      g.scale = as;
      break;
  }
  return g;
}

namespace {

Geometry fields_of(const ColliderRec& r) {
  Geometry f;
  f.kind = r.kind;
  switch (r.kind) {
    case kBox: {
      const auto* box = static_cast<const BoxCollider*>(r.comp);
      f.extent = box->size;
      f.offset = box->center;
      break;
    }
    case kSphere: {
      const auto* sphere = static_cast<const SphereCollider*>(r.comp);
      f.extent.x = sphere->radius;
      f.offset = sphere->center;
      break;
    }
    case kCapsule: {
      const auto* cap = static_cast<const CapsuleCollider*>(r.comp);
      f.extent = {cap->radius, cap->height, static_cast<float>(cap->axis)};
      f.offset = cap->center;
      break;
    }
    default:
      f.mesh = static_cast<const MeshCollider*>(r.comp)->mesh->get();
      break;
  }
  return f;
}

}  // namespace

// Stores the new values before comparing, so a change that leaves the geometry alike is not worked
// out again next time. A centred sphere going from scale (1, 2, 1) to (2, 2, 1) keeps its radius
// and its shape. `geometry` itself is left for build_shape to replace.
bool PhysicsWorld::Impl::rescaled_or_refilled(ColliderRec& r, bool same) const {
  const Vec3 scale = r.comp->object().transform().lossy_scale();
  if (same && scale == r.scale) return false;
  r.fields = fields_of(r);
  r.scale = scale;
  return geometry_of(r) != r.geometry;
}

// Frees the previous shape, so a Bullet object still using it has to leave the world first, as
// sync_volume sees to.
void PhysicsWorld::Impl::build_shape(ColliderRec& r) {
  const Geometry g = geometry_of(r);
  r.fields = fields_of(r);
  r.scale = r.comp->object().transform().lossy_scale();
  unmoved(r.comp->object(), r.shaped);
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
      // Bullet's capsule height leaves out the round ends: height 2 with radius 0.5 gives 1. A
      // height below the diameter gives 0, which is a sphere.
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
      // Bullet keeps pointers into the index and position arrays instead of copying them, so the
      // record shares ownership of the mesh data for as long as the shape lives.
      r.mesh_hold = mc->mesh->data;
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
  // The record's address holds because colliders_ stores records by unique_ptr, so growing the
  // vector does not move them.
  r.shape->setUserPointer(&r);
}

// The offset is already scaled, so only rotation and position apply: (1, 0, 0) on an object turned
// 180 degrees about y lands at x - 1.
Pose PhysicsWorld::Impl::collider_pose(const ColliderRec& r) const {
  const Pose p = pose_of(r.comp->object());
  return {p.position + p.rotation * r.geometry.offset, p.rotation};
}

}  // namespace eng
