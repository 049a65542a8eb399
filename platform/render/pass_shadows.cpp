#include "platform/render/display_impl.h"

namespace eng {

using namespace render_detail;

void Display::Impl::fit_shadow_map(CameraFrame& f) {
  // The shadow map covers the camera's view out to the light's shadow distance, seen along
  // the light; casters up to kCasterReach in front of that slice still reach it.
  constexpr float kCasterReach = 50;
  const Camera& cam = f.cam;
  const float far = std::min(f.light->shadow_distance, cam.far_clip);
  const float t = std::tan(cam.field_of_view * 0.5f * 3.14159265f / 180.0f);
  const float aspect = f.target.aspect;
  Vec3 corners[8];
  Vec3 centre;
  for (int i = 0; i < 8; ++i) {
    const float d = i < 4 ? cam.near_clip : far;
    const Vec3 local{(i & 1 ? 1.0f : -1.0f) * d * t * aspect, (i & 2 ? 1.0f : -1.0f) * d * t, d};
    corners[i] = f.cam_pos + cam.transform().rotation() * local;
    centre += corners[i] / 8;
  }
  // A square around the slice's bounding sphere, moved in whole texels, keeps shadow edges
  // still while the camera turns and moves.
  float radius = 0;
  for (const Vec3& c : corners) radius = std::max(radius, (c - centre).length());
  const Vec3 up = std::abs(f.light_dir.y) > 0.99f ? Vec3::forward() : Vec3::up();
  f.light_view = Mat4::look_at(Vec3::zero() - f.light_dir, Vec3::zero(), up);
  const float texel = 2 * radius / kShadowSize;
  Vec3 mid = f.light_view.transform_point(centre);
  mid.x = std::floor(mid.x / texel) * texel;
  mid.y = std::floor(mid.y / texel) * texel;
  f.lo = {mid.x - radius, mid.y - radius, mid.z - radius - kCasterReach};
  f.hi = {mid.x + radius, mid.y + radius, mid.z + radius};
  f.light_vp = Mat4::orthographic(f.lo.x, f.hi.x, f.lo.y, f.hi.y, f.lo.z, f.hi.z) * f.light_view;
  f.shaded_view_proj =
      Mat4::perspective(cam.field_of_view, f.target.aspect, cam.near_clip, far) * f.view;
}

void Display::Impl::limit_casters(CameraFrame& f, Vec3 receivers_lo, Vec3 receivers_hi) {
  // What can be shaded: the receivers' box within the view out to the shadow distance. A
  // caster counts when its shadow, swept along the light, reaches into that.
  float planes[12][4];
  const Frustum shaded(f.shaded_view_proj);
  std::copy(&shaded.p[0][0], &shaded.p[0][0] + 24, &planes[0][0]);
  for (int axis = 0; axis < 3; ++axis) {
    float* low = planes[6 + axis * 2];
    float* high = planes[7 + axis * 2];
    for (int c = 0; c < 4; ++c) low[c] = high[c] = 0;
    low[axis] = 1;
    low[3] = -receivers_lo[axis];
    high[axis] = -1;
    high[3] = receivers_hi[axis];
  }
  const bool none = receivers_lo.x > receivers_hi.x;
  for (DrawItem& item : f.items) {
    if (!item.casts) continue;
    const auto& [c, r] = spheres[item.matrix];
    item.casts = !none && swept_sphere_meets(planes, 12, c, r, f.light_dir);
  }
}

void Display::Impl::shadow_pass(CameraFrame& f) {
  std::vector<DrawItem>& items = f.items;
  gl::BindFramebuffer(GL_FRAMEBUFFER, shadow_fbo);
  gl::Viewport(0, 0, kShadowSize, kShadowSize);
  gl::DepthMask(GL_TRUE);
  gl::Clear(GL_DEPTH_BUFFER_BIT);
  gl::Enable(GL_DEPTH_TEST);
  // As the camera's passes test: the driver compiles a variant per depth test.
  gl::DepthFunc(GL_LEQUAL);
  // The faces away from the light cast: lit faces stay clear of their own shadow, and open
  // surfaces such as floors, which shade nothing under them, cost no shadow-map fill.
  gl::Enable(GL_CULL_FACE);
  gl::CullFace(GL_FRONT);
  gl::FrontFace(GL_CW);
  gl::Enable(GL_POLYGON_OFFSET_FILL);
  gl::PolygonOffset(2.0f, 4.0f);
  Program& depth = depth_program(f.env.fog);
  depth.use();
  uniform(depth.at("u_view_proj"), f.light_vp);
  std::stable_sort(items.begin(), items.end(), [](const DrawItem& a, const DrawItem& b) {
    if (a.casts != b.casts) return a.casts;
    return a.mesh != b.mesh ? a.mesh < b.mesh : a.submesh < b.submesh;
  });
  // Runs of the same submesh become one instanced draw of their casters.
  for (size_t i = 0; i < items.size();) {
    size_t j = i;
    batch.clear();
    for (; j < items.size() && items[i].casts == items[j].casts && items[i].mesh == items[j].mesh &&
           items[i].submesh == items[j].submesh;
         ++j) {
      if (items[j].casts) batch.push_back(matrices[items[j].matrix]);
    }
    if (!batch.empty() && depth.id) {
      counts.shadow_triangles += draw_batch(*items[i].mesh, items[i].submesh);
    }
    i = j;
  }
  gl::Disable(GL_POLYGON_OFFSET_FILL);
  gl::CullFace(GL_BACK);
}

}  // namespace eng
