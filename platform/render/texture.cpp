/*
 * Builds the images and fonts the renderer draws from. Images come from raw pixels, PNG files,
 * procedural drawings or empty render targets, and are held in a shared Data record with rows
 * stored from the bottom up. A font is baked into one distance-field atlas, or read back from the
 * bake cache, and its glyph table then serves both measuring and layout, which give results in
 * line heights. The asset loaders choose among these sources by name and report failure as a null
 * pointer.
 */
#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/content/content.h"
#include "platform/render/texture_data.h"
#include "platform/scene/random.h"
#include "platform/scene/timeline.h"

#define STBI_ONLY_PNG
#include <stb/stb_image.h>
#include <stb/stb_truetype.h>

namespace eng {

// Stays null until a display installs it, so images can be created and dropped without one.
void (*release_texture_objects)(Texture::Data&) = nullptr;

// Runs when the last holder of the shared record lets go. An image that was never drawn has zero
// in its GL names and skips the hook.
Texture::Data::~Data() {
  if (release_texture_objects && (gl_texture || gl_flat || gl_framebuffer)) {
    release_texture_objects(*this);
  }
}

// Atomic, so images made on several threads at once still get different numbers. The first is 1,
// which leaves 0 unused.
uint64_t Texture::Data::next_serial() {
  static std::atomic<uint64_t> next{0};
  return ++next;
}

Texture::Texture() : d_(std::make_shared<Data>()) {}

// Expects width * height * 4 bytes, bottom row first; the length is not checked here, and channels
// keeps its default of 4.
Texture Texture::from_pixels(int width, int height, std::vector<uint8_t> rgba) {
  Texture t;
  t.d_->width = width;
  t.d_->height = height;
  t.d_->pixels = std::move(rgba);
  return t;
}

Texture solid_texture(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  std::vector<uint8_t> px;
  // Four texels of 4 bytes make the 16 bytes a 2x2 image needs.
  for (int i = 0; i < 4; ++i) px.insert(px.end(), {r, g, b, a});
  return Texture::from_pixels(2, 2, std::move(px));
}

Texture Texture::from_alpha(int width, int height, std::vector<uint8_t> alpha) {
  Texture t = from_pixels(width, height, std::move(alpha));
  // from_pixels leaves channels at 4, so it is corrected here to match the one byte per texel
  // passed in.
  t.d_->channels = 1;
  return t;
}

Texture Texture::render_target(int width, int height) {
  Texture t;
  t.d_->width = width;
  t.d_->height = height;
  t.d_->render_target = true;
  return t;
}

int Texture::width() const { return d_->width; }
int Texture::height() const { return d_->height; }
bool Texture::is_render_target() const { return d_->render_target; }
const std::vector<uint8_t>& Texture::pixels() const { return d_->pixels; }

// Can be const because only the shared record changes, so whoever shares it sees the new size.
// Ordinary images and sizes of zero or less are ignored.
void Texture::set_size(int width, int height) const {
  if (!d_->render_target || width <= 0 || height <= 0) return;
  if (width == d_->width && height == d_->height) return;
  d_->width = width;
  d_->height = height;
  // Raised only on a real change of size, so repeating the same size each frame does not mark the
  // target as out of date.
  ++d_->version;
}

std::optional<Texture> load_png(const std::string& path, std::string& error) {
  int w = 0, h = 0, n = 0;
  // PNG rows run from the top, while Data keeps them from the bottom.
  stbi_set_flip_vertically_on_load(1);
  // The final 4 makes stb expand the file to RGBA whatever it holds; n merely receives the file's
  // own channel count.
  uint8_t* data = stbi_load(path.c_str(), &w, &h, &n, 4);
  if (!data) {
    error = path + ": cannot read the image (" + stbi_failure_reason() + ")";
    return std::nullopt;
  }
  // Widening w first keeps the product out of int range limits. The copy lets stb's buffer be
  // freed at once.
  std::vector<uint8_t> px(data, data + static_cast<size_t>(w) * h * 4);
  stbi_image_free(data);
  return Texture::from_pixels(w, h, std::move(px));
}

namespace {

// Procedural images for the built-in texture names.
std::vector<uint8_t> make_image(const std::string& name, int size) {
  // Starts as opaque white, which is what a name without a branch below would return.
  std::vector<uint8_t> px(static_cast<size_t>(size) * size * 4, 255);
  // A fixed seed gives the same picture on each run.
  Random rng(1234);
  auto put = [&](int x, int y, float r, float g, float b, float a) {
    uint8_t* p = &px[(static_cast<size_t>(y) * size + x) * 4];
    p[0] = static_cast<uint8_t>(std::clamp(r, 0.0f, 1.0f) * 255);
    p[1] = static_cast<uint8_t>(std::clamp(g, 0.0f, 1.0f) * 255);
    p[2] = static_cast<uint8_t>(std::clamp(b, 0.0f, 1.0f) * 255);
    p[3] = static_cast<uint8_t>(std::clamp(a, 0.0f, 1.0f) * 255);
  };
  if (name == "rust") {
    // Blotches of brown rust; alpha says how much shows.
    std::vector<float> noise(static_cast<size_t>(size) * size, 0);
    // Sums value noise from coarse to fine. At size 256 the grids have 4, 8, 16, 32, 64 and 128
    // cells a side.
    for (int octave = 4; octave <= size / 2; octave *= 2) {
      // One more point than cells, because the interpolation below also reads ix + 1 and iy + 1.
      // With 4 cells, x = 255 gives fx = 3.98, so it reads points 3 and 4.
      std::vector<float> grid(static_cast<size_t>(octave + 1) * (octave + 1));
      for (float& g : grid) g = rng.range(0.0f, 1.0f);
      for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
          const float fx = static_cast<float>(x) * octave / size;
          const float fy = static_cast<float>(y) * octave / size;
          const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
          const float tx = fx - ix, ty = fy - iy;
          auto at = [&](int gx, int gy) {
            return grid[static_cast<size_t>(gy) * (octave + 1) + gx];
          };
          const float v = (at(ix, iy) * (1 - tx) + at(ix + 1, iy) * tx) * (1 - ty) +
                          (at(ix, iy + 1) * (1 - tx) + at(ix + 1, iy + 1) * tx) * ty;
          // Each octave weighs half the one before: 1, 0.5, 0.25 and so on, so the sum stays below
          // 2.
          noise[static_cast<size_t>(y) * size + x] += v * 4.0f / octave;
        }
      }
    }
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const float n = noise[static_cast<size_t>(y) * size + x];
        // Noise up to 0.9 shows no rust, 1.0 gives alpha 0.3, and about 1.23 or more is opaque.
        const float a = std::clamp((n - 0.9f) * 3.0f, 0.0f, 1.0f);
        put(x, y, 0.45f + 0.2f * n, 0.22f + 0.08f * n, 0.1f, a);
      }
    }
  } else if (name == "decal_stripes" || name == "decal_star" || name == "decal_flame") {
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        // Samples at texel centres, so the shapes do not shift by half a texel.
        const float u = (x + 0.5f) / size, v = (y + 0.5f) / size;
        float a = 0;
        if (name == "decal_stripes") {
          // Six periods across the width, each painted for its first 35 percent, within the middle
          // band of v.
          a = (std::fmod(u * 6, 1.0f) < 0.35f && v > 0.3f && v < 0.7f) ? 1 : 0;
        } else if (name == "decal_star") {
          const float dx = u - 0.5f, dy = v - 0.5f;
          const float r = std::sqrt(dx * dx + dy * dy), ang = std::atan2(dy, dx);
          // The radius swings between 0.02 and 0.38 five times around the centre, which makes the
          // five points.
          a = r < 0.2f + 0.18f * std::cos(5 * ang) ? 1 : 0;
        } else {
          a = (v < 0.25f + 0.5f * u && v > 0.2f * u + 0.1f * std::sin(u * 20)) ? 1 : 0;
        }
        put(x, y, 1, name == "decal_flame" ? 0.5f : 1, name == "decal_stripes" ? 1 : 0.2f, a);
      }
    }
  }
  return px;
}

