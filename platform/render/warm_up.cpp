#include "platform/render/display_impl.h"
#include "platform/scene/timeline.h"

namespace eng {

using namespace render_detail;

void Display::Impl::start_warming() {
  // The context moves to the worker until settle() takes it back.
  SDL_GL_MakeCurrent(window, nullptr);
  warming = std::thread([this] {
    const double began = process_seconds();
    // Where the context cannot move, the first frame compiles all it draws, as it would anyway.
    if (SDL_GL_MakeCurrent(window, context) != 0) return;
    warm_up();
    SDL_GL_MakeCurrent(window, nullptr);
    record_event("interface shaders compiled", began);
  });
}

void Display::Impl::settle() {
  if (!warming.joinable()) return;
  warming.join();
  SDL_GL_MakeCurrent(window, context);
}

void Display::Impl::warm_up() {
  // The same calls as a frame's, so that the driver keys its variants alike: a plain colour
  // and an image in the interface (one kind of image, see flat_texture), text from a
  // distance-field atlas, and the world's picture stretched onto the frame.
  Texture atlas = Texture::from_alpha(2, 2, {0, 0, 0, 0});
  atlas.data()->distance_field = true;
  Painter p;
  const Vec2 corners[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  p.rect({0, 0}, {1, 1}, Color::clear(), &white, {0, 0}, {1, 1});
  p.glyph(corners, Color::clear(), atlas, corners, Color::clear(), 0);
  // Into what the frame is composed in: a window shows a scaled world's frame as it is
  // composed (the world is scaled on phones); offscreen, the frame. The first frame covers
  // whatever is drawn here.
  const GLuint target = headless ? frame_fbo : 0;
  gl::BindFramebuffer(GL_FRAMEBUFFER, target);
  gl::Viewport(0, 0, width, height);
  draw_sprites(p, Mat4::orthographic(0, 1, 0, 1, -1, 1), nullptr);
  // Sides that are not powers of two, as a scaled world's nearly always are.
  resize_world(3, 3);
  gl::BindFramebuffer(GL_FRAMEBUFFER, target);
  stretch_world();
  gl::Finish();
}

}  // namespace eng
