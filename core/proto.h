#pragma once

#include <string>
#include <vector>

#include "platform/anim/anim.h"
#include "platform/content/content.h"
#include "platform/render/render.h"
#include "platform/scene/fwd.h"
#include "platform/scene/object.h"
#include "platform/ui/ui.h"

namespace ww {

struct Room;
struct Door;
struct Key;
struct Ee;

// The world manager: builds the level world, numbers its rooms, scales later rooms' prices,
// marks closed bays and rooms, streams room areas, steers the player and follows with the
// camera. It holds the templates, curves and colours other parts take from it.
struct PROTO : eng::Component {
  static inline eng::Ref<PROTO> _;
  eng::Asset<eng::Controller> _Control;
  eng::Template _pref_Salyut;
  eng::Template _pref_Migalka;
  eng::Template _pref_Many;
  eng::Template _pref_Gold;
  eng::Template _pref_Info;
  eng::Asset<eng::Material> _mat_border_Text_Z;
  eng::Template _pref_ic_Mony;
  eng::Template _pref_Close_Pit;
  eng::Template _pref_Close_Room;
  std::vector<eng::Color> _c_Fog;
  eng::Curve _cur_Acc;
  eng::Curve _cur_Break;
  eng::Curve _cur_Soft;
  eng::Curve _cur_Sin;
  eng::Template _pref_Pit;
  float _t_bull = 0;
  std::vector<eng::Ref<eng::Button>> _but_Perk_S;
  eng::Ref<eng::Object> _ui_Perk;
  eng::Template _pref_Ee;
  std::vector<eng::Ref<Room>> _room_all_S;
  std::vector<eng::Ref<Ee>> _ee_all_S;
  std::vector<eng::Ref<Room>> _room_S;
  std::vector<eng::Ref<Door>> _door_S;
  eng::Vec3 _v_o;
  eng::Quat _q_o;
  std::vector<eng::Ref<eng::Object>> _trn_S;
  std::vector<eng::Ref<Key>> _key_S;

  void fields(eng::Fields& f) override;
  // A perk panel that holds anything holds the four perk buttons at child 3.
  std::string validate() const override;
  void awake() override;
  void start() override;
  void update() override;
  eng::Routine ie_A();
  eng::Routine ie_Many();
  eng::Routine ie_Dohod();
  eng::Routine ie_Door();
  // The perk panel of the room whose station the player entered last.
  void fn_Perk_Draw();
  void fn_Pekr_But(int _i);
  void fn_Destroy(eng::Object& g, float t);
  // Stores the level world: which unlock stations are bought and every perk level.
  void fn_Save();
  // Replays the stored world on the level: bought stations, perk levels, hired workers.
  void fn_Load();

  eng::Object* level_root() const;
  // After a teleport has made a new level copy under this object: the rooms, doors, numbering,
  // prices, stored world and closed markers of that level, as at start-up.
  void fn_Enter_Level();
  // Where the player stands when a level starts (the level's "Entrance" object where it has
  // one, so that a level puts its first shelf and bay a few steps away; else 5 units back from
  // the origin), and the test for a place to stand on: over the level and outside every
  // closed room area.
  static eng::Vec3 entrance();
  bool open_ground(eng::Vec3 p) const;
  // Whether `p` lies in a closed room, from its contents out to its walls, outside every open
  // room's area and off the way up to the closed room's unlock station.
  bool in_closed_room(eng::Vec3 p) const;

 private:
  void collect_level();
  void scale_prices();
  void place_closed_markers();
  void refresh_perk_buttons();
  // A worker from `_pref_Ee` one unit behind the player, in the room of the station entered.
  void hire_behind_player();
  // Developer key: opens the panel of the nearest perk station, or closes it.
  void toggle_perk_panel();
};

// The stored form of a level's keys: "1" for each bought unlock station, "0" for the rest.
std::string world_string(const std::vector<Key*>& keys);

// A later room's price from the room before it: about 1.5 times, cut to a multiple of 10.
float scaled_price(float p);

}  // namespace ww
