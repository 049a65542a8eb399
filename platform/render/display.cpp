#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "platform/input/sdl_input.h"
#include "platform/render/gl.h"
#include "platform/render/render_world.h"
#include "platform/render/shaders.h"
#include "platform/render/texture_data.h"

#define STBIW_ONLY_PNG
#include <stb/stb_image_write.h>

namespace eng {

namespace {

constexpr int kShadowSize = 1024;
constexpr GLuint kInstanceAttrib = 3;
constexpr GLuint kColorAttrib = 7;
constexpr GLuint kOutlineAttrib = 8;  // and kOutlineAttrib + 1 for the reach

struct Program {
  GLuint id = 0;  // 0 when it did not compile
  bool built = false;
  std::unordered_map<std::string, GLint> uniforms;
  GLint at(const char* name) {
    auto it = uniforms.find(name);
    if (it != uniforms.end()) return it->second;
    const GLint loc = gl::GetUniformLocation(id, name);
    uniforms.emplace(name, loc);
    return loc;
  }
};

struct GpuMesh {
  GLuint vao = 0, vbo = 0, ibo = 0;
  std::vector<std::pair<uint32_t, uint32_t>> submeshes;  // first index, count
  Vec3 centre;
  float radius = 0;
  std::shared_ptr<const void> keep;
};

struct SpriteVertex {
  float x, y, z, u, v, r, g, b, a;
  float outline_r, outline_g, outline_b, outline_a, outline_reach;
};

std::string compile(GLuint& out, const char* name, const char* defines, const char* vs,
                    const char* fs) {
  auto stage = [&](GLenum kind, const char* src, GLuint& shader) -> std::string {
    shader = gl::CreateShader(kind);
    const char* parts[] = {"#version 330 core\n", defines, src};
    gl::ShaderSource(shader, 3, parts, nullptr);
    gl::CompileShader(shader);
    GLint ok = 0;
    gl::GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok) return "";
    char log[2048] = {};
    gl::GetShaderInfoLog(shader, sizeof log, nullptr, log);
    return std::string("shader \"") + name + "\" (" +
           (kind == GL_VERTEX_SHADER ? "vertex" : "fragment") + ") does not compile: " + log;
  };
  GLuint v = 0, f = 0;
  std::string e = stage(GL_VERTEX_SHADER, vs, v);
  if (e.empty()) e = stage(GL_FRAGMENT_SHADER, fs, f);
  if (e.empty()) {
    out = gl::CreateProgram();
    gl::AttachShader(out, v);
    gl::AttachShader(out, f);
    gl::LinkProgram(out);
    GLint ok = 0;
    gl::GetProgramiv(out, GL_LINK_STATUS, &ok);
    if (!ok) {
      char log[2048] = {};
      gl::GetProgramInfoLog(out, sizeof log, nullptr, log);
      e = std::string("shader \"") + name + "\" does not link: " + log;
    }
  }
  if (v) gl::DeleteShader(v);
  if (f) gl::DeleteShader(f);
  // The driver's log ends with a line break; the message stays one line.
  while (!e.empty() && (e.back() == '\n' || e.back() == ' ')) e.pop_back();
  std::replace(e.begin(), e.end(), '\n', ' ');
  return e;
}

std::unordered_set<Texture::Data*>& gpu_textures() {
  static std::unordered_set<Texture::Data*> s;
  return s;
}

void release_gpu_texture(Texture::Data& d) {
  if (d.gl_texture) gl::DeleteTextures(1, &d.gl_texture);
  if (d.gl_framebuffer) gl::DeleteFramebuffers(1, &d.gl_framebuffer);
  if (d.gl_depth) gl::DeleteRenderbuffers(1, &d.gl_depth);
  d.gl_texture = d.gl_framebuffer = d.gl_depth = 0;
  d.uploaded = 0;
  gpu_textures().erase(&d);
}

// The world sphere of a mesh under a model matrix.
void bounds_sphere(const GpuMesh& m, const Mat4& model, Vec3& centre, float& radius) {
  centre = model.transform_point(m.centre);
  float s = 0;
  for (int c = 0; c < 3; ++c) {
    const float l = model.at(0, c) * model.at(0, c) + model.at(1, c) * model.at(1, c) +
                    model.at(2, c) * model.at(2, c);
    s = std::max(s, l);
  }
  radius = m.radius * std::sqrt(s);
}

// The six planes of a view-projection (ax + by + cz + d >= 0 inside).
struct Frustum {
  float p[6][4];
  explicit Frustum(const Mat4& vp) {
    for (int i = 0; i < 3; ++i) {
      for (int side = 0; side < 2; ++side) {
        float* q = p[i * 2 + side];
        const float sign = side == 0 ? 1.0f : -1.0f;
        for (int c = 0; c < 4; ++c) q[c] = vp.at(3, c) + sign * vp.at(i, c);
        const float n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
        for (int c = 0; c < 4; ++c) q[c] /= n;
      }
    }
  }
  bool sees(Vec3 c, float r) const {
    for (const auto& q : p) {
      if (q[0] * c.x + q[1] * c.y + q[2] * c.z + q[3] < -r) return false;
    }
    return true;
  }
};

class Painter final : public Painter2D {
 public:
  std::vector<SpriteVertex> vertices;
  std::vector<std::pair<const Texture*, size_t>> batches;  // texture, first vertex

