#pragma once

#include "platform/content/content.h"
#include "platform/render/render.h"
#include "platform/scene/fwd.h"
#include "platform/scene/object.h"

namespace ww {

struct Ch;

// A part shelf (with an item template) or an unlock station (without one): its parent's
// child 1 is what the station opens.
struct Key : eng::Component {
  float _cena = 0;
  eng::Asset<eng::Texture> _Tx;
  bool _b_use = false;
  eng::Template _pref_Item;
  eng::Ref<eng::Object> _trn_Close;
  eng::Ref<Ch> _ch_Zanyat;

  void fields(eng::Fields& f) override;
  void awake() override;
  // Available again: no occupant, and the closed marker goes.
  void on_enable() override;
  bool is_unlock_station() const { return !_pref_Item; }

 private:
  void dress_label();
  // A copy of the shelf's part on each slot of its "Display" child.
  void stock_display();
};

// The price as its label shows it: up to 7 significant digits, nothing for 0.
std::string price_text(float price);

// Writes `text` onto a price label whose authored line height is `authored`: a text longer
// than a short price is made smaller, so that the label keeps within its pad at any length.
void set_price_label(eng::TextMesh& label, const std::string& text, float authored);

}  // namespace ww
