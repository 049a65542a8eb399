#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <unordered_set>

#include "platform/input/sdl_input.h"
#include "platform/render/display_impl.h"
#include "platform/render/mip_chain.h"
#include "platform/render/shaders.h"
#include "platform/render/texture_data.h"
#include "platform/scene/scene.h"

#define STBIW_ONLY_PNG
#include <stb/stb_image_write.h>

namespace eng {

using namespace render_detail;

namespace {

// A program of the stages given. One stage alone makes a separable program, which pipelines
// share; a whole program keeps the driver's fast paths for simple shaders (the stretch's copy).
std::string compile(GLuint& out, const char* name, const char* defines, const char* vs,
                    const char* fs) {
  out = gl::CreateProgram();
  if (!vs || !fs) gl::ProgramParameteri(out, GL_PROGRAM_SEPARABLE, GL_TRUE);
  std::string e;
  char log[2048] = {};
  GLint ok = 0;
  for (const GLenum kind : {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER}) {
    const char* src = kind == GL_VERTEX_SHADER ? vs : fs;
    if (!src || !e.empty()) continue;
    const GLuint shader = gl::CreateShader(kind);
    const char* shared = kind == GL_VERTEX_SHADER ? shaders::kFogVertex : "";
    const char* parts[] = {
        "#version 330 core\n#extension GL_ARB_separate_shader_objects : require\n", defines, shared,
        src};
    gl::ShaderSource(shader, 4, parts, nullptr);
    gl::CompileShader(shader);
    gl::GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok) {
      gl::AttachShader(out, shader);
    } else {
      gl::GetShaderInfoLog(shader, sizeof log, nullptr, log);
      e = std::string("shader \"") + name + "\" (" +
          (kind == GL_VERTEX_SHADER ? "vertex" : "fragment") + ") does not compile: " + log;
    }
    // Attached, it lives on until the program is linked.
    gl::DeleteShader(shader);
  }
  if (e.empty()) {
    gl::LinkProgram(out);
    gl::GetProgramiv(out, GL_LINK_STATUS, &ok);
    if (!ok) {
      gl::GetProgramInfoLog(out, sizeof log, nullptr, log);
      e = std::string("shader \"") + name + "\" does not link: " + log;
    }
  }
  if (!e.empty()) {
    gl::DeleteProgram(out);
    out = 0;
  }
  // The driver's log ends with a line break; the message stays one line.
  while (!e.empty() && (e.back() == '\n' || e.back() == ' ')) e.pop_back();
  std::replace(e.begin(), e.end(), '\n', ' ');
  return e;
}

// Logs a program's failure once, and hands it to a caller that asked for it.
void report(const std::string& e, std::string* error) {
  if (e.empty()) return;
  log_error(e);
  if (error) *error = e;
}

// A pipeline of a shared vertex stage and a fragment stage of its own; without the vertex
// stage, a program that draws nothing.
void link(Program& p, GLuint vertex, const char* name, const char* defines, const char* fs,
          std::string* error) {
  p.built = true;
  if (!vertex) return;
  if (std::string e = compile(p.fragment, name, defines, nullptr, fs); !e.empty()) {
    report(e, error);
    return;
  }
  p.vertex = vertex;
  gl::GenProgramPipelines(1, &p.id);
  gl::UseProgramStages(p.id, GL_VERTEX_SHADER_BIT, vertex);
  gl::UseProgramStages(p.id, GL_FRAGMENT_SHADER_BIT, p.fragment);
}

// Its shared vertex stage stays.
void release_program(Program& p) {
  if (p.vertex && p.id) gl::DeleteProgramPipelines(1, &p.id);
  if (!p.vertex && p.id) gl::DeleteProgram(p.id);
  if (p.fragment) gl::DeleteProgram(p.fragment);
  p = Program{};
}

// The open display's world scale, when it was given its own.
std::optional<float> g_display_world_scale;

// The frame's and the world's colour. Blue first in memory: the software rasteriser copies
// and filters such pictures on a fast path (an unsized format takes the layout of its pixels).
void colour_storage(GLuint texture, int w, int h) {
  gl::BindTexture(GL_TEXTURE_2D, texture);
  gl::TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
}

void release_gpu_texture(Texture::Data& d) {
  if (d.gl_texture) gl::DeleteTextures(1, &d.gl_texture);
  if (d.gl_flat) gl::DeleteTextures(1, &d.gl_flat);
  if (d.gl_framebuffer) gl::DeleteFramebuffers(1, &d.gl_framebuffer);
  d.gl_texture = d.gl_flat = d.gl_framebuffer = 0;
  d.uploaded = 0;
  gpu_textures().erase(&d);
}

}  // namespace

