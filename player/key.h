#pragma once

#include "platform/content/content.h"
#include "platform/scene/scene.h"

namespace ww {

struct Ch;

// A part shelf (with an item template) or an unlock station (without one).
struct Key : eng::Component {
  float _cena = 0;
  eng::Template _pref_Item;
  eng::Ref<eng::Object> _trn_Close;
  eng::Ref<Ch> _ch_Zanyat;
  bool _b_use = false;

  void fields(eng::Fields& f) override;
  // An unlock station that becomes available drops its closed marker.
  void on_enable() override;
  bool is_unlock_station() const { return !_pref_Item; }
};

}  // namespace ww
