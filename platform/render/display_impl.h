#pragma once

// The display's insides, shared by the files that draw a frame: the GL objects it keeps, the
// painter that collects blended triangles, and a camera's frame as its passes see it. Only
// the render library includes this.

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/render/gl.h"
#include "platform/render/render_world.h"
#include "platform/render/texture_data.h"

namespace eng {

namespace render_detail {

constexpr int kShadowSize = 1024;
constexpr GLuint kInstanceAttrib = 3;
constexpr GLuint kColorAttrib = 7;
constexpr GLuint kOutlineAttrib = 8;  // and kOutlineAttrib + 1 for the reach

// Where a program's stages hold one of its uniforms (-1 where a stage has none of that name;
// a whole program is the vertex one).
struct Uniform {
  GLuint vertex = 0, fragment = 0;
  GLint in_vertex = -1, in_fragment = -1;
};

// A whole program, or a pipeline of a vertex and a fragment stage each a program of its own:
// programs with the same vertex stage share one, because the driver compiles a variant of
// every vertex stage as well as of every fragment stage, tens of milliseconds each on a
// software rasteriser.
struct Program {
  GLuint id = 0;                    // the program or the pipeline; 0 when it did not compile
  GLuint vertex = 0, fragment = 0;  // a pipeline's stages
  bool built = false;
  std::unordered_map<std::string, Uniform> uniforms;
  Uniform at(const char* name) {
    auto it = uniforms.find(name);
    if (it != uniforms.end()) return it->second;
    const Uniform u = vertex ? Uniform{vertex, fragment, gl::GetUniformLocation(vertex, name),
                                       gl::GetUniformLocation(fragment, name)}
                             : Uniform{id, 0, gl::GetUniformLocation(id, name), -1};
    uniforms.emplace(name, u);
    return u;
  }
  void use() const {
    // A program in use hides the pipeline bound.
    gl::UseProgram(vertex ? 0 : id);
    if (vertex) gl::BindProgramPipeline(id);
  }
};

// Calls `set(program, location)` for every stage that has the uniform.
template <class Set>
void each_stage(const Uniform& u, Set set) {
  if (u.in_vertex >= 0) set(u.vertex, u.in_vertex);
  if (u.in_fragment >= 0) set(u.fragment, u.in_fragment);
}

// Sets a uniform in every stage that has it.
inline void uniform_int(const Uniform& u, GLint v) {
  each_stage(u, [&](GLuint p, GLint at) { gl::ProgramUniform1i(p, at, v); });
}
inline void uniform(const Uniform& u, float x) {
  each_stage(u, [&](GLuint p, GLint at) { gl::ProgramUniform1f(p, at, x); });
}
inline void uniform(const Uniform& u, float x, float y) {
  each_stage(u, [&](GLuint p, GLint at) { gl::ProgramUniform2f(p, at, x, y); });
}
inline void uniform(const Uniform& u, float x, float y, float z) {
  each_stage(u, [&](GLuint p, GLint at) { gl::ProgramUniform3f(p, at, x, y, z); });
}
inline void uniform(const Uniform& u, float x, float y, float z, float w) {
  each_stage(u, [&](GLuint p, GLint at) { gl::ProgramUniform4f(p, at, x, y, z, w); });
}
inline void uniform(const Uniform& u, const Mat4& m) {
  each_stage(u, [&](GLuint p, GLint at) { gl::ProgramUniformMatrix4fv(p, at, 1, GL_FALSE, m.m); });
}

struct GpuMesh {
  GLuint vao = 0, vbo = 0, ibo = 0;
  std::vector<std::pair<uint32_t, uint32_t>> submeshes;  // first index, count
  Vec3 centre, extent;  // of the bounding box, extent half its size
  float radius = 0;
  std::shared_ptr<const void> keep;
};

// Frees a mesh's GL objects while its context is current.
inline void release_gpu_mesh(GpuMesh& m) {
  gl::DeleteVertexArrays(1, &m.vao);
  gl::DeleteBuffers(1, &m.vbo);
  gl::DeleteBuffers(1, &m.ibo);
  m.vao = m.vbo = m.ibo = 0;
}

struct SpriteVertex {
  float x, y, z, u, v, r, g, b, a;
  float outline_r, outline_g, outline_b, outline_a, outline_reach;
};

// The world sphere of a mesh under a model matrix.
inline void bounds_sphere(const GpuMesh& m, const Mat4& model, Vec3& centre, float& radius) {
  centre = model.transform_point(m.centre);
  float s = 0;
  for (int c = 0; c < 3; ++c) {
    const float l = model.at(0, c) * model.at(0, c) + model.at(1, c) * model.at(1, c) +
                    model.at(2, c) * model.at(2, c);
    s = std::max(s, l);
  }
  radius = m.radius * std::sqrt(s);
}

// Whether a sphere swept along `dir` from its centre on, without end, meets the convex volume
// inside every plane (ax + by + cz + d >= 0): the part of the sweep inside each plane, grown by
// the radius, is an interval of the sweep, and the sweep meets the volume when they overlap.
inline bool swept_sphere_meets(const float (*planes)[4], int count, Vec3 c, float r, Vec3 dir) {
  float t0 = 0, t1 = INFINITY;
  for (int i = 0; i < count; ++i) {
    const float* q = planes[i];
    const float at = q[0] * c.x + q[1] * c.y + q[2] * c.z + q[3] + r;
    const float rate = q[0] * dir.x + q[1] * dir.y + q[2] * dir.z;
    if (rate == 0) {
      if (at < 0) return false;
    } else if (rate > 0) {
      t0 = std::max(t0, -at / rate);
    } else {
      t1 = std::min(t1, -at / rate);
    }
    if (t0 > t1) return false;
  }
  return true;
}

// The world box around a mesh's box under a model matrix.
inline void bounds_box(const GpuMesh& m, const Mat4& model, Vec3& lo, Vec3& hi) {
  const Vec3 c = model.transform_point(m.centre);
  float half[3];
  for (int i = 0; i < 3; ++i) {
    half[i] = std::abs(model.at(i, 0)) * m.extent.x + std::abs(model.at(i, 1)) * m.extent.y +
              std::abs(model.at(i, 2)) * m.extent.z;
  }
  lo = c - Vec3{half[0], half[1], half[2]};
  hi = c + Vec3{half[0], half[1], half[2]};
}

// A box in the world, empty until it is given corners.
struct Box {
  Vec3 lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
  bool empty() const { return !(lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z); }
};

// The picture's pixels a world box can cover, as a rectangle in normalised device units;
// unbounded when the box reaches behind the camera.
struct ScreenArea {
  float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  bool unbounded = false;

