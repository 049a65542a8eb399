#pragma once

#include <string>
#include <vector>

#include "economy/perk.h"
#include "platform/content/content.h"
#include "platform/scene/fwd.h"
#include "platform/scene/object.h"

namespace ww {

struct Pit;
struct Key;
struct Menu;
struct Many;
struct Ee;

// One workshop room: its configuration and the live lists of what it holds. It sits on
// child 1 of its room area; child 0 of the area is its unlock station.
struct Room : eng::Component {
  int _many_plus = 10;
  eng::Template _pref_Mini_Game;
  int _n_pit_open_room = 4;
  std::vector<eng::Template> _pref_Car_X;
  std::vector<eng::Ref<Pit>> _pit_Cena_S;
  eng::Template _pref_Ch;
  std::vector<Perk> _perk_S;
  std::vector<eng::Ref<Key>> _key_Buy_S;
  std::vector<eng::Ref<Pit>> _pit_S;
  eng::Ref<Menu> _Menu;
  std::vector<eng::Ref<Many>> _many_S;
  std::vector<eng::Ref<Ee>> _ee_S;
  int _nomer = 0;

  void fields(eng::Fields& f) override;
  // Workers read perks 1 to 3: a room with workers or a worker zone needs all four perks.
  std::string validate() const override;
  void awake() override;
  // A room coming into view throws its payout.
  void on_enable() override;
  // Offers the next room once this one has enough bays.
  void fn_Open_Test();
  eng::Object* area() const { return object().parent(); }
};

// Marks where room i is: door i of the level belongs to room i.
struct Door : eng::Component {
  int _i_room = 0;
  void fields(eng::Fields& f) override { f("_i_room", _i_room); }
};

// What room streaming does with the areas around the door nearest to the player.
struct StreamStep {
  int room;
  bool on;
};
std::vector<StreamStep> stream_areas(int nearest_door, int room_count);
// Index of the door nearest to `from`; ties go to the lower index; `previous` when none is
// nearer than 999999.
int nearest_door(const std::vector<eng::Vec3>& doors, eng::Vec3 from, int previous);

}  // namespace ww
