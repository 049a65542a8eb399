/*
 * Connects the physics components to the scene's PhysicsWorld and defines their serialized fields
 * and validation. Enabling a collider, body or joint adds it to the world; disabling or destroying
 * it removes it if it still has a world_id. Rigidbody velocities go straight to the Bullet body
 * when there is one and are also kept in state_, so they can be set and read without a body. The
 * free functions query the current scene's world and find nothing when there is no scene or world.
 */
#include <cmath>

#include "platform/physics/world.h"
#include "platform/scene/scene.h"

namespace eng {
namespace {

// Returns null when the scene has no physics world, so callers must check. The warning is given
// once per process, naming the first object that ran into it; later ones fail silently.
PhysicsWorld::Impl* world_of(const Component& c) {
  PhysicsWorld* w = c.object().scene().service<PhysicsWorld>();
  if (!w) {
    static bool warned = false;
    if (!warned) {
      warned = true;
      log_warn("physics: '", c.object().path(), "' has physics components but the scene has no ",
               "physics world (install_physics)");
    }
    return nullptr;
  }
  return &w->impl();
}

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

btVector3 bt(Vec3 v) { return {v.x, v.y, v.z}; }
Vec3 vec(const btVector3& v) { return {v.x(), v.y(), v.z()}; }

// NaN fails these comparisons, so a size with a NaN axis is refused as well.
bool positive(Vec3 v) { return v.x > 0 && v.y > 0 && v.z > 0; }

}  // namespace

// ---- Colliders ----

void Collider::fields(Fields& f) { f("is_trigger", is_trigger)("layer", layer); }

void Collider::on_enable() {
  if (auto* w = world_of(*this)) w->add_collider(*this);
}

void Collider::on_disable() {
  // An id of zero means the collider is not registered, so there is nothing to remove and world_of
  // gets no chance to warn.
  if (!world_id()) return;
  if (auto* w = world_of(*this)) w->remove_collider(*this);
}

Collider::~Collider() {
  // Covers a collider destroyed while still registered. The derived part, such as a box's size, is
  // already gone here, so removal must not read it.
  if (world_id()) Collider::on_disable();
}

// Null while the collider is not registered, as well as when the world finds no body for it.
Rigidbody* Collider::attached_rigidbody() const {
  if (!world_id()) return nullptr;
  auto* w = world_of(*this);
  return w ? w->attached(*this) : nullptr;
}

void BoxCollider::fields(Fields& f) {
  // The shared collider fields come first, then those of the shape; the other colliders do the
  // same.
  Collider::fields(f);
  f("center", center)("size", size);
}

std::string BoxCollider::validate() const {
  return positive(size) ? "" : "box collider size must be above 0 on every axis";
}

void SphereCollider::fields(Fields& f) {
  Collider::fields(f);
  f("center", center)("radius", radius);
}

std::string SphereCollider::validate() const {
  return radius > 0 ? "" : "sphere collider radius must be above 0";
}

void CapsuleCollider::fields(Fields& f) {
  Collider::fields(f);
  f("center", center)("radius", radius)("height", height)("axis", axis);
}

std::string CapsuleCollider::validate() const {
  // Written as a negated comparison so that NaN is refused too; radius <= 0 would let it through.
  // The validators below use the same form.
  if (!(radius > 0)) return "capsule collider radius must be above 0";
  if (!(height > 0)) return "capsule collider height must be above 0";
  if (axis < 0 || axis > 2) return "capsule collider axis must be 0 (x), 1 (y) or 2 (z)";
  return "";
}

void MeshCollider::fields(Fields& f) {
  Collider::fields(f);
  f("mesh", mesh);
}

std::string MeshCollider::validate() const { return mesh.get() ? "" : "mesh collider has no mesh"; }

// ---- Rigidbody ----

void Rigidbody::fields(Fields& f) {
  f("mass", mass)("drag", drag)("angular_drag", angular_drag)("is_kinematic", is_kinematic)(
      "use_gravity", use_gravity)("freeze_rotation_x", freeze_rotation_x)(
      "freeze_rotation_y", freeze_rotation_y)("freeze_rotation_z", freeze_rotation_z)(
      "max_angular_velocity", max_angular_velocity)("center_of_mass", center_of_mass)(
      "sleep_threshold", sleep_threshold);
}

std::string Rigidbody::validate() const {
  // Mass 0 is accepted here; rebuild_body raises it to a tiny positive mass for a dynamic body.
  if (!(mass >= 0)) return "rigid body mass must not be negative";
  if (!(drag >= 0) || !(angular_drag >= 0)) return "rigid body drag must not be negative";
  if (!(max_angular_velocity >= 0)) return "rigid body max_angular_velocity must not be negative";
  if (!(sleep_threshold >= 0)) return "rigid body sleep_threshold must not be negative";
  return "";
}

void Rigidbody::on_enable() {
  if (auto* w = world_of(*this)) w->add_body(*this);
}

void Rigidbody::on_disable() {
  // A body that was never added, for example because the scene had no world when it was enabled,
  // has no id and is skipped.
  if (!world_id()) return;
  if (auto* w = world_of(*this)) w->remove_body(*this);
}

Rigidbody::~Rigidbody() {
  if (world_id()) Rigidbody::on_disable();
}

// The live Bullet value wins, since simulation changes it; the stored one answers only while there
// is no body.
Vec3 Rigidbody::velocity() const {
  if (btRigidBody* b = state_->body) return vec(b->getLinearVelocity());
  return state_->velocity;
}

void Rigidbody::set_velocity(Vec3 v) {
  // A NaN or infinite velocity would spread into the body's position and to whatever it touches,
  // so the old value is kept.
  if (!finite(v)) {
    log_warn("physics: refused velocity (", v.x, ", ", v.y, ", ", v.z, ") for '", object().path(),
             "'");
    return;
  }
  state_->velocity = v;
  if (btRigidBody* b = state_->body) {
    b->setLinearVelocity(bt(v));
    // Bullet does not move a sleeping body, so a new velocity would have no effect without waking
    // it.
    b->activate(true);
  }
}

Vec3 Rigidbody::angular_velocity() const {
  if (btRigidBody* b = state_->body) return vec(b->getAngularVelocity());
  return state_->angular_velocity;
}

void Rigidbody::set_angular_velocity(Vec3 w) {
  if (!finite(w)) {
    log_warn("physics: refused angular velocity (", w.x, ", ", w.y, ", ", w.z, ") for '",
             object().path(), "'");
    return;
  }
  state_->angular_velocity = w;
  // The world holds it to the frozen axes and the cap before the next step, as after a field edit.
  FieldEdits<PhysicsFields>::note();
  if (btRigidBody* b = state_->body) {
    // The value goes in as given, so angular_velocity() can return a spin above the cap or about a
    // frozen axis until sync_body trims it.
    b->setAngularVelocity(bt(w));
    b->activate(true);
  }
}

bool Rigidbody::is_sleeping() const {
  btRigidBody* b = state_->body;
  // A body that merely wants to deactivate still counts as awake, and so does one without a Bullet
  // body. A kinematic body has deactivation disabled and does not fall asleep.
  return b && b->getActivationState() == ISLAND_SLEEPING;
}

void Rigidbody::wake_up() {
  if (btRigidBody* b = state_->body) b->activate(true);
}

// ---- Joints ----

void Joint::fields(Fields& f) {
  f("connected_body", connected_body)("anchor", anchor)("axis", axis);
}

std::string Joint::validate() const {
  // The axis need not have unit length, only enough length to give a direction. NaN fails the
  // comparison and is refused.
  return axis.length() > 1e-5f ? "" : "joint axis must not be zero";
}

void Joint::on_enable() {
  if (auto* w = world_of(*this)) w->add_joint(*this);
}

void Joint::on_disable() {
  if (!world_id()) return;
  if (auto* w = world_of(*this)) w->remove_joint(*this);
}

Joint::~Joint() {
  if (world_id()) Joint::on_disable();
}

bool Joint::is_holding() const {
  // A joint that is not registered holds nothing, so the world is not asked.
  if (!world_id()) return false;
  auto* w = world_of(*this);
  return w && w->joint_holds(*this);
}

void HingeJoint::fields(Fields& f) {
  Joint::fields(f);
  f("use_limits", use_limits)("min_angle", min_angle)("max_angle", max_angle);
}

std::string HingeJoint::validate() const {
  // The base check runs first and its message wins, so a zero axis is reported before bad limits.
  if (std::string e = Joint::validate(); !e.empty()) return e;
  if (!(min_angle <= max_angle)) return "hinge min_angle must not be above max_angle";
  // With min_angle <= max_angle already checked, one bound on each side keeps both angles in
  // range. Equal limits pass, so 30 and 30 is valid while 30 and -30 is not.
  if (!(min_angle >= -180) || !(max_angle <= 180)) return "hinge limits must be within -180..180";
  return "";
}

void ConeTwistJoint::fields(Fields& f) {
  Joint::fields(f);
  f("swing_limit", swing_limit)("swing_limit_2", swing_limit_2)("twist_limit", twist_limit);
}

std::string ConeTwistJoint::validate() const {
  if (std::string e = Joint::validate(); !e.empty()) return e;
  for (float v : {swing_limit, swing_limit_2, twist_limit}) {
    if (!(v >= 0 && v <= 180)) return "cone-twist limits must be within 0..180 degrees";
  }
  return "";
}

// ---- Settings ----

void PhysicsSettings::fields(Fields& f) { f("layers", layers)("ignore", ignore); }

std::string PhysicsSettings::validate() const {
  // Default is not listed but counts as a layer, so 31 names make 32 in all.
  if (layers.size() > 31) return "at most 31 layers besides Default";
  for (size_t i = 0; i < layers.size(); ++i) {
    if (layers[i].empty() || layers[i] == "Default") {
      return "layer " + std::to_string(i) + " needs a name other than Default";
    }
    // Comparing with earlier names only is enough to find each duplicate, and the message reports
    // the name at its second place.
    for (size_t j = 0; j < i; ++j) {
      if (layers[j] == layers[i]) return "layer '" + layers[i] + "' is listed twice";
    }
  }
  auto known = [&](const std::string& n) {
    return n == "Default" || std::find(layers.begin(), layers.end(), n) != layers.end();
  };
  // Default may appear in a pair although it is not in the list, and a pair may name the same
  // layer twice.
  for (const LayerPair& p : ignore) {
    if (!known(p.a)) return "ignore names unknown layer '" + p.a + "'";
    if (!known(p.b)) return "ignore names unknown layer '" + p.b + "'";
  }
  return "";
}

void PhysicsSettings::on_enable() {
  if (auto* w = world_of(*this)) w->set_settings(this);
}

void PhysicsSettings::on_disable() {
  // Looks the world up directly instead of through world_of, so a scene without one is passed over
  // without a warning.
  if (PhysicsWorld* w = object().scene().service<PhysicsWorld>()) w->impl().drop_settings(this);
}

// ---- Free functions ----

std::vector<Collider*> overlap_sphere(Vec3 center, float radius) {
  // Scene::exists() is tested first so that scene() is called only when there is a scene.
  PhysicsWorld* w = Scene::exists() ? scene().service<PhysicsWorld>() : nullptr;
  return w ? w->overlap_sphere(center, radius) : std::vector<Collider*>{};
}

std::vector<Collider*> overlap_capsule(Vec3 a, Vec3 b, float radius) {
  PhysicsWorld* w = Scene::exists() ? scene().service<PhysicsWorld>() : nullptr;
  return w ? w->overlap_capsule(a, b, radius) : std::vector<Collider*>{};
}

bool raycast(Vec3 origin, Vec3 direction, RaycastHit& hit, float max_distance, bool hit_triggers) {
  PhysicsWorld* w = Scene::exists() ? scene().service<PhysicsWorld>() : nullptr;
  // Without a world this returns false and leaves hit as the caller passed it, so hit is to be
  // read only after true.
  return w && w->raycast(origin, direction, hit, max_distance, hit_triggers);
}

// Collider and Joint are shared bases and get no entry of their own. A new concrete component
// needs a line here to be registered.
void register_physics_types() {
  register_component<Rigidbody>("Rigidbody");
  register_component<BoxCollider>("BoxCollider");
  register_component<SphereCollider>("SphereCollider");
  register_component<CapsuleCollider>("CapsuleCollider");
  register_component<MeshCollider>("MeshCollider");
  register_component<HingeJoint>("HingeJoint");
  register_component<ConeTwistJoint>("ConeTwistJoint");
  register_component<PhysicsSettings>("PhysicsSettings");
}

void install_physics(Scene& scene) {
  // Calling this again keeps the existing world and what is registered in it.
  if (!scene.service<PhysicsWorld>()) scene.add_service<PhysicsWorld>();
}

}  // namespace eng
