/*
 * Keeps a Bullet collision object for each collider that stands outside a compound, and moves or
 * replaces it as its component changes. Adding, removing or moving level geometry raises edits_,
 * which makes the next step scan every contact instead of skipping still pairs.
 */
#include "platform/physics/world_util.h"

namespace eng {

using namespace physics_detail;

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
    // Bullet skips pairs in which neither side is active, so resting bodies on level geometry cost
    // little.
    o->setActivationState(ISLAND_SLEEPING);
  }
  o->setCollisionFlags(flags);
  unmoved(r.comp->object(), r.seen);
  // Needs the offset in `geometry`, hence after build_shape.
  r.pose = collider_pose(r);
  o->setWorldTransform(bt(r.pose));
  ++edits_;
  // The masks let everything through because the world's overlap callback decides by layer.
  world_->addCollisionObject(o.get(), btBroadphaseProxy::DefaultFilter,
                             btBroadphaseProxy::AllFilter);
  r.object = std::move(o);
}

// Works only while the object is in the world, since its pairs go when it is removed. It walks the
// pairs of the whole world, not just this object's.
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

// Keeps the shape, so the collider can be added again or join a compound without a rebuild.
void PhysicsWorld::Impl::remove_volume(ColliderRec& r) {
  if (!r.object) return;
  ++edits_;
  world_->removeCollisionObject(r.object.get());
  r.object.reset();
}

void PhysicsWorld::Impl::sync_volume(ColliderRec& r, bool edited) {
  if (reshaped(r, edited)) {
    remove_volume(r);
    build_shape(r);
    add_volume(r);
    return;
  }
  sync_volume_pose(r);
}

void PhysicsWorld::Impl::sync_volume_pose(ColliderRec& r) {
  if (unmoved(r.comp->object(), r.seen)) return;
  const Pose p = collider_pose(r);
  // A new version need not mean a new pose: an object moved and put back stops here.
  if (p == r.pose) return;
  r.pose = p;
  r.object->setWorldTransform(bt(p));
  // The world does not refresh the boxes of inactive objects by itself, so a moved static volume
  // would be missed at its new place.
  world_->updateSingleAabb(r.object.get());
  // Moving level geometry may end pairs that Bullet does not look at again.
  if (!r.owner) ++edits_;
}

}  // namespace eng
