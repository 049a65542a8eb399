#pragma once

// What the player sees: the window or offscreen display, cameras, a directional light with
// shadows, ambient light and fog, and the renderers (meshes, line strips, particle bursts,
// 3D text). Materials carry named float, colour and texture properties that the shaders read.
//
// Shaders: "standard" (main colour, "_MainTex", "_Glossiness", "_Metallic"), "car_body" (the
// standard inputs plus a rust texture "_MainTex_B" laid over the paint by "_f_Rust" and a
// decal "_Mask"), "unlit" (main colour times "_MainTex"), "particle" ("_TintColor" times
// "_MainTex", alpha blended) and "text".
//
// Content:
//   material files (kind "material"), JSON:
//     { "shader": "standard", "color": [r,g,b,a], "queue": 0, "floats": { "_Glossiness": 0.5 },
//       "colors": { "_TintColor": [r,g,b,a] },
//       "textures": { "_MainTex": { "texture": "textures/rust.png", "scale": [1,1],
//                                   "offset": [0,0] } } }
//     or the built-in "default" (white standard).
//   textures (kind "texture"): a PNG file under the content folder, a built-in ("white",
//     "rust", "decal_stripes", "decal_star", "decal_flame") or "render:<label>", a render
//     texture shared by that label (256x256 until resized).
//   fonts (kind "font"): a TrueType file under the content folder or the file name of an
//     installed DejaVu font ("DejaVuSans-Bold.ttf", the default; "DejaVuSans.ttf", ...).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/content/mesh.h"
#include "platform/math/math.h"
#include "platform/scene/fwd.h"
#include "platform/scene/object.h"
#include "platform/scene/service.h"

namespace eng {

// ---- Textures and fonts ------------------------------------------------------------------

// A shared image; a render texture is one that cameras draw into and can be resized.
class Texture {
 public:
  struct Data;
  Texture();
  static Texture from_pixels(int width, int height, std::vector<uint8_t> rgba);
  // White with one byte of alpha a texel: a quarter of the memory for masks and glyphs.
  static Texture from_alpha(int width, int height, std::vector<uint8_t> alpha);
  static Texture render_target(int width, int height);

  int width() const;
  int height() const;
  bool is_render_target() const;
  // Render textures only; the contents are lost. Every holder of the texture sees the size.
  void set_size(int width, int height) const;
  // Empty while a display holds the image (it reads it back before it closes).
  const std::vector<uint8_t>& pixels() const;
  Data* data() const { return d_.get(); }

 private:
  std::shared_ptr<Data> d_;
};

// Reads a PNG into a texture; an empty optional with a message in `error` when it cannot.
std::optional<Texture> load_png(const std::string& path, std::string& error);

class Font;
struct GlyphQuad {
  Vec2 min, max;        // in units of the font size, y up, origin at the first baseline
  Vec2 uv_min, uv_max;  // in the font's atlas
};
enum class TextAnchor {
  UpperLeft,
  UpperCenter,
  UpperRight,
  MiddleLeft,
  MiddleCenter,
  MiddleRight,
  LowerLeft,
  LowerCenter,
  LowerRight
};
bool parse_text_anchor(std::string_view name, TextAnchor& out);

// A TrueType font baked into an atlas.
class Font {
 public:
  static std::shared_ptr<const Font> load(const std::string& path, std::string& error);
  // Glyph quads of `text` (lines split at '\n') placed for the anchor, with one unit the
  // height of a line.
  std::vector<GlyphQuad> layout(std::string_view text, TextAnchor anchor) const;
  // Width and height of the text in units of the line height.
  Vec2 measure(std::string_view text) const;
  // The atlas holds distances to the glyphs' edges; an outline `width` pixels wide around text
  // whose lines are `font_size` pixels high reaches this far into them (0 for none), up to
  // the few pixels at the baked size that the atlas keeps around each glyph.
  float outline_reach(float width, float font_size) const;
  const Texture& atlas() const { return atlas_; }

 private:
  struct Glyph {
    float x0, y0, x1, y1;  // quad relative to the pen, pixels at the baked size, y up
    float u0, v0, u1, v1;
    float advance;
  };
  friend struct FontBaker;
  Texture atlas_;
  std::unordered_map<uint32_t, Glyph> glyphs_;
  float line_height_ = 1, ascent_ = 1;
  float texel_distance_ = 0;  // atlas value per texel of distance
};
std::shared_ptr<const Font> default_font();

// ---- Materials ---------------------------------------------------------------------------

namespace render_detail {
struct PictureKey;
}

struct TextureProperty {
  Asset<Texture> texture;
  Vec2 scale = Vec2::one();
  Vec2 offset = Vec2::zero();
};

class Material {
 public:
  std::string shader = "standard";
  Color color = Color::white();  // the main colour ("_Color")
  // Blended surfaces draw in ascending queue, far to near within one: an outline copy of a
  // text sits behind its text whichever is nearer the camera or was made later.
  int queue = 0;

