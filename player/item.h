#pragma once

#include "platform/render/render.h"
#include "platform/scene/fwd.h"
#include "platform/scene/object.h"

namespace ww {

struct Ch;
struct Key;

// A car part, carried or wanted; `_id` is its kind. A part that lies flat on a shelf may stand
// otherwise in the arms: its model (child 0) turns by `carry_turn` (degrees) when it joins a
// stack.
struct Item : eng::Component {
  int _id = 0;
  eng::Vec3 carry_turn;

  void fields(eng::Fields& f) override { f("_id", _id)("carry_turn", carry_turn); }
  // Stands the part as it is carried.
  void turn_for_carrying();
  // Throw the part off with a spin; it vanishes after about 5 s.
  Item* fn_();
  Item* fn_Add();
  eng::Routine ie_A();

 private:
  void throw_off(eng::Vec3 lift);
};

// The progress ring above a character.
struct Info : eng::Component {
  eng::Ref<eng::LineRenderer> _Line;
  eng::Ref<Key> _Key;
  eng::Ref<Ch> _Ch;
  eng::Asset<eng::Texture> _Tx;
  eng::Ref<eng::Renderer> _ren_Icon;

  void fields(eng::Fields& f) override;
  void awake() override;
  void late_update() override;
  Info* fn_(Ch* _IN_Ch, Key* _IN_Key, float _t);
  Info* fn_Buy(float _t);
};

}  // namespace ww
