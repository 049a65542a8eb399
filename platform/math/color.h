/*
 * Defines a plain four-float colour value with named constants and componentwise arithmetic. The
 * operators treat alpha like the other channels and clamp nothing, so sums and scaled colours can
 * leave the [0, 1] range.
 */
#pragma once

#include <optional>
#include <string_view>

#include "platform/math/scalar.h"

namespace eng {

// Linear RGBA in [0, 1].
struct Color {
  float r = 0, g = 0, b = 0, a = 1;

  static constexpr Color white() { return {1, 1, 1, 1}; }
  static constexpr Color black() { return {0, 0, 0, 1}; }
  static constexpr Color clear() { return {0, 0, 0, 0}; }
  static constexpr Color red() { return {1, 0, 0, 1}; }
  static constexpr Color green() { return {0, 1, 0, 1}; }
  static constexpr Color blue() { return {0, 0, 1, 1}; }
  static constexpr Color yellow() { return {1, 0.92f, 0.016f, 1}; }
  static constexpr Color gray() { return {0.5f, 0.5f, 0.5f, 1}; }

  constexpr Color operator+(Color o) const { return {r + o.r, g + o.g, b + o.b, a + o.a}; }
  constexpr Color operator-(Color o) const { return {r - o.r, g - o.g, b - o.b, a - o.a}; }
  constexpr Color operator*(float s) const { return {r * s, g * s, b * s, a * s}; }
  constexpr Color operator*(Color o) const { return {r * o.r, g * o.g, b * o.b, a * o.a}; }
  constexpr bool operator==(const Color&) const = default;

  // Clamping t keeps the result between x and y. Alpha is blended too: halfway from clear to white
  // is 0.5 in all four channels.
  static Color lerp(Color x, Color y, float t) {
    t = clamp01(t);
    return x + (y - x) * t;
  }
  // "#rrggbb" or "#rrggbbaa"; nothing for any other text.
  static std::optional<Color> from_hex(std::string_view hex);
};

}  // namespace eng