  void set_float(const std::string& name, float v) { floats_[name] = v; }
  float get_float(const std::string& name) const;
  void set_color(const std::string& name, Color c);
  Color get_color(const std::string& name) const;
  void set_texture(const std::string& name, Asset<Texture> t) {
    textures_[name].texture = std::move(t);
  }
  Asset<Texture> get_texture(const std::string& name) const;
  void set_texture_scale(const std::string& name, Vec2 s) { textures_[name].scale = s; }
  void set_texture_offset(const std::string& name, Vec2 o) { textures_[name].offset = o; }
  Vec2 get_texture_scale(const std::string& name) const;
  Vec2 get_texture_offset(const std::string& name) const;
  bool has_texture(const std::string& name) const;
  const TextureProperty* texture_property(const std::string& name) const;

  // The shader names above; "" when the name is one of them.
  static std::string check_shader(const std::string& name);

 private:
  friend struct render_detail::PictureKey;  // reads every property a picture is drawn from
  std::unordered_map<std::string, float> floats_;
  std::unordered_map<std::string, Color> colors_;
  std::unordered_map<std::string, TextureProperty> textures_;
};

using MaterialRef = std::shared_ptr<Material>;
std::shared_ptr<const Material> default_material();

// ---- Components --------------------------------------------------------------------------

// Base of everything drawn in the world. The authored materials are shared; materials() hands
// out this renderer's own copies (made on first use), so changing them leaves its twins alone.
class Renderer : public Component {
 public:
  std::vector<Asset<Material>> shared_materials;
  bool cast_shadows = true;
  bool receive_shadows = true;

  Renderer() = default;
  Renderer(const Renderer& o);
  void fields(Fields& f) override;

  std::vector<MaterialRef> materials();
  void set_materials(std::vector<MaterialRef> list);
  MaterialRef material();  // the first, copied like materials()
  void set_material(const Asset<Material>& shared);
  // What this renderer draws with: its own copies, or the shared materials before any copy.
  const Material* material_at(size_t slot) const;
  size_t material_count() const;

  void on_enable() override;
  void on_disable() override;

 private:
  std::vector<MaterialRef> own_;
  bool has_own_ = false;
};

class MeshRenderer : public Renderer {
 public:
  Asset<Mesh> mesh;
  void fields(Fields& f) override;
  std::string validate() const override;
};

// A strip of points joined by a flat band facing the camera.
class LineRenderer : public Renderer {
 public:
  std::vector<Vec3> points;
  float width = 0.1f;
  Color color = Color::white();
  bool world_space = false;  // points are in the object's local space unless set

  void fields(Fields& f) override;
  void set_position_count(int n) { points.resize(static_cast<size_t>(n < 0 ? 0 : n)); }
  void set_position(int i, Vec3 p);
};

// A burst of camera-facing quads thrown out from the object.
class ParticleBurst : public Renderer {
 public:
  int count = 20;
  float lifetime = 1;
  float speed = 3;
  float size = 0.3f;
  Color color = Color::white();
  float gravity = 1;  // times the world's gravity
  bool play_on_awake = true;

  void fields(Fields& f) override;
  void awake() override;
  void on_enable() override;
  void on_disable() override;
  void play();
  bool is_playing() const { return !particles_->empty(); }
  size_t live_particles() const { return particles_->size(); }

  struct Particle {
    Vec3 position, velocity;
    float age = 0;
  };
  // Moves the particles on (the render service calls it once a frame).
  void step(float dt);
  const std::vector<Particle>& particles() const { return particles_.value; }

 private:
  Local<std::vector<Particle>> particles_;
};

// Text drawn as a flat mesh in the object's xy plane, facing -z.
class TextMesh : public Renderer {
 public:
  std::string text;
  float size = 1;  // height of a line in world units
  Color color = Color::white();
  std::string anchor = "middle_center";
  Asset<Font> font;

  void fields(Fields& f) override;
  std::string validate() const override;
  TextAnchor text_anchor() const;
};

class Camera : public Component {
 public:
  float field_of_view = 60;  // vertical, degrees
  float near_clip = 0.3f;
  float far_clip = 1000;
  Color clear_color{0.19f, 0.3f, 0.47f, 1};
  Asset<Texture> target_texture;  // a render texture, or none for the screen
  int depth = 0;                  // lower draws first

  void fields(Fields& f) override;
  std::string validate() const override;
  void on_enable() override;
  void on_disable() override;

  // The first enabled camera that draws to the screen (the lowest depth among them).
  static Camera* main();
  Mat4 view_matrix() const;
  Mat4 projection_matrix(float aspect) const;
  // The world point under a screen pixel (y up) at `distance` in front of the camera.
  Vec3 screen_to_world(Vec2 pixel, float distance) const;
  Vec2 world_to_screen(Vec3 world) const;
};

class Light : public Component {
 public:
  Color color = Color::white();
  float intensity = 1;
  bool shadows = true;
  float shadow_strength = 0.6f;
  float shadow_distance = 30;  // how far from the camera shadows are drawn

