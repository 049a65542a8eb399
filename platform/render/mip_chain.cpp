/*
 * Builds an image's smaller mip levels by averaging blocks of 2x2 texels, each level from the one
 * above; the full-size level is not part of the result, so a 1x1 image gives an empty list.
 */
#include "platform/render/mip_chain.h"

#include <algorithm>

namespace eng {

std::vector<std::vector<uint8_t>> mip_chain(int width, int height, int channels,
                                            const std::vector<uint8_t>& level0) {
  std::vector<std::vector<uint8_t>> levels;
  const std::vector<uint8_t>* above = &level0;
  int w = width, h = height;
  while (w > 1 || h > 1) {
    const int nw = std::max(w / 2, 1), nh = std::max(h / 2, 1);
    // A side already at 1 texel is not halved: its neighbour is itself.
    const int sx = w > 1 ? 1 : 0, sy = h > 1 ? 1 : 0;
    std::vector<uint8_t> level(static_cast<size_t>(nw) * nh * channels);
    const std::vector<uint8_t>& src = *above;
    auto at = [&](int x, int y, int c) {
      return static_cast<unsigned>(src[(static_cast<size_t>(y) * w + x) * channels + c]);
    };
    for (int y = 0; y < nh; ++y) {
      for (int x = 0; x < nw; ++x) {
        const int x0 = x * 2, y0 = y * 2;
        for (int c = 0; c < channels; ++c) {
          const unsigned sum =
              at(x0, y0, c) + at(x0 + sx, y0, c) + at(x0, y0 + sy, c) + at(x0 + sx, y0 + sy, c);
          // Adding 2 rounds to nearest: a sum of 5 gives 1, 6 gives 2, and the largest, 1020,
          // gives 255.
          level[(static_cast<size_t>(y) * nw + x) * channels + c] =
              static_cast<uint8_t>((sum + 2) / 4);
        }
      }
    }
    levels.push_back(std::move(level));
    // Taken again after push_back, which may move the stored vectors.
    above = &levels.back();
    w = nw;
    h = nh;
  }
  return levels;
}

}  // namespace eng
