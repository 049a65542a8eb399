/*
 * Keeps a Bullet rigid body in step with its Rigidbody component, its colliders and its object's
 * pose. sync_body takes field and shape edits: it compares them with the copies cached in Body,
 * then either has apply_body_fields change the live body or has rebuild_body take it out of the
 * world, remake shape and mass, and put it back. place_body carries a moved object's pose to the
 * body and shifts the children that moved against it. The cached copies decide what is redone, so
 * code that changes the Bullet side must update them as well.
 */
#include <algorithm>

#include "platform/physics/world_util.h"

namespace eng {

using namespace physics_detail;

namespace {

// Relative to the body's frame, which sits at its centre of mass.
btTransform child_transform(const Body& b, const ColliderRec& r, const Pose& body_pose) {
  const Object& o = r.comp->object();
  if (&o == &b.comp->object())
    return btTransform(btQuaternion::getIdentity(), bt(r.geometry.offset - b.com));
  // A collider on another object is turned into the body's axes before the centre of mass is
  // subtracted. For unrotated objects, a body at (0, 2, 0) with com (0, 0.5, 0) and a collider
  // object at (1, 2, 0) without offset give (1, -0.5, 0).
  const Pose p = pose_of(o);
  const Quat inv = body_pose.rotation.inverse();
  const Vec3 centre = p.position + p.rotation * r.geometry.offset;
  return btTransform(bt((inv * p.rotation).normalized()),
                     bt(inv * (centre - body_pose.position) - b.com));
}

}  // namespace

void PhysicsWorld::Impl::rebuild_body(Body& b) {
  btRigidBody& body = *b.body;
  ++edits_;
  if (body.isInWorld()) world_->removeRigidBody(&body);
  const Pose bp = pose_of(b.comp->object());
  // b.com has to change before the child transforms below, which subtract it. Setting the
  // interpolation transform too keeps the shift from counting as motion, and b.written keeps
  // place_body from placing the same pose again.
  if (b.comp->center_of_mass != b.com) {
    b.com = b.comp->center_of_mass;
    body.setWorldTransform(body_frame(bp, b.com));
    body.setInterpolationWorldTransform(body.getWorldTransform());
    b.written = bp;
  }
  for (ColliderRec* c : b.children) {
    if (!c->shape || geometry_of(*c) != c->geometry) build_shape(*c);
    c->child_transform = child_transform(b, *c, bp);
  }
  b.compound.reset();
  // A lone shape can stand without a compound only at identity, because a bare Bullet shape has no
  // local transform.
  b.direct = b.children.size() == 1 && b.children[0]->child_transform == btTransform::getIdentity();
  btCollisionShape* shape = &b.empty;
  if (b.direct) {
    shape = b.children[0]->shape.get();
  } else if (!b.children.empty()) {
    b.compound = std::make_unique<btCompoundShape>(true, static_cast<int>(b.children.size()));
    // Children go in by their order in b.children; place_body relies on the indices matching.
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
    // Bullet takes mass 0 as static, so a dynamic body of mass 0 gets 1e-7 instead.
    const float m = std::max(rb.mass.get(), 1e-7f);
    btVector3 inertia(0, 0, 0);
    if (b.children.empty()) {
      inertia.setValue(0.1f * m, 0.1f * m, 0.1f * m);
    } else {
      shape->calculateLocalInertia(m, inertia);
    }
    body.setMassProps(m, inertia);
    // Forced, because setActivationState does not leave DISABLE_DEACTIVATION, which a formerly
    // kinematic body still has.
    body.forceActivationState(ACTIVE_TAG);
    body.setDeactivationTime(0);
  }
  body.updateInertiaTensor();
  b.gravity = !rb.use_gravity;  // forces apply_body_fields to set it
  // Validation refuses negative drag, so -1 differs from a valid value and the damping is set
  // again.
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
      // Without this flag addRigidBody would give the body the world's gravity again, so
      // rebuild_body applies the fields before adding it.
      body.setFlags(body.getFlags() | BT_DISABLE_WORLD_GRAVITY);
      body.setGravity(btVector3(0, 0, 0));
    }
  }
  if (rb.sleep_threshold != b.sleep_threshold) {
    b.sleep_threshold = rb.sleep_threshold;
    body.setSleepingThresholds(rb.sleep_threshold, rb.sleep_threshold);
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

void PhysicsWorld::Impl::sync_body(Body& b, float dt, bool edited) {
  const Rigidbody& rb = *b.comp;
  if (edited) {
    const uint32_t flags = uint32_t{rb.is_kinematic} | uint32_t{rb.use_gravity} << 1 |
                           uint32_t{rb.freeze_rotation_x} << 2 |
                           uint32_t{rb.freeze_rotation_y} << 3 |
                           uint32_t{rb.freeze_rotation_z} << 4;
    const BodyFields fields{rb.mass,           rb.drag, rb.angular_drag, rb.sleep_threshold,
                            rb.center_of_mass, flags};
    if (!(fields == b.fields)) {
      b.fields = fields;
      // Only these three need a rebuild. After one, the apply_body_fields call below finds its
      // cached values already current.
      if (rb.is_kinematic != b.kinematic || rb.mass != b.mass || rb.center_of_mass != b.com) {
        rebuild_body(b);
      }
      apply_body_fields(b, dt);
    }
  }
  for (ColliderRec* c : b.children) {
    if (reshaped(*c, edited)) {
      rebuild_body(b);
      // One rebuild renews every child's shape, so the remaining children need no check.
      break;
    }
  }
  sync_body_pose(b);
  // Bullet keeps a spin to the frozen axes and the cap; what code set, or a new cap, may not be.
  btRigidBody& body = *b.body;
  if (edited && !b.kinematic && body.isActive()) {
    btVector3 w = body.getAngularVelocity() * bt(b.angular_factor);
    const float max = std::max(rb.max_angular_velocity.get(), 0.0f);
    // A spin of 10 under a cap of 7 is scaled by 0.7 and keeps its axis. The strict comparison
    // also keeps a zero spin from dividing by zero.
    if (w.length2() > max * max) w *= max / w.length();
    if (w != body.getAngularVelocity()) body.setAngularVelocity(w);
  }
}

void PhysicsWorld::Impl::place_body(Body& b) {
  const Pose now = pose_of(b.comp->object());
  bool reshape = false;
  bool moved_child = false;
  for (size_t i = 0; i < b.children.size(); ++i) {
    ColliderRec& c = *b.children[i];
    const btTransform t = child_transform(b, c, now);
    if (!(t == c.child_transform)) {
      c.child_transform = t;
      // A direct shape cannot be shifted, so the body is rebuilt around a compound.
      if (b.direct) {
        reshape = true;
        break;
      }
      // The false puts off the bounds, which are recalculated once after the loop.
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
    btRigidBody& body = *b.body;
    body.setWorldTransform(body_frame(now, b.com));
    // A kinematic body keeps its previous pose as the start of the move, so that Bullet gives
    // it the velocity that carries what it pushes.
    if (!b.kinematic) body.setInterpolationWorldTransform(body.getWorldTransform());
    body.activate(true);
  }
}

}  // namespace eng
