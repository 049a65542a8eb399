/*
 * Sets up and takes down the Bullet world and passes the public calls on to Impl. A step first
 * brings Bullet up to date, then simulates and gathers new contacts, and last tells the
 * components.
 */
#include "platform/physics/world_util.h"

namespace eng {

using namespace physics_detail;

// Bullet keeps only a plain pointer to this callback, so filter_ must outlive the world's use of
// it.
struct PhysicsWorld::Impl::Filter : btOverlapFilterCallback {
  const Impl* world;
  explicit Filter(const Impl* w) : world(w) {}
  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
    return world->collides(static_cast<const btCollisionObject*>(p0->m_clientObject),
                           static_cast<const btCollisionObject*>(p1->m_clientObject));
  }
};

btDefaultCollisionConstructionInfo PhysicsWorld::Impl::pool_sizes() {
  btDefaultCollisionConstructionInfo info;
  info.m_defaultMaxPersistentManifoldPoolSize = 512;
  info.m_defaultMaxCollisionAlgorithmPoolSize = 512;
  return info;
}

PhysicsWorld::Impl::Impl() {
  world_ =
      std::make_unique<btDiscreteDynamicsWorld>(&dispatcher_, &broadphase_, &solver_, &config_);
  world_->setGravity(btVector3(0, kGravity, 0));
  // Only active objects get their boxes refreshed in a step; sync_volume_pose updates a moved
  // volume itself.
  world_->setForceUpdateAllAabbs(false);
  filter_ = std::make_unique<Filter>(this);
  world_->getPairCache()->setOverlapFilterCallback(filter_.get());
  resolve_layers();
}

// Constraints refer to bodies, so joints go first. A world id of zero marks a component as no
// longer registered.
PhysicsWorld::Impl::~Impl() {
  for (auto& j : joints_) {
    drop_constraint(*j);
    j->comp->set_world_id(0);
  }
  for (auto& b : bodies_) {
    if (b->body->isInWorld()) world_->removeRigidBody(b->body.get());
    b->comp->set_world_id(0);
    b->comp->state_->body = nullptr;
  }
  for (auto& r : colliders_) {
    if (r->object) world_->removeCollisionObject(r->object.get());
    r->comp->set_world_id(0);
  }
  // Members die in reverse order, which would free the filter and the records before the world;
  // resetting it here ends it while they still exist.
  world_.reset();
}

PhysicsWorld::PhysicsWorld() : impl_(std::make_unique<Impl>()) {}
// Defined where Impl is complete, as unique_ptr needs to delete it.
PhysicsWorld::~PhysicsWorld() = default;

// Events go out after the simulation has finished, so a handler that disables or removes colliders
// does not do so in the middle of a Bullet step.
void PhysicsWorld::physics_step(float dt) {
  impl_->prepare(dt);
  impl_->step(dt);
  impl_->send_events();
}

std::vector<Collider*> PhysicsWorld::overlap_sphere(Vec3 center, float radius) {
  return impl_->overlap_sphere(center, radius);
}

std::vector<Collider*> PhysicsWorld::overlap_capsule(Vec3 a, Vec3 b, float radius) {
  return impl_->overlap_capsule(a, b, radius);
}

bool PhysicsWorld::raycast(Vec3 origin, Vec3 direction, RaycastHit& hit, float max_distance,
                           bool hit_triggers) {
  return impl_->raycast(origin, direction, hit, max_distance, hit_triggers);
}

}  // namespace eng