std::shared_ptr<const Texture> load_texture_asset(const std::string& name, std::string& error) {
  static std::mutex m;
  // The map keeps its own reference, so a target lives until the process ends and each request for
  // the same name gets the same image. The lock covers lookup and creation together, or two
  // threads could each make one.
  static std::map<std::string, std::shared_ptr<const Texture>> targets;
  if (name.rfind("render:", 0) == 0) {
    std::lock_guard lock(m);
    auto& t = targets[name];
    // 256 by 256 is just the starting size; set_size changes it later.
    if (!t) t = std::make_shared<const Texture>(Texture::render_target(256, 256));
    return t;
  }
  if (name == "white") return std::make_shared<const Texture>(solid_texture(255, 255, 255, 255));
  if (name == "rust" || name == "decal_stripes" || name == "decal_star" || name == "decal_flame") {
    const int size = name == "rust" ? 256 : 128;
    return std::make_shared<const Texture>(
        Texture::from_pixels(size, size, make_image(name, size)));
  }
  const std::string path = content_file(name, error);
  if (path.empty()) return nullptr;
  auto t = load_png(path, error);
  if (!t) return nullptr;
  return std::make_shared<const Texture>(std::move(*t));
}

// A missing file and an empty one both give an empty string, which Font::load treats as a failure.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Glyphs are stored as distances to their outline rather than coverage, so edges stay sharp at
// any size and an outline is a second threshold of the same texels.
constexpr float kBakeSize = 56;
constexpr int kAtlasSize = 1024;
constexpr int kPadding = 8;  // texels of distance around each glyph
constexpr float kEdgeValue = 128;
// 128 / 8 = 16, so a texel 8 away outside the outline reaches 0, the same value as the empty
// atlas.
constexpr float kDistanceScale = kEdgeValue / kPadding;  // texel values per texel of distance

}  // namespace

