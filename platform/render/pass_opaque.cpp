/*
 * Clears the camera's target, closes off its hidden rectangles and draws the opaque mesh groups,
 * which group_meshes must have built beforehand. mask_hidden does the closing off through the
 * depth buffer, pixel by pixel, while hidden_whole tells whether a mesh as a whole can be left
 * out.
 */
#include "platform/render/display_impl.h"

namespace eng {

using namespace render_detail;

void Display::Impl::opaque_pass(CameraFrame& f) {
  const Camera& cam = f.cam;
  gl::BindFramebuffer(GL_FRAMEBUFFER, f.target.fbo);
  gl::Viewport(0, 0, f.target.w_px, f.target.h_px);
  // A depth clear obeys the depth mask, so writes must be on first.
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
  Box box;
  bounds_box(mesh, model, box.lo, box.hi);
  // Every pixel the mesh can cover has its centre within the box's corners on the picture.
  ScreenArea area;
  area.add(f.view_proj, box);
  if (area.unbounded) return false;
  auto px = [](float ndc, int size) { return (ndc * 0.5f + 0.5f) * static_cast<float>(size); };
  const float x0 = px(area.x0, f.target.w_px), x1 = px(area.x1, f.target.w_px);
  const float y0 = px(area.y0, f.target.h_px), y1 = px(area.y1, f.target.h_px);
  // One rectangle must hold the whole area; two that cover it only together do not count.
  return std::any_of(f.target.hidden->begin(), f.target.hidden->end(), [&](const PixelRect& r) {
    return x0 >= static_cast<float>(r.x0) && x1 <= static_cast<float>(r.x1) &&
           y0 >= static_cast<float>(r.y0) && y1 <= static_cast<float>(r.y1);
  });
}

void Display::Impl::mask_hidden(const CameraFrame& f) {
  if (!f.target.hidden || f.target.hidden->empty()) return;
  gl::Enable(GL_SCISSOR_TEST);
  // Depth 0 is the nearest value, so under the LEQUAL test whatever lies farther fails in these
  // rectangles. The value goes back to 1 afterwards for later clears.
  gl::ClearDepth(0);
  for (const PixelRect& r : *f.target.hidden) {
    gl::Scissor(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
    gl::Clear(GL_DEPTH_BUFFER_BIT);
  }
  gl::ClearDepth(1);
  gl::Disable(GL_SCISSOR_TEST);
}

}  // namespace eng
