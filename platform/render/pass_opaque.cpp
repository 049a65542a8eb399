#include "platform/render/display_impl.h"

namespace eng {

using namespace render_detail;

void Display::Impl::opaque_pass(CameraFrame& f) {
  const Camera& cam = f.cam;
  gl::BindFramebuffer(GL_FRAMEBUFFER, f.target.fbo);
  gl::Viewport(0, 0, f.target.w_px, f.target.h_px);
  gl::DepthMask(GL_TRUE);
  gl::ClearColor(cam.clear_color.r, cam.clear_color.g, cam.clear_color.b, cam.clear_color.a);
  gl::Clear(GL_DEPTH_BUFFER_BIT | (f.clear_color ? GL_COLOR_BUFFER_BIT : 0));
  mask_hidden(f);
  gl::Enable(GL_DEPTH_TEST);
  gl::DepthFunc(GL_LEQUAL);
  gl::Enable(GL_CULL_FACE);
  gl::CullFace(GL_BACK);
  // Meshes wind clockwise seen from outside.
  gl::FrontFace(GL_CW);
  gl::Disable(GL_BLEND);

  for (const MeshGroup& group : f.groups) {
    if (!f.items[group.begin].blend) draw_mesh_group(f, group);
  }
}

bool Display::Impl::hidden_whole(const CameraFrame& f, const GpuMesh& mesh, const Mat4& model) {
  if (!f.target.hidden || f.target.hidden->empty()) return false;
  Vec3 lo, hi;
  bounds_box(mesh, model, lo, hi);
  // The box's corners on the picture, in pixels: every pixel the mesh can cover has its centre
  // within their bounds, when all lie in front of the camera.
  float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (int i = 0; i < 8; ++i) {
    const Vec3 p{i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z};
    float c[4];
    for (int r = 0; r < 4; ++r) {
      c[r] = f.view_proj.at(r, 0) * p.x + f.view_proj.at(r, 1) * p.y + f.view_proj.at(r, 2) * p.z +
             f.view_proj.at(r, 3);
    }
    if (!(c[3] > 1e-4f)) return false;
    const float x = (c[0] / c[3] * 0.5f + 0.5f) * static_cast<float>(f.target.w_px);
    const float y = (c[1] / c[3] * 0.5f + 0.5f) * static_cast<float>(f.target.h_px);
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  }
  return std::any_of(f.target.hidden->begin(), f.target.hidden->end(), [&](const PixelRect& r) {
    return x0 >= static_cast<float>(r.x0) && x1 <= static_cast<float>(r.x1) &&
           y0 >= static_cast<float>(r.y0) && y1 <= static_cast<float>(r.y1);
  });
}

void Display::Impl::mask_hidden(const CameraFrame& f) {
  if (!f.target.hidden || f.target.hidden->empty()) return;
  gl::Enable(GL_SCISSOR_TEST);
  gl::ClearDepth(0);
  for (const PixelRect& r : *f.target.hidden) {
    gl::Scissor(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
    gl::Clear(GL_DEPTH_BUFFER_BIT);
  }
  gl::ClearDepth(1);
  gl::Disable(GL_SCISSOR_TEST);
}

}  // namespace eng
