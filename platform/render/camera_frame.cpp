#include "platform/render/display_impl.h"

namespace eng {

using namespace render_detail;

namespace {

bool same_rgb(Color a, Color b) {
  constexpr float kStep = 0.5f / 255;
  return std::abs(a.r - b.r) < kStep && std::abs(a.g - b.g) < kStep && std::abs(a.b - b.b) < kStep;
}

}  // namespace

void Display::Impl::draw_camera(RenderWorld& w, Camera& cam, const Target& target,
                                bool clear_color) {
  CameraFrame f(cam, target, clear_color, render_settings());
  const RenderSettings& env = f.env;
  f.view = cam.view_matrix();
  f.view_proj = cam.projection_matrix(target.aspect) * f.view;
  f.cam_pos = cam.transform().position();
  f.cam_forward = cam.transform().forward();

  for (Light* l : w.lights) {
    if (!f.light) f.light = l;
  }
  f.light_dir = f.light ? f.light->transform().forward() : Vec3{0, -1, 0};
  f.lc = f.light ? f.light->color * f.light->intensity : Color::black();
  f.shadows = f.light && f.light->shadows;
  // Past the fog's end a surface takes the fog colour; on a background of that colour it
  // cannot be told from nothing.
  f.fog_hides =
      env.fog && clear_color && same_rgb(cam.clear_color, env.fog_color) && cam.clear_color.a >= 1;

  if (f.shadows) fit_shadow_map(f);
  gather_meshes(w, f);
  gather_sprites(w, f);
  std::optional<PixelRect> region;
  if (target.picture && !picture_changes(f, region)) return;
  if (f.shadows) shadow_pass(f);
  group_meshes(f);
  // Outside the region the picture already shows what this frame would draw.
  if (region) {
    gl::Enable(GL_SCISSOR_TEST);
    gl::Scissor(region->x0, region->y0, region->x1 - region->x0, region->y1 - region->y0);
  }
  opaque_pass(f);
  transparent_pass(f);
  if (region) gl::Disable(GL_SCISSOR_TEST);
}

void Display::Impl::gather_meshes(RenderWorld& w, CameraFrame& f) {
  const RenderSettings& env = f.env;
  const Frustum frustum(f.view_proj);
  // One item per submesh.
  matrices.clear();
  spheres.clear();
  Vec3 receivers_lo{INFINITY, INFINITY, INFINITY}, receivers_hi = -receivers_lo;
  for (Renderer* r : w.renderers) {
    auto* mr = dynamic_cast<MeshRenderer*>(r);
    if (!mr) continue;
    GpuMesh* g = gpu_mesh(mr->mesh);
    if (!g) continue;
    const Mat4 model = mr->transform().local_to_world();
    Vec3 c;
    float radius;
    bounds_sphere(*g, model, c, radius);
    const float distance = (c - f.cam_pos).length();
    // Fog grows with the depth along the view.
    const float depth = Vec3::dot(c - f.cam_pos, f.cam_forward);
    const bool visible = !(f.fog_hides && depth - radius >= env.fog_end) &&
                         frustum.sees(c, radius) && !hidden_whole(f, *g, model);
    bool casts = f.shadows && mr->cast_shadows;
    if (casts) {
      const Vec3 l = f.light_view.transform_point(c);
      casts = l.x >= f.lo.x - radius && l.x <= f.hi.x + radius && l.y >= f.lo.y - radius &&
              l.y <= f.hi.y + radius && l.z >= f.lo.z - radius && l.z <= f.hi.z + radius;
    }
    if (!visible && !casts) continue;
    if (f.shadows && visible && mr->receive_shadows) {
      Vec3 lo, hi;
      bounds_box(*g, model, lo, hi);
      receivers_lo = Vec3::min(receivers_lo, lo);
      receivers_hi = Vec3::max(receivers_hi, hi);
    }
    const uint32_t mi = static_cast<uint32_t>(matrices.size());
    matrices.push_back(model);
    spheres.push_back({c, radius});
    // In a foggy scene every mesh takes the fogged program, those short of the fog reading a
    // factor of one: one program where there were two, so the driver compiles half the
    // variants when a room first comes into view.
    const int fog_bit = env.fog ? kFogBit : 0;
    const size_t nmat = mr->material_count();
    for (uint32_t s = 0; s < g->submeshes.size(); ++s) {
      const Material* m =
          s < nmat ? mr->material_at(s) : (nmat == 0 ? default_material().get() : nullptr);
      if (!m) continue;
      const bool blend = m->shader == "particle" || m->shader == "text";
      const ProgramKind kind = program_for(*m);
      const int shadow_bit = f.shadows && mr->receive_shadows && kind != kUnlit ? kShadowBit : 0;
      f.items.push_back({m, g, s, mi, static_cast<uint8_t>(kind),
                         static_cast<uint8_t>(shadow_bit | fog_bit | material_bits(kind, *m)),
                         blend, visible, casts, distance});
    }
  }
  if (f.shadows) limit_casters(f, receivers_lo, receivers_hi);
  // What neither shows nor casts takes no part in the picture, nor in the order of the draws.
  std::erase_if(f.items, [](const DrawItem& i) { return !i.visible && !i.casts; });
}

}  // namespace eng