  void add(const Mat4& vp, const Box& b) {
    if (b.empty()) return;
    for (int i = 0; i < 8; ++i) {
      const Vec3 p{i & 1 ? b.hi.x : b.lo.x, i & 2 ? b.hi.y : b.lo.y, i & 4 ? b.hi.z : b.lo.z};
      float c[4];
      for (int r = 0; r < 4; ++r) {
        c[r] = vp.at(r, 0) * p.x + vp.at(r, 1) * p.y + vp.at(r, 2) * p.z + vp.at(r, 3);
      }
      const float x = c[0] / c[3], y = c[1] / c[3];
      if (!(c[3] > 1e-4f) || !std::isfinite(x) || !std::isfinite(y)) {
        unbounded = true;
        return;
      }
      x0 = std::min(x0, x);
      y0 = std::min(y0, y);
      x1 = std::max(x1, x);
      y1 = std::max(y1, y);
    }
  }
};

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
    if (color.a >= 1 && texture && texture->is_render_target() && upright(corners)) {
      covers.push_back({corners[0], corners[2], texture, vertices.size(), color});
    }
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
    covers.clear();
  }

  // A camera's picture drawn in full colour as an upright rectangle: where the picture is
  // opaque, whatever was drawn below it cannot be seen.
  struct Cover {
    Vec2 min, max;
    const Texture* texture;
    size_t first_vertex;  // of its six
    Color color;
    bool opaque = false;  // its camera cleared it to an opaque colour this frame
  };
  std::vector<Cover> covers;

 private:
  static bool upright(const Vec2 c[4]) {
    constexpr float kEps = 0.01f;
    return std::abs(c[0].y - c[1].y) < kEps && std::abs(c[1].x - c[2].x) < kEps &&
           std::abs(c[2].y - c[3].y) < kEps && std::abs(c[3].x - c[0].x) < kEps &&
           c[2].x > c[0].x && c[2].y > c[0].y;
  }
};

enum ProgramKind { kStandard, kCarBody, kUnlit, kProgramCount };
// Feature bits of a mesh program variant.
constexpr int kShadowBit = 1, kFogBit = 2, kSpecularBit = 4, kTextureBit = 8, kVariantCount = 16;

