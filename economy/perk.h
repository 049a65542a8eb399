#pragma once

#include <string>
#include <vector>

#include "platform/scene/fields.h"

namespace ww {

// One upgrade of a room: levels bought and the price of each next level.
struct Perk {
  int _kol = 0;
  std::string _name;
  std::vector<float> _cena;

  void fields(eng::Fields& f) { f("_kol", _kol)("_name", _name)("_cena", _cena); }

  bool at_top() const { return _kol < 0 || _kol >= static_cast<int>(_cena.size()); }
  // Whether the next level exists and the balance covers it.
  bool affordable(float balance) const { return !at_top() && balance >= _cena[_kol]; }
  // "Name 1/2", with the next level's price on a second line while there is one.
  std::string label() const;
};

// The level of perk i of a list, 0 when the list is shorter.
int perk_level(const std::vector<Perk>& perks, size_t i);

}  // namespace ww
