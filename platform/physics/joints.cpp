/*
 * Turns Joint components into Bullet constraints and keeps them in step with the bodies they
 * connect. add_joint only files a record; sync_joints later finds the bodies, fixes the rest
 * frames once, builds the constraint and moves it in or out of the world. drop_constraint undoes
 * the building but leaves the frames, so a joint whose body comes back holds at its first rest
 * pose. A constraint refers to its bodies, so remove_body calls drop_joints_of before it frees
 * one.
 */
#include <algorithm>

#include "platform/physics/world_util.h"

namespace eng {

using namespace physics_detail;

namespace {

constexpr float kDegrees = 3.14159265358979f / 180.0f;
// Limbs knocked at tens of metres per second need more than the default ten passes, and a
// firmer pull back than the default 0.2 of the error per step, to stay joined.
constexpr int kJointIterations = 30;
constexpr float kJointErp = 0.8f;

// The joint's frame in its object's space: the kind's reference axis (z of a hinge, x of a
// cone-twist) turned onto the authored axis.
btTransform joint_frame(const Joint& j) {
  const btVector3 reference =
      dynamic_cast<const HingeJoint*>(&j) ? btVector3(0, 0, 1) : btVector3(1, 0, 0);
  // shortestArcQuat expects unit vectors. A hinge about (1, 0, 0) gets a quarter turn about y,
  // which carries z onto x.
  const btVector3 axis = bt(j.axis).normalized();
  return btTransform(shortestArcQuat(reference, axis), bt(j.anchor));
}

// A Bullet body's origin is its centre of mass, so the frame shifts by -com: with com (0, 1, 0) an
// anchor at (0, 3, 0) becomes (0, 2, 0). Without a body the frame is already in world space.
btTransform in_body(const Body* b, const btTransform& object_space) {
  if (!b) return object_space;
  return btTransform(btQuaternion::getIdentity(), bt(b->com * -1.0f)) * object_space;
}

std::unique_ptr<btTypedConstraint> make_constraint(const JointRec& j) {
  btRigidBody& a = *j.a->body;
  btRigidBody& b = j.b ? *j.b->body : btTypedConstraint::getFixedBody();
  const btTransform fa = in_body(j.a, j.frame_a);
  const btTransform fb = in_body(j.b, j.frame_b);
  std::unique_ptr<btTypedConstraint> c;
  if (const auto* h = dynamic_cast<const HingeJoint*>(j.comp)) {
    auto hinge = std::make_unique<btHingeConstraint>(a, b, fa, fb);
    if (h->use_limits) {
      hinge->setLimit(h->min_angle * kDegrees, h->max_angle * kDegrees);
    }
    c = std::move(hinge);
  } else {
    const auto& k = static_cast<const ConeTwistJoint&>(*j.comp);
    auto cone = std::make_unique<btConeTwistConstraint>(a, b, fa, fb);
    cone->setLimit(k.swing_limit_2 * kDegrees, k.swing_limit * kDegrees, k.twist_limit * kDegrees);
    c = std::move(cone);
  }
  c->setOverrideNumSolverIterations(kJointIterations);
  // A hinge takes the value without an axis; a cone-twist applies it to its linear part only for
  // axes 0 to 2.
  if (c->getConstraintType() == HINGE_CONSTRAINT_TYPE) {
    c->setParam(BT_CONSTRAINT_ERP, kJointErp);
  } else {
    for (int axis = 0; axis < 3; ++axis) c->setParam(BT_CONSTRAINT_ERP, kJointErp, axis);
  }
  return c;
}

}  // namespace

void PhysicsWorld::Impl::add_joint(Joint& j) {
  if (j.world_id()) return;
  auto r = std::make_unique<JointRec>();
  r->id = next_id_++;
  r->comp = &j;
  j.set_world_id(r->id);
  joints_.push_back(std::move(r));
}

void PhysicsWorld::Impl::remove_joint(Joint& j) {
  const uint32_t id = j.world_id();
  j.set_world_id(0);
  auto it =
      std::find_if(joints_.begin(), joints_.end(), [&](const auto& r) { return r->id == id; });
  if (it == joints_.end()) return;
  // The world holds a plain pointer to the constraint the record owns, so it comes out before the
  // record is freed.
  drop_constraint(**it);
  joints_.erase(it);
}

bool PhysicsWorld::Impl::joint_holds(const Joint& j) const {
  for (const auto& r : joints_) {
    if (r->id == j.world_id()) return r->in_world;
  }
  return false;
}

void PhysicsWorld::Impl::drop_constraint(JointRec& j) {
  if (j.in_world) {
    world_->removeConstraint(j.constraint.get());
    // A sleeping body would stay where the joint held it.
    j.a->body->activate(true);
    if (j.b) j.b->body->activate(true);
  }
  j.in_world = false;
  j.constraint.reset();
  j.a = j.b = nullptr;
}

void PhysicsWorld::Impl::drop_joints_of(const Body& b) {
  for (auto& j : joints_) {
    if (j->a == &b || j->b == &b) drop_constraint(*j);
  }
}

void PhysicsWorld::Impl::sync_joints() {
  for (auto& j : joints_) {
    const Rigidbody* other = j->comp->connected_body.get();
    if (j->found_at != bodies_changed_ || j->found_other != other) {
      j->found_at = bodies_changed_;
      j->found_other = other;
      auto own = body_objects_.find(&j->comp->object());
      j->found_a = own == body_objects_.end() ? nullptr : own->second;
      j->found_b = nullptr;
      if (other) {
        auto it = body_ids_.find(other->world_id());
        if (it != body_ids_.end()) j->found_b = it->second;
      }
    }
    Body* a = j->found_a;
    Body* b = j->found_b;
    // Comes ahead of the skips below, so a constraint for a former pair goes even when the joint
    // cannot hold now.
    if (j->constraint && (j->a != a || j->b != b)) drop_constraint(*j);
    if (!j->framed) {
      if (!a || a == b || (other && !b)) continue;
      // The rest pose: where the anchor is now, seen from the other side.
      j->framed = true;
      j->to_world = !other;
      j->frame_a = joint_frame(*j->comp);
      // With this object at (0, 5, 0), the anchor at (0, 1, 0) and the other object at (0, 2, 0),
      // none of them turned, the anchor is at (0, 6, 0) in the world and frame_b starts at (0, 4,
      // 0).
      const btTransform anchor_in_world = bt(pose_of(j->comp->object())) * j->frame_a;
      j->frame_b =
          other ? bt(pose_of(other->object())).inverse() * anchor_in_world : anchor_in_world;
    }
    // A connected body that is gone does not make the joint hold on to the world.
    if (!a || a == b || (!j->to_world && !b)) continue;
    if (!j->constraint) {
      j->a = a;
      j->b = b;
      j->constraint = make_constraint(*j);
    }
    const bool in_world = a->body->isInWorld() && (!b || b->body->isInWorld());
    // Two kinematic bodies, or a kinematic one held to the world, leave the solver nothing to
    // move.
    const bool want = in_world && (!a->kinematic || (b && !b->kinematic));
    if (want == j->in_world) continue;
    j->in_world = want;
    if (want) {
      world_->addConstraint(j->constraint.get(), true);
    } else {
      world_->removeConstraint(j->constraint.get());
    }
    a->body->activate(true);
    if (b) b->body->activate(true);
  }
}

}  // namespace eng