std::unordered_set<Texture::Data*>& render_detail::gpu_textures() {
  static std::unordered_set<Texture::Data*> s;
  return s;
}

std::string Display::Impl::init(const DisplayOptions& o) {
  g_display_world_scale = o.world_scale;
  headless = o.headless;
  touch_from_mouse = o.touch_from_mouse;
  if (headless) SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "offscreen", SDL_HINT_OVERRIDE);
  // The video system and the GL driver stay loaded until the process ends, once started:
  // drivers keep state that they free only at exit.
  static bool video_started = false;
  if (!video_started) {
    // The software rasteriser compiles its shaders for vectors of 128 bits in about two thirds
    // of the time it takes for 256, and draws these frames as fast and to the same pixels: a
    // first start waits for a dozen of them. Read once, as the driver loads; the user's own
    // setting stands, and other drivers ignore it.
    setenv("LP_NATIVE_VECTOR_WIDTH", "128", 0);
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
  // Frames are drawn offscreen and only their colour is copied to the window.
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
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

  // At start-up, so that a driver that cannot build the shaders says so at once: the lit
  // variant and the shadow map's depth that a lit, foggy first frame draws. Only those: a
  // program the frames never draw holds about a megabyte of the driver's memory all the same.
  std::string program_error;
  mesh_program(kStandard, kShadowBit | kFogBit, &program_error);
  if (!program_error.empty()) return program_error;
  depth_program(true, &program_error);
  if (!program_error.empty()) return program_error;

  if (std::string e = compile(copy.id, "copy", "", shaders::kCopyVertex, shaders::kCopyFragment);
      !e.empty()) {
    return e;
  }

  // A soft round spot for particles without a texture.
  std::vector<uint8_t> px(size_t{32} * 32 * 4, 255);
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

  gl::GenSamplers(1, &flat_sampler);
  gl::SamplerParameteri(flat_sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl::SamplerParameteri(flat_sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl::SamplerParameteri(flat_sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl::SamplerParameteri(flat_sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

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
  resize_frame(false);
  start_warming();
  return "";
}

void Display::Impl::destroy() {
  settle();
  g_display_world_scale.reset();
  if (context) {
    for (Texture::Data* d :
         std::vector<Texture::Data*>(gpu_textures().begin(), gpu_textures().end())) {
      // Images live on past the display, and the next one uploads them again.
      restore_pixels(*d);
      release_gpu_texture(*d);
    }
    for (auto& [_, m] : meshes) release_gpu_mesh(m);
    meshes.clear();
    for (auto& kind : mesh_programs) {
      for (Program& p : kind) release_program(p);
    }
    for (Program& p : sprite_programs) release_program(p);
    for (Program& p : depth_programs) release_program(p);
    release_program(copy);
    for (GLuint& v : vertex_stages) {
      if (v) gl::DeleteProgram(v);
      v = 0;
    }
    std::fill(std::begin(vertex_built), std::end(vertex_built), false);
    gl::DeleteFramebuffers(1, &frame_fbo);
    gl::DeleteTextures(1, &frame_color);
    if (world_fbo) {
      gl::DeleteFramebuffers(1, &world_fbo);
      gl::DeleteTextures(1, &world_color);
    }
    if (depth_buffer) gl::DeleteRenderbuffers(1, &depth_buffer);
    depth_buffer = 0;
    depth_w = depth_h = 0;
    gl::DeleteFramebuffers(1, &shadow_fbo);
    gl::DeleteTextures(1, &shadow_tex);
    gl::DeleteSamplers(1, &flat_sampler);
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

GLuint Display::Impl::vertex_stage(VertexStage which, std::string* error) {
  GLuint& v = vertex_stages[which];
  if (vertex_built[which]) return v;
  vertex_built[which] = true;
  // Sprites are fogged by a uniform's choice: see sprite_program.
  const bool fog = which != kMeshVertexStage;
  const char* src = which == kSpriteVertexStage ? shaders::kSpriteVertex : shaders::kMeshVertex;
  report(compile(v, which == kSpriteVertexStage ? "sprite" : "mesh", fog ? "#define FOG\n" : "",
                 src, nullptr),
         error);
  return v;
}

Program& Display::Impl::mesh_program(int kind, int variant, std::string* error) {
  Program& p = mesh_programs[kind][variant];
  if (p.built) return p;
  static const char* const names[kProgramCount] = {"standard", "car_body", "unlit"};
  static const char* const kinds[kProgramCount] = {"#define STANDARD\n", "#define CAR_BODY\n",
                                                   "#define UNLIT\n"};
  const std::string defines = std::string(kinds[kind]) +
                              (variant & kShadowBit ? "#define SHADOWS\n" : "") +
                              (variant & kFogBit ? "#define FOG\n" : "") +
                              (variant & kSpecularBit ? "#define SPECULAR\n" : "") +
                              (variant & kTextureBit ? "#define MAIN_TEX\n" : "");
  // Every kind and feature of lit meshes shares the vertex stage; only fog changes it.
  const GLuint vertex =
      vertex_stage(variant & kFogBit ? kMeshFogVertexStage : kMeshVertexStage, error);
  link(p, vertex, names[kind], defines.c_str(), shaders::kMeshFragment, error);
  return p;
}

Program& Display::Impl::sprite_program(int text) {
  Program& p = sprite_programs[text];
  if (p.built) return p;
  // Fog is a uniform's choice here: a program costs the driver about a megabyte, and the
  // interface's pixels skip the fog's blend all the same.
  const std::string defines = std::string(text ? "#define DISTANCE_FIELD\n" : "") + "#define FOG\n";
  link(p, vertex_stage(kSpriteVertexStage), text ? "text" : "sprite", defines.c_str(),
       shaders::kSpriteFragment, nullptr);
  return p;
}

Program& Display::Impl::depth_program(bool fog, std::string* error) {
  Program& p = depth_programs[fog];
  if (p.built) return p;
  const GLuint vertex = vertex_stage(fog ? kMeshFogVertexStage : kMeshVertexStage, error);
  link(p, vertex, "shadow depth", "", shaders::kDepthFragment, error);
  return p;
}

void Display::Impl::resize_frame(bool depth) {
  if (frame_w == width && frame_h == height && frame_has_depth == depth && frame_fbo) return;
  if (!frame_fbo) {
    gl::GenFramebuffers(1, &frame_fbo);
    gl::GenTextures(1, &frame_color);
  }
  frame_w = width;
  frame_h = height;
  frame_has_depth = depth;
  colour_storage(frame_color, width, height);
  const GLuint depth_id = depth ? depth_covering(width, height) : 0;
  gl::BindFramebuffer(GL_FRAMEBUFFER, frame_fbo);
  gl::FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, frame_color, 0);
  gl::FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_id);
  gl::BindFramebuffer(GL_FRAMEBUFFER, 0);
}

void Display::Impl::resize_world(int w, int h) {
  if (world_w == w && world_h == h && world_fbo) return;
  if (!world_fbo) {
    gl::GenFramebuffers(1, &world_fbo);
    gl::GenTextures(1, &world_color);
  }
  world_w = w;
  world_h = h;
  colour_storage(world_color, w, h);
  const GLuint depth_id = depth_covering(w, h);
  gl::BindFramebuffer(GL_FRAMEBUFFER, world_fbo);
  gl::FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, world_color, 0);
  gl::FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_id);
  gl::BindFramebuffer(GL_FRAMEBUFFER, 0);
}

GLuint Display::Impl::depth_covering(int w, int h) {
  if (!depth_buffer) gl::GenRenderbuffers(1, &depth_buffer);
  if (w > depth_w || h > depth_h) {
    // Targets already attached see the new storage.
    depth_w = std::max(w, depth_w);
    depth_h = std::max(h, depth_h);
    gl::BindRenderbuffer(GL_RENDERBUFFER, depth_buffer);
    gl::RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, depth_w, depth_h);
  }
  return depth_buffer;
}

GLuint Display::Impl::texture(const Texture* t) {
  if (!t) t = &white;
  Texture::Data& d = *t->data();
  if (d.uploaded == d.version && d.gl_texture) return d.gl_texture;
  // Drawn by the interface first, the pixels are in its copy.
  restore_pixels(d);
  if (!d.gl_texture) gl::GenTextures(1, &d.gl_texture);
  gpu_textures().insert(&d);
  gl::BindTexture(GL_TEXTURE_2D, d.gl_texture);
  if (d.render_target) {
    // Laid out as the world's picture, so that a camera drawing into it uses the shader
    // variants the world's camera compiled.
    colour_storage(d.gl_texture, d.width, d.height);
    d.picture_key.clear();  // new storage: the picture is gone
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (!d.gl_framebuffer) gl::GenFramebuffers(1, &d.gl_framebuffer);
    const GLuint depth_id = depth_covering(d.width, d.height);
    gl::BindFramebuffer(GL_FRAMEBUFFER, d.gl_framebuffer);
    gl::FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, d.gl_texture, 0);
    gl::FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_id);
    gl::BindFramebuffer(GL_FRAMEBUFFER, 0);
  } else {
    gl::PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const bool alpha = d.channels == 1;
    const GLint internal = alpha ? GL_R8 : GL_RGBA8;
    const GLenum format = alpha ? GL_RED : GL_RGBA;
    if (alpha) {
      const GLint white_with_alpha[4] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
      gl::TexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, white_with_alpha);
    }
    gl::TexImage2D(GL_TEXTURE_2D, 0, internal, d.width, d.height, 0, format, GL_UNSIGNED_BYTE,
                   d.pixels.data());
    // The smaller levels come from the CPU: a driver making them at draw time builds a blit
    // program per texture, which a software rasteriser compiles on the spot.
    const auto levels = mip_chain(d.width, d.height, d.channels, d.pixels);
    for (size_t i = 0; i < levels.size(); ++i) {
      const int level = static_cast<int>(i) + 1;
      gl::TexImage2D(GL_TEXTURE_2D, level, internal, std::max(d.width >> level, 1),
                     std::max(d.height >> level, 1), 0, format, GL_UNSIGNED_BYTE, levels[i].data());
    }
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels.size()));
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    // The driver keeps its own copy; the display reads it back if it closes first.
    drop_pixels(d);
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  }
  gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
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
  g.extent = (hi - lo) * 0.5f;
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
                            reinterpret_cast<void*>(size_t{c} * 4 * sizeof(float)));
    gl::VertexAttribDivisor(kInstanceAttrib + c, 1);
  }
  gl::BindVertexArray(0);
  return &meshes.emplace(mesh, std::move(g)).first->second;
}