  void rect(Vec2 min, Vec2 max, Color color, const Texture* texture, Vec2 uv_min,
            Vec2 uv_max) override {
    const Vec2 corners[4] = {min, {max.x, min.y}, max, {min.x, max.y}};
    const Vec2 uvs[4] = {uv_min, {uv_max.x, uv_min.y}, uv_max, {uv_min.x, uv_max.y}};
    quad(corners, color, texture, uvs);
  }
  void quad(const Vec2 corners[4], Color color, const Texture* texture,
            const Vec2 uvs[4]) override {
    Vec3 c3[4];
    for (int i = 0; i < 4; ++i) c3[i] = {corners[i].x, corners[i].y, 0};
    add(c3, color, texture, uvs);
  }
  void glyph(const Vec2 corners[4], Color color, const Texture& atlas, const Vec2 uvs[4],
             Color outline_color, float outline_reach) override {
    Vec3 c3[4];
    for (int i = 0; i < 4; ++i) c3[i] = {corners[i].x, corners[i].y, 0};
    if (outline_reach <= 0) outline_color = Color::clear();
    add(c3, color, &atlas, uvs, outline_color, outline_reach);
  }
  // Plain colour (no texture) marks its uvs negative and so joins whatever batch is open.
  void add(const Vec3 c[4], Color color, const Texture* texture, const Vec2 uv[4],
           Color outline = Color::clear(), float reach = 0) {
    if (batches.empty()) {
      batches.push_back({texture, 0});
    } else if (texture && batches.back().first != texture) {
      if (batches.back().first) {
        batches.push_back({texture, vertices.size()});
      } else {
        batches.back().first = texture;
      }
    }
    for (int i : {0, 1, 2, 0, 2, 3}) {
      const Vec2 t = texture ? uv[i] : Vec2{-1, -1};
      vertices.push_back({c[i].x, c[i].y, c[i].z, t.x, t.y, color.r, color.g, color.b, color.a,
                          outline.r, outline.g, outline.b, outline.a, reach});
    }
  }
  void clear() {
    vertices.clear();
    batches.clear();
  }
};

enum ProgramKind { kStandard, kCarBody, kUnlit, kProgramCount };
// Feature bits of a mesh program variant.
constexpr int kShadowBit = 1, kFogBit = 2, kVariantCount = 4;

ProgramKind program_for(const Material& m) {
  if (m.shader == "car_body") return kCarBody;
  if (m.shader == "standard") return kStandard;
  return kUnlit;
}

}  // namespace

struct Display::Impl {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  bool headless = false;
  bool touch_from_mouse = false;
  bool paused = false;
  int width = 0, height = 0;

  Program mesh_programs[kProgramCount][kVariantCount];
  Program depth;
  Program sprite_programs[2][2];  // [distance-field text][fog]
  GLuint frame_fbo = 0, frame_color = 0, frame_depth = 0;
  int frame_w = 0, frame_h = 0;
  GLuint shadow_fbo = 0, shadow_tex = 0;
  GLuint instance_vbo = 0, sprite_vao = 0, sprite_vbo = 0;
  Texture white = Texture::from_pixels(1, 1, {255, 255, 255, 255});
  Texture clear = Texture::from_pixels(1, 1, {0, 0, 0, 0});
  Texture dot;
  std::unordered_map<const void*, GpuMesh> meshes;
  Painter sprites, overlay;
  std::vector<Mat4> matrices;

  std::vector<Mat4> batch;

  std::string init(const DisplayOptions& o);
  // Programs are compiled on first use: a variant no frame draws with costs neither start-up
  // time nor the driver's memory. A failure is logged once and its draws are skipped.
  Program& mesh_program(int kind, int variant, std::string* error = nullptr);
  Program& sprite_program(int text, int fog);
  void destroy();
  void resize_frame();
  GLuint texture(const Texture* t);
  void bind_target(const Texture& t);
  GpuMesh* gpu_mesh(const Asset<Mesh>& mesh);
  void draw_camera(RenderWorld& w, Camera& cam, int w_px, int h_px, bool clear_color);
  // Blended triangles: in the world (depth tested, fogged when the scene has fog) or over it.
  void draw_sprites(Painter& p, const Mat4& view_proj, bool world, Vec3 cam_pos);
  // Draws one batch of a mesh's submesh at the given model matrices.
  // Draws `batch`: instances of a mesh's submesh at those model matrices.
  void draw_batch(GpuMesh& mesh, uint32_t submesh);
  void render(Scene& scene);
};

std::string Display::Impl::init(const DisplayOptions& o) {
  headless = o.headless;
  touch_from_mouse = o.touch_from_mouse;
  if (headless) SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "offscreen", SDL_HINT_OVERRIDE);
  // The video system and the GL driver stay loaded until the process ends, once started:
  // drivers keep state that they free only at exit.
  static bool video_started = false;
  if (!video_started) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      const std::string why = SDL_GetError();
      return headless ? "cannot start the offscreen video driver (" + why + ")"
                      : "no display to open a window on (" + why + "); run with --headless";
    }
    // Without a window system the library falls back to drawing nowhere.
    const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    if (!headless && (driver == "offscreen" || driver == "dummy")) {
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      return "no display to open a window on; run with --headless";
    }
    video_started = true;
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  const Uint32 flags =
      SDL_WINDOW_OPENGL |
      (headless ? SDL_WINDOW_HIDDEN : SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  window = SDL_CreateWindow(o.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                            o.width, o.height, flags);
  if (!window) {
    const std::string why = SDL_GetError();
    return headless ? "cannot make an offscreen surface (" + why + ")"
                    : "no display to open a window on (" + why + "); run with --headless";
  }
  static bool driver_kept = false;
  if (!driver_kept) driver_kept = SDL_GL_LoadLibrary(nullptr) == 0;
  context = SDL_GL_CreateContext(window);
  if (!context) return std::string("cannot make an OpenGL 3.3 context (") + SDL_GetError() + ")";
  if (const char* missing = gl::load(SDL_GL_GetProcAddress); *missing) {
    return std::string("the OpenGL driver lacks ") + missing;
  }
  SDL_GL_SetSwapInterval(o.vsync && !headless ? 1 : 0);
  release_texture_objects = release_gpu_texture;

  // One full variant at start-up, so a driver that cannot build the shaders says so at once.
  std::string program_error;
  mesh_program(kStandard, kShadowBit | kFogBit, &program_error);
  if (!program_error.empty()) return program_error;
  if (std::string e =
          compile(depth.id, "shadow depth", "", shaders::kDepthVertex, shaders::kDepthFragment);
      !e.empty()) {
    return e;
  }

  // A soft round spot for particles without a texture.
  std::vector<uint8_t> px(32 * 32 * 4, 255);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const float dx = (x + 0.5f) / 16 - 1, dy = (y + 0.5f) / 16 - 1;
      const float a = std::clamp(1.0f - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
      px[static_cast<size_t>(y * 32 + x) * 4 + 3] = static_cast<uint8_t>(a * 255);
    }
  }
  dot = Texture::from_pixels(32, 32, std::move(px));

  gl::GenBuffers(1, &instance_vbo);
  gl::GenVertexArrays(1, &sprite_vao);
  gl::GenBuffers(1, &sprite_vbo);
  gl::BindVertexArray(sprite_vao);
  gl::BindBuffer(GL_ARRAY_BUFFER, sprite_vbo);
  const GLsizei stride = sizeof(SpriteVertex);
  gl::EnableVertexAttribArray(0);
  gl::VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
  gl::EnableVertexAttribArray(2);
  gl::VertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(3 * sizeof(float)));
  gl::EnableVertexAttribArray(kColorAttrib);
  gl::VertexAttribPointer(kColorAttrib, 4, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(5 * sizeof(float)));
  gl::EnableVertexAttribArray(kOutlineAttrib);
  gl::VertexAttribPointer(kOutlineAttrib, 4, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(9 * sizeof(float)));
  gl::EnableVertexAttribArray(kOutlineAttrib + 1);
  gl::VertexAttribPointer(kOutlineAttrib + 1, 1, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(13 * sizeof(float)));
  gl::BindVertexArray(0);

  gl::GenTextures(1, &shadow_tex);
  gl::BindTexture(GL_TEXTURE_2D, shadow_tex);
  // Sixteen bits part the light's depth range (some 90 m) into millimetres, at half the
  // memory the sampler reads.
  gl::TexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT16, kShadowSize, kShadowSize, 0,
                 GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, nullptr);
  gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
  gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
  const float far_depth[4] = {1, 1, 1, 1};
  gl::TexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, far_depth);
  gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
  gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
  gl::GenFramebuffers(1, &shadow_fbo);
  gl::BindFramebuffer(GL_FRAMEBUFFER, shadow_fbo);
  gl::FramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadow_tex, 0);
  const GLenum none = GL_NONE;
  gl::DrawBuffers(1, &none);
  gl::ReadBuffer(GL_NONE);
  if (gl::CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    return "the OpenGL driver cannot draw shadow maps";
  }
  gl::BindFramebuffer(GL_FRAMEBUFFER, 0);

  SDL_GL_GetDrawableSize(window, &width, &height);
  set_screen_size(width, height);
  resize_frame();
  return "";
}

