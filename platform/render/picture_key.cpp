// A camera drawing into a render texture draws again only when something its picture shows
// changed. The key is every value its passes read, byte for byte: the camera and its target,
// the light, the scene's settings, each mesh drawn or casting a shadow with its material and
// textures, and the blended triangles of lines, text and particles; apart from it, where each
// mesh stands. Equal keys draw equal pictures; a value that changes without changing a pixel
// only costs a redraw. When only where meshes stand changed, the picture is drawn again only
// where that can show (picture_region.cpp).

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "platform/render/display_impl.h"

namespace eng {

using namespace render_detail;

namespace render_detail {

struct PictureKey {
  std::vector<uint8_t>& out;
  std::vector<const Material*> materials;

  template <class T>
  void put(const T& v) {
    static_assert(std::is_trivially_copyable_v<T> && !std::is_pointer_v<T>);
    const auto* b = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), b, b + sizeof(T));
  }
  // An object's identity, not what it holds.
  void put_address(const void* p) { put(reinterpret_cast<uintptr_t>(p)); }
  void put(const std::string& s) {
    put(s.size());
    out.insert(out.end(), s.begin(), s.end());
  }
  void put(const Texture* t) {
    if (!t) {
      put(uint64_t{0});
      return;
    }
    // A render texture drawn again has a new picture; other images never change once made.
    const Texture::Data& d = *t->data();
    put(d.serial);
    put(d.version);
    put(d.pictures);
    put(d.width);
    put(d.height);
    put(d.channels);
    put(d.distance_field);
  }
  void put(const Material& m) {
    put(m.shader);
    put(m.color);
    put(m.queue);
    put(m.floats_.size());
    for (const auto& [name, v] : m.floats_) {
      put(name);
      put(v);
    }
    put(m.colors_.size());
    for (const auto& [name, c] : m.colors_) {
      put(name);
      put(c);
    }
    put(m.textures_.size());
    for (const auto& [name, t] : m.textures_) {
      put(name);
      put(t.texture.get());
      put(t.scale);
      put(t.offset);
    }
  }
  // A material's properties once, where it is first drawn; later draws name it by number.
  void put_material(const Material* m) {
    size_t i = 0;
    while (i < materials.size() && materials[i] != m) ++i;
    put(i);
    if (i < materials.size()) return;
    materials.push_back(m);
    put_address(m);
    put(*m);
  }
};

}  // namespace render_detail

namespace {

// Whether a quad (six vertices, two triangles) can reach a pixel: not when its corners all lie
// outside one plane of the clip volume, by more than rounding could move them.
bool may_show(const Mat4& vp, const SpriteVertex* v) {
  constexpr float kMargin = 1e-3f;
  bool out[6] = {true, true, true, true, true, true};
  for (int i : {0, 1, 2, 5}) {
    float c[4];
    for (int r = 0; r < 4; ++r) {
      c[r] = vp.at(r, 0) * v[i].x + vp.at(r, 1) * v[i].y + vp.at(r, 2) * v[i].z + vp.at(r, 3);
    }
    for (size_t axis = 0; axis < 3; ++axis) {
      const float slack = kMargin * (std::abs(c[axis]) + std::abs(c[3]));
      out[axis * 2] = out[axis * 2] && c[axis] - c[3] > slack;
      out[axis * 2 + 1] = out[axis * 2 + 1] && -c[axis] - c[3] > slack;
    }
  }
  return std::none_of(out, out + 6, [](bool o) { return o; });
}

}  // namespace

bool Display::Impl::picture_changes(const CameraFrame& f, std::optional<PixelRect>& region) {
  const RenderSettings& env = f.env;
  const Camera& cam = f.cam;
  key_scratch.clear();
  PictureKey k{key_scratch, {}};
  k.put(width);
  k.put(height);
  k.put(f.target.fbo);
  k.put(f.target.w_px);
  k.put(f.target.h_px);
  k.put(f.target.aspect);
  if (f.target.hidden) {
    for (const PixelRect& r : *f.target.hidden) k.put(r);
  }
  k.put(f.clear_color);
  k.put(cam.clear_color);
  k.put(cam.field_of_view);
  k.put(cam.near_clip);
  k.put(cam.far_clip);
  k.put(cam.transform().rotation());
  k.put(f.view);
  k.put(f.view_proj);
  k.put(f.cam_pos);
  k.put(f.cam_forward);
  k.put(f.light != nullptr);
  k.put(f.light_dir);
  k.put(f.lc);
  k.put(f.shadows);
  if (f.light) k.put(f.light->shadow_strength);
  k.put(f.light_view);
  k.put(f.light_vp);
  k.put(f.lo);
  k.put(f.hi);
  k.put(f.shaded_view_proj);
  k.put(f.fog_hides);
  k.put(env.ambient);
  k.put(env.fog);
  k.put(env.fog_color);
  k.put(env.fog_start);
  k.put(env.fog_end);
  // Each mesh: what it is drawn as here, where it stands apart.
  k.put(f.items.size());
  items_scratch.clear();
  for (const DrawItem& item : f.items) {
    k.put_material(item.material);
    k.put_address(item.mesh);
    k.put(item.submesh);
    k.put(item.program);
    k.put(item.variant);
    k.put(item.blend);
    items_scratch.push_back({matrices[item.matrix], item.distance, item.visible, item.casts});
  }
  // Lines, text and particles are gathered from the whole scene: only the quads that can reach
  // the picture count, each with the image it is drawn with, in drawing order.
  const auto& batches = sprites.batches;
  for (size_t b = 0; b < batches.size(); ++b) {
    const size_t end = b + 1 < batches.size() ? batches[b + 1].second : sprites.vertices.size();
    for (size_t q = batches[b].second; q + 6 <= end; q += 6) {
      const SpriteVertex* v = &sprites.vertices[q];
      if (!may_show(f.view_proj, v)) continue;
      k.put(batches[b].first);
      for (int i = 0; i < 6; ++i) k.put(v[i]);
    }
  }
  Texture::Data& d = *f.target.picture;
  region.reset();
  if (!d.picture_key.empty() && d.picture_key == key_scratch) {
    if (std::equal(items_scratch.begin(), items_scratch.end(), d.picture_items.begin(),
                   d.picture_items.end(),
                   [](const auto& a, const auto& b) { return a.same_place(b); })) {
      return false;
    }
    region = moved_region(f, d.picture_items);
    d.picture_items.swap(items_scratch);
    if (region && (region->x1 <= region->x0 || region->y1 <= region->y0)) return false;
  } else {
    d.picture_key.swap(key_scratch);
    d.picture_items.swap(items_scratch);
  }
  ++d.pictures;
  ++counts.pictures;
  counts.picture_pixels +=
      region ? static_cast<long>(region->x1 - region->x0) * (region->y1 - region->y0)
             : static_cast<long>(f.target.w_px) * f.target.h_px;
  return true;
}

}  // namespace eng