namespace {

// ASCII and Latin-1.
std::vector<uint32_t> baked_code_points() {
  // Gives 95 ASCII and 96 Latin-1 points, leaving out the control codes. The order matters: glyphs
  // are matched to these points by index.
  std::vector<uint32_t> points;
  for (uint32_t cp = 32; cp < 256; ++cp) {
    if (cp < 127 || cp >= 160) points.push_back(cp);
  }
  return points;
}

// What a bake depends on besides the font file; a change here must change the text.
constexpr std::string_view kBakeRecipe = "sdf 1: size 56, atlas 1024, padding 8, edge 128, 32-255";

}  // namespace

// The distance-field bake of a font, and its cache entry: each glyph's placement and the atlas
// rows from the top down to the last one a glyph uses (the rest are empty).
struct FontBaker {
  using Glyph = Font::Glyph;
  struct Bake {
    std::vector<Glyph> glyphs;  // in baked_code_points() order
    int rows = 0;
    std::vector<uint8_t> alpha;  // the whole atlas, bottom row first
  };
  static std::optional<Bake> bake_atlas(const stbtt_fontinfo& info, float scale,
                                        const std::vector<uint32_t>& points);
  static std::string encode(const Bake& bake);
  static std::optional<Bake> decode(std::string_view bytes, size_t glyph_count);
};

std::shared_ptr<const Font> Font::load(const std::string& path, std::string& error) {
  const double began = process_seconds();
  const std::string bytes = read_file(path);
  if (bytes.empty()) {
    error = path + ": cannot read the font file";
    return nullptr;
  }
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  // Keeps pointers into bytes, which therefore has to outlive it.
  stbtt_fontinfo info;
  if (!stbtt_InitFont(&info, data, stbtt_GetFontOffsetForIndex(data, 0))) {
    error = path + ": not a TrueType font";
    return nullptr;
  }
  auto font = std::make_shared<Font>();
  int ascent = 0, descent = 0, gap = 0;
  stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
  const float scale = stbtt_ScaleForPixelHeight(&info, kBakeSize);
  font->ascent_ = ascent * scale;
  // stb reports descent as a negative number, so subtracting it adds the depth below the baseline.
  font->line_height_ = (ascent - descent + gap) * scale;
  // Change of sampled alpha, on a 0 to 1 scale, per bake texel: 16 / 255, about 0.063.
  font->texel_distance_ = kDistanceScale / 255;

  const std::vector<uint32_t> points = baked_code_points();
  const std::string entry = "font-" + std::filesystem::path(path).filename().string();
  // Covers the font's contents and the recipe, so a change in either misses the old entry even
  // though the entry name holds just the file name.
  const uint64_t key = bake_hash(bytes, bake_hash(kBakeRecipe));
  std::optional<FontBaker::Bake> bake;
  // An entry that does not decode leaves bake empty, and the glyphs are baked again as if nothing
  // were cached.
  if (const auto cached = read_bake(entry, key)) bake = FontBaker::decode(*cached, points.size());
  if (!bake) {
    bake = FontBaker::bake_atlas(info, scale, points);
    if (!bake) {
      error = path + ": the glyphs do not fit the atlas";
      return nullptr;
    }
    write_bake(entry, key, FontBaker::encode(*bake));
  }
  for (size_t i = 0; i < points.size(); ++i) font->glyphs_[points[i]] = bake->glyphs[i];
  font->atlas_ = Texture::from_alpha(kAtlasSize, kAtlasSize, std::move(bake->alpha));
  font->atlas_.data()->distance_field = true;
  record_event("fonts baked", began);
  return font;
}

