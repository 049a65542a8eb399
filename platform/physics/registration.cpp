/*
 * Keeps the world's records of colliders, bodies and settings as components come and go, and
 * decides which pairs may collide. Adding a component creates a record, indexes it by id and marks
 * the topology dirty, leaving the assembly of shapes to a later rebuild. Removal undoes its links
 * at once, since other records hold plain pointers to the one being freed. Layer names resolve to
 * bit positions in masks_, which collides() reads for each pair.
 */
#include <algorithm>

#include "platform/physics/world_util.h"
#include "platform/scene/log.h"

namespace eng {

using namespace physics_detail;

void PhysicsWorld::Impl::add_collider(Collider& c) {
  if (c.world_id()) return;
  auto r = std::make_unique<ColliderRec>();
  r->id = next_id_++;
  r->comp = &c;
  // Overlap queries sort their results by this.
  r->order = c.handle().serial;
  r->kind = dynamic_cast<const BoxCollider*>(&c)       ? kBox
            : dynamic_cast<const SphereCollider*>(&c)  ? kSphere
            : dynamic_cast<const CapsuleCollider*>(&c) ? kCapsule
                                                       : kMesh;
  // The plain pointer stays valid when colliders_ grows, because the record itself is on the heap.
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
  // A compound's shape includes this collider, so the body is rebuilt without it before the record
  // goes.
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
  // The refused component keeps id 0, so remove_body later returns early for it and leaves the
  // first body's entry in body_objects_ alone.
  if (body_objects_.count(&o)) {
    log_warn("physics: '", o.path(), "' has a second Rigidbody; only the first one counts");
    return;
  }
  auto b = std::make_unique<Body>();
  b->id = next_id_++;
  b->comp = &rb;
  b->written = pose_of(o);
  // Mass 1 and the empty shape are placeholders, and the body does not enter the world here.
  btRigidBody::btRigidBodyConstructionInfo info(1, nullptr, &b->empty);
  b->body = std::make_unique<btRigidBody>(info);
  b->body->setUserPointer(b.get());
  b->body->setUserIndex(kTagBody);
  b->com = rb.center_of_mass;
  b->body->setWorldTransform(body_frame(b->written, b->com));
  b->body->setInterpolationWorldTransform(b->body->getWorldTransform());
  // Gives back what remove_body saved: a body switched off while moving at (3, 0, 0) gets that
  // velocity again.
  b->body->setLinearVelocity(bt(rb.state_->velocity));
  b->body->setAngularVelocity(bt(rb.state_->angular_velocity));
  body_ids_[b->id] = b.get();
  body_objects_[&o] = b.get();
  rb.set_world_id(b->id);
  rb.state_->body = b->body.get();
  bodies_.push_back(std::move(b));
  // Tells sync_joints that the bodies it looked up earlier may be out of date.
  ++bodies_changed_;
  topology_dirty_ = true;
}

void PhysicsWorld::Impl::remove_body(Rigidbody& rb) {
  auto it = body_ids_.find(rb.world_id());
  rb.set_world_id(0);
  rb.state_->body = nullptr;
  if (it == body_ids_.end()) return;
  Body* b = it->second;
  body_ids_.erase(it);
  // Needs the Bullet body alive, since dropping a joint wakes the bodies it connected.
  drop_joints_of(*b);
  rb.state_->velocity = vec(b->body->getLinearVelocity());
  rb.state_->angular_velocity = vec(b->body->getAngularVelocity());
  if (b->body->isInWorld()) {
    wake_neighbours(*b->body);
    world_->removeRigidBody(b->body.get());
    ++edits_;
  }
  for (auto& r : colliders_) {
    // collides() and attached() follow owner, which would otherwise point at freed memory.
    if (r->owner == b) r->owner = nullptr;
  }
  body_objects_.erase(&rb.object());
  std::erase(bodies_by_depth_, b);
  std::erase_if(bodies_, [&](const auto& p) { return p.get() == b; });
  ++bodies_changed_;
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
  // A settings component that was already replaced must not clear its successor.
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
    // Default holds bit 0, so 31 more names fill a 32-bit mask; a further one would shift out of
    // range.
    for (size_t i = 0; i < settings_->layers.size() && i < 31; ++i) {
      // emplace keeps the first index of a repeated name, and a listed "Default" stays 0.
      layer_names_.emplace(settings_->layers[i], static_cast<int>(i + 1));
    }
    for (const LayerPair& p : settings_->ignore) {
      auto a = layer_names_.find(p.a);
      auto b = layer_names_.find(p.b);
      if (a == layer_names_.end() || b == layer_names_.end()) continue;
      // Both directions are cleared, so the verdict does not depend on the order of the pair. For
      // layers 1 and 2, masks_[1] loses bit 2 (value 4) and masks_[2] loses bit 1 (value 2).
      masks_[a->second] &= ~(1u << b->second);
      masks_[b->second] &= ~(1u << a->second);
    }
  }
  // Pairs already found by the broadphase keep their old verdict, so everything goes in again.
  for (auto& r : colliders_) remove_volume(*r);
  for (auto& b : bodies_) {
    if (b->body->isInWorld()) world_->removeRigidBody(b->body.get());
  }
  ++edits_;
  topology_dirty_ = true;
}

int PhysicsWorld::Impl::layer_index(ColliderRec& r) {
  auto it = layer_names_.find(r.layer_name);
  if (it != layer_names_.end()) return it->second;
  // Warns once per record, not at every lookup.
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
  // The null check matters: two colliders without a body share a null owner but are not one body,
  // so the masks decide.
  if (oa && oa == ob) return false;
  return (masks_[la] >> lb) & 1u;
}

Rigidbody* PhysicsWorld::Impl::attached(const Collider& c) {
  // Owners can be out of date while the flag is set, for instance right after add_collider.
  if (topology_dirty_) rebuild_topology();
  auto it = collider_ids_.find(c.world_id());
  if (it == collider_ids_.end() || !it->second->owner) return nullptr;
  return it->second->owner->comp;
}

}  // namespace eng