long Display::Impl::draw_batch(GpuMesh& mesh, uint32_t submesh) {
  const auto& sub = mesh.submeshes[submesh];
  gl::BindBuffer(GL_ARRAY_BUFFER, instance_vbo);
  gl::BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(batch.size() * sizeof(Mat4)),
                 batch.data(), GL_STREAM_DRAW);
  gl::BindVertexArray(mesh.vao);
  gl::DrawElementsInstanced(GL_TRIANGLES, static_cast<GLsizei>(sub.second), GL_UNSIGNED_INT,
                            reinterpret_cast<void*>(sub.first * sizeof(uint32_t)),
                            static_cast<GLsizei>(batch.size()));
  return static_cast<long>(sub.second / 3) * static_cast<long>(batch.size());
}

void Display::Impl::draw_sprites(Painter& p, const Mat4& view_proj, const CameraFrame* world) {
  begin_sprites(p, view_proj, world);
  for (size_t b = 0; b < p.batches.size(); ++b) {
    const size_t start = p.batches[b].second;
    const size_t end = b + 1 < p.batches.size() ? p.batches[b + 1].second : p.vertices.size();
    draw_sprite_range(p.batches[b].first, start, end, world != nullptr);
  }
  end_sprites();
}

void Display::Impl::begin_sprites(Painter& p, const Mat4& view_proj, const CameraFrame* world,
                                  size_t spare) {
  const bool fog = world && world->env.fog;
  for (int text = 0; text < 2; ++text) {
    Program& program = sprite_program(text);
    if (!program.id) continue;
    uniform(program.at("u_view_proj"), view_proj);
    uniform_int(program.at("u_tex"), 0);
    uniform_int(program.at("u_fogged"), fog ? 1 : 0);
    if (fog) {
      const RenderSettings& env = world->env;
      const Vec3 pos = world->cam_pos, forward = world->cam_forward;
      uniform(program.at("u_camera_pos"), pos.x, pos.y, pos.z);
      uniform(program.at("u_camera_forward"), forward.x, forward.y, forward.z);
      uniform(program.at("u_fog_color"), env.fog_color.r, env.fog_color.g, env.fog_color.b, 1);
      uniform(program.at("u_fog_range"), env.fog_start, env.fog_end);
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
  if (world) {
    blend_over_picture();
  } else {
    gl::BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }
  gl::BindVertexArray(sprite_vao);
  gl::BindBuffer(GL_ARRAY_BUFFER, sprite_vbo);
  const size_t count = p.vertices.size() + spare;
  gl::BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count * sizeof(SpriteVertex)), nullptr,
                 GL_STREAM_DRAW);
  gl::BufferSubData(GL_ARRAY_BUFFER, 0,
                    static_cast<GLsizeiptr>(p.vertices.size() * sizeof(SpriteVertex)),
                    p.vertices.data());
  gl::ActiveTexture(GL_TEXTURE0);
  gl::BindSampler(0, world ? 0 : flat_sampler);
  bound_sprite_program = nullptr;
}