void Display::Impl::destroy() {
  if (context) {
    for (Texture::Data* d :
         std::vector<Texture::Data*>(gpu_textures().begin(), gpu_textures().end())) {
      release_gpu_texture(*d);
    }
    for (auto& [_, m] : meshes) {
      gl::DeleteVertexArrays(1, &m.vao);
      gl::DeleteBuffers(1, &m.vbo);
      gl::DeleteBuffers(1, &m.ibo);
    }
    meshes.clear();
    for (auto& kind : mesh_programs) {
      for (Program& p : kind) {
        if (p.id) gl::DeleteProgram(p.id);
      }
    }
    for (auto& kind : sprite_programs) {
      for (Program& p : kind) {
        if (p.id) gl::DeleteProgram(p.id);
      }
    }
    if (depth.id) gl::DeleteProgram(depth.id);
    gl::DeleteFramebuffers(1, &frame_fbo);
    gl::DeleteRenderbuffers(1, &frame_color);
    gl::DeleteRenderbuffers(1, &frame_depth);
    gl::DeleteFramebuffers(1, &shadow_fbo);
    gl::DeleteTextures(1, &shadow_tex);
    gl::DeleteBuffers(1, &instance_vbo);
    gl::DeleteBuffers(1, &sprite_vbo);
    gl::DeleteVertexArrays(1, &sprite_vao);
    release_texture_objects = nullptr;
    SDL_GL_DeleteContext(context);
    context = nullptr;
  }
  if (window) {
    SDL_DestroyWindow(window);
    window = nullptr;
  }
}

Program& Display::Impl::mesh_program(int kind, int variant, std::string* error) {
  Program& p = mesh_programs[kind][variant];
  if (p.built) return p;
  p.built = true;
  static const char* const names[kProgramCount] = {"standard", "car_body", "unlit"};
  static const char* const kinds[kProgramCount] = {"#define STANDARD\n", "#define CAR_BODY\n",
                                                   "#define UNLIT\n"};
  const std::string defines = std::string(kinds[kind]) +
                              (variant & kShadowBit ? "#define SHADOWS\n" : "") +
                              (variant & kFogBit ? "#define FOG\n" : "");
  std::string e =
      compile(p.id, names[kind], defines.c_str(), shaders::kMeshVertex, shaders::kMeshFragment);
  if (!e.empty()) {
    p.id = 0;
    log_error(e);
    if (error) *error = e;
  }
  return p;
}

Program& Display::Impl::sprite_program(int text, int fog) {
  Program& p = sprite_programs[text][fog];
  if (p.built) return p;
  p.built = true;
  const std::string defines =
      std::string(text ? "#define DISTANCE_FIELD\n" : "") + (fog ? "#define FOG\n" : "");
  std::string e = compile(p.id, text ? "text" : "sprite", defines.c_str(), shaders::kSpriteVertex,
                          shaders::kSpriteFragment);
  if (!e.empty()) {
    p.id = 0;
    log_error(e);
  }
  return p;
}

void Display::Impl::resize_frame() {
  if (frame_w == width && frame_h == height && frame_fbo) return;
  if (!frame_fbo) {
    gl::GenFramebuffers(1, &frame_fbo);
    gl::GenRenderbuffers(1, &frame_color);
    gl::GenRenderbuffers(1, &frame_depth);
  }
  frame_w = width;
  frame_h = height;
  gl::BindRenderbuffer(GL_RENDERBUFFER, frame_color);
  gl::RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
  gl::BindRenderbuffer(GL_RENDERBUFFER, frame_depth);
  gl::RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
  gl::BindFramebuffer(GL_FRAMEBUFFER, frame_fbo);
  gl::FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, frame_color);
  gl::FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, frame_depth);
  gl::BindFramebuffer(GL_FRAMEBUFFER, 0);
}

