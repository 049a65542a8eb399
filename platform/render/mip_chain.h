#pragma once

#include <cstdint>
#include <vector>

namespace eng {

// The smaller levels of an image's mip chain, down to 1x1: each level halves the one above
// (rounding down, never below 1) and each texel is the rounded mean of the texels it covers.
// Built once at load, so the driver never makes them while a frame is drawn.
std::vector<std::vector<uint8_t>> mip_chain(int width, int height, int channels,
                                            const std::vector<uint8_t>& level0);

}  // namespace eng
