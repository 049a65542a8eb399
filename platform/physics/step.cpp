#include <algorithm>

#include "platform/physics/world_util.h"
#include "platform/scene/scene.h"

namespace eng {

using namespace physics_detail;

void PhysicsWorld::Impl::prepare(float dt) {
  if (dt != dt_) {
    dt_ = dt;
    for (auto& b : bodies_) {
      b->drag = -1;
      apply_body_fields(*b, dt);
    }
  }
  // What nobody wrote, moved or re-parented since the last check is as it was.
  const CheckMark now = check_mark();
  const bool edited = topology_dirty_ || now.fields != checked_.fields;
  if (edited || now.hierarchy != checked_.hierarchy) {
    // A move to another parent may hand a collider to another body.
    for (auto& r : colliders_) {
      if (r->comp->is_trigger != r->trigger || r->comp->layer.get() != r->layer_name ||
          r->comp->object().parent() != r->parent) {
        topology_dirty_ = true;
      }
    }
    for (auto& b : bodies_) {
      if (b->comp->object().parent() != b->parent) topology_dirty_ = true;
    }
  }
  if (topology_dirty_) rebuild_topology();
  if (edited || now.moves != checked_.moves) {
    for (Body* b : bodies_by_depth_) sync_body(*b, dt, edited);
    for (auto& r : colliders_) {
      if (r->object) sync_volume(*r, edited);
    }
  }
  sync_joints();
  synced_ = sync_mark();
  checked_ = check_mark();
}

PhysicsWorld::Impl::SyncMark PhysicsWorld::Impl::sync_mark() const {
  const Time* t = Scene::exists() ? &scene().time() : nullptr;
  return {Transform::changes(), t ? t->frame_count : 0, t ? t->step_count : 0};
}

void PhysicsWorld::Impl::prepare_query() {
  // Queries in a row with nothing moved, added or removed in between see the same world; a
  // shape edited by code is picked up by the first query of the next step or frame.
  const SyncMark now = sync_mark();
  if (now.frame != synced_.frame || now.step != synced_.step) {
    prepare(dt_);
  } else if (topology_dirty_ || now.changes != synced_.changes) {
    catch_up();
    synced_ = now;
  }
}

void PhysicsWorld::Impl::catch_up() {
  // A collider that moved to another parent may belong to another body now.
  for (auto& r : colliders_) {
    if (r->comp->object().transform().world_version() != r->seen &&
        r->comp->object().parent() != r->parent) {
      topology_dirty_ = true;
    }
  }
  for (auto& b : bodies_) {
    if (b->comp->object().parent() != b->parent) topology_dirty_ = true;
  }
  if (topology_dirty_) rebuild_topology();
  for (Body* b : bodies_by_depth_) sync_body_pose(*b);
  for (auto& r : colliders_) {
    if (r->object) sync_volume_pose(*r);
  }
}

void PhysicsWorld::Impl::write_back() {
  // The records follow the moves of lone bodies made here: those call for no new check.
  bool checked = checked_.moves == Transform::changes();
  // Bullet's own list of bodies, so that one that stays still costs a look at its Bullet object.
  moving_.clear();
  const btAlignedObjectArray<btRigidBody*>& in_world = world_->getNonStaticRigidBodies();
  for (int i = 0; i < in_world.size(); ++i) {
    const btRigidBody& body = *in_world[i];
    if (body.getUserIndex2() == kStill && !body.isActive()) continue;
    moving_.push_back(static_cast<Body*>(body.getUserPointer()));
  }
  auto by_depth = [](const Body* x, const Body* y) { return x->order < y->order; };
  if (!std::is_sorted(moving_.begin(), moving_.end(), by_depth)) {
    std::sort(moving_.begin(), moving_.end(), by_depth);
  }
  for (Body* b : moving_) {
    btRigidBody& body = *b->body;
    // A body that fell asleep in this step still moved during it.
    const bool awake = body.isActive();
    const bool still = !b->kinematic && !awake && !b->awake;
    body.setUserIndex2(still ? kStill : 0);
    if (still || b->kinematic) continue;
    b->awake = awake;
    checked = checked && b->alone;
    const float max = std::max(b->comp->max_angular_velocity.get(), 0.0f);
    const btVector3 w = body.getAngularVelocity();
    if (w.length2() > max * max) body.setAngularVelocity(w * (max / w.length()));
    const btTransform t = object_frame(body.getWorldTransform(), b->com);
    b->comp->object().transform().set_position_and_rotation(vec(t.getOrigin()),
                                                            quat(t.getRotation()));
    // What the object holds, rounding included, is what a move by code is measured against.
    b->written = pose_of(b->comp->object());
    unmoved(b->comp->object(), b->seen);
    // Colliders on the body's own object sit still in its frame.
    for (ColliderRec* c : b->children) {
      if (&c->comp->object() == &b->comp->object()) c->seen = b->seen;
    }
  }
  if (checked) checked_.moves = Transform::changes();
}

void PhysicsWorld::Impl::step(float dt) {
  world_->stepSimulation(dt, 0);
  write_back();

  // Pairs of colliders touching now; the ones that were not before have begun. Bullet leaves
  // the contacts between two objects that stay still alone, so while nothing left, joined or
  // was moved outside the simulation their pairs are the ones found before.
  const bool whole = edits_ != scanned_edits_;
  scanned_edits_ = edits_;
  found_.clear();
  const int n = dispatcher_.getNumManifolds();
  for (int i = 0; i < n; ++i) {
    const btPersistentManifold* m = dispatcher_.getManifoldByIndexInternal(i);
    if (!whole && still(*m->getBody0()) && still(*m->getBody1())) continue;
    // The points of one manifold nearly always belong to the same two children.
    int last0 = -2, last1 = -2;
    for (int j = 0; j < m->getNumContacts(); ++j) {
      const btManifoldPoint& pt = m->getContactPoint(j);
      if (pt.getDistance() > kTouch || (pt.m_index0 == last0 && pt.m_index1 == last1)) continue;
      last0 = pt.m_index0;
      last1 = pt.m_index1;
      ColliderRec* a = collider_of(m->getBody0(), pt.m_index0);
      ColliderRec* b = collider_of(m->getBody1(), pt.m_index1);
      if (a && b && a != b) {
        found_.push_back({pair_key(a->id, b->id), a, b, m->getBody0(), m->getBody1()});
      }
    }
  }
  auto by_key = [](const Touch& x, const Touch& y) { return x.key < y.key; };
  std::sort(found_.begin(), found_.end(), by_key);
  found_.erase(std::unique(found_.begin(), found_.end(),
                           [](const Touch& x, const Touch& y) { return x.key == y.key; }),
               found_.end());
  std::vector<uint64_t> begun;
  for (const Touch& f : found_) {
    if (!std::binary_search(touching_.begin(), touching_.end(), f, by_key)) begun.push_back(f.key);
  }
  // The pairs of objects that stayed still keep touching; the others are what was found.
  if (whole) {
    touching_.clear();
  } else {
    std::erase_if(touching_,
                  [](const Touch& t) { return !still(*t.object_a) || !still(*t.object_b); });
  }
  const auto middle = static_cast<std::ptrdiff_t>(touching_.size());
  touching_.insert(touching_.end(), found_.begin(), found_.end());
  std::inplace_merge(touching_.begin(), touching_.begin() + middle, touching_.end(), by_key);
  if (begun.empty()) return;

  std::vector<int> event_of(begun.size(), -1);
  std::vector<int> kept;
  for (int i = 0; i < n; ++i) {
    const btPersistentManifold* m = dispatcher_.getManifoldByIndexInternal(i);
    if (!whole && still(*m->getBody0()) && still(*m->getBody1())) continue;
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

}  // namespace eng
