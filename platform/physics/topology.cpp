/*
 * Works out anew which body owns each collider, then brings Bullet's bodies and volumes in line
 * with the result. Ownership and layers are settled first, since the move flags, the compounds and
 * the volumes all depend on them. Solid non-mesh colliders with an owner go into its compound; the
 * others get a volume of their own.
 */
#include <algorithm>

#include "platform/physics/world_util.h"

namespace eng {

using namespace physics_detail;

void PhysicsWorld::Impl::rebuild_topology() {
  topology_dirty_ = false;
  for (auto& r : colliders_) {
    Body* owner = nullptr;
    // The walk starts at the collider's own object, so the nearest body wins when bodies are
    // nested.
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
    if (r->layer_name != r->comp->layer.get()) r->warned_layer = false;
    r->layer_name = r->comp->layer;
    const int layer = layer_index(*r);
    // Bullet filters a pair when its overlap begins, so a volume on a new layer is taken out here
    // and put back by the last loop to have its pairs judged again.
    if (r->object && layer != r->layer) remove_volume(*r);
    r->layer = layer;
  }

  // A body's move carries the colliders and bodies below it, but for its own compound's.
  for (auto& b : bodies_) b->alone = true;
  auto carried_by = [&](const Object* o) {
    for (; o; o = o->parent()) {
      auto it = body_objects_.find(o);
      if (it != body_objects_.end()) it->second->alone = false;
    }
  };
  for (auto& r : colliders_) {
    const Object& o = r->comp->object();
    // A compound part on the body's own object starts one level up, or it would clear its own
    // body's flag. A trigger or mesh there has a separate volume to move, so it does count.
    const bool own = r->owner && &r->owner->comp->object() == &o && !r->trigger && r->kind != kMesh;
    carried_by(own ? o.parent() : &o);
  }
  for (auto& b : bodies_) carried_by(b->comp->object().parent());

  bodies_by_depth_.clear();
  for (auto& b : bodies_) {
    b->depth = 0;
    b->parent = b->comp->object().parent();
    for (const Object* o = b->comp->object().parent(); o; o = o->parent()) ++b->depth;
    bodies_by_depth_.push_back(b.get());
  }
  // Parents come before their children; bodies of equal depth keep registration order. write_back
  // sorts by the resulting `order`.
  std::stable_sort(bodies_by_depth_.begin(), bodies_by_depth_.end(),
                   [](const Body* a, const Body* b) { return a->depth < b->depth; });
  for (size_t i = 0; i < bodies_by_depth_.size(); ++i) {
    bodies_by_depth_[i]->order = static_cast<uint32_t>(i);
  }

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
    // collider_of uses Bullet's child index to look up `children`, so the order must be settled
    // before the compound is built.
    std::stable_sort(kids.begin(), kids.end(), [](const ColliderRec* x, const ColliderRec* y) {
      return x->order < y->order;
    });
    // The whole body takes the layer of its first child, or 0 without children.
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
      // The flags do not name the owner, so a volume passing from one body to another can stay in
      // the world.
      if (trigger == r->trigger && moving == (r->owner != nullptr)) continue;
      remove_volume(*r);
    }
    add_volume(*r);
  }
}

}  // namespace eng