inline ProgramKind program_for(const Material& m) {
  if (m.shader == "car_body") return kCarBody;
  if (m.shader == "standard") return kStandard;
  return kUnlit;
}

// Whether a lit material's highlight can show: at its peak it adds the glossiness times the
// specular colour (4 % grey, toward the main colour as the metal rises) of the light. Below a
// few levels of an 8-bit channel nobody sees it, and the pixels skip it.
inline bool highlight_shows(const Material& m) {
  const float gloss = m.get_float("_Glossiness");
  const float metal = std::clamp(m.get_float("_Metallic"), 0.0f, 1.0f);
  const float colour = std::max({m.color.r, m.color.g, m.color.b});
  return gloss * (0.04f + (colour - 0.04f) * metal) >= 3.0f / 255;
}

// The variant bits a material of this kind takes whatever the scene: the highlight and the image.
inline int material_bits(ProgramKind kind, const Material& m) {
  // A car body's gloss rises as it is repaired: drawn with the highlight whatever its gloss,
  // it keeps one program rather than compiling a second when the first car shines.
  const bool highlight = kind == kCarBody || (kind == kStandard && highlight_shows(m));
  // Most lit surfaces are a plain colour: sampling a white image for them cost a seventh of
  // the frame. Unlit ones, few pixels and mostly images, keep one program.
  const bool image = kind == kUnlit || m.has_texture("_MainTex");
  return (highlight ? kSpecularBit : 0) | (image ? kTextureBit : 0);
}

// Blending in a camera's picture: colour over what is there by the source's alpha, and the
// picture's alpha covered as paint covers, so that a picture cleared opaque stays opaque
// where something translucent is drawn in it.
inline void blend_over_picture() {
  gl::BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

// The images that hold GL objects of the open display.
std::unordered_set<Texture::Data*>& gpu_textures();
// Frees the CPU copy of an image the display holds (clearing alone would keep its memory).
void drop_pixels(Texture::Data& d);
// Puts an image's pixels back from the display's copy of it, when the display holds them.
void restore_pixels(Texture::Data& d);

struct DrawItem {
  const Material* material;
  GpuMesh* mesh;
  uint32_t submesh;
  uint32_t matrix;
  uint8_t program;
  uint8_t variant;  // kShadowBit, kFogBit, kSpecularBit, kTextureBit
  bool blend;
  bool visible;
  bool casts;      // and may reach the shadow map
  float distance;  // of the centre from the camera
};

// Items drawn alike: one instanced draw can hold them.
inline bool same_draw(const DrawItem& a, const DrawItem& b) {
  return a.program == b.program && a.variant == b.variant && a.material == b.material &&
         a.mesh == b.mesh && a.submesh == b.submesh && a.blend == b.blend;
}

// Equal draws in a row of the sorted items: one instanced draw of their visible members.
struct MeshGroup {
  size_t begin, end;
  float nearest, farthest;
  // Its first item in the scene's order: groups at one distance draw in the same order every
  // run, not in the order of their materials' addresses.
  uint64_t first;
};

// A rectangle of a framebuffer in pixels, x0/y0 inclusive, x1/y1 exclusive.
struct PixelRect {
  int x0, y0, x1, y1;
};

// Where a camera draws: a framebuffer, the pixels it covers and the shape of the picture (a
// scaled world keeps the screen's shape whatever its rounded size).
struct Target {
  GLuint fbo;
  int w_px, h_px;
  float aspect;
  // Parts of the picture something opaque will be drawn over: no surface there is shaded.
  const std::vector<PixelRect>* hidden = nullptr;
  // A camera's render texture: it keeps its picture while what the picture shows is unchanged.
  Texture::Data* picture = nullptr;
};

// One camera's frame: what the set-up finds once and every pass reads.
struct CameraFrame {
  CameraFrame(Camera& c, const Target& t, bool clear, const RenderSettings& e)
      : cam(c), target(t), clear_color(clear), env(e) {}

  Camera& cam;
  Target target;
  bool clear_color;
  // The scene's light and fog as the frame began (the passes read no global).
  RenderSettings env;
  Mat4 view, view_proj;
  Vec3 cam_pos, cam_forward;
  Light* light = nullptr;
  Vec3 light_dir;
  Color lc;
  bool shadows = false;
  bool fog_hides = false;
  Mat4 light_view, light_vp;
  Vec3 lo, hi;            // the shadow map's box in light space
  Mat4 shaded_view_proj;  // the camera's view out to the shadow distance
  std::vector<DrawItem> items;
  std::vector<MeshGroup> groups;  // opaque near to far, then blended far to near
  // What the mesh groups last bound; uniforms of a program variant are set once a camera.
  const Program* bound_program = nullptr;
  const Material* bound_material = nullptr;
  bool prepared[kProgramCount][kVariantCount] = {};
};

}  // namespace render_detail