std::optional<FontBaker::Bake> FontBaker::bake_atlas(const stbtt_fontinfo& info, float scale,
                                                     const std::vector<uint32_t>& points) {
  // Distances take a while per glyph, so the glyphs are shared out among threads, then packed
  // in shelves from the atlas's top row down.
  struct Baked {
    unsigned char* sdf = nullptr;
    int w = 0, h = 0, xoff = 0, yoff = 0;
  };
  std::vector<Baked> baked(points.size());
  std::atomic<size_t> next{0};
  auto work = [&] {
    // Each index is handed out once, so no two threads write the same element and the results need
    // no lock.
    for (size_t i = next++; i < points.size(); i = next++) {
      Baked& b = baked[i];
      b.sdf = stbtt_GetCodepointSDF(&info, scale, static_cast<int>(points[i]), kPadding,
                                    static_cast<unsigned char>(kEdgeValue), kDistanceScale, &b.w,
                                    &b.h, &b.xoff, &b.yoff);
    }
  };
  {
    // The calling thread works too, hence the minus one: 8 cores start 7 threads, and an unknown
    // count of 0 starts none. Leaving this block joins them, so the packing below sees finished
    // glyphs.
    std::vector<std::jthread> workers(std::clamp(std::thread::hardware_concurrency(), 1u, 8u) - 1);
    for (auto& t : workers) t = std::jthread(work);
    work();
  }
  Bake out;
  out.alpha.assign(static_cast<size_t>(kAtlasSize) * kAtlasSize, 0);
  int pen_x = 0, pen_y = 0, shelf = 0;
  bool fits = true;
  for (size_t i = 0; i < points.size(); ++i) {
    int advance = 0, lsb = 0;
    stbtt_GetCodepointHMetrics(&info, static_cast<int>(points[i]), &advance, &lsb);
    Glyph g{};
    g.advance = advance * scale;
    auto [sdf, w, h, xoff, yoff] = baked[i];
    // A glyph without a shape, such as the space, has no sdf and keeps an empty box with its
    // advance.
    if (sdf && fits) {
      // Starts a new shelf below the tallest glyph of the current one. At pen_x 1000 a glyph 40
      // wide would end at 1040, past 1024. The one-texel gaps keep neighbours apart.
      if (pen_x + w > kAtlasSize) {
        pen_x = 0;
        pen_y += shelf + 1;
        shelf = 0;
      }
      // Once false it stays false; the loop then goes on only to free the remaining bitmaps.
      fits = pen_y + h <= kAtlasSize;
    }
    if (sdf && fits) {
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          // Flips the rows: the atlas's top row, pen_y + y = 0, is stored as row 1023.
          const size_t row = static_cast<size_t>(kAtlasSize - 1 - (pen_y + y));
          out.alpha[row * kAtlasSize + static_cast<size_t>(pen_x + x)] =
              sdf[static_cast<size_t>(y) * w + x];
        }
      }
      g.x0 = static_cast<float>(xoff);
      g.x1 = static_cast<float>(xoff + w);
      // stb measures y downwards from the baseline and Glyph upwards. With yoff = -40 and h = 50
      // the box runs from y0 = -10 to y1 = 40.
      g.y0 = -static_cast<float>(yoff + h);
      g.y1 = -static_cast<float>(yoff);
      // The atlas is stored bottom row first, so v runs up.
      g.u0 = static_cast<float>(pen_x) / kAtlasSize;
      g.u1 = static_cast<float>(pen_x + w) / kAtlasSize;
      g.v0 = 1.0f - static_cast<float>(pen_y + h) / kAtlasSize;
      g.v1 = 1.0f - static_cast<float>(pen_y) / kAtlasSize;
      pen_x += w + 1;
      shelf = std::max(shelf, h);
    }
    if (sdf) stbtt_FreeSDF(sdf, nullptr);
    out.glyphs.push_back(g);
  }
  if (!fits) return std::nullopt;
  out.rows = std::min(pen_y + shelf, kAtlasSize);
  return out;
}

