/*
 * Draws the overlay while sparing the pixels that later opaque pictures will cover. interface_pass
 * walks the batches in order and cuts them at the pictures it can copy unblended; each piece asks
 * covered_after what is drawn over it later, and draw_outside scissors it to the rest. The walk
 * counts on covers being listed in vertex order, and on a copied picture being six vertices inside
 * one batch.
 */
#include "platform/render/display_impl.h"

namespace eng {

using namespace render_detail;

namespace {

// The parts of a w x h frame outside every rectangle of `covered` (each within the frame), in
// bands of rows.
std::vector<PixelRect> outside(const std::vector<PixelRect>& covered, int w, int h) {
  // Cutting at each top and bottom edge means a rectangle fills a band's height or misses it. In a
  // 100x100 frame, x 20 to 60 and y 10 to 30 gives bands 0-10, 10-30 and 30-100, the middle one
  // split into x 0-20 and 60-100.
  std::vector<int> rows{0, h};
  for (const PixelRect& r : covered) rows.insert(rows.end(), {r.y0, r.y1});
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  std::vector<PixelRect> parts;
  std::vector<std::pair<int, int>> spans;
  for (size_t i = 0; i + 1 < rows.size(); ++i) {
    const int y0 = rows[i], y1 = rows[i + 1];
    spans.clear();
    for (const PixelRect& r : covered) {
      if (r.y0 <= y0 && r.y1 >= y1) spans.emplace_back(r.x0, r.x1);
    }
    std::sort(spans.begin(), spans.end());
    int x = 0;
    for (const auto& [x0, x1] : spans) {
      if (x0 > x) parts.push_back({x, y0, x0, y1});
      // A span may end inside an earlier one: after 0-50, the span 10-20 must leave x at 50.
      x = std::max(x, x1);
    }
    if (x < w) parts.push_back({x, y0, w, y1});
  }
  return parts;
}

// Right and top edges are exclusive, so rectangles that merely touch do not meet.
bool meet(const PixelRect& a, const PixelRect& b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

}  // namespace

std::vector<PixelRect> Display::Impl::covered_after(size_t first) const {
  std::vector<PixelRect> covered;
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  for (const Painter::Cover& c : overlay.covers) {
    if (!c.opaque || c.first_vertex < first) continue;
    // The pixels whose centres lie inside the picture, whatever the rule for its edges.
    const PixelRect r{static_cast<int>(std::clamp(std::ceil(c.min.x), 0.0f, w)),
                      static_cast<int>(std::clamp(std::ceil(c.min.y), 0.0f, h)),
                      static_cast<int>(std::clamp(std::floor(c.max.x), 0.0f, w)),
                      static_cast<int>(std::clamp(std::floor(c.max.y), 0.0f, h))};
    // Rounding inwards can leave nothing: a picture from 10.4 to 11.3 becomes 11 to 11 and is
    // dropped.
    if (r.x1 > r.x0 && r.y1 > r.y0) covered.push_back(r);
  }
  return covered;
}

void Display::Impl::draw_outside(const std::vector<PixelRect>& covered,
                                 const std::function<void()>& draw) const {
  // With pictures in the way, draw runs once per remaining part, or not at all if they fill the
  // frame, so it must bear repeating.
  if (covered.empty()) {
    draw();
    return;
  }
  gl::Enable(GL_SCISSOR_TEST);
  for (const PixelRect& r : outside(covered, width, height)) {
    gl::Scissor(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
    draw();
  }
  gl::Disable(GL_SCISSOR_TEST);
}

void Display::Impl::interface_pass() {
  if (overlay.vertices.empty()) return;
  const Mat4 ortho =
      Mat4::orthographic(0, static_cast<float>(width), 0, static_cast<float>(height), -1, 1);
  // An opaque picture in plain white shows its pixels as they are: copied unblended, at the
  // cost of a copy rather than of the interface's blended shading. Its vertices go after the
  // painter's, in the copy's units.
  std::vector<const Painter::Cover*> copies;
  std::vector<SpriteVertex> copied;
  for (const Painter::Cover& c : overlay.covers) {
    if (!c.opaque || c.color.r != 1 || c.color.g != 1 || c.color.b != 1) continue;
    copies.push_back(&c);
    for (size_t i = c.first_vertex; i < c.first_vertex + 6; ++i) {
      SpriteVertex v = overlay.vertices[i];
      const Vec3 p = ortho.transform_point({v.x, v.y, v.z});
      v.x = p.x;
      v.y = p.y;
      v.z = p.z;
      copied.push_back(v);
    }
  }
  begin_sprites(overlay, ortho, nullptr, copied.size());
  if (!copied.empty()) {
    // BufferSubData cannot enlarge a buffer, so begin_sprites must already have left room behind
    // the overlay's own vertices.
    gl::BufferSubData(GL_ARRAY_BUFFER,
                      static_cast<GLintptr>(overlay.vertices.size() * sizeof(SpriteVertex)),
                      static_cast<GLsizeiptr>(copied.size() * sizeof(SpriteVertex)), copied.data());
  }
  // Each run of vertices is drawn only outside the opaque pictures drawn after it.
  auto draw_run = [&](size_t start, size_t end, const std::function<void()>& draw) {
    PixelRect bounds{width, height, 0, 0};
    for (size_t i = start; i < end; ++i) {
      const SpriteVertex& v = overlay.vertices[i];
      // Clamping before the cast keeps far-off coordinates within an int's range.
      bounds.x0 = std::min(bounds.x0, static_cast<int>(std::clamp(std::floor(v.x), 0.0f, 1e6f)));
      bounds.y0 = std::min(bounds.y0, static_cast<int>(std::clamp(std::floor(v.y), 0.0f, 1e6f)));
      bounds.x1 = std::max(bounds.x1, static_cast<int>(std::clamp(std::ceil(v.x), 0.0f, 1e6f)));
      bounds.y1 = std::max(bounds.y1, static_cast<int>(std::clamp(std::ceil(v.y), 0.0f, 1e6f)));
    }
    // Asking from the run's end leaves out a copied picture's own rectangle, which would otherwise
    // hide it.
    std::vector<PixelRect> covered = covered_after(end);
    // Rectangles that miss the run would only split it into more draws.
    std::erase_if(covered, [&](const PixelRect& r) { return !meet(r, bounds); });
    draw_outside(covered, draw);
  };
  size_t next_copy = 0;
  for (size_t b = 0; b < overlay.batches.size(); ++b) {
    const Texture* t = overlay.batches[b].first;
    const size_t end =
        b + 1 < overlay.batches.size() ? overlay.batches[b + 1].second : overlay.vertices.size();
    for (size_t start = overlay.batches[b].second; start < end;) {
      const bool copy_next = next_copy < copies.size() && copies[next_copy]->first_vertex < end;
      // In a batch of vertices 0 to 30 with a copy at 12, 0-12 is blended, 12-18 copied and 18-30
      // blended.
      const size_t stop = copy_next ? copies[next_copy]->first_vertex : end;
      if (stop > start) {
        draw_run(start, stop, [&] { draw_sprite_range(t, start, stop, false); });
      }
      start = stop;
      if (!copy_next) continue;
      // Copied vertices follow the overlay's, six apiece: with 60 in the overlay, the second copy
      // starts at 66.
      const GLint at = static_cast<GLint>(overlay.vertices.size() + 6 * next_copy);
      copy.use();
      uniform_int(copy.at("u_tex"), 0);
      gl::BindTexture(GL_TEXTURE_2D, texture(t));
      gl::Disable(GL_BLEND);
      draw_run(start, start + 6, [&] { gl::DrawArrays(GL_TRIANGLES, at, 6); });
      gl::Enable(GL_BLEND);
      // The copy program has replaced the sprite program, so the record of what is bound no longer
      // holds.
      bound_sprite_program = nullptr;
      start += 6;
      ++next_copy;
    }
  }
  end_sprites();
}

}  // namespace eng
