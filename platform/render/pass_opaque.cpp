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

}  // namespace eng