struct Display::Impl {
  using CameraFrame = render_detail::CameraFrame;
  using GpuMesh = render_detail::GpuMesh;
  using MeshGroup = render_detail::MeshGroup;
  using Painter = render_detail::Painter;
  using Program = render_detail::Program;
  using PixelRect = render_detail::PixelRect;
  static constexpr int kProgramCount = render_detail::kProgramCount;
  static constexpr int kVariantCount = render_detail::kVariantCount;

  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  bool headless = false;
  bool touch_from_mouse = false;
  bool paused = false;
  int width = 0, height = 0;

  Program mesh_programs[kProgramCount][kVariantCount];
  // The shadow map's depth, through the lit meshes' vertex stage of the scene's fog setting:
  // the driver compiles a variant of every vertex stage, and this one the camera draws anyway.
  Program depth_programs[2];  // [fog]
  Program copy;  // the world's picture onto the frame: a whole program, for the driver's fast copy
  Program sprite_programs[2];  // [distance-field text]
  // The vertex stages the programs share (0 until compiled or when they do not compile).
  enum VertexStage { kMeshVertexStage, kMeshFogVertexStage, kSpriteVertexStage, kVertexStageCount };
  GLuint vertex_stages[kVertexStageCount] = {};
  bool vertex_built[kVertexStageCount] = {};
  GLuint frame_fbo = 0, frame_color = 0;
  int frame_w = 0, frame_h = 0;
  bool frame_has_depth = false;
  // What the last frame drew: the frame is composed from them, in the window or here.
  bool composed_in_window = false;
  bool world_drawn = false, world_stretched = false;
  std::vector<Texture> shown_textures;
  // The world drawn below the screen's size, stretched into the frame under the interface.
  GLuint world_fbo = 0, world_color = 0;
  int world_w = 0, world_h = 0;
  // One depth buffer for every target: each camera clears it before drawing, and a smaller
  // target uses its corner. It grows to the largest target drawn.
  GLuint depth_buffer = 0;
  int depth_w = 0, depth_h = 0;
  GLuint shadow_fbo = 0, shadow_tex = 0;
  // The interface draws its images and text at about their own size: one level, no repeat.
  // The driver compiles a shader variant per sampler kind, and one without levels is cheaper.
  GLuint flat_sampler = 0;
  GLuint instance_vbo = 0, sprite_vao = 0, sprite_vbo = 0;
  Texture white = solid_texture(255, 255, 255, 255);
  Texture clear = solid_texture(0, 0, 0, 0);
  Texture dot;
  std::unordered_map<const void*, GpuMesh> meshes;
  Painter sprites, overlay;
  // Where the interface covers the world's picture this frame, in its pixels.
  std::vector<render_detail::PixelRect> world_hidden;
  std::vector<Mat4> matrices;

  std::vector<Mat4> batch;
  std::vector<std::pair<Vec3, float>> spheres;  // world bounds of `matrices`' meshes
  DrawCounts counts;