GLuint Display::Impl::texture(const Texture* t) {
  if (!t) t = &white;
  Texture::Data& d = *t->data();
  if (d.uploaded == d.version && d.gl_texture) return d.gl_texture;
  if (!d.gl_texture) gl::GenTextures(1, &d.gl_texture);
  gpu_textures().insert(&d);
  gl::BindTexture(GL_TEXTURE_2D, d.gl_texture);
  if (d.render_target) {
    gl::TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, d.width, d.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                   nullptr);
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (!d.gl_framebuffer) {
      gl::GenFramebuffers(1, &d.gl_framebuffer);
      gl::GenRenderbuffers(1, &d.gl_depth);
    }
    gl::BindRenderbuffer(GL_RENDERBUFFER, d.gl_depth);
    gl::RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, d.width, d.height);
    gl::BindFramebuffer(GL_FRAMEBUFFER, d.gl_framebuffer);
    gl::FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, d.gl_texture, 0);
    gl::FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, d.gl_depth);
    gl::BindFramebuffer(GL_FRAMEBUFFER, 0);
  } else {
    gl::PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl::TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, d.width, d.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                   d.pixels.data());
    // Filtering a single texel would be wasted work on a software rasteriser.
    const bool plain = d.width * d.height == 1;
    if (!plain) gl::GenerateMipmap(GL_TEXTURE_2D);
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                      plain ? GL_NEAREST : GL_LINEAR_MIPMAP_LINEAR);
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  }
  gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER,
                    d.width * d.height == 1 ? GL_NEAREST : GL_LINEAR);
  d.uploaded = d.version;
  return d.gl_texture;
}

GpuMesh* Display::Impl::gpu_mesh(const Asset<Mesh>& asset) {
  const Mesh* mesh = asset.get();
  if (!mesh || mesh->indices.empty()) return nullptr;
  auto it = meshes.find(mesh);
  if (it != meshes.end()) return &it->second;
  GpuMesh g;
  g.keep = asset.data;
  std::vector<float> v;
  v.reserve(mesh->positions.size() * 8);
  Vec3 lo = mesh->positions.empty() ? Vec3{} : mesh->positions[0], hi = lo;
  for (size_t i = 0; i < mesh->positions.size(); ++i) {
    const Vec3 p = mesh->positions[i];
    const Vec3 n = i < mesh->normals.size() ? mesh->normals[i] : Vec3::up();
    const Vec2 uv = i < mesh->uvs.size() ? mesh->uvs[i] : Vec2{};
    v.insert(v.end(), {p.x, p.y, p.z, n.x, n.y, n.z, uv.x, uv.y});
    lo = Vec3::min(lo, p);
    hi = Vec3::max(hi, p);
  }
  g.centre = (lo + hi) * 0.5f;
  g.radius = (hi - lo).length() * 0.5f;
  uint32_t first = 0;
  if (mesh->submesh_counts.empty()) {
    g.submeshes.push_back({0, static_cast<uint32_t>(mesh->indices.size())});
  } else {
    for (uint32_t c : mesh->submesh_counts) {
      g.submeshes.push_back({first, c});
      first += c;
    }
  }
  gl::GenVertexArrays(1, &g.vao);
  gl::GenBuffers(1, &g.vbo);
  gl::GenBuffers(1, &g.ibo);
  gl::BindVertexArray(g.vao);
  gl::BindBuffer(GL_ARRAY_BUFFER, g.vbo);
  gl::BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(v.size() * sizeof(float)), v.data(),
                 GL_STATIC_DRAW);
  const GLsizei stride = 8 * sizeof(float);
  gl::EnableVertexAttribArray(0);
  gl::VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
  gl::EnableVertexAttribArray(1);
  gl::VertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(12));
  gl::EnableVertexAttribArray(2);
  gl::VertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(24));
  gl::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
  gl::BufferData(GL_ELEMENT_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(mesh->indices.size() * sizeof(uint32_t)),
                 mesh->indices.data(), GL_STATIC_DRAW);
  gl::BindBuffer(GL_ARRAY_BUFFER, instance_vbo);
  for (GLuint c = 0; c < 4; ++c) {
    gl::EnableVertexAttribArray(kInstanceAttrib + c);
    gl::VertexAttribPointer(kInstanceAttrib + c, 4, GL_FLOAT, GL_FALSE, sizeof(Mat4),
                            reinterpret_cast<void*>(c * 4 * sizeof(float)));
    gl::VertexAttribDivisor(kInstanceAttrib + c, 1);
  }
  gl::BindVertexArray(0);
  return &meshes.emplace(mesh, std::move(g)).first->second;
}

namespace {

struct DrawItem {
  const Material* material;
  GpuMesh* mesh;
  uint32_t submesh;
  uint32_t matrix;
  uint8_t program;
  uint8_t variant;  // kShadowBit, kFogBit
  bool blend;
  bool visible;
  bool casts;      // and may reach the shadow map
  float distance;  // of the centre from the camera
};

void set_st(Program& p, const char* name, const Material& m, const char* prop) {
  const Vec2 s = m.get_texture_scale(prop), o = m.get_texture_offset(prop);
  gl::Uniform4f(p.at(name), s.x, s.y, o.x, o.y);
}

bool same_rgb(Color a, Color b) {
  constexpr float kStep = 0.5f / 255;
  return std::abs(a.r - b.r) < kStep && std::abs(a.g - b.g) < kStep && std::abs(a.b - b.b) < kStep;
}

}  // namespace

