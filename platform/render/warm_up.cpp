#include "platform/content/mesh.h"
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
    record_event("shaders compiled", began);
  });
}

void Display::Impl::settle() {
  if (!warming.joinable()) return;
  settling = true;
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
  warm_up_world(atlas);
  gl::Finish();
}

void Display::Impl::warm_up_world(const Texture& atlas) {
  // What a first frame of a lit, foggy scene draws, through its own passes and into a picture
  // of the world's kind: the shadow map's depth, lit surfaces of a plain colour with and without
  // a highlight, one with an image (as floors have) and text. The first frame clears whatever
  // is drawn here. The scene may be another, so this stops once the first frame wants the
  // context: that compiles what it needs of the rest itself.
  auto sheet = std::make_shared<Mesh>();
  sheet->positions = {{-1, -1, 0.5f}, {-1, 3, 0.5f}, {3, -1, 0.5f}};
  sheet->normals.assign(3, {0, 0, -1});
  sheet->uvs = {{0, 0}, {0, 2}, {2, 0}};
  // Both windings: the shadow map draws back faces, the camera front faces.
  sheet->indices = {0, 1, 2, 0, 2, 1};
  Asset<Mesh> asset;
  asset.data = sheet;
  GpuMesh* mesh = gpu_mesh(asset);
  if (!mesh) return;
  RenderSettings env;
  env.fog = true;
  Camera cam;
  CameraFrame f(cam, {world_fbo, world_w, world_h, 1}, true, env);
  matrices.assign(1, Mat4::identity());
  Material plain, shiny, textured;
  shiny.set_float("_Glossiness", 1);
  // Images with levels are all sampled alike, the white one included.
  textured.set_texture("_MainTex",
                       Asset<Texture>{{"white", std::make_shared<const Texture>(white)}});
  // One kind at a time, looking between them whether the first frame waits.
  for (const Material* m : {&plain, &shiny, &textured}) {
    if (settling) break;
    f.items.assign(1, {m, mesh, 0, 0, kStandard,
                       static_cast<uint8_t>(kShadowBit | kFogBit | material_bits(kStandard, *m)),
                       false, true, true, 0});
    f.groups.clear();
    f.bound_program = nullptr;
    if (m == &plain) shadow_pass(f);
    group_meshes(f);
    opaque_pass(f);
  }
  if (!settling) {
    Painter text;
    const Vec3 corners[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    const Vec2 uvs[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    text.add(corners, Color::clear(), &atlas, uvs);
    draw_sprites(text, f.view_proj, &f);
  }
  release_gpu_mesh(*mesh);
  meshes.erase(sheet.get());
}

}  // namespace eng
