#pragma once

#include <string>
#include <vector>

#include "platform/math/curve.h"
#include "platform/scene/scene.h"
#include "platform/ui/ui.h"

namespace ww {

// A screen banner with an extruded look: copies of its child 0 text stacked a little above
// each other, the top one white, pulsing in size along an authored curve. Hidden until it is
// given a text.
struct Text_Extrude : eng::Component {
  static inline eng::Ref<Text_Extrude> _;
  float _screen_Hi = 0.5f;
  int _kol_Hi = 1;
  eng::Curve _cur_Balans;
  float _t = 0;
  std::vector<eng::Ref<eng::Text>> _txt_S;

  void fields(eng::Fields& f) override;
  std::string validate() const override;
  void awake() override;
  void update() override;
  // Shows the banner with this text on every layer.
  void fn_Txt(const std::string& _str);
};

}  // namespace ww
