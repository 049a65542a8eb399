#include "core/score.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "platform/prefs/prefs.h"
#include "platform/render/render.h"
#include "platform/scene/log.h"
#include "platform/scene/time.h"

namespace ww {

std::string money_text(float amount) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.7g", static_cast<double>(amount));
  return buf;
}

namespace {

// Shrinks `t` below `authored` just enough for its text to keep within its box.
void fit_width(eng::Text& t, float authored) {
  const eng::Font* font = t.font ? t.font.get() : eng::default_font().get();
  const float wide = font ? font->measure(t.text).x * authored : 0;
  const float room = t.rect_size().x;
  t.font_size = wide > room && room > 0 ? authored * room / wide : authored;
}

}  // namespace

void SCORE::awake() {
  _ = this;
  _Txt = object().get_component_in_children<eng::Text>();
  if (const eng::Text* t = _Txt.get()) authored_size_ = t->font_size;
  const float stored = eng::prefs().get_float("SCORE");
  if (std::isfinite(stored) && stored >= 0) {
    fn_Chek(stored);
  } else {
    // Stored back at once, so that the store no longer holds what no booking could leave.
    eng::log_warn("SCORE: the stored balance ", stored, " is not an amount; starting from 0");
    fn_Chek(0);
  }
  opened_ = true;
}

bool SCORE::fn_Chek(float _delta) {
  const float n = _many + _delta;
  // A balance that is not a finite amount would make every price affordable.
  if (!std::isfinite(_delta) || !std::isfinite(n) || n < 0) return false;
  _many = n;
  eng::prefs().set_float("SCORE", n);
  if (_delta != 0) transform().set_local_scale({1.1f, 1.1f, 1.1f});
  if (opened_ && on_booking) on_booking(_delta, n);
  return true;
}

void SCORE::update() {
  const float dt = eng::time().delta_time;
  _curr = _curr + (_many + 0.99f - _curr) * std::min(1.0f, std::max(0.0f, dt * 5));
  // Far below the largest float, so the cast stays defined however large the balance grows.
  constexpr float kMaxShown = 9e18f;
  if (eng::Text* t = _Txt.get()) {
    std::string shown = std::to_string(
        static_cast<long long>(std::trunc(std::clamp(_curr, -kMaxShown, kMaxShown))));
    // A balance with more digits than its box was made for reads smaller rather than spilling
    // over the coin and off the screen.
    if (shown != t->text) {
      t->text = std::move(shown);
      fit_width(*t, authored_size_);
    }
  }
  const eng::Vec3 s = transform().local_scale();
  transform().set_local_scale(s + (eng::Vec3::one() - s) * std::min(1.0f, std::max(0.0f, 2 * dt)));
}

}  // namespace ww
