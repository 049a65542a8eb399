#pragma once

#include <cstdint>
#include <vector>

#include "platform/render/render.h"

namespace eng {

struct Texture::Data {
  int width = 0, height = 0;
  // Rows from the bottom, `channels` bytes a texel (RGBA, or alpha alone for white with an
  // alpha); empty for render targets, and while a display holds the image.
  std::vector<uint8_t> pixels;
  int channels = 4;
  bool render_target = false;
  // A font atlas whose alpha is the distance to the glyphs' edges (at 128), not coverage.
  bool distance_field = false;
  // GPU side, made by the display when first drawn; `uploaded` trails `version`.
  uint32_t gl_texture = 0, gl_framebuffer = 0;
  // The interface's copy of an image (see Display::Impl::flat_texture), made when first drawn.
  uint32_t gl_flat = 0;
  uint64_t version = 1, uploaded = 0;
  // One number per image for the life of the process, where an address may be reused.
  uint64_t serial = next_serial();
  // A render texture: what its picture was drawn from (empty until drawn, and once its
  // storage is made again), where each of its meshes stood, and how many times it was drawn.
  struct PictureItem {
    Mat4 matrix;
    float distance;
    bool visible, casts;
    // Bit for bit: what rounding alone moved still moved.
    bool same_place(const PictureItem& o) const;
  };
  std::vector<uint8_t> picture_key;
  std::vector<PictureItem> picture_items;
  uint64_t pictures = 0;
  ~Data();
  static uint64_t next_serial();
};

// An image of one colour, 2x2 so that it has a second level: sampled like any image with mip
// levels, a sprite or a car body's missing layer drawn with it shares the driver's compiled
// shader variant with the textured ones instead of costing one of its own.
Texture solid_texture(uint8_t r, uint8_t g, uint8_t b, uint8_t a);

// Frees GPU objects of textures dropped while a context is current (the display sets it).
extern void (*release_texture_objects)(Texture::Data&);

}  // namespace eng