void Display::Impl::draw_sprite_range(const Texture* t, size_t start, size_t end, bool world) {
  Program& program = sprite_program(t && t->data()->distance_field ? 1 : 0);
  if (!program.id || end <= start) return;
  if (bound_sprite_program != &program) {
    bound_sprite_program = &program;
    program.use();
  }
  float st[4] = {1, 1, 0, 0};
  const GLuint name = world ? texture(t) : flat_texture(t, st);
  uniform(program.at("u_uv_st"), st[0], st[1], st[2], st[3]);
  gl::BindTexture(GL_TEXTURE_2D, name);
  gl::DrawArrays(GL_TRIANGLES, static_cast<GLint>(start), static_cast<GLsizei>(end - start));
}

void Display::Impl::end_sprites() {
  gl::BindVertexArray(0);
  gl::BindSampler(0, 0);
  gl::DepthMask(GL_TRUE);
  gl::Disable(GL_BLEND);
}

void Display::Impl::stretch_world() {
  // Two triangles rather than one over the screen: the rasteriser's fast path takes rectangles.
  auto corner = [](float x, float y) {
    SpriteVertex v{};
    v.x = x * 2 - 1;
    v.y = y * 2 - 1;
    v.u = x;
    v.v = y;
    return v;
  };
  const SpriteVertex quad[6] = {corner(0, 0), corner(1, 0), corner(1, 1),
                                corner(0, 0), corner(1, 1), corner(0, 1)};
  gl::Disable(GL_DEPTH_TEST);
  gl::Disable(GL_CULL_FACE);
  gl::Disable(GL_BLEND);
  copy.use();
  uniform_int(copy.at("u_tex"), 0);
  gl::ActiveTexture(GL_TEXTURE0);
  gl::BindTexture(GL_TEXTURE_2D, world_color);
  gl::BindSampler(0, flat_sampler);
  gl::BindVertexArray(sprite_vao);
  gl::BindBuffer(GL_ARRAY_BUFFER, sprite_vbo);
  gl::BufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STREAM_DRAW);
  // Not under the interface's opaque pictures, which are drawn over it. The rasteriser's fast
  // copy steps down the rows of each 64-pixel tile from its first: a part starting inside a
  // tile would round its first row's filtering otherwise.
  std::vector<PixelRect> covered = covered_after(0);
  for (PixelRect& r : covered) {
    r.y0 = (r.y0 + 63) / 64 * 64;
    r.y1 = r.y1 / 64 * 64;
  }
  std::erase_if(covered, [](const PixelRect& r) { return r.y1 <= r.y0; });
  draw_outside(covered, [] { gl::DrawArrays(GL_TRIANGLES, 0, 6); });
  gl::BindVertexArray(0);
  gl::BindSampler(0, 0);
}