void Display::Impl::draw_camera(RenderWorld& w, Camera& cam, int w_px, int h_px, bool clear_color) {
  const RenderSettings& env = render_settings();
  const Mat4 view = cam.view_matrix();
  const Mat4 view_proj = cam.projection_matrix(static_cast<float>(w_px) / h_px) * view;
  const Frustum frustum(view_proj);
  const Vec3 cam_pos = cam.transform().position();

  Light* light = nullptr;
  for (Light* l : w.lights) {
    if (!light) light = l;
  }
  const Vec3 light_dir = light ? light->transform().forward() : Vec3{0, -1, 0};
  const Color lc = light ? light->color * light->intensity : Color::black();
  const bool shadows = light && light->shadows;
  // Past the fog's end a surface takes the fog colour; on a background of that colour it
  // cannot be told from nothing.
  const bool fog_hides =
      env.fog && clear_color && same_rgb(cam.clear_color, env.fog_color) && cam.clear_color.a >= 1;

  // The shadow map covers the camera's view out to the light's shadow distance, seen along
  // the light; casters up to kCasterReach in front of that slice still reach it.
  constexpr float kCasterReach = 50;
  Mat4 light_view, light_vp;
  Vec3 lo, hi;
  if (shadows) {
    const float far = std::min(light->shadow_distance, cam.far_clip);
    const float t = std::tan(cam.field_of_view * 0.5f * 3.14159265f / 180.0f);
    const float aspect = static_cast<float>(w_px) / h_px;
    Vec3 corners[8];
    Vec3 centre;
    for (int i = 0; i < 8; ++i) {
      const float d = i < 4 ? cam.near_clip : far;
      const Vec3 local{(i & 1 ? 1.0f : -1.0f) * d * t * aspect, (i & 2 ? 1.0f : -1.0f) * d * t, d};
      corners[i] = cam_pos + cam.transform().rotation() * local;
      centre += corners[i] / 8;
    }
    // A square around the slice's bounding sphere, moved in whole texels, keeps shadow edges
    // still while the camera turns and moves.
    float radius = 0;
    for (const Vec3& c : corners) radius = std::max(radius, (c - centre).length());
    const Vec3 up = std::abs(light_dir.y) > 0.99f ? Vec3::forward() : Vec3::up();
    light_view = Mat4::look_at(Vec3::zero() - light_dir, Vec3::zero(), up);
    const float texel = 2 * radius / kShadowSize;
    Vec3 mid = light_view.transform_point(centre);
    mid.x = std::floor(mid.x / texel) * texel;
    mid.y = std::floor(mid.y / texel) * texel;
    lo = {mid.x - radius, mid.y - radius, mid.z - radius - kCasterReach};
    hi = {mid.x + radius, mid.y + radius, mid.z + radius};
    light_vp = Mat4::orthographic(lo.x, hi.x, lo.y, hi.y, lo.z, hi.z) * light_view;
  }

  // Gather the meshes, one item per submesh.
  matrices.clear();
  std::vector<DrawItem> items;
  for (Renderer* r : w.renderers) {
    auto* mr = dynamic_cast<MeshRenderer*>(r);
    if (!mr) continue;
    GpuMesh* g = gpu_mesh(mr->mesh);
    if (!g) continue;
    const Mat4 model = mr->transform().local_to_world();
    Vec3 c;
    float radius;
    bounds_sphere(*g, model, c, radius);
    const float distance = (c - cam_pos).length();
    const bool visible =
        !(fog_hides && distance - radius >= env.fog_end) && frustum.sees(c, radius);
    bool casts = shadows && mr->cast_shadows;
    if (casts) {
      const Vec3 l = light_view.transform_point(c);
      casts = l.x >= lo.x - radius && l.x <= hi.x + radius && l.y >= lo.y - radius &&
              l.y <= hi.y + radius && l.z >= lo.z - radius && l.z <= hi.z + radius;
    }
    if (!visible && !casts) continue;
    const uint32_t mi = static_cast<uint32_t>(matrices.size());
    matrices.push_back(model);
    const int fog_bit = env.fog && distance + radius > env.fog_start ? kFogBit : 0;
    const size_t nmat = mr->material_count();
    for (uint32_t s = 0; s < g->submeshes.size(); ++s) {
      const Material* m =
          s < nmat ? mr->material_at(s) : (nmat == 0 ? default_material().get() : nullptr);
      if (!m) continue;
      const bool blend = m->shader == "particle" || m->shader == "text";
      const ProgramKind kind = program_for(*m);
      const int shadow_bit = shadows && mr->receive_shadows && kind != kUnlit ? kShadowBit : 0;
      items.push_back({m, g, s, mi, static_cast<uint8_t>(kind),
                       static_cast<uint8_t>(shadow_bit | fog_bit), blend, visible, casts,
                       distance});
    }
  }

  // Runs of equal keys become one instanced draw of the members the pass wants.
  auto for_each_group = [&](auto same, auto member, auto draw) {
    for (size_t i = 0; i < items.size();) {
      size_t j = i;
      batch.clear();
      for (; j < items.size() && same(items[i], items[j]); ++j) {
        if (member(items[j])) batch.push_back(matrices[items[j].matrix]);
      }
      if (!batch.empty()) draw(items[i]);
      i = j;
    }
  };

  if (shadows) {
    gl::BindFramebuffer(GL_FRAMEBUFFER, shadow_fbo);
    gl::Viewport(0, 0, kShadowSize, kShadowSize);
    gl::DepthMask(GL_TRUE);
    gl::Clear(GL_DEPTH_BUFFER_BIT);
    gl::Enable(GL_DEPTH_TEST);
    // The faces away from the light cast: lit faces stay clear of their own shadow, and open
    // surfaces such as floors, which shade nothing under them, cost no shadow-map fill.
    gl::Enable(GL_CULL_FACE);
    gl::CullFace(GL_FRONT);
    gl::FrontFace(GL_CW);
    gl::Enable(GL_POLYGON_OFFSET_FILL);
    gl::PolygonOffset(2.0f, 4.0f);
    gl::UseProgram(depth.id);
    gl::UniformMatrix4fv(depth.at("u_view_proj"), 1, GL_FALSE, light_vp.m);
    std::stable_sort(items.begin(), items.end(), [](const DrawItem& a, const DrawItem& b) {
      if (a.casts != b.casts) return a.casts;
      return a.mesh != b.mesh ? a.mesh < b.mesh : a.submesh < b.submesh;
    });
    for_each_group(
        [](const DrawItem& a, const DrawItem& b) {
          return a.casts == b.casts && a.mesh == b.mesh && a.submesh == b.submesh;
        },
        [](const DrawItem& d) { return d.casts; },
        [&](const DrawItem& d) { draw_batch(*d.mesh, d.submesh); });
    gl::Disable(GL_POLYGON_OFFSET_FILL);
    gl::CullFace(GL_BACK);
  }

  // The camera's own target.
  if (cam.target_texture) {
    texture(cam.target_texture.get());
    gl::BindFramebuffer(GL_FRAMEBUFFER, cam.target_texture->data()->gl_framebuffer);
  } else {
    gl::BindFramebuffer(GL_FRAMEBUFFER, frame_fbo);
  }
  gl::Viewport(0, 0, w_px, h_px);
  gl::DepthMask(GL_TRUE);
  gl::ClearColor(cam.clear_color.r, cam.clear_color.g, cam.clear_color.b, cam.clear_color.a);
  gl::Clear(GL_DEPTH_BUFFER_BIT | (clear_color ? GL_COLOR_BUFFER_BIT : 0));
  gl::Enable(GL_DEPTH_TEST);
  gl::DepthFunc(GL_LEQUAL);
  gl::Enable(GL_CULL_FACE);
  gl::CullFace(GL_BACK);
  // Meshes wind clockwise seen from outside.
  gl::FrontFace(GL_CW);
  gl::Disable(GL_BLEND);

  auto same_draw = [](const DrawItem& a, const DrawItem& b) {
    return a.program == b.program && a.variant == b.variant && a.material == b.material &&
           a.mesh == b.mesh && a.submesh == b.submesh && a.blend == b.blend;
  };
  std::sort(items.begin(), items.end(), [](const DrawItem& a, const DrawItem& b) {
    if (a.blend != b.blend) return b.blend;
    if (a.program != b.program) return a.program < b.program;
    if (a.variant != b.variant) return a.variant < b.variant;
    if (a.material != b.material) return a.material < b.material;
    if (a.mesh != b.mesh) return a.mesh < b.mesh;
    if (a.submesh != b.submesh) return a.submesh < b.submesh;
    return a.blend ? a.distance > b.distance : a.distance < b.distance;
  });
  struct Group {
    size_t begin, end;
    float nearest, farthest;
  };
  std::vector<Group> groups;
  for (size_t i = 0; i < items.size();) {
    Group g{i, i, INFINITY, 0};
    for (; g.end < items.size() && same_draw(items[i], items[g.end]); ++g.end) {
      if (!items[g.end].visible) continue;
      g.nearest = std::min(g.nearest, items[g.end].distance);
      g.farthest = std::max(g.farthest, items[g.end].distance);
    }
    if (g.nearest < INFINITY) groups.push_back(g);
    i = g.end;
  }
  // Opaque draws near to far, so the depth test spares the pixels they hide (a floor or a
  // wall, centred far off, comes after what stands on it); blended ones after, far to near.
  std::stable_sort(groups.begin(), groups.end(), [&](const Group& a, const Group& b) {
    const bool ab = items[a.begin].blend, bb = items[b.begin].blend;
    if (ab != bb) return bb;
    return ab ? a.farthest > b.farthest : a.nearest < b.nearest;
  });
  const Program* bound_program = nullptr;
  const Material* bound_material = nullptr;
  bool prepared[kProgramCount][kVariantCount] = {};
  for (const Group& group : groups) {
    const DrawItem& first = items[group.begin];
    Program& p = mesh_program(first.program, first.variant);
    if (!p.id) continue;
    if (bound_program != &p) {
      bound_program = &p;
      bound_material = nullptr;
      gl::UseProgram(p.id);
      if (!prepared[first.program][first.variant]) {
        prepared[first.program][first.variant] = true;
        gl::UniformMatrix4fv(p.at("u_view_proj"), 1, GL_FALSE, view_proj.m);
        gl::UniformMatrix4fv(p.at("u_light_view_proj"), 1, GL_FALSE, light_vp.m);
        gl::Uniform3f(p.at("u_light_dir"), light_dir.x, light_dir.y, light_dir.z);
        gl::Uniform3f(p.at("u_light_color"), lc.r, lc.g, lc.b);
        gl::Uniform3f(p.at("u_ambient"), env.ambient.r, env.ambient.g, env.ambient.b);
        gl::Uniform3f(p.at("u_camera_pos"), cam_pos.x, cam_pos.y, cam_pos.z);
        gl::Uniform1f(p.at("u_shadow_strength"), shadows ? light->shadow_strength : 0.0f);
        gl::Uniform2f(p.at("u_shadow_tap"), 0.5f / kShadowSize, 0.5f / kShadowSize);
        gl::Uniform4f(p.at("u_fog_color"), env.fog_color.r, env.fog_color.g, env.fog_color.b, 1);
        gl::Uniform2f(p.at("u_fog_range"), env.fog_start, env.fog_end);
        gl::Uniform1i(p.at("u_main_tex"), 0);
        gl::Uniform1i(p.at("u_rust_tex"), 1);
        gl::Uniform1i(p.at("u_mask_tex"), 2);
        gl::Uniform1i(p.at("u_shadow_map"), 3);
      }
    }
    gl::ActiveTexture(GL_TEXTURE3);
    gl::BindTexture(GL_TEXTURE_2D, shadow_tex);
    // Unlit, particle and text materials show both faces, as flat icons and signs need.
    if (first.program == kUnlit) {
      gl::Disable(GL_CULL_FACE);
    } else {
      gl::Enable(GL_CULL_FACE);
    }
    if (first.blend) {
      gl::Enable(GL_BLEND);
      gl::BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      gl::DepthMask(GL_FALSE);
    }
    if (bound_material != first.material) {
      bound_material = first.material;
      const Material& m = *first.material;
      Color c = m.color;
      if (m.shader == "particle") c = c * m.get_color("_TintColor");
      gl::Uniform4f(p.at("u_color"), c.r, c.g, c.b, c.a);
      const float gloss = m.get_float("_Glossiness");
      gl::Uniform1f(p.at("u_glossiness"), gloss);
      gl::Uniform1f(p.at("u_spec_power"), std::exp2(10 * gloss + 1));
      gl::Uniform1f(p.at("u_metallic"), m.get_float("_Metallic"));
      auto tex = [&](const char* prop, const Texture* fallback) {
        const TextureProperty* t = m.texture_property(prop);
        return t ? t->texture.get() : fallback;
      };
      gl::ActiveTexture(GL_TEXTURE0);
      gl::BindTexture(GL_TEXTURE_2D, texture(tex("_MainTex", &white)));
      set_st(p, "u_main_st", m, "_MainTex");
      if (first.program == kCarBody) {
        gl::ActiveTexture(GL_TEXTURE1);
        gl::BindTexture(GL_TEXTURE_2D, texture(tex("_MainTex_B", &clear)));
        set_st(p, "u_rust_st", m, "_MainTex_B");
        gl::Uniform1f(p.at("u_rust"), m.get_float("_f_Rust"));
        gl::ActiveTexture(GL_TEXTURE2);
        gl::BindTexture(GL_TEXTURE_2D, texture(tex("_Mask", &clear)));
        set_st(p, "u_mask_st", m, "_Mask");
      }
    }
    batch.clear();
    for (size_t i = group.begin; i < group.end; ++i) {
      if (items[i].visible) batch.push_back(matrices[items[i].matrix]);
    }
    draw_batch(*first.mesh, first.submesh);
  }
  gl::DepthMask(GL_TRUE);
  gl::Disable(GL_BLEND);

  // Lines, text and particles: blended triangles built here each frame.
  sprites.clear();
  const Vec3 cam_right = cam.transform().right(), cam_up = cam.transform().up();
  const Vec2 full_uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (Renderer* r : w.renderers) {
    const Material* m = r->material_count() > 0 ? r->material_at(0) : nullptr;
    const Color mc = m ? m->color : Color::white();
    if (auto* line = dynamic_cast<LineRenderer*>(r)) {
      const auto& pts = line->points;
      if (pts.size() < 2) continue;
      const Mat4 model = line->transform().local_to_world();
      std::vector<Vec3> wp(pts.size());
      for (size_t i = 0; i < pts.size(); ++i) {
        wp[i] = line->world_space ? pts[i] : model.transform_point(pts[i]);
      }
      const Color c = line->color * mc;
      const float half = line->width * 0.5f;
      auto side = [&](size_t i) {
        const Vec3 t = wp[std::min(i + 1, wp.size() - 1)] - wp[i == 0 ? 0 : i - 1];
        Vec3 s = Vec3::cross(t, cam_pos - wp[i]).normalized();
        if (s == Vec3::zero()) s = cam_right;
        return s * half;
      };
      Vec3 prev_side = side(0);
      for (size_t i = 0; i + 1 < wp.size(); ++i) {
        const Vec3 next_side = side(i + 1);
        const Vec3 q[4] = {wp[i] - prev_side, wp[i + 1] - next_side, wp[i + 1] + next_side,
                           wp[i] + prev_side};
        sprites.add(q, c, &white, full_uv);
        prev_side = next_side;
      }
    } else if (auto* text = dynamic_cast<TextMesh*>(r)) {
      if (text->text.empty()) continue;
      const Font* font = text->font ? text->font.get() : default_font().get();
      if (!font) continue;
      const Mat4 model = text->transform().local_to_world();
      const Color c = text->color * mc;
      for (const GlyphQuad& g : font->layout(text->text, text->text_anchor())) {
        const Vec2 lo = g.min * text->size, hi = g.max * text->size;
        const Vec3 q[4] = {
            model.transform_point({lo.x, lo.y, 0}), model.transform_point({hi.x, lo.y, 0}),
            model.transform_point({hi.x, hi.y, 0}), model.transform_point({lo.x, hi.y, 0})};
        const Vec2 uv[4] = {g.uv_min, {g.uv_max.x, g.uv_min.y}, g.uv_max, {g.uv_min.x, g.uv_max.y}};
        sprites.add(q, c, &font->atlas(), uv);
      }
    } else if (auto* burst = dynamic_cast<ParticleBurst*>(r)) {
      const Texture* tex =
          m && m->texture_property("_MainTex") ? m->get_texture("_MainTex").get() : &dot;
      const Color tint = (m ? m->get_color("_TintColor") : Color::white()) * burst->color;
      for (const auto& pt : burst->particles()) {
        const float life = burst->lifetime > 0 ? pt.age / burst->lifetime : 1;
        Color c = tint;
        c.a *= 1 - life;
        const Vec3 rx = cam_right * (burst->size * 0.5f), ry = cam_up * (burst->size * 0.5f);
        const Vec3 q[4] = {pt.position - rx - ry, pt.position + rx - ry, pt.position + rx + ry,
                           pt.position - rx + ry};
        sprites.add(q, c, tex, full_uv);
      }
    }
  }
  if (!sprites.vertices.empty()) draw_sprites(sprites, view_proj, true, cam_pos);
}

