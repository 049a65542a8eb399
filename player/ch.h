#pragma once

#include <string>
#include <vector>

#include "platform/anim/anim.h"
#include "platform/physics/physics.h"
#include "platform/scene/fwd.h"
#include "platform/scene/object.h"

namespace ww {

struct Key;
struct Pit;
struct Item;
struct Info;
struct Ee;

// A character, the player's or a worker's: a body that runs where it is told and turns
// towards its travel, drives its figure, notices the shelf it stands at and carries parts.
struct Ch : eng::Component {
  // How far from its feet a character notices a shelf.
  static constexpr float shelf_reach = 0.3f;

  float _speed = 1;
  int _max_item = 1;
  float _collector = 0;
  eng::Ref<eng::Rigidbody> _Rig;
  eng::Ref<eng::Animator> _Ani;
  eng::Ref<Ee> _Ee;
  eng::Ref<Info> _Info;
  eng::Ref<eng::Component> _Menu;
  eng::Vec3 _v_Mov;
  eng::Vec3 _v_Rot;
  eng::Quat _q_Rot;
  std::vector<eng::Ref<Item>> _item_S;
  eng::Vec3 _v_Delta;
  float _f_dist = 0;
  eng::Ref<Item> _Item;
  eng::Ref<Pit> _Pit;
  eng::Ref<eng::Component> _Garb;
  bool _b_Work = false;
  eng::Ref<eng::Component> _Many;
  std::vector<eng::Ref<eng::Collider>> _col_S;
  int _corut_key = 0;
  eng::Ref<Key> _Key;

  void fields(eng::Fields& f) override;
  void awake() override;
  void on_enable() override;
  void update() override;
  void fixed_update() override;
  void on_collision_enter(const eng::Collision& c) override;

  bool is_player() const;
  // Touching a bay: hands over the parts its car wants (a worker only at its own target bay).
  void touch(Pit& bay);
  // Lays the carried parts out in a column in front of the character.
  void fn_Sort_Item();
  // A new part from `part` on top of the stack, stood as it is carried.
  Item* carry(const eng::Object& part);
  // Drops every carried part, the newest first.
  void fn_Gabr();
  // Standing at a shelf: fills the ring, pays, and takes a part or opens what a station opens.
  eng::Routine ie_Key();

 private:
  void steer();
  void find_shelf();
  void deliver(Pit& bay);
  void show_ring(bool on);
};

// The turn rate about y (radians per second) that lines a character up with `move`.
float turn_rate(const eng::Transform& t, eng::Vec3 move);

}  // namespace ww
