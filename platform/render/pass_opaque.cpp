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