void Display::Impl::draw_batch(GpuMesh& mesh, uint32_t submesh) {
  const auto& sub = mesh.submeshes[submesh];
  gl::BindBuffer(GL_ARRAY_BUFFER, instance_vbo);
  gl::BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(batch.size() * sizeof(Mat4)),
                 batch.data(), GL_STREAM_DRAW);
  gl::BindVertexArray(mesh.vao);
  gl::DrawElementsInstanced(GL_TRIANGLES, static_cast<GLsizei>(sub.second), GL_UNSIGNED_INT,
                            reinterpret_cast<void*>(sub.first * sizeof(uint32_t)),
                            static_cast<GLsizei>(batch.size()));
}

void Display::Impl::draw_sprites(Painter& p, const Mat4& view_proj, bool world, Vec3 cam_pos) {
  const RenderSettings& env = render_settings();
  const int fog = world && env.fog ? 1 : 0;
  for (int text = 0; text < 2; ++text) {
    Program& program = sprite_program(text, fog);
    if (!program.id) continue;
    gl::UseProgram(program.id);
    gl::UniformMatrix4fv(program.at("u_view_proj"), 1, GL_FALSE, view_proj.m);
    gl::Uniform1i(program.at("u_tex"), 0);
    if (fog) {
      gl::Uniform3f(program.at("u_camera_pos"), cam_pos.x, cam_pos.y, cam_pos.z);
      gl::Uniform4f(program.at("u_fog_color"), env.fog_color.r, env.fog_color.g, env.fog_color.b,
                    1);
      gl::Uniform2f(program.at("u_fog_range"), env.fog_start, env.fog_end);
    }
  }
  gl::Disable(GL_CULL_FACE);
  if (world) {
    gl::Enable(GL_DEPTH_TEST);
  } else {
    gl::Disable(GL_DEPTH_TEST);
  }
  gl::DepthMask(GL_FALSE);
  gl::Enable(GL_BLEND);
  gl::BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  gl::BindVertexArray(sprite_vao);
  gl::BindBuffer(GL_ARRAY_BUFFER, sprite_vbo);
  gl::BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(p.vertices.size() * sizeof(SpriteVertex)),
                 p.vertices.data(), GL_STREAM_DRAW);
  gl::ActiveTexture(GL_TEXTURE0);
  const Program* bound = nullptr;
  for (size_t b = 0; b < p.batches.size(); ++b) {
    const size_t start = p.batches[b].second;
    const size_t end = b + 1 < p.batches.size() ? p.batches[b + 1].second : p.vertices.size();
    const Texture* t = p.batches[b].first;
    const Program& program = sprite_program(t && t->data()->distance_field ? 1 : 0, fog);
    if (!program.id) continue;
    if (bound != &program) {
      bound = &program;
      gl::UseProgram(program.id);
    }
    gl::BindTexture(GL_TEXTURE_2D, texture(t));
    gl::DrawArrays(GL_TRIANGLES, static_cast<GLint>(start), static_cast<GLsizei>(end - start));
  }
  gl::BindVertexArray(0);
  gl::DepthMask(GL_TRUE);
  gl::Disable(GL_BLEND);
}

