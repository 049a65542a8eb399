/*
 * Turns a hex colour string into float channels, returning nothing for a malformed string rather
 * than a partly filled colour.
 */
#include "platform/math/color.h"

namespace eng {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<Color> Color::from_hex(std::string_view hex) {
  if (hex.empty() || hex[0] != '#' || (hex.size() != 7 && hex.size() != 9)) return std::nullopt;
  float c[4] = {1, 1, 1, 1};
  // "#ff8000" gives 1, 128/255 = 0.502 and 0; alpha keeps its preset 1 when there is no fourth
  // pair.
  for (size_t i = 1, k = 0; i < hex.size(); i += 2, ++k) {
    const int hi = hex_digit(hex[i]);
    const int lo = hex_digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    c[k] = static_cast<float>(hi * 16 + lo) / 255.0f;
  }
  return Color{c[0], c[1], c[2], c[3]};
}

}  // namespace eng