void Display::Impl::keep_overlay_textures() {
  shown_textures.clear();
  shown_textures.reserve(overlay.batches.size());
  for (auto& [texture, first] : overlay.batches) {
    if (!texture) continue;
    shown_textures.push_back(*texture);
    texture = &shown_textures.back();
  }
}

void Display::Impl::compose(GLuint fbo) {
  gl::BindFramebuffer(GL_FRAMEBUFFER, fbo);
  gl::Viewport(0, 0, width, height);
  if (world_stretched) {
    stretch_world();
  } else if (!world_drawn) {
    gl::ClearColor(0, 0, 0, 1);
    gl::Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  interface_pass();
}

void Display::Impl::find_hidden(const std::vector<Camera*>& drawn, int w, int h) {
  world_hidden.clear();
  const float sx = static_cast<float>(w) / width, sy = static_cast<float>(h) / height;
  for (Painter::Cover& c : overlay.covers) {
    // Opaque where its camera cleared it to an opaque colour this frame.
    const bool opaque = std::any_of(drawn.begin(), drawn.end(), [&](const Camera* cam) {
      return cam->target_texture->data() == c.texture->data() && cam->clear_color.a >= 1;
    });
    if (!opaque) continue;
    c.opaque = true;
    // A pixel in from each edge: the stretch filters the world's pixels along the border.
    const PixelRect r{static_cast<int>(std::ceil(c.min.x * sx)) + 1,
                      static_cast<int>(std::ceil(c.min.y * sy)) + 1,
                      static_cast<int>(std::floor(c.max.x * sx)) - 1,
                      static_cast<int>(std::floor(c.max.y * sy)) - 1};
    if (r.x1 > r.x0 && r.y1 > r.y0) world_hidden.push_back(r);
  }
}

void Display::Impl::render(Scene& scene) {
  RenderWorld& w = render_world(scene);
  SDL_GL_GetDrawableSize(window, &width, &height);
  if (width <= 0 || height <= 0) return;
  set_screen_size(width, height);
  const float scale = eng::world_scale();
  const bool scaled = scale < 1;
  // A window shows a frame drawn from a scaled world as it is composed: no copy of the frame.
  composed_in_window = !headless && scaled;
  if (!composed_in_window) resize_frame(!scaled);
  counts = {};

  std::vector<Camera*> cams(w.cameras.begin(), w.cameras.end());
  std::stable_sort(cams.begin(), cams.end(),
                   [](const Camera* a, const Camera* b) { return a->depth < b->depth; });
  // The interface first: what it covers of the world need not be shaded.
  overlay.clear();
  if (w.overlay) w.overlay(overlay);
  std::vector<Camera*> drawn;
  for (Camera* c : cams) {
    if (!c->target_texture) continue;
    const Texture& t = *c->target_texture.get();
    texture(&t);
    draw_camera(w, *c,
                {t.data()->gl_framebuffer, t.width(), t.height(),
                 static_cast<float>(t.width()) / t.height(), nullptr, t.data()},
                true);
    drawn.push_back(c);
  }
  Target screen{frame_fbo, width, height, static_cast<float>(width) / height};
  if (scaled) {
    resize_world(std::max(1, static_cast<int>(std::lround(width * scale))),
                 std::max(1, static_cast<int>(std::lround(height * scale))));
    screen = {world_fbo, world_w, world_h, screen.aspect};
  }
  find_hidden(drawn, screen.w_px, screen.h_px);
  screen.hidden = &world_hidden;
  bool cleared = false;
  for (Camera* c : cams) {
    if (c->target_texture) continue;
    draw_camera(w, *c, screen, !cleared);
    cleared = true;
  }
  world_drawn = cleared;
  world_stretched = scaled && cleared;
  if (composed_in_window) keep_overlay_textures();
  compose(composed_in_window ? 0 : frame_fbo);
  if (headless) {
    // Nothing is shown, so nothing else waits for the frame to finish.
    gl::Finish();
  } else {
    if (!composed_in_window) {
      gl::BindFramebuffer(GL_READ_FRAMEBUFFER, frame_fbo);
      gl::BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
      gl::BlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT,
                          GL_NEAREST);
    }
    gl::BindFramebuffer(GL_FRAMEBUFFER, 0);
    SDL_GL_SwapWindow(window);
  }
}