// Glyphs fill the atlas from the top, which is the end of the array, so only the last rows * 1024
// bytes are written. A change of order or layout here needs the same in decode, and a new
// kBakeRecipe so that old entries are passed over.
std::string FontBaker::encode(const Bake& bake) {
  BakeWriter w;
  w.put(static_cast<uint32_t>(bake.glyphs.size()));
  for (const Glyph& g : bake.glyphs) w.put(g);
  w.put(static_cast<int32_t>(bake.rows));
  const size_t used = static_cast<size_t>(bake.rows) * kAtlasSize;
  w.put_bytes(bake.alpha.data() + bake.alpha.size() - used, used);
  return w.bytes();
}

std::optional<FontBaker::Bake> FontBaker::decode(std::string_view bytes, size_t glyph_count) {
  BakeReader r(bytes);
  Bake bake;
  uint32_t count = 0;
  // Checked before the resize, so a damaged count cannot set the size of the allocation.
  if (!r.get(count) || count != glyph_count) return std::nullopt;
  bake.glyphs.resize(count);
  for (Glyph& g : bake.glyphs) r.get(g);
  int32_t rows = -1;
  // This range keeps used within the atlas, and with it the pointer arithmetic below.
  if (!r.get(rows) || rows < 0 || rows > kAtlasSize) return std::nullopt;
  bake.rows = rows;
  bake.alpha.assign(static_cast<size_t>(kAtlasSize) * kAtlasSize, 0);
  const size_t used = static_cast<size_t>(rows) * kAtlasSize;
  r.get_bytes(bake.alpha.data() + bake.alpha.size() - used, used);
  if (!r.at_end()) return std::nullopt;
  return bake;
}

// Turns an outline width, in the same unit as font_size, into a drop in sampled alpha. With a line
// height of 56, width 1 at size 28 is 2 bake texels, or about 0.125.
float Font::outline_reach(float width, float font_size) const {
  if (width <= 0 || font_size <= 0) return 0;
  const float texels = width * line_height_ / font_size;
  // The cap leaves the outline's threshold 0.02 above zero; at zero the empty atlas around a glyph
  // would count as outline.
  return std::min(texels * texel_distance_, kEdgeValue / 255 - 0.02f);
}

namespace {

// Code points of UTF-8 text; bytes that do not decode count as themselves.
std::vector<uint32_t> decode(std::string_view s) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0xC0 && c < 0xE0 && i + 1 < s.size()) {
      // The bytes C3 A9 give (3 << 6) | 0x29 = 233, which is é.
      out.push_back(((c & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu));
      i += 2;
    } else if (c >= 0xE0 && c < 0xF0 && i + 2 < s.size()) {
      out.push_back(((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
                    (static_cast<unsigned char>(s[i + 2]) & 0x3Fu));
      i += 3;
    } else {
      out.push_back(c);
      // Moving on by one byte keeps the loop going when a sequence is cut off at the end.
      ++i;
    }
  }
  return out;
}

}  // namespace

// Works in bake texels and divides at the end, so the width is in line heights and the height is
// the number of lines. Empty text measures 0 by 1.
Vec2 Font::measure(std::string_view text) const {
  float widest = 0, width = 0;
  int lines = 1;
  for (uint32_t c : decode(text)) {
    if (c == '\n') {
      widest = std::max(widest, width);
      width = 0;
      ++lines;
      continue;
    }
    auto it = glyphs_.find(c);
    // Relies on '?' being in the table, since the result is used unchecked; Font::load puts it
    // there with the other ASCII points.
    if (it == glyphs_.end()) it = glyphs_.find('?');
    width += it->second.advance;
  }
  // The last line has no newline to close it, so it is compared here.
  widest = std::max(widest, width);
  return {widest / line_height_, static_cast<float>(lines)};
}