void Display::Impl::render(Scene& scene) {
  RenderWorld& w = render_world(scene);
  SDL_GL_GetDrawableSize(window, &width, &height);
  if (width <= 0 || height <= 0) return;
  set_screen_size(width, height);
  resize_frame();

  std::vector<Camera*> cams(w.cameras.begin(), w.cameras.end());
  std::stable_sort(cams.begin(), cams.end(),
                   [](const Camera* a, const Camera* b) { return a->depth < b->depth; });
  for (Camera* c : cams) {
    if (!c->target_texture) continue;
    const Texture& t = *c->target_texture.get();
    draw_camera(w, *c, t.width(), t.height(), true);
  }
  bool cleared = false;
  for (Camera* c : cams) {
    if (c->target_texture) continue;
    draw_camera(w, *c, width, height, !cleared);
    cleared = true;
  }
  gl::BindFramebuffer(GL_FRAMEBUFFER, frame_fbo);
  gl::Viewport(0, 0, width, height);
  if (!cleared) {
    gl::ClearColor(0, 0, 0, 1);
    gl::Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  if (w.overlay) {
    overlay.clear();
    w.overlay(overlay);
    if (!overlay.vertices.empty()) {
      draw_sprites(
          overlay,
          Mat4::orthographic(0, static_cast<float>(width), 0, static_cast<float>(height), -1, 1),
          false, Vec3::zero());
    }
  }
  if (headless) {
    // Nothing is shown, so nothing else waits for the frame to finish.
    gl::Finish();
  } else {
    gl::BindFramebuffer(GL_READ_FRAMEBUFFER, frame_fbo);
    gl::BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    gl::BlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    gl::BindFramebuffer(GL_FRAMEBUFFER, 0);
    SDL_GL_SwapWindow(window);
  }
}

// ---- Display -----------------------------------------------------------------------------

Display::Display(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Display::~Display() { impl_->destroy(); }

std::unique_ptr<Display> Display::open(const DisplayOptions& options, std::string& error) {
  auto impl = std::make_unique<Impl>();
  error = impl->init(options);
  if (!error.empty()) {
    impl->destroy();
    return nullptr;
  }
  return std::unique_ptr<Display>(new Display(std::move(impl)));
}

bool Display::pump_events(Scene& scene) {
  install_input(scene);
  Input& in = *scene.service<Input>();
  SdlInputView view;
  SDL_GetWindowSize(impl_->window, &view.window_w, &view.window_h);
  SDL_GL_GetDrawableSize(impl_->window, &view.pixel_w, &view.pixel_h);
  view.touch_from_mouse = impl_->touch_from_mouse;
  bool open = true;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (e.type == SDL_QUIT) {
      open = false;
    } else if (e.type == SDL_WINDOWEVENT) {
      const auto ev = e.window.event;
      if (ev == SDL_WINDOWEVENT_MINIMIZED && !impl_->paused) {
        impl_->paused = true;
        scene.pause(true);
      } else if ((ev == SDL_WINDOWEVENT_RESTORED || ev == SDL_WINDOWEVENT_SHOWN) && impl_->paused) {
        impl_->paused = false;
        scene.pause(false);
      } else if (ev == SDL_WINDOWEVENT_SIZE_CHANGED) {
        SDL_GetWindowSize(impl_->window, &view.window_w, &view.window_h);
        SDL_GL_GetDrawableSize(impl_->window, &view.pixel_w, &view.pixel_h);
        set_screen_size(view.pixel_w, view.pixel_h);
      } else if (ev == SDL_WINDOWEVENT_CLOSE) {
        open = false;
      }
    } else {
      feed_sdl_event(in, e, view);
    }
  }
  return open;
}

void Display::render(Scene& scene) { impl_->render(scene); }

std::vector<uint8_t> Display::read_pixels() const {
  std::vector<uint8_t> px(static_cast<size_t>(impl_->width) * impl_->height * 4);
  gl::BindFramebuffer(GL_FRAMEBUFFER, impl_->frame_fbo);
  gl::PixelStorei(GL_PACK_ALIGNMENT, 1);
  gl::ReadPixels(0, 0, impl_->width, impl_->height, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  gl::BindFramebuffer(GL_FRAMEBUFFER, 0);
  return px;
}

bool Display::save_screenshot(const std::string& path, std::string& error) const {
  std::vector<uint8_t> px = read_pixels();
  // Opaque, whatever the clear alpha was.
  for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
  stbi_flip_vertically_on_write(1);
  if (!stbi_write_png(path.c_str(), impl_->width, impl_->height, 4, px.data(), impl_->width * 4)) {
    error = path + ": cannot write the screenshot";
    return false;
  }
  return true;
}

int Display::width() const { return impl_->width; }
int Display::height() const { return impl_->height; }

}  // namespace eng
