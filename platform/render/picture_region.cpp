// Where a kept picture can change when only meshes moved (the camera, the light, the
// materials and all else as they were): over each moved mesh where it was and where it is,
// over the receivers its shadow can reach from either place, and over every mesh drawn with
// it in one group when the group's place in the drawing order moved.

#include <algorithm>
#include <bit>
#include <cmath>

#include "platform/render/display_impl.h"

namespace eng {

using namespace render_detail;

namespace {

using PictureItem = Texture::Data::PictureItem;

// The part of `receiver` that a box moved along `dir` by 0 to `reach` passes through.
Box sweep_onto(const Box& b, Vec3 dir, float reach, const Box& receiver) {
  float t0 = 0, t1 = reach;
  for (int a = 0; a < 3; ++a) {
    // Overlap on this axis while b.lo + t dir <= receiver.hi and b.hi + t dir >= receiver.lo.
    const float d = dir[a], up = receiver.hi[a] - b.lo[a], down = receiver.lo[a] - b.hi[a];
    if (d == 0) {
      if (up < 0 || down > 0) return {};
    } else if (d > 0) {
      t0 = std::max(t0, down / d);
      t1 = std::min(t1, up / d);
    } else {
      t0 = std::max(t0, up / d);
      t1 = std::min(t1, down / d);
    }
  }
  if (!(t0 <= t1)) return {};
  const Vec3 a = dir * t0, c = dir * t1;
  return {Vec3::max(b.lo + Vec3::min(a, c), receiver.lo),
          Vec3::min(b.hi + Vec3::max(a, c), receiver.hi)};
}

}  // namespace

bool Texture::Data::PictureItem::same_place(const PictureItem& o) const {
  auto bits = [](float v) { return std::bit_cast<uint32_t>(v); };
  for (int i = 0; i < 16; ++i) {
    if (bits(matrix.m[i]) != bits(o.matrix.m[i])) return false;
  }
  return bits(distance) == bits(o.distance) && visible == o.visible && casts == o.casts;
}

std::optional<PixelRect> Display::Impl::moved_region(const CameraFrame& f,
                                                     const std::vector<PictureItem>& before) {
  const std::vector<DrawItem>& items = f.items;
  const std::vector<PictureItem>& now = items_scratch;
  if (before.size() != items.size() || now.size() != items.size()) return std::nullopt;
  auto box = [&](size_t i, const PictureItem& at) {
    Box b;
    bounds_box(*items[i].mesh, at.matrix, b.lo, b.hi);
    return b;
  };
  // Shadows fall on the receivers in view, where they were and where they are.
  std::vector<Box> receivers;
  for (size_t i = 0; i < items.size(); ++i) {
    if (!(items[i].variant & kShadowBit)) continue;
    for (const PictureItem* at : {&before[i], &now[i]}) {
      if (at->visible) receivers.push_back(box(i, *at));
    }
  }
  // The shadow map's texels are square, and the filtered comparison reads those around a
  // point; a caster darkens what lies behind it along the light, up to the map's far end.
  const float texel = (f.hi.x - f.lo.x) / kShadowSize;
  const float reach = f.hi.z - f.lo.z;
  ScreenArea area;
  auto cover = [&](size_t i, const PictureItem& at) {
    const Box b = box(i, at);
    if (at.visible) area.add(f.view_proj, b);
    if (!at.casts) return;
    const Box grown{b.lo - Vec3::one() * (2 * texel), b.hi + Vec3::one() * (2 * texel)};
    for (const Box& r : receivers) area.add(f.view_proj, sweep_onto(grown, f.light_dir, reach, r));
  };
  // The drawing order of groups follows their nearest (opaque) or farthest (blended) mesh.
  auto order_key = [&](size_t g, const std::vector<PictureItem>& at) {
    float nearest = INFINITY, farthest = -INFINITY;
    for (size_t i = 0; i < items.size(); ++i) {
      if (!same_draw(items[i], items[g]) || !at[i].visible) continue;
      nearest = std::min(nearest, at[i].distance);
      farthest = std::max(farthest, at[i].distance);
    }
    return std::make_pair(nearest, farthest);
  };
  for (size_t i = 0; i < items.size(); ++i) {
    if (before[i].same_place(now[i])) continue;
    cover(i, before[i]);
    cover(i, now[i]);
    if (order_key(i, before) == order_key(i, now)) continue;
    for (size_t j = 0; j < items.size(); ++j) {
      if (!same_draw(items[i], items[j])) continue;
      if (before[j].visible) area.add(f.view_proj, box(j, before[j]));
      if (now[j].visible) area.add(f.view_proj, box(j, now[j]));
    }
  }
  if (area.unbounded) return std::nullopt;
  if (area.x0 > area.x1 || area.y0 > area.y1) return PixelRect{0, 0, 0, 0};
  // A pixel is drawn when its centre is covered; one more on each side for rounding.
  auto pixel = [](float ndc, int size, float (*round)(float), int out) {
    const float p = round((std::clamp(ndc, -1.0f, 1.0f) * 0.5f + 0.5f) * static_cast<float>(size));
    return std::clamp(static_cast<int>(p) + out, 0, size);
  };
  const int w = f.target.w_px, h = f.target.h_px;
  return PixelRect{pixel(area.x0, w, std::floor, -1), pixel(area.y0, h, std::floor, -1),
                   pixel(area.x1, w, std::ceil, 1), pixel(area.y1, h, std::ceil, 1)};
}

}  // namespace eng