  std::string init(const DisplayOptions& o);
  // The driver compiles a shader variant the first time a state is drawn, tens of milliseconds
  // each on a software rasteriser. Those of the interface, the stretch and a lit, foggy world
  // hardly depend on the content, so a worker holding the context draws them while the caller
  // loads its content; whatever next draws, reads or calls the window system first calls
  // settle(), which waits for it and takes the context back.
  std::thread warming;
  std::atomic<bool> settling = false;
  void start_warming();
  void warm_up();
  void warm_up_world(const Texture& atlas);
  void settle();
  // Programs are compiled on first use: a variant no frame draws with costs neither start-up
  // time nor the driver's memory. A failure is logged once and its draws are skipped.
  Program& mesh_program(int kind, int variant, std::string* error = nullptr);
  Program& sprite_program(int text);
  Program& depth_program(bool fog, std::string* error = nullptr);
  // A shared vertex stage, compiled on first use; 0 (the error logged and put in `error`) when
  // it does not compile.
  GLuint vertex_stage(VertexStage which, std::string* error = nullptr);
  void destroy();
  // The frame needs a depth buffer only while the world is drawn straight into it.
  void resize_frame(bool depth);
  void resize_world(int w, int h);
  GLuint depth_covering(int w, int h);
  GLuint texture(const Texture* t);
  // The interface's copy of an image: one level, and each side that is a power of two widened
  // by edge texels so that it is not. The driver compiles a shader variant per kind of image
  // (with levels or not, sides powers of two or not), so this way every image the interface
  // draws, render textures of other sizes aside, is of one kind. `st` maps the image's uvs
  // onto the copy (scale, then offset).
  GLuint flat_texture(const Texture* t, float st[4]);
  void bind_target(const Texture& t);
  GpuMesh* gpu_mesh(const Asset<Mesh>& mesh);
  // A camera's frame, pass by pass.
  void draw_camera(RenderWorld& w, Camera& cam, const render_detail::Target& target,
                   bool clear_color);
  void fit_shadow_map(CameraFrame& f);
  void gather_meshes(RenderWorld& w, CameraFrame& f);
  // Keeps only the casters whose shadow can fall on a receiver in view (receivers_lo/hi: the
  // world box around the receivers in view).
  void limit_casters(CameraFrame& f, Vec3 receivers_lo, Vec3 receivers_hi);
  void shadow_pass(CameraFrame& f);
  void group_meshes(CameraFrame& f);
  void draw_mesh_group(CameraFrame& f, const MeshGroup& group);
  // The parts of a w x h world picture that the interface's opaque camera pictures cover, into
  // `world_hidden`; `drawn` are the cameras that drew into textures this frame.
  void find_hidden(const std::vector<Camera*>& drawn, int w, int h);
  // Depth at the near plane where the picture is hidden, so no surface there is shaded.
  void mask_hidden(const CameraFrame& f);
  // Whether a mesh under a model matrix lies wholly in a hidden part of the picture.
  static bool hidden_whole(const CameraFrame& f, const GpuMesh& mesh, const Mat4& model);
  void opaque_pass(CameraFrame& f);
  // Lines, text and particles into `sprites`, for the transparent pass.
  void gather_sprites(RenderWorld& w, const CameraFrame& f);
  void transparent_pass(CameraFrame& f);
  // Whether the target's picture must be drawn again: false when it was drawn from what this
  // frame would draw it from. When only meshes moved, `region` is the part of the picture
  // that can change (empty when none can); unset, the whole. The target takes this frame's
  // key. Whatever a pass reads goes into the key.
  bool picture_changes(const CameraFrame& f, std::optional<PixelRect>& region);
  // The pixels that meshes moving from `before` to this frame's places can change; unset when
  // they cannot be bounded.
  std::optional<PixelRect> moved_region(const CameraFrame& f,
                                        const std::vector<Texture::Data::PictureItem>& before);
  std::vector<uint8_t> key_scratch;
  std::vector<Texture::Data::PictureItem> items_scratch;
  // The interface painted over the cameras' pictures, as the last frame collected it.
  void interface_pass();
  // The pixels of the frame that opaque camera pictures of the interface will cover, those
  // drawn from the interface's vertex `first` on: what is drawn before them there is never seen.
  std::vector<PixelRect> covered_after(size_t first) const;
  // Calls `draw` with the scissor on each part of the frame outside `covered` (once without
  // it when nothing is covered).
  void draw_outside(const std::vector<PixelRect>& covered, const std::function<void()>& draw) const;
  // The frame from the world's picture and the interface, into a framebuffer.
  void compose(GLuint fbo);
  // The interface's images held until the next frame: a screenshot may compose it again after
  // their owners are gone.
  void keep_overlay_textures();
  // Blended triangles: in a camera's world (depth tested, fogged when the scene has fog), or
  // over everything when `world` is null.
  void draw_sprites(Painter& p, const Mat4& view_proj, const CameraFrame* world);
  // draw_sprites in steps: the state and the painter's vertices (with room for `spare` more
  // after them), then runs of its vertices with their image, then the state put back.
  void begin_sprites(Painter& p, const Mat4& view_proj, const CameraFrame* world, size_t spare = 0);
  void draw_sprite_range(const Texture* t, size_t start, size_t end, bool world);
  void end_sprites();
  const Program* bound_sprite_program = nullptr;
  // Draws `batch`: instances of a mesh's submesh at those model matrices; the triangles drawn.
  long draw_batch(GpuMesh& mesh, uint32_t submesh);
  // The world's picture over the whole frame, filtered.
  void stretch_world();
  void render(Scene& scene);
};

}  // namespace eng