float world_scale() { return g_display_world_scale.value_or(render_settings().world_scale); }

// ---- Display -----------------------------------------------------------------------------

Display::Display(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Display::~Display() { impl_->destroy(); }

std::unique_ptr<Display> Display::open(const DisplayOptions& options, std::string& error) {
  // Before anything is made: the display open now keeps its scale.
  if (options.world_scale) {
    error = check_world_scale(*options.world_scale);
    if (!error.empty()) return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  error = impl->init(options);
  if (!error.empty()) {
    impl->destroy();
    return nullptr;
  }
  return std::unique_ptr<Display>(new Display(std::move(impl)));
}

bool Display::pump_events(Scene& scene) {
  // The window system is not called from two threads at once.
  impl_->settle();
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

void Display::render(Scene& scene) {
  impl_->settle();
  impl_->render(scene);
}

std::vector<uint8_t> Display::read_pixels() const {
  impl_->settle();
  std::vector<uint8_t> px(static_cast<size_t>(impl_->width) * impl_->height * 4);
  if (impl_->composed_in_window) {
    // The window keeps no copy of what it showed: the same frame is composed again here.
    impl_->resize_frame(false);
    impl_->compose(impl_->frame_fbo);
  }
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

void Display::resize(int width, int height) {
  impl_->settle();
  SDL_SetWindowSize(impl_->window, width, height);
}

int Display::width() const { return impl_->width; }
int Display::height() const { return impl_->height; }
const DrawCounts& Display::counts() const { return impl_->counts; }

}  // namespace eng