std::vector<GlyphQuad> Font::layout(std::string_view text, TextAnchor anchor) const {
  const int a = static_cast<int>(anchor);
  // For example, middle_right is 5, which gives column 2 and row 1.
  const int column = a % 3, row = a / 3;  // 0 left/upper, 1 centre/middle, 2 right/lower
  const Vec2 total = measure(text);
  std::vector<GlyphQuad> out;
  std::vector<uint32_t> chars = decode(text);
  size_t start = 0;
  int line = 0;
  // Upper anchors put the top of the first line at 0; lower ones the bottom of the last.
  const float top = row == 0 ? 0 : row == 1 ? total.y * 0.5f : total.y;
  // Including start == size gives empty text, or text after a final newline, its own line, as
  // measure counts it.
  while (start <= chars.size()) {
    size_t end = start;
    while (end < chars.size() && chars[end] != '\n') ++end;
    float width = 0;
    for (size_t i = start; i < end; ++i) {
      auto it = glyphs_.find(chars[i]);
      if (it == glyphs_.end()) it = glyphs_.find('?');
      width += it->second.advance;
    }
    // Each line is aligned by its own width, not by the widest line.
    float pen = column == 0 ? 0 : column == 1 ? -width * 0.5f : -width;
    // With two lines and a middle anchor top is 1, so the baselines lie at line_height_ - ascent_
    // and -ascent_, evenly around 0.
    const float baseline = (top - line) * line_height_ - ascent_;
    for (size_t i = start; i < end; ++i) {
      auto it = glyphs_.find(chars[i]);
      if (it == glyphs_.end()) it = glyphs_.find('?');
      const Glyph& g = it->second;
      // Glyphs with an empty box make no quad but still move the pen.
      if (g.x1 > g.x0) {
        out.push_back({Vec2{pen + g.x0, baseline + g.y0} / line_height_,
                       Vec2{pen + g.x1, baseline + g.y1} / line_height_,
                       {g.u0, g.v0},
                       {g.u1, g.v1}});
      }
      pen += g.advance;
    }
    ++line;
    start = end + 1;
  }
  return out;
}

// World labels and the interface share the bold face: one bake and one atlas for all text.
constexpr const char* kFontDir = "/usr/share/fonts/truetype/dejavu/";
constexpr const char* kDefaultFont = "DejaVuSans-Bold.ttf";

// Loaded once, on first use, and shared afterwards. A failure is kept too: later calls return the
// same null without trying again.
std::shared_ptr<const Font> default_font() {
  static std::shared_ptr<const Font> font = [] {
    std::string error;
    return Font::load(std::string(kFontDir) + kDefaultFont, error);
  }();
  return font;
}

namespace {

std::shared_ptr<const Font> load_font_asset(const std::string& name, std::string& error) {
  if (name.empty() || name == kDefaultFont) {
    if (auto f = default_font()) return f;
    // default_font drops its own error text, so one is written here.
    error = std::string(kFontDir) + kDefaultFont + ": cannot read the font file";
    return nullptr;
  }
  // Bare DejaVu names come from the system font directory; other names go through the content
  // lookup.
  if (name.find('/') == std::string::npos && name.rfind("DejaVu", 0) == 0) {
    return Font::load(kFontDir + name, error);
  }
  const std::string path = content_file(name, error);
  if (path.empty()) return nullptr;
  return Font::load(path, error);
}

}  // namespace

// Has to run before textures or fonts are requested by these type names.
void register_texture_and_font_loaders() {
  register_asset_loader<Texture>("texture", load_texture_asset);
  register_asset_loader<Font>("font", load_font_asset);
}

bool parse_text_anchor(std::string_view name, TextAnchor& out) {
  // The order must match TextAnchor's values, because the index is cast to it and layout splits it
  // into column and row. On an unknown name out is left alone.
  static const char* names[] = {"upper_left",  "upper_center",  "upper_right",
                                "middle_left", "middle_center", "middle_right",
                                "lower_left",  "lower_center",  "lower_right"};
  for (int i = 0; i < 9; ++i) {
    if (name == names[i]) {
      out = static_cast<TextAnchor>(i);
      return true;
    }
  }
  return false;
}

}  // namespace eng
