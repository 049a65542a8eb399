#pragma once

#include <functional>
#include <string>

#include "platform/scene/fwd.h"
#include "platform/scene/object.h"
#include "platform/ui/ui.h"

namespace ww {

// The money balance: the one booking operation, its saved value and its counting display.
struct SCORE : eng::Component {
  static inline eng::Ref<SCORE> _;
  eng::Ref<eng::Text> _Txt;
  float _many = 0;
  float _curr = 0;
  // Told of every booking after the stored balance was read, with the balance it left; the
  // profiler keeps the books with it.
  static inline std::function<void(float delta, float balance)> on_booking;

  void fields(eng::Fields& f) override { f("_Txt", _Txt)("_many", _many)("_curr", _curr); }
  void awake() override;
  void update() override;
  // Books `_delta` when the balance stays a finite amount at or above 0; false changes nothing.
  bool fn_Chek(float _delta);

 private:
  bool opened_ = false;
  float authored_size_ = 0;  // of the text, before it shrinks to fit a long amount
};

// An amount of money as prices show it: up to 7 significant digits, no point for whole numbers
// (150, 22.5, 1234567).
std::string money_text(float amount);

}  // namespace ww
