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
};

}  // namespace ww
