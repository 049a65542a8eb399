#include "platform/render/display_impl.h"

namespace eng {

using namespace render_detail;

void Display::Impl::opaque_pass(CameraFrame& f) {
  // The camera's own target.
  const Camera& cam = f.cam;
  if (cam.target_texture) {
    texture(cam.target_texture.get());
    gl::BindFramebuffer(GL_FRAMEBUFFER, cam.target_texture->data()->gl_framebuffer);
  } else {
    gl::BindFramebuffer(GL_FRAMEBUFFER, frame_fbo);
  }
  gl::Viewport(0, 0, f.w_px, f.h_px);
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