  void fields(Fields& f) override;
  void on_enable() override;
  void on_disable() override;
};

// Sets the scene's ambient light and fog when it wakes.
class Environment : public Component {
 public:
  Color ambient{0.45f, 0.45f, 0.5f, 1};
  bool fog = true;
  Color fog_color{0.6f, 0.7f, 0.8f, 1};
  float fog_start = 20;
  float fog_end = 80;

  void fields(Fields& f) override;
  void awake() override;
};

// Sets how much the scene's drawing may cost when it wakes: a phone build authors cheaper values.
class RenderQuality : public Component {
 public:
  float world_scale = 1;

  void fields(Fields& f) override;
  std::string validate() const override;
  void awake() override;
};

// ---- Scene-wide settings -----------------------------------------------------------------

struct RenderSettings {
  Color ambient{0.45f, 0.45f, 0.5f, 1};
  bool fog = false;
  Color fog_color{0.6f, 0.7f, 0.8f, 1};
  float fog_start = 20;
  float fog_end = 80;
  // The world is drawn at this share of the screen's width and height and stretched to fill
  // it; the interface is always drawn at the screen's full resolution.
  float world_scale = 1;
};
RenderSettings& render_settings();
// "" when `scale` can be a world scale, else why not in one line.
std::string check_world_scale(float scale);
// The world scale in effect: the open display's own when it was given one, else the scene's.
float world_scale();
inline void set_fog_color(Color c) { render_settings().fog_color = c; }

// The screen's (or offscreen display's) size in pixels; 720x1280 until a display opens.
int screen_width();
int screen_height();
void set_screen_size(int width, int height);

// ---- Screen-space drawing for the interface ----------------------------------------------

// Pixels, origin at the bottom left, y up; drawn over the world in call order.
class Painter2D {
 public:
  virtual ~Painter2D() = default;
  // A rectangle with a texture (none for plain colour); uv_max.x below uv_min.x mirrors.
  virtual void rect(Vec2 min, Vec2 max, Color color, const Texture* texture = nullptr,
                    Vec2 uv_min = Vec2::zero(), Vec2 uv_max = Vec2::one()) = 0;
  // Any four corners, counter-clockwise from the bottom left, with their uvs.
  virtual void quad(const Vec2 corners[4], Color color, const Texture* texture,
                    const Vec2 uvs[4]) = 0;
  // A glyph of a font's atlas with an outline behind it (reach from Font::outline_reach; an
  // outline with no reach or no alpha draws nothing).
  virtual void glyph(const Vec2 corners[4], Color color, const Texture& atlas, const Vec2 uvs[4],
                     Color outline_color, float outline_reach) = 0;
};
// Called while the scene is drawn, after the world; the interface library sets it.
void set_overlay(Scene& scene, std::function<void(Painter2D&)> draw);

// ---- The display -------------------------------------------------------------------------

struct DisplayOptions {
  bool headless = false;  // an offscreen context: no window, no display needed
  int width = 720;
  int height = 1280;
  bool vsync = true;
  bool touch_from_mouse = false;
  std::string title = "Wrenchworks";
  std::optional<float> world_scale;  // overrides the scene's; check_world_scale() holds
};

// What the last frame submitted, over every camera: triangles drawn into shadow maps and into
// the cameras' pictures (meshes only), the render textures drawn and their pixels drawn. A
// camera drawing into a render texture keeps its last picture while nothing the picture shows
// has changed, and where meshes alone moved draws it again only where they can change it.
struct DrawCounts {
  long shadow_triangles = 0;
  long world_triangles = 0;
  int pictures = 0;
  long picture_pixels = 0;
};

// One display at a time per process.
class Display {
 public:
  // Opens the window (or the offscreen context) and compiles the shaders; null with a
  // one-line message in `error` when it cannot (no display for a window, a shader that does
  // not compile, with its log).
  static std::unique_ptr<Display> open(const DisplayOptions& options, std::string& error);
  ~Display();

  // Feeds window events to the scene's input and pauses or resumes the scene when the window
  // is minimised or restored; false once the window has been asked to close.
  bool pump_events(Scene& scene);
  // Draws every camera of the scene (render-texture cameras first), then the interface, and
  // shows the frame; offscreen, the frame is complete when this returns.
  void render(Scene& scene);
  // The last drawn frame as a PNG.
  bool save_screenshot(const std::string& path, std::string& error) const;
  // The last drawn frame, rows from the bottom, RGBA.
  std::vector<uint8_t> read_pixels() const;
  int width() const;
  int height() const;
  const DrawCounts& counts() const;
  // Gives the window (or the offscreen surface) a new size, as a user dragging its border
  // would; the next render draws at that size.
  void resize(int width, int height);

  struct Impl;

 private:
  explicit Display(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The renderers' per-frame service: runs particles and keeps the lists the display draws.
class RenderWorld;
void install_render(Scene& scene);
// Registers the component types (MeshRenderer, LineRenderer, ParticleBurst, TextMesh, Camera,
// Light, Environment, RenderQuality) and the material, texture and font loaders.
void register_render_types();

}  // namespace eng
