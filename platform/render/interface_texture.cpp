#include "platform/render/display_impl.h"

namespace eng {

using namespace render_detail;

namespace {

bool power_of_two(int n) { return (n & (n - 1)) == 0; }

// A side of the interface's copy: a power of two widened by a replicated texel at each end
// (one more where that would be a power of two again); other sides as they are.
int flat_side(int n) {
  if (!power_of_two(n)) return n;
  return power_of_two(n + 2) ? n + 3 : n + 2;
}

int flat_offset(int n) { return power_of_two(n) ? 1 : 0; }

// Where an image lies in its interface copy: the copy's size and the image's corner in it.
struct FlatLayout {
  int w, h, x0, y0;
};

FlatLayout flat_layout(const Texture::Data& d) {
  return {flat_side(d.width), flat_side(d.height), flat_offset(d.width), flat_offset(d.height)};
}

}  // namespace

namespace render_detail {

void drop_pixels(Texture::Data& d) { std::vector<uint8_t>().swap(d.pixels); }

void restore_pixels(Texture::Data& d) {
  if (!d.pixels.empty() || d.render_target) return;
  const size_t texels = static_cast<size_t>(d.width) * d.height;
  gl::PixelStorei(GL_PACK_ALIGNMENT, 1);
  if (d.gl_texture) {
    d.pixels.resize(texels * d.channels);
    gl::BindTexture(GL_TEXTURE_2D, d.gl_texture);
    gl::GetTexImage(GL_TEXTURE_2D, 0, d.channels == 1 ? GL_RED : GL_RGBA, GL_UNSIGNED_BYTE,
                    d.pixels.data());
  } else if (d.gl_flat) {
    const auto [w, h, x0, y0] = flat_layout(d);
    std::vector<uint8_t> flat(static_cast<size_t>(w) * h * 4);
    gl::BindTexture(GL_TEXTURE_2D, d.gl_flat);
    gl::GetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, flat.data());
    d.pixels.resize(texels * d.channels);
    for (int y = 0; y < d.height; ++y) {
      for (int x = 0; x < d.width; ++x) {
        const uint8_t* from = &flat[(static_cast<size_t>(y + y0) * w + x + x0) * 4];
        uint8_t* to = &d.pixels[(static_cast<size_t>(y) * d.width + x) * d.channels];
        if (d.channels == 1) {
          to[0] = from[3];
        } else {
          std::copy(from, from + 4, to);
        }
      }
    }
  }
}

}  // namespace render_detail

GLuint Display::Impl::flat_texture(const Texture* t, float st[4]) {
  if (!t) t = &white;
  Texture::Data& d = *t->data();
  st[0] = st[1] = 1;
  st[2] = st[3] = 0;
  if (d.render_target || d.distance_field) return texture(t);
  const auto [w, h, x0, y0] = flat_layout(d);
  st[0] = static_cast<float>(d.width) / static_cast<float>(w);
  st[1] = static_cast<float>(d.height) / static_cast<float>(h);
  st[2] = static_cast<float>(x0) / static_cast<float>(w);
  st[3] = static_cast<float>(y0) / static_cast<float>(h);
  if (d.gl_flat) return d.gl_flat;
  restore_pixels(d);
  // Blue first, as render textures are, and alpha-only images white with that alpha: all of
  // one kind.
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4, 255);
  if (!d.pixels.empty()) {
    for (int y = 0; y < h; ++y) {
      const int sy = std::clamp(y - y0, 0, d.height - 1);
      for (int x = 0; x < w; ++x) {
        const int sx = std::clamp(x - x0, 0, d.width - 1);
        const uint8_t* from = &d.pixels[(static_cast<size_t>(sy) * d.width + sx) * d.channels];
        uint8_t* to = &px[(static_cast<size_t>(y) * w + x) * 4];
        if (d.channels == 1) {
          to[3] = from[0];
        } else {
          to[0] = from[2];
          to[1] = from[1];
          to[2] = from[0];
          to[3] = from[3];
        }
      }
    }
  }
  gl::GenTextures(1, &d.gl_flat);
  gpu_textures().insert(&d);
  gl::BindTexture(GL_TEXTURE_2D, d.gl_flat);
  gl::PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl::TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, px.data());
  gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // The driver keeps its own copy, as for the world's.
  drop_pixels(d);
  return d.gl_flat;
}

}  // namespace eng
