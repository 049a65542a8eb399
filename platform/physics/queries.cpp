/*
 * Answers overlap and ray queries by running Bullet's tests and mapping the objects they hit back
 * to collider records. Both overlap queries build a temporary shape and share overlap(), which
 * gathers records through OverlapCallback and returns each collider once, in a stable order.
 * raycast uses RayCallback to skip triggers and to remember which child of a compound was hit.
 * prepare_query runs before either test.
 */
#include <algorithm>

#include "platform/physics/world_util.h"

namespace eng {

using namespace physics_detail;

namespace {

struct OverlapCallback : btCollisionWorld::ContactResultCallback {
  const btCollisionObject* probe;
  const PhysicsWorld::Impl* world;
  std::vector<ColliderRec*> found;
  OverlapCallback(const btCollisionObject* p, const PhysicsWorld::Impl* w) : probe(p), world(w) {}
  // Replaces Bullet's group and mask test, so layers do not limit an overlap query.
  bool needsCollision(btBroadphaseProxy*) const override { return true; }
  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int i0,
                           const btCollisionObjectWrapper* w1, int, int i1) override {
    // Some pairs report near misses as well.
    if (cp.getDistance() > 0) return 0;
    // The probe can arrive on either side of the pair; the child index must come from the side
    // that is not the probe.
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
    // The tag is checked before the cast, because a body's user pointer is a Body and not a
    // ColliderRec.
    if (!triggers && o->getUserIndex() == kTagCollider &&
        static_cast<const ColliderRec*>(o->getUserPointer())->trigger) {
      return false;
    }
    return true;
  }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normal_in_world) override {
    // For a compound the child's index comes as the triangle index.
    child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
    // Bullet reports no hit farther than the closest so far, so the child stored last belongs to
    // the final hit.
    return ClosestRayResultCallback::addSingleResult(r, normal_in_world);
  }
};

}  // namespace

std::vector<Collider*> PhysicsWorld::Impl::overlap(btCollisionShape& shape,
                                                   const btTransform& where) {
  prepare_query();
  btCollisionObject probe;
  probe.setCollisionShape(&shape);
  probe.setWorldTransform(where);
  OverlapCallback cb(&probe, this);
  world_->contactTest(&probe, cb);
  // One collider can give several contact points. Sorting by order puts its repeats side by side,
  // which unique needs.
  std::sort(cb.found.begin(), cb.found.end(),
            [](const ColliderRec* a, const ColliderRec* b) { return a->order < b->order; });
  cb.found.erase(std::unique(cb.found.begin(), cb.found.end()), cb.found.end());
  std::vector<Collider*> out;
  out.reserve(cb.found.size());
  for (ColliderRec* r : cb.found) out.push_back(r->comp);
  return out;
}

std::vector<Collider*> PhysicsWorld::Impl::overlap_sphere(Vec3 center, float radius) {
  btSphereShape sphere(std::max(radius, 0.0f));
  return overlap(sphere, btTransform(btQuaternion::getIdentity(), bt(center)));
}

std::vector<Collider*> PhysicsWorld::Impl::overlap_capsule(Vec3 a, Vec3 b, float radius) {
  // Bullet's capsule runs along its local y axis, centred on the origin.
  const Vec3 axis = b - a;
  const float length = axis.length();
  // When a and b coincide there is no direction to divide out; the capsule is then a sphere and
  // needs no turn.
  const Quat turn = length > 0 ? Quat::from_to_rotation(Vec3::up(), axis / length) : Quat{};
  // Bullet's height excludes the caps: a (0, 1, 0), b (0, 3, 0) and radius 0.5 give height 2,
  // centre (0, 2, 0) and 3 from end to end.
  btCapsuleShape capsule(std::max(radius, 0.0f), length);
  return overlap(capsule, btTransform(bt(turn), bt((a + b) * 0.5f)));
}

bool PhysicsWorld::Impl::raycast(Vec3 origin, Vec3 direction, RaycastHit& hit, float max_distance,
                                 bool triggers) {
  const Vec3 dir = direction.normalized();
  // Written as a negation so that a NaN distance is refused too.
  if (dir == Vec3::zero() || !(max_distance > 0)) return false;
  prepare_query();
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
  // The fraction is of the shortened ray, not of max_distance: 0.2 of a length of 50 is 10.
  hit.distance = cb.m_closestHitFraction * length;
  return true;
}

}  // namespace eng
