/*
 * Implements the render components and the process-wide state they share, the screen size and the
 * render settings. Renderers, bursts, cameras and lights enter their scene's RenderWorld lists
 * when enabled and leave them when disabled; the display walks those lists to draw. Environment
 * and RenderQuality instead copy their fields into the shared settings on awake. A renderer draws
 * from its shared materials until something asks for its own, and from then on from private
 * copies. Loaders and component names are set up through register_render_types().
 */
#include <cmath>

#include "platform/content/content.h"
#include "platform/render/render_world.h"
#include "platform/scene/scene.h"

namespace eng {

void register_texture_and_font_loaders();
void register_material_loader();

namespace {

int g_screen_w = 720, g_screen_h = 1280;

// Visual randomness stays off the game's own stream, so effects never change a run.
Random& effect_random() {
  // The fixed seed gives the same sequence in each process; bursts draw from it in turn.
  static Random r(77);
  return r;
}

}  // namespace

int screen_width() { return g_screen_w; }
int screen_height() { return g_screen_h; }
void set_screen_size(int w, int h) {
  // At least one pixel each way, because the camera's conversions divide by the size.
  g_screen_w = std::max(1, w);
  g_screen_h = std::max(1, h);
}

RenderSettings& render_settings() {
  static RenderSettings s;
  return s;
}

RenderWorld& render_world(Scene& scene) {
  install_render(scene);
  return *scene.service<RenderWorld>();
}

void install_render(Scene& scene) {
  // Installing again keeps the world already there, with the components listed in it.
  if (!scene.service<RenderWorld>()) scene.add_service<RenderWorld>();
}

void set_overlay(Scene& scene, std::function<void(Painter2D&)> draw) {
  render_world(scene).overlay = std::move(draw);
}

void RenderWorld::animate(float dt) {
  // Only enabled bursts are listed, so the particles of a disabled one neither age nor move.
  for (ParticleBurst* b : bursts) b->step(dt);
}

// ---- Renderer ----------------------------------------------------------------------------

Renderer::Renderer(const Renderer& o)
    : Component(o),
      shared_materials(o.shared_materials),
      cast_shadows(o.cast_shadows),
      receive_shadows(o.receive_shadows),
      has_own_(o.has_own_) {
  // Own materials are cloned, so that changing the copy's leaves the original's alone; an empty
  // slot stays empty.
  for (const MaterialRef& m : o.own_) own_.push_back(m ? std::make_shared<Material>(*m) : nullptr);
}

void Renderer::fields(Fields& f) {
  f("materials", shared_materials)("cast_shadows", cast_shadows)("receive_shadows",
                                                                 receive_shadows);
}

std::vector<MaterialRef> Renderer::materials() {
  // The first call clones the shared materials, with the default for an empty slot, and from then
  // on the shared list is not drawn. The vector returned is a copy, but it points at the live
  // materials: an edit to one shows, while adding to the vector does nothing here.
  if (!has_own_) {
    own_.clear();
    for (const auto& m : shared_materials) {
      own_.push_back(std::make_shared<Material>(m ? *m.get() : *default_material()));
    }
    has_own_ = true;
  }
  return own_;
}

void Renderer::set_materials(std::vector<MaterialRef> list) {
  own_ = std::move(list);
  has_own_ = true;
}

MaterialRef Renderer::material() {
  // With no slot at all, an empty one is added for materials() to turn into a copy of the default.
  if (shared_materials.empty() && !has_own_) shared_materials.push_back({});
  auto list = materials();
  if (list.empty()) {
    // Reached only when set_materials() was given an empty list. The new material goes into own_,
    // since list is a separate copy.
    own_.push_back(std::make_shared<Material>(*default_material()));
    return own_.front();
  }
  return list.front();
}

void Renderer::set_material(const Asset<Material>& shared) {
  // Dropping the own copies makes later changes to the shared material show again.
  shared_materials = {shared};
  own_.clear();
  has_own_ = false;
}

const Material* Renderer::material_at(size_t slot) const {
  // An empty own slot gives null and its submesh is not drawn, whereas an empty shared slot gets
  // the default material. Past the end both give null.
  if (has_own_) return slot < own_.size() && own_[slot] ? own_[slot].get() : nullptr;
  if (slot >= shared_materials.size()) return nullptr;
  return shared_materials[slot] ? shared_materials[slot].get() : default_material().get();
}

size_t Renderer::material_count() const { return has_own_ ? own_.size() : shared_materials.size(); }

void Renderer::on_enable() { render_world(object().scene()).renderers.push_back(this); }

void Renderer::on_disable() {
  RenderWorld::remove(render_world(object().scene()).renderers, static_cast<Renderer*>(this));
}

void MeshRenderer::fields(Fields& f) {
  Renderer::fields(f);
  f("mesh", mesh);
}

std::string MeshRenderer::validate() const { return mesh ? "" : "a mesh renderer needs a mesh"; }

void LineRenderer::fields(Fields& f) {
  Renderer::fields(f);
  f("points", points)("width", width)("color", color)("world_space", world_space);
}

void LineRenderer::set_position(int i, Vec3 p) {
  // An index out of range is ignored; the line does not grow.
  if (i >= 0 && static_cast<size_t>(i) < points.size()) points[static_cast<size_t>(i)] = p;
}

// ---- Particles ---------------------------------------------------------------------------

void ParticleBurst::fields(Fields& f) {
  Renderer::fields(f);
  f("count", count)("lifetime", lifetime)("speed", speed)("size", size)("color", color)(
      "gravity", gravity)("play_on_awake", play_on_awake);
}

void ParticleBurst::awake() {
  if (play_on_awake) play();
}

void ParticleBurst::on_enable() {
  // A burst is in two lists, one for drawing and one for stepping, and on_disable() has to leave
  // both.
  Renderer::on_enable();
  render_world(object().scene()).bursts.push_back(this);
}

void ParticleBurst::on_disable() {
  Renderer::on_disable();
  RenderWorld::remove(render_world(object().scene()).bursts, this);
}

void ParticleBurst::play() {
  // Read once per play: step() does not look at the transform again. Particles still alive from an
  // earlier play stay.
  const Vec3 origin = transform().position();
  Random& r = effect_random();
  for (int i = 0; i < count; ++i) {
    Vec3 dir = r.inside_unit_sphere().normalized();
    // A zero direction would leave the particle without speed, so it goes up.
    if (dir == Vec3::zero()) dir = Vec3::up();
    particles_->push_back({origin, dir * (speed * r.range(0.5f, 1.0f)), 0});
  }
}

void ParticleBurst::step(float dt) {
  auto& ps = particles_.value;
  // Survivors are packed to the front in their order. With a lifetime of 1, a dt of 0.1 and ages
  // 0.95, 0.5 and 0.2, the first is dropped and the others take slots 0 and 1.
  size_t kept = 0;
  for (Particle& p : ps) {
    p.age += dt;
    if (p.age >= lifetime) continue;
    // The velocity changes before the position uses it. With gravity 1 and dt 0.1 a particle at
    // rest gains -0.981 in y and moves by -0.0981.
    p.velocity.y -= 9.81f * gravity * dt;
    p.position += p.velocity * dt;
    ps[kept++] = p;
  }
  ps.resize(kept);
}

// ---- Text --------------------------------------------------------------------------------

void TextMesh::fields(Fields& f) {
  Renderer::fields(f);
  f("text", text)("size", size)("color", color)("anchor", anchor)("font", font);
}

std::string TextMesh::validate() const {
  TextAnchor a;
  if (!parse_text_anchor(anchor, a)) {
    return "unknown anchor \"" + anchor + "\" (upper_left ... lower_right)";
  }
  return "";
}

TextAnchor TextMesh::text_anchor() const {
  TextAnchor a = TextAnchor::MiddleCenter;
  // The result is ignored: validate() is where an unknown anchor is reported.
  parse_text_anchor(anchor, a);
  return a;
}

// ---- Camera ------------------------------------------------------------------------------

void Camera::fields(Fields& f) {
  f("field_of_view", field_of_view)("near_clip", near_clip)("far_clip", far_clip)(
      "clear_color", clear_color)("target_texture", target_texture)("depth", depth);
}

std::string Camera::validate() const {
  // Half this angle goes through a tangent in the conversions below, which is zero at 0 and has no
  // bound at 180.
  if (field_of_view <= 0 || field_of_view >= 180) return "field_of_view must be in (0, 180)";
  if (near_clip <= 0 || far_clip <= near_clip) return "clip planes must be 0 < near < far";
  if (target_texture && !target_texture->is_render_target()) {
    return "target_texture must be a render texture (\"render:<label>\")";
  }
  return "";
}

void Camera::on_enable() { render_world(object().scene()).cameras.push_back(this); }
void Camera::on_disable() { RenderWorld::remove(render_world(object().scene()).cameras, this); }

// The camera of least depth that draws to the screen, which is also the first one the display
// draws there. On equal depths the earlier in the list wins, as in the display's stable sort. Null
// without a scene, a render world or such a camera.
Camera* Camera::main() {
  if (!Scene::exists()) return nullptr;
  RenderWorld* w = Scene::current().service<RenderWorld>();
  if (!w) return nullptr;
  Camera* best = nullptr;
  for (Camera* c : w->cameras) {
    if (c->target_texture) continue;
    if (!best || c->depth < best->depth) best = c;
  }
  return best;
}

Mat4 Camera::view_matrix() const {
  // A scale of one keeps the object's own scale out of the view.
  return Mat4::trs(transform().position(), transform().rotation(), Vec3::one()).inverse();
}

Mat4 Camera::projection_matrix(float aspect) const {
  return Mat4::perspective(field_of_view, aspect, near_clip, far_clip);
}

namespace {

Vec2 target_size(const Camera& c) {
  if (c.target_texture) {
    return {static_cast<float>(c.target_texture->width()),
            static_cast<float>(c.target_texture->height())};
  }
  return {static_cast<float>(screen_width()), static_cast<float>(screen_height())};
}

}  // namespace

// The distance is measured along the camera's forward axis, not along the ray. With a field of
// view of 90 degrees and a 200 by 100 target, pixel (200, 50) at distance 10 has nx 1 and ny 0, so
// it lies at (20, 0, 10) in the camera's space.
Vec3 Camera::screen_to_world(Vec2 pixel, float distance) const {
  const Vec2 size = target_size(*this);
  const float t = std::tan(field_of_view * 0.5f * 3.14159265f / 180.0f);
  const float nx = pixel.x / size.x * 2 - 1, ny = pixel.y / size.y * 2 - 1;
  const Vec3 local{nx * t * (size.x / size.y) * distance, ny * t * distance, distance};
  return transform().position() + transform().rotation() * local;
}

Vec2 Camera::world_to_screen(Vec3 world) const {
  const Vec2 size = target_size(*this);
  const Vec3 v = view_matrix().transform_point(world);
  const float t = std::tan(field_of_view * 0.5f * 3.14159265f / 180.0f);
  // A point in the camera's own plane has no projection and would divide by zero. For one behind
  // it z is negative, which mirrors the pixel through the centre.
  if (v.z == 0) return {0, 0};
  const float nx = v.x / (v.z * t * (size.x / size.y)), ny = v.y / (v.z * t);
  return {(nx + 1) * 0.5f * size.x, (ny + 1) * 0.5f * size.y};
}

// ---- Light and environment ---------------------------------------------------------------

void Light::fields(Fields& f) {
  f("color", color)("intensity", intensity)("shadows", shadows)("shadow_strength", shadow_strength)(
      "shadow_distance", shadow_distance);
}

// The display lights a scene with the first light in this list; one enabled again goes to the end.
void Light::on_enable() { render_world(object().scene()).lights.push_back(this); }
void Light::on_disable() { RenderWorld::remove(render_world(object().scene()).lights, this); }

void Environment::fields(Fields& f) {
  f("ambient", ambient)("fog", fog)("fog_color", fog_color)("fog_start", fog_start)("fog_end",
                                                                                    fog_end);
}

void Environment::awake() {
  // Copied once, so later changes to the component's fields do not reach the settings. These are
  // shared by the whole process: the last environment to awake wins.
  RenderSettings& s = render_settings();
  s.ambient = ambient;
  s.fog = fog;
  s.fog_color = fog_color;
  s.fog_start = fog_start;
  s.fog_end = fog_end;
}

std::string check_world_scale(float scale) {
  // Below a quarter the world is a blur of blocks under the interface.
  if (!(scale >= 0.25f && scale <= 1)) return "world_scale must be in [0.25, 1]";
  return "";
}

void RenderQuality::fields(Fields& f) { f("world_scale", world_scale); }

std::string RenderQuality::validate() const { return check_world_scale(world_scale); }

// A display opened with a world scale of its own goes before this one.
void RenderQuality::awake() { render_settings().world_scale = world_scale; }

void register_render_types() {
  static bool done = false;
  // Later calls return here, so each loader and name is registered once.
  if (done) return;
  done = true;
  register_mesh_loader();
  register_texture_and_font_loaders();
  register_material_loader();
  register_component<MeshRenderer>("MeshRenderer");
  register_component<LineRenderer>("LineRenderer");
  register_component<ParticleBurst>("ParticleBurst");
  register_component<TextMesh>("TextMesh");
  register_component<Camera>("Camera");
  register_component<Light>("Light");
  register_component<Environment>("Environment");
  register_component<RenderQuality>("RenderQuality");
}

}  // namespace eng
